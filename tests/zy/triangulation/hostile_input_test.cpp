// The regular triangulation and power diagram on input nobody tuned them to:
// removal and moves on lattices, spheres and parallel planes with the complex
// checked after every change; coincident points; points that are not finite;
// half-edge identifiers under many moves. No CGAL here: the oracles are exact
// answers on named fixtures (a lattice's vertex set, the winner among
// coincident points) and properties checked after every step, seeds printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "tests/zy/triangulation/TriangulationTestSupport.h"
#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"

namespace {

template <int N>
using Pt = typename zytest::Types<N>::Point;
template <int N>
using Tri = ZyRegularTriangulation<Pt<N>, N>;
template <int N>
using Complex = ZySimplicialComplex<Pt<N>, N>;

// n distinct points on `layers` parallel planes (lines) z = 0, 1, ...: the
// other coordinates are distinct integers of a 30-wide grid, so the points of
// one layer are coplanar (collinear) with many others.
template <int N>
std::vector<Pt<N>> layers(int n, int numLayers, unsigned seed) {
    // More points than grid places would never finish.
    const int places = (N == 3 ? 30 * 30 : 30) * numLayers;
    if (n > places) {
        ADD_FAILURE() << n << " distinct points asked of " << places << " places";
        n = places;
    }
    std::mt19937 gen(seed);
    std::set<std::vector<int>> used;
    std::vector<Pt<N>> out;
    while (int(out.size()) < n) {
        std::vector<int> c(N);
        for (int k = 0; k < N - 1; ++k) c[k] = int(gen() % 30);
        c[N - 1] = int(gen() % unsigned(numLayers));
        if (!used.insert(c).second) continue;
        Pt<N> p;
        for (int k = 0; k < N; ++k) p[k] = c[k];
        p.setWeight(0.0);
        out.push_back(p);
    }
    return out;
}

// The structural check of the complex (neighbour links and hull records);
// the regular triangulation's own check adds a floating-point regularity
// test that degenerate input defeats.
template <int N, class T>
bool complexValid(T& t) {
    return t.ZySimplicialComplex<Pt<N>, N>::isValid();
}

template <int N>
int countVertices(const Tri<N>& t, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) c += t.isVertex(i);
    return c;
}

// Removes every vertex in a seeded order; after each removal the complex is
// valid, the removed vertex is gone and every other remaining point is still
// a vertex (no point of these sets is hidden).
template <int N>
void removeAll(const std::vector<Pt<N>>& input, unsigned seed) {
    const int n = int(input.size());
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << n << " points, dimension " << N);
    ZyArray<Pt<N>> pts;
    for (const auto& p : input) pts.add(p);
    Tri<N> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    ASSERT_EQ(countVertices<N>(t, n), n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::mt19937 gen(seed);
    std::shuffle(order.begin(), order.end(), gen);
    int left = n;
    for (int v : order) {
        if (t.getNumSimplices() == 0) break;  // the last N points are in the initial buffer
        ASSERT_TRUE(t.removeVertex(v)) << "vertex " << v << " with " << left << " left";
        --left;
        ASSERT_TRUE(complexValid<N>(t)) << "after removing " << v;
        ASSERT_FALSE(t.isVertex(v));
        if (t.getNumSimplices() > 0) {
            ASSERT_EQ(countVertices<N>(t, n), left) << "after removing " << v;
        }
    }
    EXPECT_EQ(left, N) << "all but the points of the last simplex were removed";
}

// Vertex 22 of the 3 x 3 x 3 lattice, (1, 1, 2), the centre of a face of the
// cube: its hole touches many cospherical simplices.
TEST(RemovalOnGrids, CentreOfACubeFace) {
    const std::vector<ZyWPoint3d> input = zytest::latticePoints<3>(3);
    ZyArray<ZyWPoint3d> pts;
    for (const auto& p : input) pts.add(p);
    Tri<3> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    ASSERT_TRUE(t.removeVertex(22));
    EXPECT_TRUE(complexValid<3>(t));
    EXPECT_EQ(countVertices<3>(t, 27), 26);
    EXPECT_FALSE(t.isVertex(22));
}

