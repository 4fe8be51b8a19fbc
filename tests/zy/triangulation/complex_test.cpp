// Hand-built complexes: every flip type performed and validated, a refused
// flip, hull enlargement, vertex removal on small stars, and the report texts
// of the validity checks.
#include <gtest/gtest.h>

#include <string>

#include "tests/zy/triangulation/TriangulationTestSupport.h"

using namespace zytest;

namespace {

template <int N>
class Hand {
public:
    typedef typename Types<N>::Point P;
    typedef ZyRegularTriangulation<P, N> Tri;
    typedef ZySimplicialComplex<P, N> Complex;
    typedef typename Tri::Cell C;

    explicit Hand(const std::vector<std::array<double, N + 1>>& coords) {
        for (const auto& c : coords) {
            P p;
            for (int k = 0; k < N; ++k) p[k] = c[k];
            p.setWeight(c[N]);
            pts.add(p);
        }
        t.setPointSet(pts);
    }

    // Stores the given simplices (positively oriented) and links them.
    void build(const std::vector<Cell<N>>& cells) {
        t.clear();
        for (const Cell<N>& v : cells) {
            ZySimplexRep<N> r;
            for (int i = 0; i <= N; ++i) r.addVertex(v[i]);
            C c(r);
            if (signedVolume(c) < 0) c.swapVertices(0, 1);
            t.addSimplex(c);
        }
        t.buildAdjacency();
    }

    // det[p1 - p0, ..., pN - p0], exact on the small integer fixtures here.
    double signedVolume(const C& c) const {
        double a[N][N];
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < N; ++k)
                a[i][k] = pts[c.getVertex(i + 1)][k] - pts[c.getVertex(0)][k];
        if constexpr (N == 2) {
            return a[0][0] * a[1][1] - a[0][1] * a[1][0];
        } else {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        }
    }

    long find(const Cell<N>& v) {
        ZySimplexRep<N> r;
        for (int i = 0; i <= N; ++i) r.addVertex(v[i]);
        return t.findSimplex(r);
    }

    // The facet of simplex h opposite vertex v.
    ZyFacet facetOpposite(long h, int v) { return ZyFacet(h, t[h].indexOf(v)); }

    int flip(const ZyFacet& f) {
        long removed[N + 3], created[N + 1];
        const int n = t.Complex::flip(f, removed, created);
        t.reclaimSimplices();
        return n;
    }

    bool valid() { return t.Complex::isValid(); }
    bool allPositive() {
        for (auto it = t.firstSimplex(true); it.isValid(); ++it)
            if (signedVolume(*it) <= 0) return false;
        return true;
    }
    CellSet<N> cells() { return cellsOf(t); }

    ZyArray<P> pts;
    Tri t;
};

CellSet<3> set3(std::initializer_list<Cell<3>> l) {
    CellSet<3> s;
    for (auto c : l) {
        std::sort(c.begin(), c.end());
        s.insert(c);
    }
    return s;
}
CellSet<2> set2(std::initializer_list<Cell<2>> l) {
    CellSet<2> s;
    for (auto c : l) {
        std::sort(c.begin(), c.end());
        s.insert(c);
    }
    return s;
}

// Triangle 0 1 2 in the plane z = 0, apex 3 above and 4 below: the union of
// the two tetrahedra is convex.
const std::vector<std::array<double, 4>> bipyramid = {
    {{0, 0, 0, 0}}, {{4, 0, 0, 0}}, {{0, 4, 0, 0}}, {{1, 1, 3, 0}}, {{1.2, 1.1, -3, 0}}};

