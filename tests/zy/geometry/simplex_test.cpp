// Simplex representation, simplex maps, simplicial cells, small matrices and
// the floating simplex geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "zy/zygeometry/ZySimplexMap.h"
#include "zy/zygeometry/ZySimplicialCell.h"
#include "zy/zygeometry/ZyWPoint.h"

namespace {

using Rep3 = ZySimplexRep<3>;
using Simplex3 = ZySimplex<ZyWPoint3d>;
using Cell3 = ZySimplicialCell<ZyWPoint3d>;
using Cell2 = ZySimplicialCell<ZyWPoint2d>;

Rep3 rep(std::initializer_list<int> v) {
    Rep3 r;
    r.setDimension(static_cast<int>(v.size()) - 1);
    int i = 0;
    for (int x : v) r[i++] = x;
    return r;
}

std::vector<int> verts(const Rep3& r) {
    std::vector<int> v;
    for (int i = 0; i <= r.getDimension(); ++i) v.push_back(r.getVertex(i));
    return v;
}

ZyWPoint3d wp(double x, double y, double z, double w = 0.0) {
    ZyWPoint3d p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p.setWeight(w);
    return p;
}

TEST(ZySimplexRepTest, FacesKeepOrientation) {
    // (a, b, c) = (10, 11, 12); (a, b, c, d) = (10, 11, 12, 13)
    struct Case {
        Rep3 s;
        int i;
        std::vector<int> face;
    } cases[] = {
        {rep({10, 11, 12}), 0, {11, 12}},         {rep({10, 11, 12}), 1, {12, 10}},
        {rep({10, 11, 12}), 2, {10, 11}},         {rep({10, 11, 12, 13}), 1, {12, 10, 13}},
        {rep({10, 11, 12, 13}), 3, {11, 10, 12}}, {rep({10, 11}), 1, {10}},
    };
    for (const Case& c : cases) {
        Rep3 f;
        c.s.getFace(c.i, f);
        EXPECT_EQ(f.getDimension(), c.s.getDimension() - 1);
        EXPECT_EQ(verts(f), c.face) << "face " << c.i;
    }
}

TEST(ZySimplexRepTest, VertexQueriesTable) {
    const Rep3 t = rep({5, 6, 7, 8});
    EXPECT_EQ(t.indexOf(7), 2);
    EXPECT_EQ(t.indexOf(42), -1);
    EXPECT_TRUE(t.isContained(rep({8, 6, 7, 5})));
    EXPECT_TRUE(t.isContained(rep({8, 6})));
    EXPECT_FALSE(t.isContained(rep({8, 9})));
    EXPECT_TRUE(t.sharesFacet(rep({8, 6, 5, 1})));
    EXPECT_FALSE(t.sharesFacet(rep({8, 6, 5, 7})));
    EXPECT_EQ(t.getCommonFace(rep({8, 6, 5, 1})), 2);
    EXPECT_EQ(t.commonFaceOrNone(rep({8, 6, 5, 1})), 2);
    EXPECT_EQ(t.commonFaceOrNone(rep({8, 6, 1, 2})), -1);
    EXPECT_EQ(t.missingVertex(rep({8, 6, 5})), 2);
    EXPECT_EQ(t.missingVertex(rep({8, 7, 6})), 0);

    struct Perm {
        Rep3 a, b;
        int expected;
    } perms[] = {
        {rep({1, 2, 3, 4}), rep({2, 1, 3, 4}), -1},
        {rep({1, 2, 3, 4}), rep({2, 3, 1, 4}), 1},
        {rep({1, 2, 3, 4}), rep({1, 2, 3, 5}), 0},
        {rep({1, 2, 3, 4}), rep({4, 3, 2, 1}), 1},
        {rep({1, 2, 3, 4}), rep({1, 2, 4, 3}), -1},
        {rep({1, 2, 3}), rep({3, 1, 2}), 1},
        {rep({1, 2, 3}), rep({3, 2, 1}), -1},
        {rep({7}), rep({7}), 1},
        {rep({7}), rep({8}), 0},
    };
    for (const Perm& p : perms) EXPECT_EQ(p.a.getPermutation(p.b), p.expected);

    Rep3 s = rep({9, 3, 7, 1});
    s.sortVertices();
    EXPECT_EQ(verts(s), (std::vector<int>{1, 3, 7, 9}));
    Rep3 g = rep({4, 2});
    g.addVertex(6);
    EXPECT_EQ(verts(g), (std::vector<int>{4, 2, 6}));

    std::ostringstream out;
    out << rep({3, 1, 2});
    EXPECT_EQ(out.str(), "(2) { 3 1 2 } ");
}

// The searches of full simplices that skip the dimension mask, and the
// shared-vertex count made in one comparison, against the general ones on
// every ordering of four of six vertices (and every pair of such orderings):
// a lane turned the wrong way or a wrong count in the table shows here.
TEST(ZySimplexRepTest, FullSimplexSearchesAgreeWithTheGeneralOnes) {
    std::vector<Rep3> all;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int d = 0; d < 6; ++d)
                    if (a != b && a != c && a != d && b != c && b != d && c != d)
                        all.push_back(rep({a, b, c, d}));
    ASSERT_EQ(all.size(), 360u);
    int mismatches = 0;
    for (const Rep3& s : all) {
        for (long v = -1; v <= 6; ++v) mismatches += s.indexOfInFull(v) != s.indexOf(v);
        for (const Rep3& t : all) mismatches += s.countSharedInFull(t) != s.countShared(t);
    }
    EXPECT_EQ(mismatches, 0);

