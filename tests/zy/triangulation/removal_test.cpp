// Vertex removal checked against a fresh triangulation of the remaining
// points, in 3-D and 2-D, for interior and hull vertices; and the removal of
// a vertex of a one-simplex triangulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

#include "tests/zy/triangulation/CgalOracle.h"

using namespace zytest;

namespace {

template <int N>
void removeAndCompare(unsigned seed, int n, int removals) {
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

TEST(Removal, MatchesFreshTriangulation3) {
    for (unsigned seed : {21u, 22u}) removeAndCompare<3>(seed, 400, 120);
}

TEST(Removal, MatchesFreshTriangulation2) {
    for (unsigned seed : {23u, 24u}) removeAndCompare<2>(seed, 400, 150);
}

TEST(Removal, AbsentVertexIsRefused) {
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
TEST(Removal, OneSimplexKeepsTheCollectedVertices) {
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

TEST(Removal, MoveVertex) {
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

namespace {

// Degenerate sets: lattices (equal or random weights), integer points of a
// sphere, points on parallel planes. Half of the vertices are removed in a
// seeded order (the complex checked after each removal); what remains must be
// a triangulation that CGAL's exact predicates accept, of the same vertices
// and volume as CGAL's triangulation of the remaining points.
enum class Shape { Lattice, LatticeWeights, Sphere, Planes };

template <int N>
std::vector<typename Types<N>::Point> degenerateSet(Shape shape, unsigned seed) {
    typedef typename Types<N>::Point P;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<P> out;
    auto add = [&](const int* c, double w) {
        P p;
        for (int k = 0; k < N; ++k) p[k] = c[k];
        p.setWeight(w);
        out.push_back(p);
    };
    if (shape == Shape::Lattice || shape == Shape::LatticeWeights) {
        const int side = N == 3 ? 4 : 7;
        const int total = N == 3 ? side * side * side : side * side;
        for (int i = 0; i < total; ++i) {
            int c[3], r = i;
            for (int k = 0; k < N; ++k) {
                c[k] = 2 * (r % side);
                r /= side;
            }
            add(c, shape == Shape::Lattice ? 0.0 : unit(gen) * 0.5);
        }
    } else if (shape == Shape::Sphere) {
        const int r2 = N == 3 ? 50 : 5525, r = int(std::sqrt(double(r2)));
        for (int x = -r; x <= r; ++x)
            for (int y = -r; y <= r; ++y)
                for (int z = (N == 3 ? -r : 0); z <= (N == 3 ? r : 0); ++z) {
                    const int c[3] = {x, y, z};
                    if (x * x + y * y + z * z == r2) add(c, 0.0);
                }
    } else {
        std::set<std::array<int, 3>> used;
        while (out.size() < (N == 3 ? 120u : 80u)) {
            std::array<int, 3> c = {int(gen() % 30), int(gen() % 30), 0};
            c[N - 1] = int(gen() % 4);
            if (used.insert(c).second) add(c.data(), 0.0);
        }
    }
    std::shuffle(out.begin(), out.end(), gen);
    return out;
}

template <int N>
void removeHalfAndCompare(Shape shape, unsigned seed) {
    typedef typename Types<N>::Point P;
    typedef ZySimplicialComplex<P, N> Complex;
    SCOPED_TRACE(testing::Message()
                 << "shape " << int(shape) << ", seed " << seed << ", dimension " << N);
    const std::vector<P> input = degenerateSet<N>(shape, seed);
    const int n = int(input.size());
    ZyArray<P> pts;
    for (const P& p : input) pts.add(p);
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    const std::set<int> hiddenAtStart = hiddenOf(t, n);
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        if (!hiddenAtStart.count(i)) order.push_back(i);
    std::mt19937 gen(seed + 100);
    std::shuffle(order.begin(), order.end(), gen);
    order.resize(order.size() / 2);
    for (int v : order) {
        ASSERT_TRUE(t.removeVertex(v)) << "vertex " << v;
        ASSERT_TRUE(t.Complex::isValid()) << "after removing " << v;
    }
    const std::set<int> removed(order.begin(), order.end());
    std::vector<P> rest;
    std::vector<int> index;
    for (int i = 0; i < n; ++i)
        if (!removed.count(i) && !hiddenAtStart.count(i)) {
            rest.push_back(input[i]);
            index.push_back(i);
        }
    typename CgalOf<N>::type oracle(rest);
    CellSet<N> theirs;
    for (Cell<N> c : oracle.cells()) {
        for (int& v : c) v = index[v];
        std::sort(c.begin(), c.end());
        theirs.insert(c);
    }
    std::set<int> theirHidden;
    for (int h : oracle.hidden(int(rest.size()))) theirHidden.insert(index[h]);
    for (int i : removed) theirHidden.insert(i);
    for (int i : hiddenAtStart) theirHidden.insert(i);
    EXPECT_EQ(hiddenOf(t, n), theirHidden);
    double volOurs = 0, volTheirs = 0;
    EXPECT_EQ(exactViolations(input, cellsOf(t), volOurs), 0);
    exactViolations(input, theirs, volTheirs);
    EXPECT_NEAR(volOurs, volTheirs, 1e-9 * volTheirs);
}

TEST(RemovalDegenerate, SpheresAndPlanesMatchCgal) {
    removeHalfAndCompare<3>(Shape::Planes, 1);
    removeHalfAndCompare<2>(Shape::Planes, 1);
    removeHalfAndCompare<2>(Shape::Sphere, 1);
    removeHalfAndCompare<2>(Shape::Lattice, 1);
}

// The 3-D lattices and sphere need many exact evaluations: heavy set.
TEST(RemovalDegenerate, LatticesAndSpheresMatchCgal) {
    for (Shape shape : {Shape::Lattice, Shape::LatticeWeights, Shape::Sphere, Shape::Planes})
        for (unsigned seed : {1u, 2u}) {
            removeHalfAndCompare<3>(shape, seed);
            removeHalfAndCompare<2>(shape, seed);
        }
}

// Points with coincident positions (copies of lattice points and of random
// points, with weights below, equal to and above the original's): CGAL keeps
// one vertex per position, the heaviest; so must we, with a triangulation
// its exact predicates accept.
// side^3 lattice points, `randoms` random points and `copies` copies: with
// side 8, 486 and 975, the 1,973 points of the report.
void coincidentVsCgal(int side, int randoms, int copies, unsigned seed) {
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", side " << side);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<ZyWPoint3d> input;
        for (int i = 0; i < side * side * side; ++i) {
            ZyWPoint3d p;
            int r = i;
            for (int k = 0; k < 3; ++k) {
                p[k] = 2.0 * (r % side);
                r /= side;
            }
            p.setWeight(0.0);
            input.push_back(p);
        }
        for (int i = 0; i < randoms; ++i) {
            ZyWPoint3d p;
            for (int k = 0; k < 3; ++k) p[k] = unit(gen) * 2.0 * (side - 1);
            p.setWeight(unit(gen) * 0.5);
            input.push_back(p);
        }
        const int distinct = int(input.size());
        for (int i = 0; i < copies; ++i) {
            ZyWPoint3d p = input[gen() % unsigned(distinct)];
            const double w[] = {-1.0, 0.0, 0.25, 1.0};
            p.setWeight(p.weight() + w[gen() % 4]);
            input.push_back(p);
        }
        std::shuffle(input.begin(), input.end(), gen);
        const int n = int(input.size());
        ZyArray<ZyWPoint3d> pts;
        for (const auto& p : input) pts.add(p);
        ZyPowerDiagram<ZyWPoint3d> d;
        d.setPointSet(pts);
        ASSERT_TRUE(d.insertAllVertices());
        ASSERT_TRUE(d.Complex::isValid());
        Cgal3 oracle(input);
        const std::set<int> ours = hiddenOf(d, n), theirs = oracle.hidden(n);
        EXPECT_EQ(n - int(ours.size()), n - int(theirs.size())) << "vertex count";
        // Equal copies may differ in which index is kept: compare weighted points.
        auto keptPoints = [&](const std::set<int>& hidden) {
            std::multiset<std::array<double, 4>> s;
            for (int i = 0; i < n; ++i)
                if (!hidden.count(i))
                    s.insert({input[i][0], input[i][1], input[i][2], input[i].weight()});
            return s;
        };
        EXPECT_TRUE(keptPoints(ours) == keptPoints(theirs)) << "the kept weighted points differ";
        double vol = 0;
        EXPECT_EQ(exactViolations(input, cellsOf(d), vol), 0);
        int cells = 0;
        for (auto it = d.begin(); it.isValid(); ++it) {
            ++cells;
            for (int f = 0; f < (*it).getNumFaces(); ++f) {
                HyperPlane<3> plane;
                (*it).getFacePlane(f, plane);
                ASSERT_TRUE(std::isfinite(plane.getOffset()))
                    << "cell " << (*it).getVertex() << " face " << f;
            }
        }
        EXPECT_EQ(cells, n - int(theirs.size()));
    }
}

TEST(CoincidentPointsVsCgal, OneVertexPerPosition) { coincidentVsCgal(4, 60, 120, 1); }

// The report's 1,973 points (a lattice of side 8): heavy set.
TEST(CoincidentPointsVsCgal, LatticeOfTheReport) {
    for (unsigned seed : {1u, 2u}) coincidentVsCgal(8, 486, 975, seed);
}

}  // namespace