TEST(Flip3, TwoToThreeAndBack) {
    Hand<3> h(bipyramid);
    h.build({{{0, 1, 2, 3}}, {{0, 1, 2, 4}}});
    ASSERT_TRUE(h.valid());
    const long s = h.find({{0, 1, 2, 3}});
    EXPECT_EQ(h.flip(h.facetOpposite(s, 3)), 3);
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(h.allPositive());
    EXPECT_EQ(h.cells(), set3({{{0, 1, 3, 4}}, {{1, 2, 3, 4}}, {{2, 0, 3, 4}}}));
    EXPECT_EQ(h.t.getNumBoundaryFacets(), 6) << "all outer facets keep their hull records";

    // Three tetrahedra around the edge 3 4 become two again.
    const long s2 = h.find({{0, 1, 3, 4}});
    const long t2 = h.find({{1, 2, 3, 4}});
    ASSERT_GE(s2, 0);
    const int shared = h.t[s2].indexOf(0);  // facet 1 3 4 is shared with 1 2 3 4
    ASSERT_EQ(h.t[s2].getNeighbor(shared), t2);
    EXPECT_EQ(h.flip(ZyFacet(s2, shared)), 2);
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(h.allPositive());
    EXPECT_EQ(h.cells(), set3({{{0, 1, 2, 3}}, {{0, 1, 2, 4}}}));
}

TEST(Flip3, FourToOneRemovesTheInnerVertex) {
    Hand<3> h({{{0, 0, 0, 0}}, {{4, 0, 0, 0}}, {{0, 4, 0, 0}}, {{0, 0, 4, 0}}, {{1, 1, 1, 0}}});
    h.build({{{0, 1, 2, 3}}});
    long out[4];
    ASSERT_EQ(h.t.Complex::splitSimplex(h.find({{0, 1, 2, 3}}), 4, out), 4);
    h.t.reclaimSimplices();
    ASSERT_TRUE(h.valid());
    ASSERT_EQ(h.t.getNumSimplices(), 4);
    // s = (4, 1, 2, 3); across its facet opposite 1 lies (0, 4, 2, 3), whose
    // far vertex 0 lies beyond the facets opposite 2 and 3 as well.
    const long s = h.find({{1, 2, 3, 4}});
    EXPECT_EQ(h.flip(h.facetOpposite(s, 1)), 1);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.cells(), set3({{{0, 1, 2, 3}}}));
    EXPECT_EQ(hiddenOf(h.t, 5), std::set<int>({4}));
}

TEST(Flip2, EdgeFlipKeepsTheTriangleCount) {
    Hand<2> h({{{0, 0, 0}}, {{4, 0, 0}}, {{4, 4, 0}}, {{0, 3, 0}}});
    h.build({{{0, 1, 2}}, {{0, 2, 3}}});
    const long s = h.find({{0, 1, 2}});
    EXPECT_EQ(h.flip(h.facetOpposite(s, 1)), 2);
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(h.allPositive());
    EXPECT_EQ(h.cells(), set2({{{0, 1, 3}}, {{1, 2, 3}}}));
}

TEST(Flip2, ThreeToOneRemovesADegreeThreeVertex) {
    Hand<2> h({{{0, 0, 0}}, {{6, 0, 0}}, {{0, 6, 0}}, {{1, 1, 0}}});
    h.build({{{0, 1, 3}}, {{1, 2, 3}}, {{2, 0, 3}}});
    ASSERT_TRUE(h.valid());
    const long s = h.find({{0, 1, 3}});
    EXPECT_EQ(h.flip(h.facetOpposite(s, 0)), 1);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.cells(), set2({{{0, 1, 2}}}));
}

TEST(Flip2, RefusedWhenTheExtraNeighbourMissesTheFarVertex) {
    // D = 3 lies beyond edges B C and C A of A B C; the triangle across C A
    // does not contain D.
    Hand<2> h({{{0, 0, 0}}, {{2, 0, 0}}, {{1, 1, 0}}, {{0, 3, 0}}, {{-1, 0.5, 0}}});
    h.build({{{0, 1, 2}}, {{1, 2, 3}}, {{2, 0, 4}}});
    ASSERT_TRUE(h.valid());
    const CellSet<2> before = h.cells();
    const long s = h.find({{0, 1, 2}});
    EXPECT_EQ(h.flip(h.facetOpposite(s, 0)), 0);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.cells(), before);
}

TEST(Flip, HullFacetIsNeverFlipped) {
    Hand<3> h(bipyramid);
    h.build({{{0, 1, 2, 3}}});
    EXPECT_EQ(h.flip(ZyFacet(h.find({{0, 1, 2, 3}}), 0)), 0);
    EXPECT_EQ(h.t.getNumSimplices(), 1);
}