// 36 seeded runs: lattices of side 3 to 5 in 2-D and 3-D, every vertex
// removed in a random order (the 3-D lattices of side 4 and 5 in the heavy
// set: they need many exact evaluations).
TEST(RemovalOnGrids, EveryVertexInSeededOrders) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        removeAll<3>(zytest::latticePoints<3>(3), seed);
        for (int side = 3; side <= 5; ++side) removeAll<2>(zytest::latticePoints<2>(side), seed);
    }
}

TEST(RemovalOnGrids, LargerGridsHeavy) {
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (int side = 4; side <= 5; ++side) removeAll<3>(zytest::latticePoints<3>(side), seed);
}

TEST(RemovalOnGrids, SpheresAndParallelPlanes) {
    removeAll<2>(zytest::integerSpherePoints<2>(5525), 1);  // 48 points
    removeAll<3>(layers<3>(60, 3, 1), 1);
    removeAll<2>(layers<2>(80, 4, 1), 1);
}

// Many points per layer: the holes of most removals are bounded by coplanar
// (collinear) facets.
TEST(RemovalOnGrids, ParallelPlanesHeavy) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        removeAll<3>(layers<3>(200, 4, seed), seed);
        removeAll<2>(layers<2>(150, 6, seed), seed);
    }
}

TEST(RemovalOnGrids, ThreeDimensionalSphereHeavy) {
    removeAll<3>(zytest::integerSpherePoints<3>(50), 1);  // 84 cospherical points
}

// Every vertex of a lattice moved half a step along x and back, one at a
// time, in a seeded order; the complex stays valid and every point stays a
// vertex (all positions stay distinct).
template <int N>
void moveAll(int side, unsigned seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", side " << side << ", dimension " << N);
    const std::vector<Pt<N>> input = zytest::latticePoints<N>(side);
    const int n = int(input.size());
    ZyArray<Pt<N>> pts;
    for (const auto& p : input) pts.add(p);
    Tri<N> t;
    t.attachPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::mt19937 gen(seed);
    for (double shift : {0.5, -0.5}) {
        std::shuffle(order.begin(), order.end(), gen);
        for (int v : order) {
            Pt<N> p = pts[v];
            p[0] += shift;
            t.moveVertex(v, p);
            ASSERT_EQ(pts[v][0], p[0]) << "vertex " << v << " was not moved";
            ASSERT_TRUE(complexValid<N>(t)) << "after moving " << v;
            ASSERT_EQ(countVertices<N>(t, n), n) << "after moving " << v;
        }
    }
}

TEST(MoveOnGrids, HalfAStepAndBack) {
    moveAll<3>(3, 1);
    moveAll<2>(4, 1);
}

TEST(MoveOnGrids, LargerGridHeavy) {
    for (unsigned seed : {1u, 2u, 3u}) {
        moveAll<3>(4, seed);
        moveAll<2>(5, seed);
    }
}

