// The triangulation seen as a read-only container of simplices: iteration
// through the polymorphic interface, start positions, clones, and flat
// simplices left out of the iteration.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <set>
#include <vector>

#include "tests/zy/triangulation/SquareFanFixture.h"

namespace {

// Reads a triangulation through a reference to its container base, so counts, start positions and
// iterators are all asked of the base interface. A walk from a given position reduces each simplex
// to its sorted vertices, which lets tests compare simplices whatever order their vertices are
// stored in. Two tests build their own triangulation instead of using the fixture's.
typedef ZyRegularTriangulation<ZyWPoint2d, 2> Tri;
typedef ZyBaseContainer<ZySimplexRep<2>> Simplices;
typedef std::array<long, 3> Triple;

// The set does the sorting: vertices 4, 0, 1 give {0, 1, 4}. The three must be distinct, since a
// set drops repeats.
Triple sortedVertices(const ZySimplexRep<2>& r) {
    std::set<long> s;
    for (int i = 0; i <= 2; ++i) s.insert(r.getVertex(i));
    Triple t;
    int k = 0;
    for (long v : s) t[k++] = v;
    return t;
}

// Simplices from position start to the end, in iteration order.
std::vector<Triple> collect(const Simplices& c, int start) {
    std::vector<Triple> out;
    for (Simplices::ConstPointer p = c.getConstPointer(start); p.isValid(); ++p)
        out.push_back(sortedVertices(*p));
    return out;
}

TEST_F(SquareFan, IteratesEverySimplexOnce) {
    const Simplices& c = t;
    const std::vector<Triple> seen = collect(c, 0);
    const std::set<Triple> expected = {{0, 1, 4}, {1, 3, 4}, {2, 3, 4}, {0, 2, 4}};
    // A set hides repeats, so only the size check that follows can catch a simplex visited twice.
    EXPECT_EQ(std::set<Triple>(seen.begin(), seen.end()), expected);
    EXPECT_EQ(seen.size(), 4u) << "each simplex once";
    EXPECT_EQ(c.getNum(), 4);
    EXPECT_EQ(c.getNum(), t.getNumSimplices());
    EXPECT_FALSE(c.isEmpty());
    EXPECT_EQ(c.getMaxNum(), INT_MAX);
}

TEST_F(SquareFan, StartPositionSkipsAhead) {
    const Simplices& c = t;
    const std::vector<Triple> all = collect(c, 0);
    ASSERT_EQ(all.size(), 4u);
    for (int start = 0; start <= 6; ++start) {
        const std::vector<Triple> tail = collect(c, start);
        // Clamped because starts past the end are tested too: start 6 of 4 skips 4, so the
        // expected tail is empty.
        const size_t skipped = std::min<size_t>(start, all.size());
        EXPECT_EQ(tail, std::vector<Triple>(all.begin() + skipped, all.end())) << "start " << start;
    }
}

TEST_F(SquareFan, ClonesAndPostIncrementStandStill) {
    const Simplices& c = t;
    const std::vector<Triple> all = collect(c, 0);
    Simplices::ConstIterator* it = nullptr;
    c.newConstIterator(0, it);
    ASSERT_NE(it, nullptr);
    Simplices::ConstPointer before(it->postIncrement());  // on element 0, it on 1
    Simplices::ConstPointer copy(it->clone());            // on element 1
    // Three different positions are now held, so iterators sharing one position would fail the
    // checks below.
    it->advance();                                        // it on 2
    EXPECT_EQ(sortedVertices(*before), all[0]);
    EXPECT_EQ(sortedVertices(*copy), all[1]);
    EXPECT_EQ(sortedVertices(it->current()), all[2]);
    delete it;
}

TEST(ContainerView, FlatSimplicesAreCountedButNotIterated) {
    // Vertices 0, 1, 2 on one line; 0, 1, 3 a proper triangle.
    ZyArray<ZyWPoint2d> pts;
    const double xy[4][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 0}};
    for (const auto& c : xy) {
        ZyWPoint2d p;
        p[0] = c[0];
        p[1] = c[1];
        p.setWeight(0.0);
        pts.add(p);
    }
    Tri t;
    t.setPointSet(pts);
    // Twice the signed area is 1*2 - 1*2 = 0 for the first cell and 1*1 - 0*1 = 1 for the second.
    const long cells[2][3] = {{0, 1, 2}, {0, 3, 1}};
    for (const auto& v : cells) {
        ZySimplexRep<2> r;
        for (long x : v) r.addVertex(x);
        const long h = t.addSimplex(Tri::Cell(r));
        t.cellOrientation(t.getSimplex(h));
    }
    const Simplices& c = t;
    // Flat cells count here, so getNum can exceed the number of steps an iteration takes.
    EXPECT_EQ(c.getNum(), 2);
    const std::vector<Triple> seen = collect(c, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Triple{0, 1, 3}));
}

TEST(ContainerView, EmptyTriangulationStartsInvalid) {
    Tri t;
    const Simplices& c = t;
    EXPECT_TRUE(c.isEmpty());
    // Loops such as the one in collect test isValid before dereferencing, so an empty container
    // must fail it at once.
    EXPECT_FALSE(c.getConstPointer().isValid());
}

}  // namespace