// Flips inside a triangulation of random points, where the new simplices
// have simplex neighbours outside the flip as well as hull facets: after
// each flip every link is mutual and valid (isValid), and the new simplices
// are exactly the flipped simplex with one vertex replaced by the far vertex,
// at each position whose facet was not flipped across.
template <int N>
void checkInteriorFlips(unsigned seed) {
    typedef typename Types<N>::Point P;
    typedef typename Hand<N>::Complex Complex;
    ZyArray<P> pts;
    for (const P& p : makePoints<N>(Kind::RandomWeights, 60, seed)) pts.add(p);
    ZyRegularTriangulation<P, N> t;
    t.setPointSet(pts);
    ASSERT_TRUE(t.insertAllVertices());
    int flips[N + 2] = {};
    int withInnerNeighbours = 0;
    for (int round = 0; round < 40; ++round) {
        // The round-th interior facet in store order that flips.
        long h = -1;
        int facet = -1, seen = 0;
        for (auto it = t.firstSimplex(true); it.isValid() && h < 0; ++it)
            for (int i = 0; i <= N; ++i)
                if ((*it).getNeighbor(i) >= 0 && seen++ == round * 7) {
                    h = it.getHandle();
                    facet = i;
                    break;
                }
        if (h < 0) break;
        const auto s = t[h];
        const long n = s.getNeighbor(facet);
        const long p = t[n].getVertex(t[n].indexOfNeighbor(h));
        CellSet<N> before = cellsOf(t);
        long removed[N + 3], created[N + 1];
        const int made = t.Complex::flip(ZyFacet(h, facet), removed, created);
        t.reclaimSimplices();
        if (made == 0) continue;
        ++flips[made];
        ASSERT_TRUE(t.Complex::isValid()) << "seed " << seed << " round " << round;
        // The facets flipped across: those of s whose neighbour went.
        CellSet<N> expected = before;
        for (int x = 0; x <= N; ++x) {
            const long across = s.getNeighbor(x);
            bool gone = false;
            for (int r = 1; isIndexValid(removed[r]); ++r) gone = gone || removed[r] == across;
            Cell<N> c;
            for (int i = 0; i <= N; ++i) c[i] = s.getVertex(i);
            std::sort(c.begin(), c.end());
            expected.erase(c);
            if (gone) {
                // The neighbour across x has the facet's vertices and p.
                for (int i = 0; i <= N; ++i) c[i] = i == x ? int(p) : s.getVertex(i);
                std::sort(c.begin(), c.end());
                expected.erase(c);
                continue;
            }
            for (int i = 0; i <= N; ++i) c[i] = i == x ? int(p) : s.getVertex(i);
            std::sort(c.begin(), c.end());
            expected.insert(c);
        }
        EXPECT_EQ(cellsOf(t), expected) << "seed " << seed << " round " << round;
        bool inner = true;
        for (int x = 0; x <= N; ++x)
            if (isIndexValid(created[x]))
                for (int b = 0; b <= N; ++b) inner = inner && t[created[x]].getNeighbor(b) >= 0;
        withInnerNeighbours += inner;
    }
    // Flips of one facet, in 3-D flips of two facets too, and flips whose
    // new simplices have no hull facet were met.
    EXPECT_GT(flips[N], 0) << "seed " << seed;
    if (N == 3) {
        EXPECT_GT(flips[N - 1], 0) << "seed " << seed;
    }
    EXPECT_GT(withInnerNeighbours, 0) << "seed " << seed;
}

TEST(Flip3, InteriorFlipsLinkEveryNewSimplexBothWays) {
    for (unsigned seed : {11u, 12u, 13u}) checkInteriorFlips<3>(seed);
}

TEST(Flip2, InteriorFlipsLinkEveryNewSimplexBothWays) {
    for (unsigned seed : {21u, 22u}) checkInteriorFlips<2>(seed);
}

TEST(Hull, InitialSimplexHasLinkedBoundaryFacets) {
    Hand<3> h(bipyramid);
    for (int v = 0; v < 4; ++v) ASSERT_TRUE(h.t.insertVertex(v));
    ASSERT_EQ(h.t.getNumSimplices(), 1);
    EXPECT_TRUE(h.allPositive());
    EXPECT_EQ(h.t.getNumBoundaryFacets(), 4);
    long s = h.t.firstSimplex(true).getHandle();
    for (int i = 0; i < 4; ++i) EXPECT_LT(h.t[s].getNeighbor(i), 0);
    EXPECT_TRUE(h.valid());
}