// Copies of lattice points with weights -1, 0 and +1 (spacing 2, so no
// weight here can hide a neighbour): exactly one vertex per position, the
// heaviest copy, the lower index among equally heavy ones; the power cells'
// face planes are finite.
template <int N>
void coincidentCopies(int side, unsigned seed, bool oneByOne) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", side " << side << ", dimension " << N
                                    << (oneByOne ? ", one by one" : ""));
    std::mt19937 gen(seed);
    std::vector<Pt<N>> input = zytest::latticePoints<N>(side);
    for (auto& p : input)
        for (int k = 0; k < N; ++k) p[k] *= 2.0;
    const int base = int(input.size());
    std::vector<int> positionOf;
    for (int i = 0; i < base; ++i) positionOf.push_back(i);
    for (int i = 0; i < base; ++i)
        for (double w : {-1.0, 0.0, 1.0, 1.0})
            if (gen() % 3 == 0) {
                Pt<N> p = input[i];
                p.setWeight(w);
                input.push_back(p);
                positionOf.push_back(i);
            }
    // Shuffle so that winners and losers come in every order.
    std::vector<int> perm(input.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = int(i);
    std::shuffle(perm.begin(), perm.end(), gen);
    std::vector<Pt<N>> shuffled;
    std::vector<int> position;
    for (int i : perm) {
        shuffled.push_back(input[i]);
        position.push_back(positionOf[i]);
    }
    const int n = int(shuffled.size());
    std::vector<int> winner(base, -1);
    for (int i = 0; i < n; ++i) {
        int& w = winner[position[i]];
        if (w < 0 || shuffled[i].weight() > shuffled[w].weight()) w = i;
    }
    ZyArray<Pt<N>> pts;
    for (const auto& p : shuffled) pts.add(p);
    ZyPowerDiagram<Pt<N>, N> d;
    d.setPointSet(pts);
    if (oneByOne) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(d.insertVertex(i)) << "point " << i;
        }
    } else {
        ASSERT_TRUE(d.insertAllVertices());
    }
    ASSERT_TRUE(complexValid<N>(d));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(d.isVertex(i), winner[position[i]] == i)
            << "point " << i << " at position " << position[i];
    int cells = 0;
    for (auto it = d.begin(); it.isValid(); ++it) {
        ++cells;
        for (int f = 0; f < (*it).getNumFaces(); ++f) {
            HyperPlane<N> plane;
            (*it).getFacePlane(f, plane);
            for (int k = 0; k < N; ++k)
                ASSERT_TRUE(std::isfinite(plane.getNormal()[k])) << "cell " << (*it).getVertex();
            ASSERT_TRUE(std::isfinite(plane.getOffset()));
        }
    }
    EXPECT_EQ(cells, base);
}

TEST(CoincidentPoints, OnlyTheHeaviestHasACell) {
    for (unsigned seed : {1u, 2u})
        for (bool oneByOne : {false, true}) {
            coincidentCopies<3>(3, seed, oneByOne);
            coincidentCopies<2>(5, seed, oneByOne);
        }
}

TEST(CoincidentPoints, LargerGridHeavy) {
    for (unsigned seed : {3u, 4u})
        for (bool oneByOne : {false, true}) coincidentCopies<3>(4, seed, oneByOne);
}

// A copy of a hull corner: a lighter copy is hidden, a heavier one takes the
// cell over, an equal one loses to the lower index; moving a vertex onto
// another's position follows the same rule.
TEST(CoincidentPoints, CopyOfAHullCorner) {
    for (double w : {-1.0, 0.0, 1.0}) {
        SCOPED_TRACE(testing::Message() << "copy weight " << w);
        std::vector<ZyWPoint3d> input = zytest::latticePoints<3>(3);
        ZyWPoint3d copy = input[0];
        copy.setWeight(w);
        input.push_back(copy);
        ZyArray<ZyWPoint3d> pts;
        for (const auto& p : input) pts.add(p);
        ZyPowerDiagram<ZyWPoint3d> d;
        d.attachPointSet(pts);
        ASSERT_TRUE(d.insertAllVertices());
        EXPECT_EQ(d.isVertex(0), w <= 0.0);
        EXPECT_EQ(d.isVertex(27), w > 0.0);
        EXPECT_EQ(countVertices<3>(d, 28), 27);
        EXPECT_TRUE(complexValid<3>(d));
    }
    std::vector<ZyWPoint3d> input = zytest::latticePoints<3>(3);
    ZyArray<ZyWPoint3d> pts;
    for (const auto& p : input) pts.add(p);
    ZyPowerDiagram<ZyWPoint3d> d;
    d.attachPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    ZyWPoint3d onto = pts[13];
    d.moveVertex(26, onto);  // as heavy, higher index: hidden
    EXPECT_FALSE(d.isVertex(26));
    EXPECT_TRUE(d.isVertex(13));
    onto.setWeight(0.5);
    d.moveVertex(4, onto);  // heavier: takes the cell of 13 over
    EXPECT_TRUE(d.isVertex(4));
    EXPECT_FALSE(d.isVertex(13));
    EXPECT_TRUE(complexValid<3>(d));
    EXPECT_EQ(countVertices<3>(d, 27), 25);
}

