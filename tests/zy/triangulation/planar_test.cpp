// Planar complex operations: orientation, hull vertices, removal of thin hull
// triangles, edge collapse and the hull listing.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/zy/triangulation/TriangulationTestSupport.h"

using namespace zytest;

namespace {

// Exercises planar triangulation operations on small hand-placed point sets and on one random set.
// A shared fixture loads coordinates into a point array, hands that array to the triangulation and
// inserts the points by index, so the expected cells and vertex numbers refer to input order.
// Tests then apply an operation and compare cell sets, orientation counts or printed text, with
// the complex's own validity check after operations that rewrite triangles.
typedef ZyRegularTriangulation<ZyWPoint2d, 2> Tri;
typedef ZySimplicialComplex<ZyWPoint2d, 2> Complex;

struct Planar {
    explicit Planar(std::initializer_list<std::array<double, 2>> xy) {
        for (const auto& c : xy) {
            ZyWPoint2d p;
            p[0] = c[0];
            p[1] = c[1];
            pts.add(p);
        }
        t.setPointSet(pts);
    }
    // Stops at the first refused point, so callers assert the result before relying on vertex
    // numbers or counts.
    bool insertAll() {
        for (int i = 0; i < pts.getNum(); ++i)
            if (!t.insertVertex(i)) return false;
        return true;
    }
    // The comparison is strict: a triangle of zero area counts as not positive, just like a
    // clockwise one.
    int positive() {
        int n = 0;
        for (auto it = t.firstSimplex(true); it.isValid(); ++it) n += t.signedVolume(*it) > 0;
        return n;
    }
    // Declared before the triangulation, so it is destroyed after it.
    ZyArray<ZyWPoint2d> pts;
    Tri t;
};

TEST(Planar, OrientSimplicesKeepsTheComplexConsistent) {
    // The first three points run clockwise (their cross product is -1), so input order alone would
    // not give a positive triangle.
    Planar p({{{0, 0}}, {{0, 1}}, {{1, 0}}, {{2, 2}}, {{-1, 3}}});
    ASSERT_TRUE(p.insertAll());
    const int n = p.t.getNumSimplices();
    ASSERT_EQ(p.positive(), n) << "the library keeps triangles counter-clockwise";
    p.t.orientSimplices(false);
    EXPECT_EQ(p.positive(), 0);
    EXPECT_TRUE(p.t.Complex::isValid()) << "hull records follow the exchanged slots";
    p.t.orientSimplices(true);
    EXPECT_EQ(p.positive(), n);
    EXPECT_TRUE(p.t.Complex::isValid());
}

TEST(Planar, MarkBoundaryVertices) {
    // Point 3 at (1,1) lies strictly inside the square formed by the other four, hence four hull
    // vertices.
    Planar p({{{0, 0}}, {{4, 0}}, {{0, 4}}, {{1, 1}}, {{4, 4}}});
    ASSERT_TRUE(p.insertAll());
    ZyBitArray bits;
    std::vector<long> list;
    EXPECT_EQ(p.t.markBoundaryVertices(bits, &list), 4);
    EXPECT_EQ(std::set<long>(list.begin(), list.end()), std::set<long>({0, 1, 2, 4}));
    EXPECT_FALSE(bits.isSet(3));
    EXPECT_TRUE(bits.isSet(4));
}

TEST(Planar, ThinHullTriangleIsRemoved) {
    // (0,0), (100,0), (50,1): height 1 over the longest edge 100 is thin.
    Planar p({{{0, 0}}, {{100, 0}}, {{50, 1}}, {{50, -3000}}});
    ASSERT_TRUE(p.insertAll());
    ASSERT_EQ(p.t.getNumSimplices(), 2);
    p.t.removeFlatBoundarySimplices();
    EXPECT_EQ(cellsOf(p.t), CellSet<2>({{{0, 1, 3}}}));
    EXPECT_TRUE(p.t.Complex::isValid());
}

// Every interior vertex of a random set is offered for contraction: a
// refusal leaves the complex unchanged, a contraction removes the vertex and
// two triangles and leaves a valid, consistently oriented complex.
TEST(Planar, CollapseInteriorEdges) {
    const std::vector<ZyWPoint2d> input = makePoints<2>(Kind::EqualWeights, 60, 51);
    ZyArray<ZyWPoint2d> pts;
    for (const auto& q : input) pts.add(q);
    Tri t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    ZyBitArray hull;
    // Computed once before the loop; hull vertices are skipped below, so none of them is
    // contracted.
    t.markBoundaryVertices(hull, 0);
    int collapsed = 0;
    for (int v = 0; v < 60; ++v) {
        if (hull.isSet(v) || hiddenOf(t, 60).count(v)) continue;
        const CellSet<2> before = cellsOf(t);
        // Capture ends before the result is examined, so a refusal cannot leave it open for the
        // next pass.
        testing::internal::CaptureStdout();
        const bool done = t.collapseEdge(v);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!done) {
            EXPECT_TRUE(cellsOf(t) == before) << "a refusal changes nothing";
            continue;
        }
        ++collapsed;
        EXPECT_EQ(out.find("collapsing edge " + std::to_string(v) + " -> "), 0u) << out;
        // An interior vertex with six triangles leaves four: the two sharing the contracted edge
        // vanish.
        EXPECT_EQ(cellsOf(t).size(), before.size() - 2);
        ASSERT_TRUE(t.Complex::isValid()) << "after collapsing " << v;
        int positive = 0;
        for (auto it = t.firstSimplex(true); it.isValid(); ++it)
            positive += t.signedVolume(*it) > 0;
        EXPECT_EQ(positive, t.getNumSimplices());
        EXPECT_EQ(hiddenOf(t, 60).count(v), 1u) << "vertex " << v << " is gone";
    }
    // Without this, a run in which every contraction was refused would pass.
    EXPECT_GT(collapsed, 3);
}

TEST(Planar, CollapseRefusals) {
    Planar p({{{0, 0}}, {{10, 0}}, {{10, 10}}, {{0, 10}}, {{5, 5}}, {{20, 20}}});
    // Point 5 is in the point set but is left uninserted, so its index is in range yet names no
    // vertex.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(p.t.insertVertex(i));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.t.collapseEdge(5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vertex 5 is not in the triangulation\n");
}

TEST(Planar, PrintBoundaryFacets) {
    Planar p({{{0, 0}}, {{4, 0}}, {{0, 4}}});
    std::ostringstream empty;
    p.t.printBoundaryFacets(empty);
    EXPECT_EQ(empty.str(), "");
    ASSERT_TRUE(p.insertAll());
    std::ostringstream o;
    p.t.printBoundaryFacets(o);
    int lines = 0;
    for (char c : o.str()) lines += c == '\n';
    EXPECT_EQ(lines, 3);
    EXPECT_NE(o.str().find("(1) { "), std::string::npos) << o.str();
}

}  // namespace