    // Neighbour slots holding simplices and hull codes (negative).
    Cell3 c(rep({1, 2, 3, 4}));
    const long slots[4] = {12, -3, 40, -1};
    for (int i = 0; i < 4; ++i) c.setNeighbor(i, slots[i]);
    for (long value : {12L, -3L, 40L, -1L, 0L, 41L, -2L})
        EXPECT_EQ(c.indexOfNeighborInFull(value), c.indexOfNeighbor(value)) << value;
}

// Permutation parity against a brute-force inversion count on random
// permutations of four vertices.
TEST(ZySimplexRepTest, PermutationParityMatchesInversionCount) {
    std::vector<int> p = {0, 1, 2, 3};
    const Rep3 base = rep({10, 11, 12, 13});
    do {
        Rep3 b = rep({10 + p[0], 10 + p[1], 10 + p[2], 10 + p[3]});
        int inv = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                if (p[i] > p[j]) ++inv;
        EXPECT_EQ(base.getPermutation(b), inv % 2 ? -1 : 1);
    } while (std::next_permutation(p.begin(), p.end()));
}

TEST(ZySimplexRepDeathTest, CommonFaceOfEqualSetsStops) {
    const Rep3 t = rep({1, 2, 3, 4});
    EXPECT_DEATH(t.getCommonFace(rep({4, 3, 2, 1})),
                 "WARNING: getCommonFace(.|\n)*Simplex1: \\(3\\) \\{ 4 3 2 1 \\} (.|\n)*"
                 "Simplex2: \\(3\\) \\{ 1 2 3 4 \\} (.|\n)*not recoverable(.|\n)*Assertion failed: "
                 "0, file ZySimplexRep.h");
}

struct MapArray {
    std::vector<ZySimplexMap<Rep3>> v;
    int getNum() const { return static_cast<int>(v.size()); }
    ZySimplexMap<Rep3>& operator[](int i) { return v[i]; }
    const ZySimplexMap<Rep3>& operator[](int i) const { return v[i]; }
};

TEST(ZySimplexMapTest, LowerBoundSearchAndLookups) {
    MapArray m;
    int value = 0;
    for (auto k : {rep({2, 3, 4}), rep({1, 2, 4}), rep({1, 2, 3}), rep({4, 2, 1})}) {
        ZySimplexMap<Rep3> e(k, value++);
        e.key.sortVertices();
        m.v.push_back(e);
    }
    sortSimplexMaps(m);
    ZySimplexMap<Rep3> key(rep({1, 2, 4}), -1);
    EXPECT_EQ(findSimplexMap(m, key), 1);
    ZySimplexMap<Rep3> absent(rep({1, 3, 4}), -1);
    EXPECT_EQ(findSimplexMap(m, absent), -1);
    EXPECT_EQ(lookupFace(rep({3, 2, 1}), m), 2);
    EXPECT_EQ(lookupFace(rep({9, 2, 1}), m), -1);
    // Face of (5, 4, 2, 3) opposite position 0 is {2, 3, 4}.
    EXPECT_EQ(lookupRidge(rep({5, 4, 2, 3}), 0, m), 0);
    MapArray empty;
    sortSimplexMaps(empty);
    EXPECT_EQ(findSimplexMap(empty, key), -1);
    ZySimplexMap<Rep3> def;
    EXPECT_EQ(def.value, -1);
}