// Power cells of lattices, where the perturbation keeps flat simplices and
// splits every cube (square) into simplices: a site's faces are exactly its
// axis neighbours, none of zero area towards a diagonal neighbour.
template <int N>
void latticeCells(int side, double weight) {
    SCOPED_TRACE(testing::Message()
                 << "side " << side << ", dimension " << N << ", weight " << weight);
    std::vector<Pt<N>> input = zytest::latticePoints<N>(side);
    for (auto& p : input) p.setWeight(weight);
    ZyArray<Pt<N>> pts;
    for (const auto& p : input) pts.add(p);
    ZyPowerDiagram<Pt<N>, N> d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    int cells = 0;
    for (auto it = d.begin(); it.isValid(); ++it) {
        ++cells;
        const long v = (*it).getVertex();
        std::set<long> expected, got;
        for (int k = 0; k < N; ++k) {
            int stride = 1;
            for (int j = 0; j < k; ++j) stride *= side;
            if (pts[v][k] > 0) expected.insert(v - stride);
            if (pts[v][k] < side - 1) expected.insert(v + stride);
        }
        for (int f = 0; f < (*it).getNumFaces(); ++f) got.insert((*it).getNeighbour(f));
        EXPECT_EQ(got, expected) << "cell of " << v;
        EXPECT_EQ((*it).getNumFaces(), int(expected.size())) << "cell of " << v;
        EXPECT_EQ((*it).getNeighbour((*it).getNumFaces()), -1);
    }
    EXPECT_EQ(cells, int(input.size()));
}

TEST(PowerCells, LatticeFacesAreTheAxisNeighbours) {
    latticeCells<3>(4, 0.0);
    latticeCells<3>(3, 2.5);
    latticeCells<2>(6, 0.0);
    latticeCells<2>(5, -1.0);
}

TEST(PowerCells, LargerLatticeHeavy) {
    latticeCells<3>(6, 0.0);
    latticeCells<2>(12, 0.0);
}

// Body-centred cubic lattice (cube corners at even, centres at odd
// coordinates): every inner cell is a truncated octahedron, 14 faces, towards
// the 8 nearest (squared distance 3) and the 6 next (squared distance 4) sites.
TEST(PowerCells, BodyCentredCubicCellsHaveFourteenFaces) {
    ZyArray<ZyWPoint3d> pts;
    for (int parity : {0, 1})
        for (int x = parity; x <= 6; x += 2)
            for (int y = parity; y <= 6; y += 2)
                for (int z = parity; z <= 6; z += 2) {
                    ZyWPoint3d p;
                    p[0] = x;
                    p[1] = y;
                    p[2] = z;
                    p.setWeight(0.0);
                    pts.add(p);
                }
    ZyPowerDiagram<ZyWPoint3d> d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    int inner = 0;
    for (auto it = d.begin(); it.isValid(); ++it) {
        const ZyWPoint3d& s = pts[(*it).getVertex()];
        bool isInner = true;
        for (int k = 0; k < 3; ++k) isInner = isInner && s[k] >= 2 && s[k] <= 4;
        if (!isInner) continue;
        ++inner;
        int near = 0, next = 0;
        for (int f = 0; f < (*it).getNumFaces(); ++f) {
            const ZyWPoint3d& w = pts[(*it).getNeighbour(f)];
            double d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += (w[k] - s[k]) * (w[k] - s[k]);
            near += d2 == 3.0;
            next += d2 == 4.0;
        }
        EXPECT_EQ((*it).getNumFaces(), 14) << "site " << s[0] << " " << s[1] << " " << s[2];
        EXPECT_EQ(near, 8);
        EXPECT_EQ(next, 6);
    }
    EXPECT_EQ(inner, 9);  // the corners {2, 4}^3 and the centre (3, 3, 3)
}

