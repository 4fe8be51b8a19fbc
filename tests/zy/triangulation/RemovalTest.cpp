// Vertex removal checked against a fresh triangulation of the remaining
// points, in 3-D and 2-D, for interior and hull vertices; and the removal of
// a vertex of a one-simplex triangulation.
#include <gtest/gtest.h>

#include <random>

#include "TriangulationTestSupport.h"

using namespace zytest;

namespace {

template <int N>
void removeAndCompare(unsigned seed, int n, int removals)
{
    typedef typename Types<N>::Point P;
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << n << " points, dimension " << N);
    const std::vector<P> input = makePoints<N>(Kind::RandomWeights, n, seed);
    ZyArray<P> pts;
    for (const P& p : input) pts.add(p);
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());

    std::mt19937 gen(seed);
    std::set<int> removed;
    const std::set<int> hidden = hiddenOf(t, n);
    int hullRemovals = 0;
    while (int(removed.size()) < removals) {
        const int v = int(gen() % unsigned(n));
        if (removed.count(v) || hidden.count(v)) continue;
        // Is v a hull vertex?
        bool onHull = false;
        for (int b = t.firstBoundaryFacet(); b >= 0 && !onHull; b = t.nextBoundaryFacet(b))
            onHull = t.getFacetRep(b).indexOf(v) >= 0;
        ASSERT_TRUE(t.removeVertex(v)) << "vertex " << v;
        removed.insert(v);
        hullRemovals += onHull;
        if (removed.size() % 10 == 0) {
            ASSERT_TRUE(t.isValid()) << "after removing " << v;
        }
    }
    ASSERT_TRUE(t.isValid());
    EXPECT_GT(hullRemovals, 0) << "some removals should touch the hull";

    // The oracle: CGAL's triangulation of the vertices that remain. Points
    // hidden before the removals stay out: removal refills the hole from the
    // link vertices only.
    std::vector<P> rest;
    std::vector<int> index;
    for (int i = 0; i < n; ++i)
        if (!removed.count(i) && !hidden.count(i)) {
            rest.push_back(input[i]);
            index.push_back(i);
        }
    typename CgalOf<N>::type oracle(rest);
    CellSet<N> expected;
    for (Cell<N> c : oracle.cells()) {
        for (int& v : c) v = index[v];
        std::sort(c.begin(), c.end());
        expected.insert(c);
    }
    EXPECT_TRUE(cellsOf(t) == expected) << "cells differ from a fresh triangulation";
}

TEST(Removal, MatchesFreshTriangulation3)
{
    for (unsigned seed : {21u, 22u}) removeAndCompare<3>(seed, 400, 120);
}

TEST(Removal, MatchesFreshTriangulation2)
{
    for (unsigned seed : {23u, 24u}) removeAndCompare<2>(seed, 400, 150);
}

TEST(Removal, AbsentVertexIsRefused)
{
    const std::vector<ZyWPoint3d> input = makePoints<3>(Kind::RandomWeights, 50, 5);
    ZyArray<ZyWPoint3d> pts;
    for (const auto& p : input) pts.add(p);
    ZyRegularTriangulation<ZyWPoint3d, 3> t;
    t.setPointSet(pts);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(t.insertVertex(i));
    EXPECT_FALSE(t.removeVertex(45)) << "never inserted";
    EXPECT_FALSE(t.removeVertex(-1));
}

// Removing a vertex of the only simplex keeps the other vertices collected,
// so the next insertion completes a simplex with them.
TEST(Removal, OneSimplexKeepsTheCollectedVertices)
{
    ZyArray<ZyWPoint3d> pts;
    const double c[5][3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {5, 5, 5}};
    for (auto& x : c) {
        ZyWPoint3d p;
        for (int k = 0; k < 3; ++k) p[k] = x[k];
        pts.add(p);
    }
    ZyRegularTriangulation<ZyWPoint3d, 3> t;
    t.setPointSet(pts);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(t.insertVertex(i));
    ASSERT_TRUE(t.removeVertex(3));
    EXPECT_EQ(t.getNumSimplices(), 0);
    EXPECT_EQ(t.getNumInitialVertices(), 3);
    ASSERT_TRUE(t.insertVertex(4));
    ASSERT_EQ(t.getNumSimplices(), 1);
    EXPECT_EQ(cellsOf(t), CellSet<3>({{{0, 1, 2, 4}}}));
    EXPECT_TRUE(t.isValid());
}

TEST(Removal, MoveVertex)
{
    const std::vector<ZyWPoint2d> input = makePoints<2>(Kind::RandomWeights, 200, 8);
    ZyArray<ZyWPoint2d> pts;
    for (const auto& p : input) pts.add(p);
    ZyRegularTriangulation<ZyWPoint2d, 2> t;
    t.attachPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    std::vector<ZyWPoint2d> moved = input;
    const std::set<int> hiddenAtStart = hiddenOf(t, 200);
    for (int v : {3, 50, 120}) {
        if (hiddenAtStart.count(v)) continue;
        ZyWPoint2d p = input[v];
        p[0] += 1.5;
        p[1] -= 0.75;
        moved[v] = p;
        t.moveVertex(v, p);
        ASSERT_TRUE(t.isValid());
    }
    // Points hidden from the start stay out of the oracle as well.
    const std::set<int> hidden = hiddenOf(t, 200);
    std::vector<ZyWPoint2d> kept;
    std::vector<int> index;
    for (int i = 0; i < 200; ++i)
        if (!hiddenAtStart.count(i)) {
            kept.push_back(moved[i]);
            index.push_back(i);
        }
    Cgal2 oracle(kept);
    CellSet<2> expected;
    for (Cell<2> c : oracle.cells()) {
        for (int& v : c) v = index[v];
        std::sort(c.begin(), c.end());
        expected.insert(c);
    }
    EXPECT_TRUE(cellsOf(t) == expected);
    (void)hidden;
}

}  // namespace