TEST(ZySimplicialCellTest, NeighboursSwapAndLookup) {
    Cell3 c(rep({0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(c.isValidAdjacency(i));
    c.setNeighbor(0, 10);
    c.setNeighbor(1, -3);
    c.setNeighbor(2, 12);
    EXPECT_EQ(c.indexOfNeighbor(12), 2);
    EXPECT_EQ(c.indexOfNeighbor(99), -1);
    c.swapVertices(0, 1);
    EXPECT_EQ(c.getVertex(0), 1);
    EXPECT_EQ(c.getVertex(1), 0);
    EXPECT_EQ(c.getNeighbor(0), -3);
    EXPECT_EQ(c.getNeighbor(1), 10);
    EXPECT_FALSE(c.isValidAdjacency(3));  // bits stay in place

    Cell3 copy = c;
    EXPECT_EQ(copy.getNeighbor(2), 12);
    EXPECT_EQ(copy.getVertex(0), 1);
    c.setNeighbor(3, 7);
    std::ostringstream out;
    out << c;
    EXPECT_EQ(out.str(), "(3) { 1 0 2 3 } { -3 10 12 7 }\n");

    // Virtual dispatch through the simplex base also swaps neighbours.
    Simplex3& s = c;
    s.swapVertices(2, 3);
    EXPECT_EQ(c.getNeighbor(2), 7);

    Cell3 f = c.facetCell(1);
    EXPECT_EQ(f.getDimension(), 2);
    EXPECT_EQ(f.getVertex(0), 3);  // (1, 0, 3, 2) without 0 -> (1, 3, 2), first two swapped
    EXPECT_EQ(f.getVertex(1), 1);
    EXPECT_FALSE(f.isValidAdjacency(0));
    EXPECT_EQ(c.oppositeIndex(rep({1, 3, 2, 9})), 1);

    Cell2 t(ZySimplexRep<2>{});
    EXPECT_EQ(t.indexOfNeighbor(5), -1);
    EXPECT_FALSE(Cell3().isDegenerate());
}

TEST(ZySimplicialCellDeathTest, UnsetNeighbourAndBitRange) {
    Cell3 c(rep({0, 1, 2, 3}));
    EXPECT_DEATH(c.getNeighbor(2), "isValidAdjacency\\(i\\).*ZySimplicialCell.h");
    EXPECT_DEATH(c.isValidAdjacency(4), "i < numBits");
}

TEST(ZyMaxDimMatrixTest, DeterminantsTable) {
    int perm[8];
    double a[4] = {0, 1, 1, 0};
    EXPECT_EQ(luDeterminant(2, perm, a), -1.0);
    double b[4] = {2, 1, 4, 2};
    EXPECT_EQ(luDeterminant(2, perm, b), 0.0);

    ZyMaxDimMatrix<8> id(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) id(r, c) = r == c;
    EXPECT_EQ(id.determinant(), 1.0);

    ZyMaxDimMatrix<8> eq(4);
    const double rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {2, 0, 1, 3}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) eq(r, c) = rows[r][c];
    EXPECT_EQ(eq.determinant(), 0.0);
    EXPECT_EQ(eq.getRows(), 4);
    EXPECT_TRUE(eq.isSquare());
}

// Laplace expansion, LU determinant and cofactors agree on random integer
// matrices (integers keep every value exact, so equality is exact).
TEST(ZyMaxDimMatrixTest, LaplaceLuAndCofactorsAgree) {
    const unsigned seed = std::random_device{}();
    std::printf("LaplaceLuAndCofactorsAgree seed %u\n", seed);
    std::mt19937 gen(seed);
    for (int n = 1; n <= 6; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            ZyMaxDimMatrix<8> m(n);
            double lu[64];
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    lu[r * n + c] = m(r, c) = static_cast<int>(gen() % 11) - 5;
            const double lap = m.determinant();
            double v[8];
            const double cof = m.determinantAndCofactors(v);
            int perm[8];
            const double l = luDeterminant(n, perm, lu);
            ASSERT_EQ(lap, cof) << "seed " << seed;
            ASSERT_NEAR(lap, l, 1e-9 * (1 + std::fabs(lap))) << "seed " << seed << " n " << n;
            // Replacing row 0 by row 1 makes the cofactor sum vanish.
            if (n >= 2) {
                double s = 0;
                for (int c = 0; c < n; ++c) s += v[c] * m(1, c);
                ASSERT_EQ(s, 0.0);
            }
        }
    }
    ZyMaxDimMatrix<8> s(3);
    const double rhs[3] = {1, 2, 3};
    const double vals[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    for (int i = 0; i < 9; ++i) s(i / 3, i % 3) = vals[i];
    double x[3];
    ASSERT_TRUE(s.solve(rhs, x));
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], 0.5);
    EXPECT_DOUBLE_EQ(x[2], 2.5);
}