// On generic input no edge stands for a face of zero area: every edge of the
// vertex graph is a face.
TEST(PowerCells, GenericInputKeepsEveryEdge) {
    const unsigned seed = 71;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ZyArray<ZyWPoint3d> pts;
    for (int i = 0; i < 1000; ++i) {
        ZyWPoint3d p;
        for (int k = 0; k < 3; ++k) p[k] = unit(gen) * 20.0;
        p.setWeight(unit(gen) * 2.0);
        pts.add(p);
    }
    ZyPowerDiagram<ZyWPoint3d> d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    for (auto it = d.begin(); it.isValid(); ++it)
        ASSERT_EQ((*it).getNumFaces(), d.getDegree((*it).getVertex()))
            << "cell of " << (*it).getVertex();
}

// The faces read off the simplices in one pass against the classification
// that decides every edge from its own ring of simplices: the same answer
// for every half-edge identifier, generic and degenerate input alike, after
// insertion and after removals, moves and re-insertions (which leave freed
// cells and a store order that is no longer the memory order).
template <int N>
class ClassifiedDiagram : public ZyPowerDiagram<Pt<N>, N> {
public:
    // Per half-edge identifier: 1 where the edge stands for no face.
    std::vector<char> bySimplices() {
        reset();
        EXPECT_TRUE(this->classifyBySimplices()) << "the one-pass classification gave up";
        return answers();
    }
    std::vector<char> edgeByEdge() {
        reset();
        this->classifyEdgeByEdge();
        return answers();
    }
    // Moves a few stored simplices to the front of the store, as restoring
    // put-aside cells does: its order is then no longer that of the cells'
    // serials, and the one-pass classification ranks the store instead.
    void relinkAtFront(std::mt19937& gen) {
        for (int k = 0; k < 3; ++k)
            this->simplices.putAside(
                this->simplices.getCellIndex(int(gen() % unsigned(this->simplices.getNum()))));
        this->simplices.restoreAll();
        EXPECT_FALSE(this->simplices.isOrderedBySerial());
    }

private:
    void reset() {
        this->numEdgeIds = long(this->getLastEdgeId()) + 1;
        this->zeroAreaFace.clear();
        this->flatness.clear();
    }
    // No answers stored: no face of zero area.
    std::vector<char> answers() const {
        std::vector<char> a = this->zeroAreaFace;
        a.resize(size_t(this->numEdgeIds), 0);
        return a;
    }
};

template <int N>
void sameFacesAsEdgeByEdge(const char* name, const std::vector<Pt<N>>& input, unsigned seed,
                           bool expectZeroArea) {
    const int n = int(input.size());
    SCOPED_TRACE(testing::Message()
                 << name << ", " << n << " points, dimension " << N << ", seed " << seed);
    ZyArray<Pt<N>> pts;
    for (const auto& p : input) pts.add(p);
    ClassifiedDiagram<N> d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    std::mt19937 gen(seed);
    bool sawZeroArea = false;
    auto compare = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<char> fast = d.bySimplices(), slow = d.edgeByEdge();
        ASSERT_EQ(fast.size(), slow.size());
        for (size_t id = 0; id < fast.size(); ++id)
            ASSERT_EQ(int(fast[id]), int(slow[id])) << "half-edge " << id;
        sawZeroArea = sawZeroArea || std::count(slow.begin(), slow.end(), 1) > 0;
    };
    compare("inserted");
    const int ops = std::max(2, n / 10);
    std::vector<long> removed;
    for (int i = 0; i < ops; ++i) {
        const long v = long(gen() % unsigned(n));
        if (d.isVertex(v) && d.removeVertex(v)) removed.push_back(v);
    }
    compare("removed");
    for (int i = 0; i < ops; ++i) {
        const long v = long(gen() % unsigned(n));
        Pt<N> p = pts[int(v)];
        p[int(gen() % N)] += (gen() % 2) ? 0.5 : 1.0;
        d.moveVertex(v, p);
    }
    compare("moved");
    for (long v : removed) (void)d.insertVertex(v);
    compare("re-inserted");
    d.relinkAtFront(gen);
    compare("relinked");
    // The degenerate sets must reach the edges decided one by one.
    if (expectZeroArea) {
        EXPECT_TRUE(sawZeroArea) << "no edge without a face";
    }
}