// A point outside the hull that sees several facets gets one simplex per
// visible facet; the new hull is linked consistently.
TEST(Hull, EnlargementAttachesEveryVisibleFacet) {
    struct HullCase {
        std::array<double, 4> outside;
        int visible;
        int hullFacets;
    };
    for (const HullCase& c : {HullCase{{{-1, -1, -1, 0}}, 3, 4}, HullCase{{{1, 1, 1, 0}}, 1, 6},
                              HullCase{{{2, 2, -0.5, 0}}, 2, 6}}) {
        Hand<3> h({{{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, c.outside});
        h.build({{{0, 1, 2, 3}}});
        ZyStack<ZyFacet> stack(16);
        ZyFacet loc;
        h.t.locateVertex(loc, 4);
        ASSERT_GE(loc.facet, 0) << "outside the hull";
        const long b =
            Hand<3>::Complex::boundaryHandle(h.t[loc.simplex].getNeighbor(int(loc.facet)));
        ASSERT_TRUE(h.t.enlargeConvexHull(b, 4, stack));
        h.t.reclaimSimplices();
        EXPECT_EQ(h.t.getNumSimplices(), 1 + c.visible);
        EXPECT_EQ(stack.getNum(), c.visible);
        EXPECT_EQ(h.t.getNumBoundaryFacets(), c.hullFacets);
        EXPECT_TRUE(h.valid());
        EXPECT_TRUE(h.allPositive());
    }
}

TEST(Hull, PlanarEnlargement) {
    Hand<2> h({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{-1, -1, 0}}, {{3, 3, 0}}});
    for (int v = 0; v < 5; ++v) ASSERT_TRUE(h.t.insertVertex(v));
    EXPECT_TRUE(h.valid());
    EXPECT_TRUE(h.t.isValid());
    EXPECT_TRUE(h.allPositive());
    // Hull (-1,-1), (1,0), (3,3), (0,1); the origin is inside.
    EXPECT_EQ(h.t.getNumBoundaryFacets(), 4);
    EXPECT_EQ(h.t.getNumSimplices(), 4);
}

// ---- report texts ----

TEST(Reports, SingleSimplexPassesSilently) {
    Hand<3> h(bipyramid);
    h.build({{{0, 1, 2, 3}}});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.t.checkSimplices());
    EXPECT_TRUE(h.t.checkFacets());
    EXPECT_TRUE(h.t.checkReclaimed());
    EXPECT_TRUE(h.t.isValid());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(Reports, WrongBoundaryAdjacency) {
    Hand<3> h(bipyramid);
    h.build({{{0, 1, 2, 3}}});
    const int b = h.t.firstBoundaryFacet();
    h.t.getBoundaryFacet(b).swapAdjacent(0, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.t.Complex::isValid());
    const std::string err = testing::internal::GetCapturedStderr();
    // Two wrong positions in the facet, and one position in each of the two
    // facets that list it back.
    EXPECT_EQ(count(err, "Offending facets are:\n"), 4) << err;
    EXPECT_EQ(count(err, "ERROR: ZySimplicialComplex is not valid.\n"), 5) << err;
}

TEST(Reports, BrokenNeighbourLink) {
    Hand<3> h(bipyramid);
    h.build({{{0, 1, 2, 3}}, {{0, 1, 2, 4}}});
    const long s = h.find({{0, 1, 2, 3}});
    const long t = h.find({{0, 1, 2, 4}});
    const int i = h.t[t].indexOfNeighbor(int(s));
    ASSERT_GE(i, 0);
    h.t[t].setNeighbor(i, t);  // t no longer names s
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.t.checkSimplices());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("Failure with simplices " + std::to_string(s) + "  " + std::to_string(t) + "\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("Offending simplices are:\n"), std::string::npos) << err;
    EXPECT_NE(err.find("------------------------------------------------------\n"),
              std::string::npos);
}

TEST(Reports, UnreachableSimplexIsReportedButValid) {
    Hand<3> h({{{0, 0, 0, 0}},
               {{4, 0, 0, 0}},
               {{0, 4, 0, 0}},
               {{0, 0, 4, 0}},
               {{9, 9, 9, 0}},
               {{10, 9, 9, 0}},
               {{9, 10, 9, 0}},
               {{9, 9, 10, 0}}});
    h.build({{{0, 1, 2, 3}}});
    ZySimplexRep<3> r;
    for (int v = 4; v < 8; ++v) r.addVertex(v);
    const long lost = h.t.addSimplex(Hand<3>::C(r));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.t.Complex::isValid()) << "the reclaim check only reports";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Simplex " + std::to_string(lost) + " should have been reclaimed\n");
}