TEST(ZyMaxDimMatrixDeathTest, TooLargeFails) {
    EXPECT_DEATH(ZyMaxDimMatrix<8>(9), "rows <= maxDim && cols <= maxDim.*ZyMaxDimMatrix.h");
}

struct Fixture {
    std::vector<ZyWPoint3d> pts;
    Simplex3 make(std::initializer_list<int> v) const { return Simplex3(rep(v)); }
};

TEST(ZySimplexGeometryTest, BarycentricCoordinates) {
    Fixture f;
    f.pts = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0), wp(0, 0, 1), wp(1, 1, 0)};
    const Simplex3 tet = f.make({0, 1, 2, 3});
    const ZyWPoint3d c = tet.computeCentroid(f.pts);
    EXPECT_DOUBLE_EQ(c[0], 0.25);
    EXPECT_EQ(c.weight(), 0.0);
    double lambda[4];
    EXPECT_EQ(tet.computeBarycentricPoint(f.pts, c, lambda), 0.0);
    for (double l : lambda) EXPECT_NEAR(l, 0.25, 1e-15);
    EXPECT_TRUE(tet.isPointInside(f.pts, c));
    EXPECT_FALSE(tet.isPointInside(f.pts, wp(1, 1, 1)));

    // A flat tetrahedron reports and answers with its face opposite vertex 0.
    const Simplex3 flat = f.make({0, 1, 2, 4});
    testing::internal::CaptureStderr();
    const double dist = flat.computeBarycentricPoint(f.pts, wp(0.5, 0.5, 2), lambda);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "computeBarycentricPoint: Points are not linearly independent vectors\n");
    EXPECT_NEAR(dist, 2.0, 1e-12);  // height above the face (1, 2, 4)
    EXPECT_EQ(lambda[3], 0.0);
    // (0.5, 0.5) = 0·p1 + 0.5·p2 + 0.5·p4 ... solved for face (1, 2, 4).
    EXPECT_NEAR(lambda[0] + lambda[1] + lambda[2], 1.0, 1e-12);
    EXPECT_NEAR(lambda[0] * 1 + lambda[1] * 0 + lambda[2] * 1, 0.5, 1e-12);

    // A triangle in 3-D: hull distance and coordinates of the projection.
    const Simplex3 tri = f.make({0, 1, 2});
    EXPECT_NEAR(tri.computeBarycentricPoint(f.pts, wp(0.2, 0.3, -4), lambda), 4.0, 1e-12);
    EXPECT_NEAR(lambda[0], 0.5, 1e-12);
    EXPECT_NEAR(lambda[1], 0.2, 1e-12);
    EXPECT_NEAR(lambda[2], 0.3, 1e-12);
    EXPECT_EQ(lambda[3], 0.0);
}

TEST(ZySimplexGeometryTest, NearestFaceAndDistance) {
    Fixture f;
    f.pts = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0), wp(0, 0, 1)};
    const Simplex3 tri = f.make({0, 1, 2});
    // x beyond the hypotenuse: the edge opposite vertex 0 is nearest.
    double best = 1e30;
    int face = 7;
    EXPECT_TRUE(tri.closestFace(f.pts, wp(2, 2, 1), best, face));
    EXPECT_EQ(face, 0);
    // Distance from (2, 2, 1) to the line x + y = 1, z = 0: sqrt(1.5² · 2 + 1).
    EXPECT_NEAR(best, std::sqrt(2 * 1.5 * 1.5 + 1), 1e-12);
    // Above the interior: face stays -1 and best is the height.
    best = 1e30;
    EXPECT_TRUE(tri.closestFace(f.pts, wp(0.2, 0.2, 3), best, face));
    EXPECT_EQ(face, -1);
    EXPECT_NEAR(best, 3.0, 1e-12);
    // No improvement on a smaller running minimum.
    best = 1.0;
    EXPECT_FALSE(tri.closestFace(f.pts, wp(0.2, 0.2, 3), best, face));
    EXPECT_EQ(best, 1.0);

    const Simplex3 tet = f.make({0, 1, 2, 3});
    int facet = 5;
    EXPECT_EQ(tet.distanceToPoint(f.pts, wp(0.1, 0.1, 0.1), facet), 0.0);
    EXPECT_EQ(facet, -1);
    EXPECT_NEAR(tet.distanceToPoint(f.pts, wp(0.2, 0.3, -2), facet), 2.0, 1e-12);
    EXPECT_EQ(facet, 3);  // the face z = 0 is opposite vertex 3
    EXPECT_NEAR(tet.distanceToPoint(f.pts, wp(-1, -1, -1), facet), std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(f.make({2}).distanceToPoint(f.pts, wp(0, 4, 0), facet), 3.0, 1e-15);
    EXPECT_EQ(facet, -1);
    EXPECT_NEAR(tet.minDistance(f.pts, wp(0.2, 0.3, -2), facet), 2.0, 1e-12);
}