template <int N>
void sameFacesOnEveryKind(unsigned seed) {
    using zytest::Kind;
    sameFacesAsEdgeByEdge<N>("random", zytest::makePoints<N>(Kind::RandomWeights, 600, seed), seed,
                             false);
    sameFacesAsEdgeByEdge<N>("hidden", zytest::makePoints<N>(Kind::HiddenPoints, 400, seed), seed,
                             false);
    sameFacesAsEdgeByEdge<N>(
        "lattice", zytest::makePoints<N>(Kind::LatticeEqual, N == 3 ? 64 : 196, seed), seed, true);
    sameFacesAsEdgeByEdge<N>("weighted lattice",
                             zytest::makePoints<N>(Kind::LatticeRandomWeights, 216, seed), seed,
                             false);
    sameFacesAsEdgeByEdge<N>("layers", layers<N>(N == 3 ? 200 : 80, 4, seed), seed, true);
    std::vector<Pt<N>> sphere = zytest::integerSpherePoints<N>(N == 3 ? 27 : 325);
    sameFacesAsEdgeByEdge<N>("sphere", sphere, seed, true);
    Pt<N> centre;
    for (int k = 0; k < N; ++k) centre[k] = 0.0;
    centre.setWeight(0.0);
    sphere.push_back(centre);
    sameFacesAsEdgeByEdge<N>("sphere and centre", sphere, seed, false);
    // Copies of lattice points with other weights (coincident sites).
    std::vector<Pt<N>> copies = zytest::latticePoints<N>(N == 3 ? 4 : 9);
    std::mt19937 gen(seed);
    const int original = int(copies.size());
    for (int i = 0; i < original; ++i) {
        Pt<N> p = copies[size_t(gen() % unsigned(original))];
        p.setWeight(double(int(gen() % 3)) - 1.0);
        copies.push_back(p);
    }
    sameFacesAsEdgeByEdge<N>("coincident", copies, seed, false);
}

TEST(PowerCells, FacesAsDecidedEdgeByEdge) {
    sameFacesOnEveryKind<3>(81);
    sameFacesOnEveryKind<2>(82);
}

// Cells read through the per-vertex shortcut (every edge at the site a face)
// and through the edge-by-edge look-up agree with the answer per half-edge:
// a lattice block (edges of no area) beside generic points, after insertion,
// removals and moves.
template <int N>
void cellsReadAsEveryEdge(unsigned seed) {
    SCOPED_TRACE(testing::Message() << "dimension " << N << ", seed " << seed);
    std::vector<Pt<N>> input = zytest::latticePoints<N>(N == 3 ? 4 : 8);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 300; ++i) {
        Pt<N> p;
        for (int k = 0; k < N; ++k) p[k] = 10.0 + unit(gen) * 20.0;
        p.setWeight(unit(gen));
        input.push_back(p);
    }
    ZyArray<Pt<N>> pts;
    for (const auto& p : input) pts.add(p);
    ZyPowerDiagram<Pt<N>, N> d;
    d.setPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        int shortcut = 0, lookedUp = 0;
        for (auto it = d.begin(); it.isValid(); ++it) {
            const long v = (*it).getVertex();
            const ZyAdjacencyList& list = d.getAdjacency(v);
            std::vector<long> expected;
            for (int k = 0; k < list.getNum(); ++k)
                if (d.hasPowerFace(list[k].cdr())) expected.push_back(list[k].car());
            const bool all = int(expected.size()) == list.getNum();
            ASSERT_EQ(d.hasOnlyPowerFaces(v), all) << "site " << v;
            (all ? shortcut : lookedUp) += 1;
            const int faces = (*it).getNumFaces();
            ASSERT_EQ(faces, int(expected.size())) << "site " << v;
            for (int f = 0; f < faces; ++f) ASSERT_EQ((*it).getNeighbour(f), expected[size_t(f)]);
            ASSERT_EQ((*it).getNeighbour(faces), -1);
            ASSERT_EQ((*it).getNeighbour(-1), -1);
        }
        EXPECT_GT(shortcut, 0);
        EXPECT_GT(lookedUp, 0);
    };
    check("inserted");
    const int n = int(input.size());
    for (int i = 0; i < 40; ++i) {
        const long v = long(gen() % unsigned(n));
        if (d.isVertex(v)) (void)d.removeVertex(v);
    }
    check("removed");
    for (int i = 0; i < 40; ++i) {
        const long v = long(gen() % unsigned(n));
        Pt<N> p = pts[int(v)];
        p[int(gen() % N)] += 0.5;
        d.moveVertex(v, p);
    }
    check("moved");
}