TEST(Reports, RegularityViolation) {
    // Two tetrahedra over a common facet whose far vertices lie inside each
    // other's spheres: valid as a complex, not regular.
    Hand<3> h(
        {{{0, 0, 0, 0}}, {{4, 0, 0, 0}}, {{0, 4, 0, 0}}, {{1, 1, 0.3, 0}}, {{1.2, 1.1, -0.3, 0}}});
    h.build({{{0, 1, 2, 3}}, {{0, 1, 2, 4}}});
    ASSERT_TRUE(h.valid());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.t.isValid());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "**** ZyRegularTriangulation is not valid.\n"), 2) << err;
    EXPECT_EQ(count(err, "**** Offending facet is face "), 2);
    EXPECT_EQ(count(err, "**** This should really not happen\n"), 0);
    EXPECT_NE(err.find("Orthocenter: "), std::string::npos);
    EXPECT_NE(err.find("===============================\n"), std::string::npos);
    // The flag stays cleared: a later check fails silently.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.t.isValid());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- insertion edge cases ----

TEST(Insert, DuplicateIndexAndRedundantPoint) {
    Hand<3> h({{{0, 0, 0, 0}}, {{4, 0, 0, 0}}, {{0, 4, 0, 0}}, {{0, 0, 4, 0}}, {{1, 1, 1, -50}}});
    for (int v = 0; v < 4; ++v) ASSERT_TRUE(h.t.insertVertex(v));
    ASSERT_TRUE(h.t.insertVertex(2)) << "an inserted vertex again";
    EXPECT_EQ(h.t.getNumSimplices(), 1);
    ASSERT_TRUE(h.t.insertVertex(4)) << "a point with an empty power cell";
    EXPECT_EQ(h.t.getNumSimplices(), 1);
    EXPECT_EQ(hiddenOf(h.t, 5), std::set<int>({4}));
}

TEST(Insert, FewerPointsThanASimplexLeaveTheStoreEmpty) {
    Hand<3> h({{{0, 0, 0, 0}}, {{4, 0, 0, 0}}, {{0, 4, 0, 0}}});
    EXPECT_TRUE(h.t.insertAllVertices());
    EXPECT_EQ(h.t.getNumSimplices(), 0);
    EXPECT_EQ(h.t.getNumInitialVertices(), 3);
}

TEST(Insert, ClearedRegularFlagRejectsOutsidePoints) {
    Hand<2> h({{{0, 0, 0}}, {{4, 0, 0}}, {{0, 4, 0}}, {{1, 1, 0}}, {{9, 9, 0}}});
    for (int v = 0; v < 3; ++v) ASSERT_TRUE(h.t.insertVertex(v));
    h.t.setIsRegular(false);
    EXPECT_FALSE(h.t.insertVertex(4));
    EXPECT_TRUE(h.t.insertVertex(3));
    EXPECT_EQ(h.t.getNumSimplices(), 3);
}

TEST(Insert, DegeneracyPercentage) {
    Hand<2> h({{{0, 0, 0}}, {{4, 0, 0}}, {{0, 4, 0}}, {{4, 4, 0}}});
    EXPECT_EQ(h.t.getDegeneracy(), 0.0);
    for (int v = 0; v < 4; ++v) ASSERT_TRUE(h.t.insertVertex(v));
    // The fourth point is cocircular with the first three: decided exactly.
    EXPECT_GT(h.t.getExactTests(), 0);
    EXPECT_DOUBLE_EQ(h.t.getDegeneracy(),
                     int(h.t.getExactTests() * 1000.0 / h.t.getTests()) / 10.0);
}

}  // namespace