// Power value against the orthogonal sphere compared with the orthocentre
// computed independently: centre c with |c - p_i|² - w_i = r² for all i; the
// value's sign is that of r² + w_x - |x - c|² (inside positive).
TEST(ZySimplexGeometryTest, OrthosphereValueSignAndFlatCutoff) {
    Fixture f;
    f.pts = {wp(0, 0, 0, 0.1), wp(2, 0, 0, 0.2), wp(0, 2, 0, 0.3), wp(0, 0, 2, 0.4)};
    const Simplex3 tet = f.make({0, 1, 2, 3});
    // Solve 2(p_i - p_0)·c = |p_i|² - w_i - |p_0|² + w_0 for this fixture.
    const double c[3] = {(4 - 0.2 + 0.1) / 4, (4 - 0.3 + 0.1) / 4, (4 - 0.4 + 0.1) / 4};
    const double r2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] - 0.1;
    const unsigned seed = std::random_device{}();
    std::printf("OrthosphereValueSign seed %u\n", seed);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2, 3);
    for (int i = 0; i < 500; ++i) {
        const ZyWPoint3d x = wp(u(gen), u(gen), u(gen), u(gen));
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (x[k] - c[k]) * (x[k] - c[k]);
        const double expected = r2 + x.weight() - d2;
        if (std::fabs(expected) < 1e-6) continue;
        const double v = tet.isPointInsideOrthogonalCenter(f.pts, x);
        ASSERT_EQ(v > 0, expected > 0) << "seed " << seed << " i " << i;
        // Swapping two vertices flips the orientation but not the answer.
        Simplex3 sw = tet;
        sw.swapVertices(0, 1);
        ASSERT_EQ(sw.isPointInsideOrthogonalCenter(f.pts, x) > 0, expected > 0);
    }
    std::vector<ZyWPoint3d> tiny = {wp(0, 0, 0), wp(0.05, 0, 0), wp(0, 0.05, 0), wp(0, 0, 0.05)};
    EXPECT_EQ(tet.isPointInsideOrthogonalCenter(tiny, wp(0.01, 0.01, 0.01, 5)), 0.0);
}

TEST(ZySimplexGeometryTest, OrientationAgainstFacets) {
    Fixture f;
    f.pts = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0), wp(0, 0, 1)};
    const Simplex3 tet = f.make({0, 1, 2, 3});
    // The opposite vertex lies on the negative side of each facet; a point
    // mirrored beyond the facet on the positive side.
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(tet.orientationDeterminant(i, f.pts[i], f.pts), 0.0) << i;
        EXPECT_LT(tet.orientationDeterminant(i, static_cast<long>(i), f.pts), 0.0) << i;
    }
    EXPECT_GT(tet.orientationDeterminant(3, wp(0.1, 0.1, -1), f.pts), 0.0);
    EXPECT_GT(tet.orientationDeterminant(0, wp(1, 1, 1), f.pts), 0.0);
    Simplex3 sw = tet;
    sw.swapVertices(1, 2);
    // The opposite orientation puts each vertex on the positive side.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(sw.orientationDeterminant(i, f.pts[sw.getVertex(i)], f.pts), 0.0);
    // Below full dimension the value is never positive.
    const Simplex3 tri = f.make({0, 1, 2});
    for (const ZyWPoint3d& x : {wp(5, 5, 5), wp(0.1, 0.1, 0), wp(-3, 1, 2)})
        for (int i = 0; i < 3; ++i) EXPECT_LE(tri.orientationDeterminant(i, x, f.pts), 0.0);

    // 2-D: same convention.
    std::vector<ZyWPoint2d> p2(3);
    p2[0][0] = 0;
    p2[0][1] = 0;
    p2[1][0] = 1;
    p2[1][1] = 0;
    p2[2][0] = 0;
    p2[2][1] = 1;
    ZySimplexRep<2> r;
    r.setDimension(2);
    r[0] = 0;
    r[1] = 1;
    r[2] = 2;
    const ZySimplex<ZyWPoint2d> t2(r);
    for (int i = 0; i < 3; ++i) EXPECT_LT(t2.orientationDeterminant(i, p2[i], p2), 0.0);
    ZyWPoint2d far;
    far[0] = 2;
    far[1] = 2;
    EXPECT_GT(t2.orientationDeterminant(0, far, p2), 0.0);
}