TEST(PowerCells, ReadAsEveryEdgeAnswers) {
    cellsReadAsEveryEdge<3>(83);
    cellsReadAsEveryEdge<2>(84);
}

// A coordinate or weight that is not finite, at the first points (which
// fill the initial simplex), in the middle and at the end: the whole set is
// refused before anything is inserted, and the process goes on.
TEST(NonFinitePoints, WholeSetRefusedWherever) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    const std::vector<ZyWPoint3d> input = zytest::latticePoints<3>(4);
    const int n = int(input.size());
    for (int at : {0, 1, 3, 4, n / 2, n - 1})
        for (int slot = 0; slot <= 3; ++slot)  // coordinates 0..2, weight
            for (double value : bad) {
                SCOPED_TRACE(testing::Message()
                             << "point " << at << ", slot " << slot << ", value " << value);
                ZyArray<ZyWPoint3d> pts;
                for (const auto& p : input) pts.add(p);
                if (slot < 3)
                    pts[at][slot] = value;
                else
                    pts[at].setWeight(value);
                ZyPowerDiagram<ZyWPoint3d> d;
                d.setPointSet(pts);
                EXPECT_FALSE(d.insertAllVertices());
                EXPECT_EQ(d.getNumSimplices(), 0);
                EXPECT_FALSE(d.begin().isValid());
                EXPECT_FALSE(d.insertVertex(at)) << "one by one as well";
                Tri<3> t;
                EXPECT_FALSE(t.triangulate(static_cast<const ZyArray<ZyWPoint3d>&>(pts)));
            }
}

// Moving a vertex to a point that is not finite leaves it where it was.
TEST(NonFinitePoints, MoveToNonFiniteKeepsTheVertex) {
    std::vector<ZyWPoint3d> input = zytest::latticePoints<3>(3);
    ZyArray<ZyWPoint3d> pts;
    for (const auto& p : input) pts.add(p);
    Tri<3> t;
    t.attachPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    ZyWPoint3d p = pts[13];
    p[1] = std::numeric_limits<double>::quiet_NaN();
    t.moveVertex(13, p);
    EXPECT_TRUE(t.isVertex(13));
    EXPECT_EQ(pts[13][1], 1.0);
    EXPECT_TRUE(complexValid<3>(t));
    EXPECT_EQ(countVertices<3>(t, 27), 27);
}