TEST(ZySimplexGeometryTest, FacetHyperPlane) {
    Fixture f;
    f.pts = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0), wp(0, 0, 1)};
    const Simplex3 tet = f.make({0, 1, 2, 3});
    HyperPlane<3> h;
    tet.computeHyperPlane(f.pts, 3, h);  // face (1, 0, 2)... through z = 0
    EXPECT_NEAR(std::fabs(h.getNormal()[2]), 1.0, 1e-15);
    EXPECT_NEAR(h.signedDistance(f.pts[0]), 0.0, 1e-15);
    tet.computeHyperPlane(f.pts, 0, h);  // x + y + z = 1
    EXPECT_NEAR(std::fabs(h.signedDistance(wp(0, 0, 0))), 1 / std::sqrt(3.0), 1e-15);
}

// The 2-D instance: a triangle in the plane and its edges.
TEST(ZySimplexGeometryTest, TwoDimensionalInstance) {
    std::vector<ZyWPoint2d> pts(4);
    const double xy[4][3] = {{0, 0, 0.5}, {4, 0, 0.5}, {0, 4, 0.5}, {1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        pts[i][0] = xy[i][0];
        pts[i][1] = xy[i][1];
        pts[i].setWeight(xy[i][2]);
    }
    ZySimplexRep<2> r;
    r.setDimension(2);
    r[0] = 0;
    r[1] = 1;
    r[2] = 2;
    const ZySimplex<ZyWPoint2d> tri(r);
    double lambda[3];
    EXPECT_EQ(tri.computeBarycentricPoint(pts, pts[3], lambda), 0.0);
    EXPECT_NEAR(lambda[0], 0.5, 1e-15);
    EXPECT_NEAR(lambda[1], 0.25, 1e-15);
    EXPECT_TRUE(tri.isPointInside(pts, pts[3]));
    int facet;
    ZyWPoint2d far;
    far[0] = 5;
    far[1] = 5;
    // Nearest to (5, 5) is the edge x + y = 4 (opposite vertex 0).
    EXPECT_NEAR(tri.distanceToPoint(pts, far, facet), 6 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(facet, 0);
    // Orthocircle of the equal-weight triangle: centre (2, 2), r² = 8 - 0.5.
    ZyWPoint2d x;
    x[0] = 2;
    x[1] = 2;
    x.setWeight(-7.4);  // power distance |x - c|² - w = 7.4 < 7.5: inside
    EXPECT_GT(tri.isPointInsideOrthogonalCenter(pts, x), 0.0);
    x.setWeight(-7.6);
    EXPECT_LT(tri.isPointInsideOrthogonalCenter(pts, x), 0.0);
    HyperPlane<2> h;
    tri.computeHyperPlane(pts, 0, h);  // the line x + y = 4
    EXPECT_NEAR(std::fabs(h.signedDistance(pts[0])), 4 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(h.signedDistance(pts[1]), 0.0, 1e-12);
    const ZyWPoint2d c = tri.computeCentroid(pts);
    EXPECT_NEAR(c[0], 4.0 / 3, 1e-15);
}

TEST(ZySimplexGeometryDeathTest, WrongDimensionStops) {
    Fixture f;
    f.pts = {wp(0, 0, 0), wp(1, 0, 0), wp(0, 1, 0), wp(0, 0, 1)};
    const Simplex3 tri = f.make({0, 1, 2});
    EXPECT_DEATH(tri.isPointInsideOrthogonalCenter(f.pts, wp(0, 0, 0)),
                 "isPointInsideOrthogonalCenter: simplex dimension is 2 and should be 3!");
    const Simplex3 tet = f.make({0, 1, 2, 3});
    HyperPlane<3> h;
    EXPECT_DEATH(tet.computeHyperPlane(f.pts, h),
                 "computeHyperPlane: simplex is not embedded in 3!");
}

}  // namespace