// Moving every point of a diagram many times: half-edge identifiers are
// recycled, so the largest stays within a small multiple of the edges alive.
TEST(EdgeIdentifiers, BoundedUnderManyMoves) {
    const int n = 200;
    const unsigned seed = 61;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ZyArray<ZyWPoint3d> pts;
    for (int i = 0; i < n; ++i) {
        ZyWPoint3d p;
        for (int k = 0; k < 3; ++k) p[k] = unit(gen) * 20.0;
        p.setWeight(unit(gen));
        pts.add(p);
    }
    ZyPowerDiagram<ZyWPoint3d> d;
    d.attachPointSet(pts);
    ASSERT_TRUE(d.insertAllVertices());
    int mostEdges = d.getNumEdges();
    for (int round = 0; round < 8; ++round) {
        for (int v = 0; v < n; ++v) {
            ZyWPoint3d p = pts[v];
            for (int k = 0; k < 3; ++k)
                p[k] = std::min(20.0, std::max(0.0, p[k] + (unit(gen) - 0.5)));
            d.moveVertex(v, p);
        }
        mostEdges = std::max(mostEdges, d.getNumEdges());
    }
    EXPECT_TRUE(complexValid<3>(d));
    EXPECT_LE(d.getLastEdgeId(), 3 * mostEdges) << "identifiers of removed edges are reused";
}

// A vertex is a vertex exactly while a stored simplex has it: heavy weights
// hide many points in flips that drop a vertex's last simplices, and
// removals, moves and re-insertions take vertices out and bring them back.
// The per-vertex counts behind isVertex are checked against a scan of the
// stored simplices after every batch of changes.
template <int N>
void checkVertexCountsAgainstScan(unsigned seed) {
    std::mt19937_64 gen(seed);
    auto unit = [&gen]() { return double(gen() >> 11) * (1.0 / 9007199254740992.0); };
    const int n = 1500;
    ZyArray<Pt<N>> pts;
    for (int i = 0; i < n; ++i) {
        Pt<N> p;
        for (int k = 0; k < N; ++k) p[k] = (unit() - 0.5) * 60.0;
        p.setWeight(unit() * unit() * 60.0);
        pts.add(p);
    }
    Tri<N> t;
    t.attachPointSet(pts);
    auto agree = [&](const char* stage) {
        std::vector<bool> inSimplex(size_t(n), false);
        for (auto it = t.firstSimplex(true); it.isValid(); ++it)
            for (int i = 0; i <= (*it).getDimension(); ++i)
                inSimplex[size_t((*it).getVertex(i))] = true;
        int hidden = 0;
        for (int v = 0; v < n; ++v) {
            hidden += !inSimplex[size_t(v)];
            if (t.isVertex(v) != inSimplex[size_t(v)]) {
                ADD_FAILURE() << "seed " << seed << ", dimension " << N << ", " << stage
                              << ": vertex " << v
                              << (inSimplex[size_t(v)] ? " in a simplex" : " in none");
                return -1;
            }
        }
        return hidden;
    };
    ASSERT_TRUE(t.insertAllVertices());
    const int hidden = agree("inserted");
    if (hidden < 0) return;
    EXPECT_GT(hidden, 0) << "no point hidden: the input tests no hiding flip";
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 25; ++i) {
            const long v = long(gen() % unsigned(n));
            if (t.isVertex(v)) (void)t.removeVertex(v);
        }
        if (agree("removed") < 0) return;
        for (int i = 0; i < 25; ++i) {
            const long v = long(gen() % unsigned(n));
            Pt<N> p = pts[int(v)];
            p[int(gen() % N)] += unit() - 0.5;
            p.setWeight(unit() * unit() * 60.0);
            t.moveVertex(v, p);
        }
        if (agree("moved") < 0) return;
        for (int i = 0; i < 25; ++i) (void)t.insertVertex(long(gen() % unsigned(n)));
        if (agree("re-inserted") < 0) return;
    }
    EXPECT_TRUE(complexValid<N>(t)) << "seed " << seed;
}

TEST(VertexCounts, AgreeWithStoredSimplicesThroughHidingFlipsAndChanges) {
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    std::streambuf* oldOut = std::cout.rdbuf(nullptr);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        checkVertexCountsAgainstScan<3>(seed);
        checkVertexCountsAgainstScan<2>(seed + 100);
    }
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(old);
}

}  // namespace
