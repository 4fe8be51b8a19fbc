// Exact rational matrices, the perturbed determinant, and the exact,
// perturbed and filtered predicates, checked against GMP evaluations of the
// same determinants (and of explicitly moved points for the perturbation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/zy/geometry/GmpOracle.h"
#include "zy/zycg/zysymbolicperturbation/ZyFilteredPredicates.h"
#include "zy/zygeometry/ZySimplex.h"
#include "zy/zygeometry/ZyWPoint.h"

namespace {

using gmpo::toMpq;
using Mat = std::vector<std::vector<mpq_class>>;

// The exact path is heavy under the address sanitizer: smaller samples there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSample = 1;
#else
constexpr int kSample = 4;
#endif

unsigned testSeed(const char* name) {
    const unsigned seed = std::random_device{}();
    std::printf("%s seed %u\n", name, seed);
    return seed;
}

// Exact determinant by Gaussian elimination over GMP rationals.
mpq_class gmpDet(Mat m) {
    const int n = static_cast<int>(m.size());
    mpq_class det = 1;
    for (int c = 0; c < n; ++c) {
        int p = c;
        while (p < n && m[p][c] == 0) ++p;
        if (p == n) return 0;
        if (p != c) {
            std::swap(m[p], m[c]);
            det = -det;
        }
        det *= m[c][c];
        for (int r = c + 1; r < n; ++r) {
            const mpq_class f = m[r][c] / m[c][c];
            for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
        }
    }
    return det;
}

int sgn(const mpq_class& v) { return mpq_sgn(v.get_mpq_t()); }

// ---------------------------------------------------------------------------
// Oracles for the predicate conventions, on double inputs.

// Orientation of q against facet rows p (d each): sign((-1)^(d+1) det[(x, 1)]).
int gmpOrientation(int d, const double* q, const double* const* p) {
    Mat m(d + 1, std::vector<mpq_class>(d + 1));
    for (int c = 0; c < d; ++c) m[0][c] = q[c];
    m[0][d] = 1;
    for (int i = 1; i <= d; ++i) {
        for (int c = 0; c < d; ++c) m[i][c] = p[i - 1][c];
        m[i][d] = 1;
    }
    const int s = sgn(gmpDet(m));
    return d % 2 ? s : -s;
}

// Simplex orientation sign of det[(p_r, 1)].
int gmpSimplexOrientation(int d, const double* const* p) {
    Mat m(d + 1, std::vector<mpq_class>(d + 1));
    for (int r = 0; r <= d; ++r) {
        for (int c = 0; c < d; ++c) m[r][c] = p[r][c];
        m[r][d] = 1;
    }
    return sgn(gmpDet(m));
}

// o · sign(Π), Π = det[(p_r, l(p_r), 1); (q, l(q), 1)], and o out.
int gmpPower(int d, const double* q, const double* const* p, int& o) {
    Mat m(d + 2, std::vector<mpq_class>(d + 2));
    auto row = [&](int r, const double* x) {
        mpq_class l = -mpq_class(x[d]);
        for (int c = 0; c < d; ++c) {
            m[r][c] = x[c];
            l += mpq_class(x[c]) * mpq_class(x[c]);
        }
        m[r][d] = l;
        m[r][d + 1] = 1;
    };
    for (int r = 0; r <= d; ++r) row(r, p[r]);
    row(d + 1, q);
    o = gmpSimplexOrientation(d, p);
    return o * sgn(gmpDet(m));
}

// The same determinants on explicitly moved points: point with index k moves
// by ε(k, k², ..., k^d). With integer inputs the determinants are integer
// polynomials in ε, so for ε this small the sign is that of the lowest-order
// nonzero coefficient, i.e. the symbolically perturbed sign.
const mpq_class& epsilon() {
    static const mpq_class e = mpq_class(1) / (mpq_class(mpz_class(1) << 200));
    return e;
}
mpq_class kpow(int k, int e) {
    mpq_class v = 1;
    for (int i = 0; i < e; ++i) v *= k;
    return v;
}
std::vector<mpq_class> moved(int d, const double* x, int k) {
    std::vector<mpq_class> m(d);
    for (int c = 0; c < d; ++c) m[c] = mpq_class(x[c]) + epsilon() * kpow(k, c + 1);
    return m;
}

int movedOrientation(int d, const double* q, int kq, const double* const* p, const int* k) {
    Mat m(d + 1, std::vector<mpq_class>(d + 1));
    auto mq = moved(d, q, kq);
    for (int c = 0; c < d; ++c) m[0][c] = mq[c];
    m[0][d] = 1;
    for (int i = 1; i <= d; ++i) {
        auto mp = moved(d, p[i - 1], k[i - 1]);
        for (int c = 0; c < d; ++c) m[i][c] = mp[c];
        m[i][d] = 1;
    }
    const int s = sgn(gmpDet(m));
    return d % 2 ? s : -s;
}

int movedSimplexOrientation(int d, const double* const* p, const int* k) {
    Mat m(d + 1, std::vector<mpq_class>(d + 1));
    for (int r = 0; r <= d; ++r) {
        auto mp = moved(d, p[r], k[r]);
        for (int c = 0; c < d; ++c) m[r][c] = mp[c];
        m[r][d] = 1;
    }
    return sgn(gmpDet(m));
}

// Standard evaluation: moved coordinates, lifted value l(p) + ε k^(d+1).
// Flat evaluation: the true lifted value of the moved point with its weight
// moved by ε k^(d+1).
int movedPower(int d, const double* q, int kq, const double* const* p, const int* k, bool flat,
               bool moveWeight = true) {
    Mat m(d + 2, std::vector<mpq_class>(d + 2));
    auto row = [&](int r, const double* x, int idx) {
        auto mp = moved(d, x, idx);
        mpq_class l;
        if (flat) {
            l = -(mpq_class(x[d]) + (moveWeight ? epsilon() * kpow(idx, d + 1) : mpq_class(0)));
            for (int c = 0; c < d; ++c) l += mp[c] * mp[c];
        } else {
            l = -mpq_class(x[d]) + epsilon() * kpow(idx, d + 1);
            for (int c = 0; c < d; ++c) l += mpq_class(x[c]) * mpq_class(x[c]);
        }
        for (int c = 0; c < d; ++c) m[r][c] = mp[c];
        m[r][d] = l;
        m[r][d + 1] = 1;
    };
    for (int r = 0; r <= d; ++r) row(r, p[r], k[r]);
    row(d + 1, q, kq);
    return movedSimplexOrientation(d, p, k) * sgn(gmpDet(m));
}

// Rational rows for the routines taking ZyRational arguments.
struct RatPoints {
    std::vector<std::vector<ZyRational>> rows;
    std::vector<const ZyRational*> ptr;
    RatPoints(int n, int per, const double* const* p)
        : rows(n, std::vector<ZyRational>(per)), ptr(n) {
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < per; ++c) rows[r][c].setDouble(p[r][c]);
            ptr[r] = rows[r].data();
        }
    }
};

// ---------------------------------------------------------------------------

ZyRationalMatrix ratMatrix(const std::vector<std::vector<int>>& v) {
    const int r = static_cast<int>(v.size()), c = static_cast<int>(v[0].size());
    ZyRationalMatrix m;
    m.resize(r, c);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) m(i, j) = ZyRational(static_cast<double>(v[i][j]));
    return m;
}

mpq_class leibniz(const std::vector<std::vector<int>>& v) {
    const int n = static_cast<int>(v.size());
    std::vector<int> p(n);
    for (int i = 0; i < n; ++i) p[i] = i;
    mpq_class sum = 0;
    do {
        int inv = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (p[i] > p[j]) ++inv;
        mpq_class t = inv % 2 ? -1 : 1;
        for (int i = 0; i < n; ++i) t *= v[i][p[i]];
        sum += t;
    } while (std::next_permutation(p.begin(), p.end()));
    return sum;
}

TEST(ZyRationalMatrixTest, DeterminantsCofactorsAndLu) {
    const unsigned seed = testSeed("DeterminantsCofactorsAndLu");
    std::mt19937 gen(seed);
    for (int n = 1; n <= 5; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::vector<int>> v(n, std::vector<int>(n));
            for (auto& row : v)
                for (int& x : row) x = static_cast<int>(gen() % 19) - 9;
            if (trial == 0 && n > 1) v[n - 1] = v[0];  // singular
            const ZyRationalMatrix m = ratMatrix(v);
            const mpq_class expected = leibniz(v);
            ASSERT_EQ(toMpq(m.determinant()), expected) << "seed " << seed;
            ZyRationalVector cof(n);
            ASSERT_EQ(toMpq(m.determinantWithCofactors(cof)), expected);
            ZyRationalMatrix lu;
            ZyRational det;
            std::vector<int> perm(n);
            m.luDecompose(lu, det, perm.data());
            ASSERT_EQ(toMpq(det), expected);
            if (expected != 0) {
                // Solving with the factors gives A x = b.
                ZyRationalVector b(n), x(n);
                for (int i = 0; i < n; ++i) b[i] = ZyRational(static_cast<double>(i + 1));
                lu.luSolve(perm.data(), b, x);
                for (int i = 0; i < n; ++i) {
                    mpq_class s = 0;
                    for (int j = 0; j < n; ++j) s += v[i][j] * toMpq(x[j]);
                    ASSERT_EQ(s, i + 1);
                }
            }
        }
    EXPECT_EQ(ratMatrix({{1, 2, 3}, {4, 5, 6}}).determinant().signOf(), 0);  // not square
    ZyRationalVector cof(3);
    ratMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}).determinantWithCofactors(cof);
    EXPECT_EQ(toMpq(cof[0]), 1);
    EXPECT_EQ(toMpq(cof[1]), 0);
    EXPECT_EQ(toMpq(cof[2]), 0);
    // First pivot zero: one swap, sign follows.
    ZyRationalMatrix lu;
    ZyRational det;
    int perm[2];
    ratMatrix({{0, 1}, {1, 0}}).luDecompose(lu, det, perm);
    EXPECT_EQ(toMpq(det), -1);
    EXPECT_EQ(perm[0], 1);
}

TEST(ZyRationalMatrixTest, CharacteristicPolynomialAndPerturbedDeterminant) {
    ZyRationalVector c(2);
    EXPECT_EQ(ratMatrix({{2, 3}, {5, 7}}).characteristicPolynomial(c), 1);
    EXPECT_EQ(toMpq(c[0]), 2 * 7 - 3 * 5);
    EXPECT_EQ(toMpq(c[1]), -(2 + 7));
    ZyRationalVector c1(1);
    EXPECT_EQ(ratMatrix({{4}}).characteristicPolynomial(c1), -1);
    EXPECT_EQ(toMpq(c1[0]), 4);

    // A = 0: det(εB) = ε^n det B.
    const ZyRationalMatrix zero = ratMatrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    const ZyRationalMatrix vb = ratMatrix({{1, 1, 1}, {1, 2, 4}, {1, 3, 9}});
    ZyRational detB;
    ZyRationalVector coef;
    const int lead = perturbedDeterminant(zero, vb, detB, coef);
    EXPECT_EQ(lead, -1);
    EXPECT_EQ(toMpq(detB), 2);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(coef[j].signOf(), 0);
    EXPECT_TRUE(ZyRational::isReductionEnabled());

    // Random A and Vandermonde-like B: the polynomial equals det(A + εB) at
    // several exact ε.
    const unsigned seed = testSeed("PerturbedDeterminantPolynomial");
    std::mt19937 gen(seed);
    for (int n = 2; n <= 5; ++n)
        for (int trial = 0; trial < 10; ++trial) {
            std::vector<std::vector<int>> va(n, std::vector<int>(n)), vbm(n, std::vector<int>(n));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    va[i][j] = static_cast<int>(gen() % 21) - 10;
                    vbm[i][j] = static_cast<int>(std::pow(i + 1 + trial, j));
                }
            perturbedDeterminant(ratMatrix(va), ratMatrix(vbm), detB, coef);
            for (int e = 1; e <= 3; ++e) {
                const mpq_class eps(1, 7 * e);
                Mat m(n, std::vector<mpq_class>(n));
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) m[i][j] = va[i][j] + eps * vbm[i][j];
                mpq_class poly = (n % 2 ? -1 : 1), pw = 1;
                mpq_class sum = 0;
                for (int j = 0; j < n; ++j) {
                    sum += toMpq(coef[j]) * pw;
                    pw *= eps;
                }
                sum += poly * pw;  // lead·ε^n with lead = (-1)^n
                ASSERT_EQ(gmpDet(m), (n % 2 ? -1 : 1) * toMpq(detB) * sum)
                    << "seed " << seed << " n " << n;
            }
        }
}

TEST(ZyRationalMatrixDeathTest, RepeatedIndexMakesBSingular) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, q[3] = {1, 1, 0};
    const double* f[3] = {a, b, c};
    RatPoints rp(3, 3, f);
    ZyRational rq[3];
    for (int i = 0; i < 3; ++i) rq[i].setDouble(q[i]);
    const int k[3] = {1, 2, 2};
    EXPECT_DEATH(PerturbedOrientationSign(3, rq, 4, rp.ptr.data(), k), "det.signOf\\(\\) != 0");
}

// ---------------------------------------------------------------------------
// Exact signs against GMP on random, coplanar and cospherical inputs.

struct Rng {
    std::mt19937_64 gen;
    explicit Rng(unsigned s) : gen(s) {}
    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
    int small(int lo, int hi) { return lo + static_cast<int>(gen() % (hi - lo + 1)); }
};

// A point index in [1, limit] that none of the first r indices of k is.
int freshIndex(Rng& rng, const int* k, int r, int limit) {
    for (;;) {
        const int i = rng.small(1, limit);
        if (std::find(k, k + r, i) == k + r) return i;
    }
}

// Whether two of the first n points coincide in their first d coordinates.
template <int Columns>
bool anyRepeated(const double (*pts)[Columns], int n, int d) {
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < a; ++b)
            if (std::equal(pts[a], pts[a] + d, pts[b])) return true;
    return false;
}

TEST(ExactPredicatesTest, SignsMatchGmpEvaluation) {
    const unsigned seed = testSeed("SignsMatchGmpEvaluation");
    Rng rng(seed);
    for (int d = 2; d <= 3; ++d) {
        for (int trial = 0; trial < 60 * kSample; ++trial) {
            double pts[5][4];
            const bool lattice = trial % 2 == 0;  // small integers: many exact zeros
            for (auto& p : pts)
                for (int c = 0; c <= d; ++c) p[c] = lattice ? rng.small(-2, 2) : rng.uni(-100, 100);
            const double* rows[4] = {pts[1], pts[2], pts[3], pts[4]};
            RatPoints rq(1, d + 1, rows), rp(d + 1, d + 1, rows);
            ZyRational q[4];
            for (int c = 0; c <= d; ++c) q[c].setDouble(pts[0][c]);
            SCOPED_TRACE("seed " + std::to_string(seed) + " d " + std::to_string(d) + " trial " +
                         std::to_string(trial));
            ASSERT_EQ(ExactOrientationSign(d, q, rp.ptr.data()), gmpOrientation(d, pts[0], rows));
            int o = 7, og;
            const int e = ExactPowerSign(d, q, rp.ptr.data(), o);
            const int g = gmpPower(d, pts[0], rows, og);
            ASSERT_EQ(o, og);
            ASSERT_EQ(e, g);
            int ou;
            ExactPowerSignUnweighted(d, q, rp.ptr.data(), ou);
            ASSERT_EQ(ou, og);
        }
    }
}

// Perturbed signs on degenerate lattice configurations (coplanar, collinear,
// cospherical, repeated points): never 0, equal to the sign for explicitly
// moved points, stable from call to call, antisymmetric under exchanging two
// points of a facet or simplex, and the exact sign whenever that is nonzero.
TEST(PerturbedPredicatesTest, MatchExplicitlyMovedPointsOnDegenerateSets) {
    const unsigned seed = testSeed("MatchExplicitlyMovedPoints");
    Rng rng(seed);
    int degenerateOrientations = 0, degeneratePowers = 0, flatSimplices = 0;
    for (int d = 2; d <= 3; ++d) {
        for (int trial = 0; trial < 75 * kSample; ++trial) {
            // Points on a small lattice, half of them on a common plane (z = 0 in
            // 3-D, the x axis in 2-D), weights 0 or small integers.
            double pts[5][4];
            for (int i = 0; i < 5; ++i) {
                for (int c = 0; c < d; ++c) pts[i][c] = rng.small(-2, 2);
                if (trial % 3 != 0) pts[i][d - 1] = (i < 4) ? 0 : pts[i][d - 1];
                pts[i][d] = (trial % 4 == 0) ? rng.small(-1, 1) : 0;
            }
            int idx[5];
            for (int i = 0; i < 5; ++i) idx[i] = i + 1;
            std::shuffle(idx, idx + 5, rng.gen);
            const double* facet[3] = {pts[1], pts[2], pts[3]};
            const double* simplex[4] = {pts[1], pts[2], pts[3], pts[4]};
            RatPoints rp(d + 1, d + 1, simplex);
            ZyRational q[4];
            for (int c = 0; c <= d; ++c) q[c].setDouble(pts[0][c]);
            SCOPED_TRACE("seed " + std::to_string(seed) + " d " + std::to_string(d) + " trial " +
                         std::to_string(trial));

            // Orientation of pts[0] against the facet.
            const int po = PerturbedOrientationSign(d, q, idx[0], rp.ptr.data(), idx + 1);
            ASSERT_NE(po, 0);
            ASSERT_EQ(po, movedOrientation(d, pts[0], idx[0], facet, idx + 1));
            ASSERT_EQ(po, PerturbedOrientationSign(d, q, idx[0], rp.ptr.data(), idx + 1));
            const int exact = ExactOrientationSign(d, q, rp.ptr.data());
            if (exact != 0) {
                ASSERT_EQ(po, exact);
            } else {
                ++degenerateOrientations;
            }
            {
                const ZyRational* swapped[3] = {rp.ptr[1], rp.ptr[0], rp.ptr[2]};
                const int ks[3] = {idx[2], idx[1], idx[3]};
                ASSERT_EQ(PerturbedOrientationSign(d, q, idx[0], swapped, ks), -po);
            }
            const int so = PerturbedSimplexOrientation(d, rp.ptr.data(), idx + 1);
            ASSERT_EQ(so, movedSimplexOrientation(d, simplex, idx + 1));
            {
                const ZyRational* swapped[4] = {rp.ptr[0], rp.ptr[2], rp.ptr[1],
                                                d == 3 ? rp.ptr[3] : nullptr};
                const int ks[4] = {idx[1], idx[3], idx[2], idx[4]};
                ASSERT_EQ(PerturbedSimplexOrientation(d, swapped, ks), -so);
            }

            // Power test of pts[0] against the simplex.
            int o;
            const int ep = ExactPowerSign(d, q, rp.ptr.data(), o);
            if (o == 0)
                ++flatSimplices;
            else if (ep == 0)
                ++degeneratePowers;
            for (int flat = 0; flat <= 1; ++flat) {
                const int pp = PerturbedPowerSign(d, q, idx[0], rp.ptr.data(), idx + 1,
                                                  flat ? 0 : o, flat != 0);
                ASSERT_NE(pp, 0);
                ASSERT_EQ(pp, movedPower(d, pts[0], idx[0], simplex, idx + 1, flat != 0))
                    << "flat " << flat;
                ASSERT_EQ(pp,
                          PerturbedPowerSign(d, q, idx[0], rp.ptr.data(), idx + 1, 0, flat != 0));
                if (ep != 0) {
                    ASSERT_EQ(pp, ep);
                }
                // o·sign(Π): exchanging two simplex vertices flips both factors.
                const ZyRational* swapped[4] = {rp.ptr[1], rp.ptr[0], rp.ptr[2],
                                                d == 3 ? rp.ptr[3] : nullptr};
                const int ks[4] = {idx[2], idx[1], idx[3], idx[4]};
                ASSERT_EQ(PerturbedPowerSign(d, q, idx[0], swapped, ks, 0, flat != 0), pp);
            }
        }
    }
    std::printf("degenerate orientations %d, on-sphere powers %d, flat simplices %d\n",
                degenerateOrientations, degeneratePowers, flatSimplices);
    EXPECT_GT(degenerateOrientations, 12 * kSample);
    EXPECT_GT(degeneratePowers + flatSimplices, 12 * kSample);
}

// Cospherical points: lattice points of the sphere of radius 3 (3-D) and the
// circle of radius 5 (2-D); every power test among them is a tie.
TEST(PerturbedPredicatesTest, CosphericalSetsInTwoAndThreeDimensions) {
    std::vector<std::vector<double>> sphere3, circle2;
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            for (int z = -3; z <= 3; ++z)
                if (x * x + y * y + z * z == 9)
                    sphere3.push_back({double(x), double(y), double(z), 0.0});
    for (int x = -5; x <= 5; ++x)
        for (int y = -5; y <= 5; ++y)
            if (x * x + y * y == 25) circle2.push_back({double(x), double(y), 0.0});
    const unsigned seed = testSeed("CosphericalSets");
    Rng rng(seed);
    for (int d = 2; d <= 3; ++d) {
        const auto& set = d == 3 ? sphere3 : circle2;
        int checked = 0;
        for (int trial = 0; trial < 400 && checked < 150; ++trial) {
            std::vector<int> pick(set.size());
            for (size_t i = 0; i < pick.size(); ++i) pick[i] = static_cast<int>(i);
            std::shuffle(pick.begin(), pick.end(), rng.gen);
            const double* simplex[4];
            int k[4];
            for (int r = 0; r <= d; ++r) {
                simplex[r] = set[pick[r]].data();
                k[r] = pick[r] + 1;
            }
            const double* q = set[pick[d + 1]].data();
            const int kq = pick[d + 1] + 1;
            RatPoints rp(d + 1, d + 1, simplex);
            ZyRational rq[4];
            for (int c = 0; c <= d; ++c) rq[c].setDouble(q[c]);
            int o;
            if (ExactPowerSign(d, rq, rp.ptr.data(), o) != 0 || o == 0)
                continue;  // need a proper tie
            ++checked;
            SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
            const int pp = PerturbedPowerSign(d, rq, kq, rp.ptr.data(), k, o, false);
            ASSERT_NE(pp, 0);
            ASSERT_EQ(pp, movedPower(d, q, kq, simplex, k, false));
            // All weights are 0 here: the unweighted forms give the same answers.
            int ou;
            ASSERT_EQ(ExactPowerSignUnweighted(d, rq, rp.ptr.data(), ou), 0);
            ASSERT_EQ(ou, o);
            ASSERT_EQ(PerturbedPowerSignUnweighted(d, rq, kq, rp.ptr.data(), k, o, false), pp);
            // The unweighted flat evaluation moves the points but no weight.
            ASSERT_EQ(PerturbedPowerSignUnweighted(d, rq, kq, rp.ptr.data(), k, 0, true),
                      movedPower(d, q, kq, simplex, k, true, false));
            // The filtered entry point reaches the same answer through its stages.
            bool degenerate = false;
            ASSERT_EQ(FilteredPowerSign(d, q, kq, simplex, k, degenerate), pp);
            ASSERT_FALSE(degenerate);
            // Exchanging two simplex vertices leaves o·sign(Π) unchanged.
            const double* sw[4] = {simplex[1], simplex[0], simplex[2], simplex[3]};
            const int ks[4] = {k[1], k[0], k[2], k[3]};
            ASSERT_EQ(FilteredPowerSign(d, q, kq, sw, ks), pp);
        }
        EXPECT_GT(checked, 20) << "d " << d;
    }
}

TEST(FilteredPredicatesTest, FlatSimplexReportsDegenerate) {
    // Four coplanar points in 3-D: the exact power sign is 0 with o = 0.
    const double p0[4] = {0, 0, 0, 0}, p1[4] = {1, 0, 0, 0}, p2[4] = {0, 1, 0, 0},
                 p3[4] = {1, 1, 0, 0};
    const double q[4] = {0.5, 0.5, 0.25, 0};
    const double* s[4] = {p0, p1, p2, p3};
    const int k[4] = {1, 2, 3, 4};
    ResetPredicateStats();
    EXPECT_EQ(FilteredSimplexOrientation(3, s), 0);
    bool degenerate = false;
    const int a = FilteredPowerSign(3, q, 5, s, k, degenerate);
    EXPECT_TRUE(degenerate);
    EXPECT_NE(a, 0);
    EXPECT_EQ(a, movedPower(3, q, 5, s, k, false));
    EXPECT_EQ(PredicateStats().perturbed, 1u);
    // With the flag set the flat-simplex perturbation answers directly.
    const int b = FilteredPowerSign(3, q, 5, s, k, degenerate);
    EXPECT_EQ(b, movedPower(3, q, 5, s, k, true));
    EXPECT_EQ(PredicateStats().perturbed, 2u);
}

// ---------------------------------------------------------------------------
// The filter: on near-degenerate inputs with coordinates in the thousands the
// filtered sign equals the exact sign, and the filter still decides generic
// inputs.

// Point at barycentric (s, t) on the plane of a, b, c plus `off` along z.
void nearPlane(const double* a, const double* b, const double* c, double s, double t, double off,
               double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + s * (b[i] - a[i]) + t * (c[i] - a[i]);
    out[2] += off;
}

TEST(FilteredPredicatesTest, OrientationNearPlanesAgreesWithExact) {
    const unsigned seed = testSeed("OrientationNearPlanes");
    Rng rng(seed);
    ResetPredicateStats();
    int decided = 0, total = 0;
    for (int d = 2; d <= 3; ++d)
        for (int trial = 0; trial < 4000; ++trial) {
            double p[3][3], q[3];
            const double scale = trial % 2 ? 1000.0 : 5000.0;
            for (auto& r : p)
                for (double& x : r) x = rng.uni(-scale, scale);
            const double off =
                (trial % 3 == 0) ? 0.0 : rng.uni(-1e-12, 1e-12) * (trial % 5 == 0 ? 1e6 : 1.0);
            if (d == 3) {
                nearPlane(p[0], p[1], p[2], rng.uni(-1, 2), rng.uni(-1, 2), off, q);
            } else {
                const double s = rng.uni(-1, 2);
                for (int i = 0; i < 2; ++i) q[i] = p[0][i] + s * (p[1][i] - p[0][i]);
                q[1] += off;
            }
            const double* rows[3] = {p[0], p[1], p[2]};
            const int exact = gmpOrientation(d, q, rows);
            const int f = zy::detail::filter::orientation(d, q, rows);
            ++total;
            if (f != 0) {
                ++decided;
                ASSERT_EQ(f, exact) << "seed " << seed << " d " << d << " trial " << trial;
            }
            ASSERT_EQ(FilteredExactOrientationSign(d, q, rows), exact);
            const int k[3] = {2, 3, 4};
            const int s = FilteredOrientationSign(d, q, 1, rows, k);
            ASSERT_NE(s, 0);
            if (exact != 0) {
                ASSERT_EQ(s, exact);
            } else {
                ASSERT_EQ(s, movedOrientation(d, q, 1, rows, k));
            }
        }
    std::printf(
        "near-plane orientations decided by the filter: %d of %d; exact runs %llu, perturbed "
        "%llu\n",
        decided, total, PredicateStats().exact, PredicateStats().perturbed);
    // Generic inputs: almost all decided by the filter.
    int generic = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        double p[3][3], q[3];
        for (auto& r : p)
            for (double& x : r) x = rng.uni(-3000, 3000);
        for (double& x : q) x = rng.uni(-3000, 3000);
        const double* rows[3] = {p[0], p[1], p[2]};
        const int f = zy::detail::filter::orientation(3, q, rows);
        if (f != 0) ++generic;
        ASSERT_EQ(f == 0 ? gmpOrientation(3, q, rows) : f, gmpOrientation(3, q, rows));
    }
    EXPECT_GT(generic, 1990);
}

// Orthocentre c and squared radius of a weighted simplex in double (only used
// to place query points near the sphere; the oracle is exact).
bool orthosphere(int d, const double* const* p, double* c, double& r2) {
    double m[3][4];
    for (int i = 0; i < d; ++i) {
        double rhs = 0;
        for (int j = 0; j < d; ++j) {
            m[i][j] = 2 * (p[i + 1][j] - p[0][j]);
            rhs += p[i + 1][j] * p[i + 1][j] - p[0][j] * p[0][j];
        }
        m[i][d] = rhs - p[i + 1][d] + p[0][d];
    }
    for (int col = 0; col < d; ++col) {
        int piv = col;
        for (int r = col + 1; r < d; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
        if (std::fabs(m[piv][col]) < 1e-9) return false;
        for (int j = 0; j <= d; ++j) std::swap(m[col][j], m[piv][j]);
        for (int r = 0; r < d; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            for (int j = col; j <= d; ++j) m[r][j] -= f * m[col][j];
        }
    }
    for (int j = 0; j < d; ++j) c[j] = m[j][d] / m[j][j];
    // Power distance of c to every site: |c - p_0|² - w_0.
    r2 = -p[0][d];
    for (int j = 0; j < d; ++j) r2 += (c[j] - p[0][j]) * (c[j] - p[0][j]);
    return r2 > 0;
}

TEST(FilteredPredicatesTest, PowerNearSpheresAgreesWithExact) {
    const unsigned seed = testSeed("PowerNearSpheres");
    Rng rng(seed);
    ResetPredicateStats();
    int decided = 0, total = 0, oldThresholdWrong = 0;
    for (int d = 2; d <= 3; ++d)
        for (int trial = 0; trial < 300 * kSample; ++trial) {
            double p[4][4], q[4], c[3], r2;
            const double scale = trial % 2 ? 1000.0 : 4000.0;
            for (int r = 0; r <= d; ++r) {
                for (int j = 0; j < d; ++j) p[r][j] = rng.uni(-scale, scale);
                p[r][d] = rng.uni(0, scale);  // weights of the size of squared radii / 1000
            }
            const double* rows[4] = {p[0], p[1], p[2], p[3]};
            if (!orthosphere(d, rows, c, r2)) continue;
            // q on the orthogonal sphere (its weight wq makes |q - c|² - wq = r²),
            // moved by a tiny amount.
            double dir[3], len = 0;
            for (int j = 0; j < d; ++j) {
                dir[j] = rng.uni(-1, 1);
                len += dir[j] * dir[j];
            }
            len = std::sqrt(len);
            const double rad = std::sqrt(r2) * rng.uni(0.5, 1.5);
            for (int j = 0; j < d; ++j) q[j] = c[j] + rad * dir[j] / len;
            double dist2 = 0;
            for (int j = 0; j < d; ++j) dist2 += (q[j] - c[j]) * (q[j] - c[j]);
            q[d] = dist2 - r2 + (trial % 3 == 0 ? 0.0 : rng.uni(-1e-12, 1e-12) * dist2);
            int o;
            const int exact = gmpPower(d, q, rows, o);
            if (o == 0) continue;
            ++total;
            const int f = zy::detail::filter::power(d, q, rows);
            if (f != 0) {
                ++decided;
                ASSERT_EQ(f, exact) << "seed " << seed << " d " << d << " trial " << trial;
            }
            const int k[4] = {2, 3, 4, 5};
            const int s = FilteredPowerSign(d, q, 1, rows, k);
            ASSERT_NE(s, 0);
            if (exact != 0) {
                ASSERT_EQ(s, exact) << "seed " << seed << " trial " << trial;
            }
            // The absolute 0.0005 threshold on the floating lifted determinant
            // accepts wrong signs at these magnitudes.
            if (d == 3 && exact != 0) {
                std::vector<ZyWPoint3d> pts(4);
                for (int r = 0; r < 4; ++r) {
                    for (int j = 0; j < 3; ++j) pts[r][j] = p[r][j];
                    pts[r].setWeight(p[r][3]);
                }
                ZySimplexRep<3> rep;
                rep.setDimension(3);
                for (int r = 0; r < 4; ++r) rep[r] = r;
                ZyWPoint3d x;
                for (int j = 0; j < 3; ++j) x[j] = q[j];
                x.setWeight(q[3]);
                const double v = ZySimplex<ZyWPoint3d>(rep).isPointInsideOrthogonalCenter(pts, x);
                if (std::fabs(v) >= EXACT_FILTER_THRESHOLD && (v > 0 ? 1 : -1) != exact)
                    ++oldThresholdWrong;
            }
        }
    std::printf(
        "near-sphere power tests decided by the filter: %d of %d; an absolute 0.0005 threshold "
        "would have accepted %d wrong signs\n",
        decided, total, oldThresholdWrong);
    EXPECT_GT(total, 300 * kSample);
    EXPECT_GT(oldThresholdWrong, 0)
        << "the fixture no longer shows the fault of an absolute threshold";
    // Generic inputs: almost all decided by the filter.
    int generic = 0, n = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        double p[4][4], q[4];
        for (auto& r : p)
            for (double& x : r) x = rng.uni(-3000, 3000);
        for (double& x : q) x = rng.uni(-3000, 3000);
        const double* rows[4] = {p[0], p[1], p[2], p[3]};
        int o;
        const int exact = gmpPower(3, q, rows, o);
        const int f = zy::detail::filter::power(3, q, rows);
        ++n;
        if (f != 0) {
            ++generic;
            ASSERT_EQ(f, exact);
        }
    }
    EXPECT_GT(generic, n - 10);
}

// The one-pass filters of the triangulation's inner loops (no scaling pass;
// the power filter reads the simplex orientation off its own minors) never
// give a sign the exact evaluation does not: near-flat simplices, queries
// near the facet and near the orthogonal sphere, at scales 2^-40 to 2^40 and
// beyond the range they accept; generic inputs are decided.
TEST(FilteredPredicatesTest, OnePassFiltersAgreeWithExact) {
    const unsigned seed = testSeed("OnePassFilters");
    Rng rng(seed);
    int decided = 0, total = 0, generic = 0, genericTotal = 0;
    const double scales[] = {1.0, 1000.0, std::ldexp(1.0, -40), std::ldexp(1.0, 40), 1e40};
    for (int d = 2; d <= 3; ++d)
        for (int trial = 0; trial < 500 * kSample; ++trial) {
            const double scale = scales[trial % 5];
            double p[4][4], q[4], c[3], r2;
            for (int r = 0; r <= d; ++r) {
                for (int j = 0; j < d; ++j) p[r][j] = rng.uni(-1, 1);
                p[r][d] = rng.uni(0, 0.5);
            }
            // A third of the simplices nearly flat: the last vertex near the
            // hyperplane of the others (exactly on it for some).
            if (trial % 3 == 0) {
                const double s = rng.uni(-1, 2), t = d == 3 ? rng.uni(-1, 2) : 0.0;
                for (int j = 0; j < d; ++j)
                    p[d][j] = p[0][j] + s * (p[1][j] - p[0][j]) +
                              (d == 3 ? t * (p[2][j] - p[0][j]) : 0.0);
                if (trial % 2) p[d][d - 1] += rng.uni(-1e-14, 1e-14);
            }
            for (int r = 0; r <= d; ++r) {
                for (int j = 0; j < d; ++j) p[r][j] *= scale;
                p[r][d] *= scale * scale;
            }
            const double* rows[4] = {p[0], p[1], p[2], p[3]};
            // The query near the orthogonal sphere when there is one, else at random.
            if (orthosphere(d, rows, c, r2) && trial % 2 == 0) {
                double len = 0, dir[3];
                for (int j = 0; j < d; ++j) {
                    dir[j] = rng.uni(-1, 1);
                    len += dir[j] * dir[j];
                }
                len = std::sqrt(len);
                double dist2 = 0;
                for (int j = 0; j < d; ++j) {
                    q[j] = c[j] + std::sqrt(r2) * dir[j] / len;
                    dist2 += (q[j] - c[j]) * (q[j] - c[j]);
                }
                q[d] = dist2 - r2 + rng.uni(-1e-13, 1e-13) * dist2;
            } else {
                for (int j = 0; j < d; ++j) q[j] = rng.uni(-1, 1) * scale;
                q[d] = rng.uni(0, 0.5) * scale * scale;
            }
            int o;
            const int exact = gmpPower(d, q, rows, o);
            const int f = zy::detail::filter::powerUnscaled(d, q, rows);
            ++total;
            if (f == 1 || f == -1) {
                ++decided;
                ASSERT_NE(o, 0) << "seed " << seed << " d " << d << " trial " << trial;
                ASSERT_EQ(f, exact) << "seed " << seed << " d " << d << " trial " << trial;
            }
            // Orientation of the query against the first d rows (a facet).
            const int fo = zy::detail::filter::orientationUnscaled(d, q, rows);
            if (fo == 1 || fo == -1) {
                ASSERT_EQ(fo, gmpOrientation(d, q, rows)) << "seed " << seed;
            }
            const int fq = zy::detail::filter::orientationUnscaled(d, rows[d], rows);
            if (fq == 1 || fq == -1) {
                ASSERT_EQ(fq, gmpOrientation(d, rows[d], rows)) << "seed " << seed;
            }
            if (scale == 1e40) {
                ASSERT_EQ(f, zy::detail::filter::kOutOfRange);
            }
            if (trial % 3 != 0 && trial % 2 == 1 && scale != 1e40) {
                ++genericTotal;
                generic += (f == 1 || f == -1);
            }
        }
    std::printf("one-pass power filter decided %d of %d, generic %d of %d\n", decided, total,
                generic, genericTotal);
    // Generic queries within range are decided (1e40 lies beyond the range:
    // the scaled filter takes those).
    EXPECT_GT(generic, genericTotal * 95 / 100);
}

// The 3-D one-pass filters in lanes give the scalar forms' answers and facet
// signs exactly: generic, near-flat and near-cospherical inputs, coordinates
// and weights at the edges of the accepted ranges and beyond them, zeros,
// infinities and NaN in every position.
TEST(FilteredPredicatesTest, LaneFormsMatchScalarForms) {
    const unsigned seed = testSeed("LaneFormsMatchScalarForms");
    Rng rng(seed);
    const double specials[] = {0.0,       -0.0,
                               1e-30,     -1e-30,
                               9.9e-31,   1e30,
                               1.01e30,   1e-60,
                               -1.1e-60,  1e60,
                               1.1e60,    HUGE_VAL,
                               -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                               5e-324};
    const int numSpecials = int(sizeof specials / sizeof specials[0]);
    int decided = 0;
    for (int trial = 0; trial < 20000 * kSample; ++trial) {
        double p[4][4], q[4];
        const double scale = std::ldexp(1.0, int(rng.uni(-60, 60)));
        for (auto& r : p) {
            for (int j = 0; j < 3; ++j) r[j] = rng.uni(-1, 1) * scale;
            r[3] = rng.uni(0, 0.5) * scale * scale;
        }
        for (int j = 0; j < 3; ++j) q[j] = rng.uni(-1, 1) * scale;
        q[3] = rng.uni(0, 0.5) * scale * scale;
        const int kind = trial % 4;
        if (kind == 1) {  // last vertex on (or next to) the plane of the others
            const double s = rng.uni(-1, 2), t = rng.uni(-1, 2);
            for (int j = 0; j < 3; ++j)
                p[3][j] = p[0][j] + s * (p[1][j] - p[0][j]) + t * (p[2][j] - p[0][j]);
        } else if (kind == 2) {  // the query at a vertex's place, or on a facet's plane
            for (int j = 0; j < 4; ++j) q[j] = p[trial % 3][j];
            if (trial % 8 == 2) q[3] += rng.uni(-1e-12, 1e-12) * scale * scale;
        } else if (kind == 3) {  // special values in one or two places
            for (int k = 0; k < 2; ++k) {
                const int at = int(rng.uni(0, 20)) % 20;
                const double v = specials[int(rng.uni(0, numSpecials)) % numSpecials];
                if (at < 16)
                    p[at / 4][at % 4] = q[at % 4] + v;
                else
                    q[at - 16] = v;
            }
        }
        const double* rows[4] = {p[0], p[1], p[2], p[3]};
        int fs[4] = {7, 7, 7, 7}, fsScalar[4] = {7, 7, 7, 7};
        const int f = zy::detail::filter::powerUnscaled(3, q, rows, fs);
        const int fScalar = zy::detail::filter::powerUnscaledScalar(3, q, rows, fsScalar);
        ASSERT_EQ(f, fScalar) << "seed " << seed << " trial " << trial;
        for (int r = 0; r < 4; ++r)
            ASSERT_EQ(fs[r], fsScalar[r]) << "trial " << trial << " r " << r;
        ASSERT_EQ(zy::detail::filter::powerUnscaled(3, q, rows), fScalar);
        zy::detail::filter::facetOrientationsUnscaled(3, q, rows, fs);
        zy::detail::filter::facetOrientationsUnscaledScalar(3, q, rows, fsScalar);
        for (int r = 0; r < 4; ++r)
            ASSERT_EQ(fs[r], fsScalar[r]) << "trial " << trial << " r " << r;
        decided += f == 1 || f == -1;
    }
    EXPECT_GT(decided, 0);
}

#ifdef __SSE2__
// The quick 3-D forms (another evaluation order, bounds from the largest
// coordinate magnitudes) decide only what the full lane forms decide, with
// the same power sign and facet signs, so the triangulation's results and
// counters do not depend on which one answers; the signs are also the exact
// ones (GMP). Inputs sweep the distance to the decision from far to nothing:
// queries moved off the orthogonal sphere and simplices moved off flatness
// by 2^-60 .. 2^-8 of their size, queries on facet planes, integer points
// (many zero differences), scales 2^-60 .. 2^60 and the special values of
// the ranges the full forms accept. Generic inputs must be decided quickly.
TEST(FilteredPredicatesTest, QuickFormsDecideOnlyAsTheFullForms) {
    const unsigned seed = testSeed("QuickFormsDecideOnlyAsTheFullForms");
    Rng rng(seed);
    const double specials[] = {0.0,
                               -0.0,
                               1e-30,
                               -1e-30,
                               9.9e-31,
                               1e30,
                               1.01e30,
                               1e-60,
                               1.1e60,
                               9.9e-61,
                               -1e60,
                               HUGE_VAL,
                               std::numeric_limits<double>::quiet_NaN(),
                               5e-324};
    const int numSpecials = int(sizeof specials / sizeof specials[0]);
    int quickDecided = 0, fullDecided = 0, genericQuick = 0, generic = 0, latticeQuick = 0;
    int facetsLeft = 0, genericFacetsLeft = 0, genericFacets = 0;
    for (int trial = 0; trial < 30000 * kSample; ++trial) {
        const int kind = trial % 6;
        const double scale = std::ldexp(1.0, kind == 5 ? 0 : int(rng.uni(-60, 60)));
        double p[4][4], q[4];
        for (auto& r : p) {
            for (int j = 0; j < 3; ++j) r[j] = rng.uni(-1, 1);
            r[3] = rng.uni(0, 0.5);
        }
        for (int j = 0; j < 3; ++j) q[j] = rng.uni(-1, 1);
        q[3] = rng.uni(0, 0.5);
        const double off = std::ldexp(rng.uni(-1, 1), -int(rng.uni(8, 60)));
        const double* rows[4] = {p[0], p[1], p[2], p[3]};
        double c[3], r2;
        if (kind == 1 && orthosphere(3, rows, c, r2)) {
            // The query off the orthogonal sphere by off of its power.
            double dist2 = 0;
            for (int j = 0; j < 3; ++j) dist2 += (q[j] - c[j]) * (q[j] - c[j]);
            q[3] = dist2 - r2 + off * (dist2 + std::fabs(r2));
        } else if (kind == 2) {  // the last vertex off the plane of the others
            const double s = rng.uni(-1, 2), t = rng.uni(-1, 2);
            for (int j = 0; j < 3; ++j)
                p[3][j] = p[0][j] + s * (p[1][j] - p[0][j]) + t * (p[2][j] - p[0][j]);
            p[3][2] += off;
        } else if (kind == 3) {  // the query on (or off) the plane of a facet
            const double s = rng.uni(-1, 2), t = rng.uni(-1, 2);
            for (int j = 0; j < 3; ++j)
                q[j] = p[1][j] + s * (p[2][j] - p[1][j]) + t * (p[3][j] - p[1][j]);
            if (trial % 12 == 3) q[0] += off;
        } else if (kind == 4) {  // special values in one or two places
            for (int k = 0; k < 2; ++k) {
                const int at = rng.small(0, 19);
                const double v = specials[rng.small(0, numSpecials - 1)];
                if (at < 16)
                    p[at / 4][at % 4] = q[at % 4] + v;
                else
                    q[at - 16] = v;
            }
        } else if (kind == 5) {  // small integers: zero differences everywhere
            for (auto& r : p)
                for (double& x : r) x = rng.small(-2, 2);
            for (double& x : q) x = rng.small(-2, 2);
        }
        for (int r = 0; r < 4; ++r) {
            for (int j = 0; j < 3; ++j) p[r][j] *= scale;
            p[r][3] *= scale * scale;
        }
        for (int j = 0; j < 3; ++j) q[j] *= scale;
        q[3] *= scale * scale;

        int fs[4] = {7, 7, 7, 7}, quick[4] = {7, 7, 7, 7};
        const int f = zy::detail::filter::sse::power3(q, rows, fs);
        const bool full = f == 1 || f == -1;
        const int g = zy::detail::filter::sse::power3Quick(q, rows, quick);
        fullDecided += full;
        if (g != 0) {
            ++quickDecided;
            ASSERT_TRUE(full) << "seed " << seed << " trial " << trial;
            ASSERT_EQ(g, f) << "seed " << seed << " trial " << trial;
            // A facet sign the quick bound leaves undecided is 0 (the
            // caller's orientation test decides it); a decided one is the
            // full form's.
            for (int r = 0; r < 4; ++r) {
                if (quick[r] == 0) {
                    facetsLeft += fs[r] != 0;
                    if (kind == 0) genericFacetsLeft += fs[r] != 0;
                } else {
                    ASSERT_EQ(quick[r], fs[r]) << "trial " << trial << " r " << r;
                }
                if (kind == 0) genericFacets += fs[r] != 0;
            }
            if (trial % 8 < 2) {
                int o;
                ASSERT_EQ(g, gmpPower(3, q, rows, o)) << "seed " << seed << " trial " << trial;
            }
        } else {
            for (int r = 0; r < 4; ++r) ASSERT_EQ(quick[r], 7) << "undecided, yet written";
        }
        // Without facet signs the power sign alone.
        const int h = zy::detail::filter::sse::power3Quick(q, rows, nullptr);
        if (h != 0) {
            ASSERT_EQ(h, f) << "seed " << seed << " trial " << trial;
        }
        if (g != 0) {
            ASSERT_EQ(h, g);
        }
        // The walk's facet orientations.
        int fo[4], qo[4] = {7, 7, 7, 7};
        zy::detail::filter::sse::facetOrientations3(q, rows, fo);
        if (zy::detail::filter::sse::facetOrientations3Quick(q, rows, qo)) {
            for (int r = 0; r < 4; ++r)
                ASSERT_EQ(qo[r], fo[r]) << "seed " << seed << " trial " << trial;
        } else {
            for (int r = 0; r < 4; ++r) ASSERT_EQ(qo[r], 7) << "undecided, yet written";
        }
        if (kind == 0) {
            ++generic;
            genericQuick += g != 0;
        }
        if (kind == 5) latticeQuick += g != 0;
    }
    std::printf(
        "quick forms decided %d, full forms %d; generic %d of %d; integer %d; facet "
        "signs left to the orientation test %d (generic %d of %d)\n",
        quickDecided, fullDecided, genericQuick, generic, latticeQuick, facetsLeft,
        genericFacetsLeft, genericFacets);
    EXPECT_GT(genericQuick, generic * 99 / 100);
    EXPECT_LT(genericFacetsLeft, genericFacets / 100);
    // Zero differences do not keep the quick form from deciding.
    EXPECT_GT(latticeQuick, 1000 * kSample);
}

// The static stages of the power test and of the walk's facet orientations,
// with thresholds proven once for the box of a point set, give exact signs
// only: on each set below, tests among its points that they decide have the
// exact power sign and every facet sign they give is the exact orientation;
// undecided, they write nothing. The sets
// hold ties (cospherical and coplanar points, lifted values on a plane, a
// fine lattice far from the origin), ranges near the limits of the proof,
// and coordinates so small that products underflow.
TEST(FilteredPredicatesTest, StaticPowerStageGivesExactSignsOnly) {
    const unsigned seed = testSeed("StaticPowerStageGivesExactSignsOnly");
    Rng rng(seed);
    enum Kind { Generic, Sphere, Plane, FineLattice, LiftedPlane, Huge, TooWide, Tiny, NearSphere };
    struct Case {
        const char* name;
        Kind kind;
        int minDecidedPercent;  // of the tests with a nonzero exact sign
        bool ties;              // the set must give exact zeros
    };
    const Case cases[] = {
        {"random box", Generic, 99, false},
        {"cospherical, far from the origin", Sphere, 0, true},
        {"coplanar", Plane, 0, true},
        {"lattice of step 2^-20 at 10^6", FineLattice, 0, true},
        {"weights with lifted values on a plane", LiftedPlane, 0, true},
        {"coordinates near 2^99", Huge, 90, false},
        {"a range past 2^100", TooWide, 0, false},
        {"coordinates near 1e-160", Tiny, 0, false},
        {"near one sphere", NearSphere, 0, false},
    };
    const int numPoints = 48;
    const int trials = kSample == 1 ? 200 : 400 * kSample;
    for (const Case& c : cases) {
        std::vector<std::vector<double>> pts(numPoints, std::vector<double>(4, 0.0));
        for (int i = 0; i < numPoints; ++i) {
            double* x = pts[i].data();
            switch (c.kind) {
                case Generic:
                    for (int j = 0; j < 3; ++j) x[j] = rng.uni(-1000, 1000);
                    x[3] = rng.uni(0, 4);
                    break;
                case Sphere:
                case NearSphere: {
                    // Unit vectors with rational coordinates (Pythagorean
                    // quadruples) about an integer centre: exactly cospherical.
                    static const int quad[][4] = {{1, 2, 2, 3},  {2, 3, 6, 7},    {1, 4, 8, 9},
                                                  {2, 6, 9, 11}, {2, 10, 11, 15}, {1, 12, 12, 17}};
                    const int* t = quad[rng.small(0, 5)];
                    int a[3] = {t[0], t[1], t[2]};
                    std::shuffle(a, a + 3, rng.gen);
                    for (int j = 0; j < 3; ++j)
                        x[j] = 1e6 + 17.0 * (rng.small(0, 1) ? a[j] : -a[j]) / t[3];
                    if (c.kind == NearSphere)
                        for (int j = 0; j < 3; ++j) x[j] = std::nextafter(x[j], rng.uni(0, 2e6));
                    break;
                }
                case Plane: {
                    const double s = rng.small(-50, 50), t = rng.small(-50, 50);
                    x[0] = s;
                    x[1] = t;
                    // Exact small integers; a quarter of the points off the plane.
                    x[2] = 3 * s - 2 * t + 7 + (i % 4 == 0 ? rng.small(-1, 1) : 0);
                    x[3] = rng.small(0, 3);
                    break;
                }
                case FineLattice:
                    for (int j = 0; j < 3; ++j) x[j] = 1e6 + std::ldexp(rng.small(-3, 3), -20);
                    x[3] = 0;
                    break;
                case LiftedPlane: {
                    // |p|² - w = 2x - y + 5z + 3: the lifted points lie on a
                    // hyperplane (a quarter of them moved off it by a weight
                    // of 1): power determinants of 0.
                    for (int j = 0; j < 3; ++j) x[j] = rng.small(-20, 20);
                    x[3] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] -
                           (2 * x[0] - x[1] + 5 * x[2] + 3) + (i % 4 == 0 ? rng.small(-1, 1) : 0);
                    break;
                }
                case Huge:
                    for (int j = 0; j < 3; ++j) x[j] = std::ldexp(rng.uni(-1, 1), 98);
                    x[3] = std::ldexp(rng.uni(0, 1), 190);
                    break;
                case TooWide:
                    for (int j = 0; j < 3; ++j) x[j] = std::ldexp(rng.uni(-1, 1), 101);
                    x[3] = rng.uni(0, 4);
                    break;
                case Tiny:
                    for (int j = 0; j < 3; ++j) x[j] = rng.uni(-1, 1) * 1e-160;
                    x[3] = rng.uni(0, 1) * 1e-320;
                    break;
            }
        }
        double lo[4], hi[4];
        for (int j = 0; j < 4; ++j) {
            lo[j] = hi[j] = pts[0][j];
            for (const auto& x : pts) {
                lo[j] = std::min(lo[j], x[j]);
                hi[j] = std::max(hi[j], x[j]);
            }
        }
        const ZyStaticPowerBounds bounds = StaticPowerBounds(lo, hi);
        if (c.kind == TooWide) {
            EXPECT_EQ(bounds.power, HUGE_VAL) << c.name;
            EXPECT_EQ(bounds.facet, HUGE_VAL) << c.name;
        }
        int decided = 0, nonzero = 0, ties = 0, facetsDecided = 0, walksDecided = 0;
        for (int trial = 0; trial < trials; ++trial) {
            int idx[5];
            for (int r = 0; r < 5; ++r) {
                do idx[r] = rng.small(0, numPoints - 1);
                while (std::find(idx, idx + r, idx[r]) != idx + r);
            }
            const double* q = pts[idx[4]].data();
            const double* rows[4] = {pts[idx[0]].data(), pts[idx[1]].data(), pts[idx[2]].data(),
                                     pts[idx[3]].data()};
            // The exact orientation of q against facet r: the sign of the
            // minor without row r for r odd, the opposite for r even.
            int known[4] = {9, 9, 9, 9};
            auto exactFacet = [&](int r) {
                if (known[r] != 9) return known[r];
                Mat m(3, std::vector<mpq_class>(3));
                for (int i = 0, at = 0; i < 4; ++i) {
                    if (i == r) continue;
                    for (int j = 0; j < 3; ++j) m[at][j] = mpq_class(rows[i][j]) - mpq_class(q[j]);
                    ++at;
                }
                const int minor = sgn(gmpDet(m));
                return known[r] = r % 2 ? minor : -minor;
            };
            // The walk's form: every facet decided, or nothing written.
            int walk[4] = {7, 7, 7, 7};
            if (zy::detail::filter::sse::facetOrientations3Static(q, rows, walk, bounds)) {
                ++walksDecided;
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ(walk[r], exactFacet(r))
                        << c.name << ", seed " << seed << ", trial " << trial << ", facet " << r;
            } else {
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ(walk[r], 7) << c.name << ": undecided, yet written; seed " << seed;
            }
            int facet[4] = {7, 7, 7, 7};
            const int s = StaticPowerFilterSign(q, rows, bounds, facet);
            int o;
            const int exact = gmpPower(3, q, rows, o);
            nonzero += exact != 0;
            ties += exact == 0;
            if (s == 0) {
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ(facet[r], 7) << c.name << ": undecided, yet written; seed " << seed;
                continue;
            }
            ++decided;
            ASSERT_EQ(s, exact) << c.name << ", seed " << seed << ", trial " << trial;
            for (int r = 0; r < 4; ++r) {
                if (facet[r] == 0) continue;
                ++facetsDecided;
                ASSERT_EQ(facet[r], exactFacet(r))
                    << c.name << ", seed " << seed << ", trial " << trial << ", facet " << r;
            }
        }
        std::printf(
            "%s: static stage decided %d of %d nonzero signs (%d facet signs), %d ties; all four "
            "facets of %d walk steps\n",
            c.name, decided, nonzero, facetsDecided, ties, walksDecided);
        if (c.ties) {
            EXPECT_GT(ties, 0) << c.name << ": the set no longer shows ties";
        }
        EXPECT_GE(100 * decided, c.minDecidedPercent * nonzero) << c.name;
        if (c.kind == TooWide) {
            EXPECT_EQ(decided + walksDecided, 0) << c.name;
        }
        if (c.kind == Generic) {
            EXPECT_GT(walksDecided, trials * 99 / 100) << c.name;
        }
    }
}
#endif

// The exact and the floating conventions agree: the sign of the simplex's
// floating orientation determinant, where it is large, is the predicate's.
TEST(FilteredPredicatesTest, ConventionMatchesFloatingOrientation) {
    const unsigned seed = testSeed("ConventionMatchesFloatingOrientation");
    Rng rng(seed);
    std::vector<ZyWPoint3d> pts(5);
    for (int trial = 0; trial < 500; ++trial) {
        for (auto& p : pts)
            for (int j = 0; j < 3; ++j) p[j] = rng.uni(-10, 10);
        ZySimplexRep<3> rep;
        rep.setDimension(3);
        for (int r = 0; r < 4; ++r) rep[r] = r;
        const ZySimplex<ZyWPoint3d> s(rep);
        for (int i = 0; i < 4; ++i) {
            const double v = s.orientationDeterminant(i, pts[4], pts);
            if (std::fabs(v) < 1e-6) continue;
            ZySimplexRep<3> f;
            s.getFace(i, f);
            double coords[3][3], q[3];
            const double* rows[3];
            int k[3];
            for (int r = 0; r < 3; ++r) {
                for (int j = 0; j < 3; ++j) coords[r][j] = pts[f[r]][j];
                rows[r] = coords[r];
                k[r] = f[r] + 1;
            }
            for (int j = 0; j < 3; ++j) q[j] = pts[4][j];
            ASSERT_EQ(FilteredOrientationSign(3, q, 5, rows, k), v > 0 ? 1 : -1) << "seed " << seed;
        }
    }
}

TEST(FilteredPredicatesTest, ConventionMatchesFloatingOrientationIn2D) {
    const unsigned seed = testSeed("ConventionMatchesFloatingOrientationIn2D");
    Rng rng(seed);
    std::vector<ZyWPoint2d> pts(4);
    for (int trial = 0; trial < 500; ++trial) {
        for (auto& p : pts)
            for (int j = 0; j < 2; ++j) p[j] = rng.uni(-10, 10);
        ZySimplexRep<2> rep;
        rep.setDimension(2);
        for (int r = 0; r < 3; ++r) rep[r] = r;
        const ZySimplex<ZyWPoint2d> s(rep);
        for (int i = 0; i < 3; ++i) {
            const double v = s.orientationDeterminant(i, pts[3], pts);
            if (std::fabs(v) < 1e-6) continue;
            ZySimplexRep<2> f;
            s.getFace(i, f);
            double coords[2][2], q[2];
            const double* rows[2];
            int k[2];
            for (int r = 0; r < 2; ++r) {
                for (int j = 0; j < 2; ++j) coords[r][j] = pts[f[r]][j];
                rows[r] = coords[r];
                k[r] = f[r] + 1;
            }
            for (int j = 0; j < 2; ++j) q[j] = pts[3][j];
            ASSERT_EQ(FilteredOrientationSign(2, q, 4, rows, k), v > 0 ? 1 : -1) << "seed " << seed;
        }
    }
}

// The perturbed orientation of d + 1 points changes sign with every swap of
// two of them, ties included: a caller may keep one answer per point set and
// derive every order from it. On lattice points (coplanar and collinear sets
// abound), on points of the planes z = 0..3 with random x and y, and on
// jittered near-coplanar points; every permutation of each set against its
// first order, with the indices travelling with their points.
TEST(FilteredPredicatesTest, OrientationChangesSignWithEverySwapOfTwoPoints) {
    const unsigned seed = testSeed("OrientationChangesSignWithEverySwap");
    Rng rng(seed);
    int ties = 0;
    for (int d = 2; d <= 3; ++d)
        for (int trial = 0; trial < 600; ++trial) {
            double pts[4][3] = {};
            int k[4];
            const int kind = trial % 3;
            const double plane = double(rng.small(0, 3));
            for (int r = 0; r <= d; ++r) {
                for (int c = 0; c < d; ++c) {
                    if (kind == 0) pts[r][c] = rng.small(0, 2);
                    if (kind == 1) pts[r][c] = c == d - 1 ? plane : rng.uni(0.0, 10.0);
                    if (kind == 2) pts[r][c] = rng.small(0, 4) + rng.uni(-1e-13, 1e-13);
                }
                k[r] = freshIndex(rng, k, r, 3000);
            }
            // Repeated points are never asked about.
            if (anyRepeated(pts, d + 1, d)) continue;
            const double* base[3] = {pts[1], pts[2], pts[3]};
            const int first = FilteredOrientationSign(d, pts[0], k[0], base, k + 1);
            ASSERT_NE(first, 0);
            ties += FilteredExactOrientationSign(d, pts[0], base) == 0;
            int perm[4] = {0, 1, 2, 3};
            do {
                int inversions = 0;
                for (int a = 0; a <= d; ++a)
                    for (int b = a + 1; b <= d; ++b) inversions += perm[a] > perm[b];
                const double* rows[3];
                int ks[3];
                for (int r = 0; r < d; ++r) {
                    rows[r] = pts[perm[r + 1]];
                    ks[r] = k[perm[r + 1]];
                }
                ASSERT_EQ(FilteredOrientationSign(d, pts[perm[0]], k[perm[0]], rows, ks),
                          inversions % 2 ? -first : first)
                    << "seed " << seed << " d " << d << " trial " << trial;
            } while (std::next_permutation(perm, perm + d + 1));
        }
    // The ties are the point of the test: the filter alone would not reach
    // the perturbation.
    EXPECT_GT(ties, 300);
}

// A caller's store of undecided orientations (here none: every question is
// evaluated), counting what the power test asks of it.
struct CountingKeeper final : ZyUndecidedOrientations {
    int asked = 0;
    int code(int d, const double* q, int kq, const double* const* p, const int* k) override {
        ++asked;
        return UndecidedOrientationCode(d, q, kq, p, k);
    }
};

// The undecided orientation's code gives the perturbed sign and tells a tie
// (magnitude 2) from an exact sign; the power test gives the perturbed sign
// of the explicitly moved points whether or not a store answers its simplex
// orientations, and reports a flat simplex alike. Lattices, points on
// parallel planes (the query on the simplex's plane or another) and jittered
// lattices, in both dimensions.
TEST(FilteredPredicatesTest, UndecidedCodesAndKeptOrientationsMatchMovedPoints) {
    const unsigned seed = testSeed("UndecidedCodesAndKeptOrientations");
    Rng rng(seed);
    int ties = 0, flat = 0, asked = 0;
    for (int d = 2; d <= 3; ++d)
        for (int trial = 0; trial < 300 * kSample; ++trial) {
            double pts[5][4] = {};
            int k[5];
            const int kind = trial % 3;
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < d; ++c) {
                    if (kind == 0) pts[r][c] = rng.small(0, 2);
                    if (kind == 1)
                        pts[r][c] =
                            c < d - 1 ? rng.uni(0.0, 10.0) : double(r < 4 ? 0 : rng.small(0, 1));
                    if (kind == 2) pts[r][c] = rng.small(0, 3) + rng.uni(-1e-13, 1e-13);
                }
                pts[r][d] = trial % 4 == 0 ? 0.25 * rng.small(0, 3) : 0.0;
                k[r] = freshIndex(rng, k, r, 5000);
            }
            if (anyRepeated(pts, 5, d)) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + " d " + std::to_string(d) + " trial " +
                         std::to_string(trial));
            const double* facet[3] = {pts[1], pts[2], pts[3]};
            const int code = UndecidedOrientationCode(d, pts[0], k[0], facet, k + 1);
            const bool tie = gmpOrientation(d, pts[0], facet) == 0;
            ties += tie;
            ASSERT_EQ(code > 0 ? 1 : -1, movedOrientation(d, pts[0], k[0], facet, k + 1));
            ASSERT_EQ(code == 2 || code == -2, tie) << "code " << code;

            const double* simplex[4] = {pts[1], pts[2], pts[3], pts[4]};
            const int moved = movedPower(d, pts[0], k[0], simplex, k + 1, false);
            const bool isFlat = gmpSimplexOrientation(d, simplex) == 0;
            flat += isFlat;
            CountingKeeper keeper;
            for (ZyUndecidedOrientations* kept : {static_cast<ZyUndecidedOrientations*>(nullptr),
                                                  static_cast<ZyUndecidedOrientations*>(&keeper)}) {
                bool degenerate = false, filtered = false;
                int facetSign[4];
                const int sign = FilteredPowerSignAndFacets(d, pts[0], k[0], simplex, k + 1,
                                                            degenerate, filtered, facetSign, kept);
                ASSERT_EQ(sign, moved) << (kept ? "kept" : "evaluated");
                ASSERT_EQ(degenerate, isFlat) << (kept ? "kept" : "evaluated");
            }
            asked += keeper.asked;
        }
    std::printf("orientation ties %d, flat simplices %d, kept orientations asked %d\n", ties, flat,
                asked);
    EXPECT_GT(ties, 120 * kSample);
    EXPECT_GT(flat, 100 * kSample);
    EXPECT_GE(asked, flat);
}

// The tied power test's facet signs in 3-D: a sign given is the exact
// orientation of the query against that facet (its rows as a simplex's facet
// lists them), kOnFacetPlane only where the query lies exactly on the
// facet's plane; the power sign is the moved points' and a flat simplex is
// reported. Lattices and their weights at and past the sizes whose floating
// evaluation is exact (coordinate differences of 2^8, weight differences of
// 2^16, coordinates about 2^31), nearly cospherical large integers whose
// rounded evaluation would tell wrong zeros, and halves.
TEST(FilteredPredicatesTest, TiedPowerTestsTellExactFacetSigns) {
    const unsigned seed = testSeed("TiedPowerTestsTellExactFacetSigns");
    Rng rng(seed);
    struct Kind {
        const char* name;
        double step, offset;
        int jitter;        // integer jitter of every coordinate, at most
        double maxWeight;  // weights are multiples of weightStep up to this
        double weightStep;
        bool proven;  // small integers: the exact zeros are told
    };
    const Kind kinds[] = {
        {"unit lattice", 1, 0, 0, 0, 1, true},
        {"weighted unit lattice", 1, -1, 0, 2, 1, true},
        {"differences of 2^8, weights of 2^16", 128, 0, 0, 0x1p16, 0x1p14, true},
        {"differences past 2^8", 129, 0, 0, 0, 1, false},
        {"weight differences past 2^16", 1, 0, 0, 0x1p16 + 1, 0x1p16 + 1, false},
        {"about 2^31", 1, 0x1p31 - 2, 0, 0, 1, false},
        {"jittered large integers", 4096, 0, 1, 0, 1, false},
        {"halves", 0.5, 0, 0, 0, 1, false},
    };
    const int d = 3;
    for (const Kind& kind : kinds) {
        int onPlane = 0, exactSigns = 0;
        for (int trial = 0; trial < 60 * kSample; ++trial) {
            double pts[5][4];
            int k[5];
            for (int r = 0; r < 5; ++r) {
                for (int c = 0; c < d; ++c)
                    pts[r][c] = kind.offset + kind.step * rng.small(0, 2) +
                                (kind.jitter ? rng.small(-kind.jitter, kind.jitter) : 0);
                pts[r][d] = kind.weightStep * rng.small(0, int(kind.maxWeight / kind.weightStep));
                k[r] = freshIndex(rng, k, r, 5000);
            }
            if (anyRepeated(pts, 5, d)) continue;
            SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed) + " trial " +
                         std::to_string(trial));
            const double* simplex[4] = {pts[1], pts[2], pts[3], pts[4]};
            bool degenerate = false, filtered = false;
            int facetSign[4];
            const int sign = FilteredPowerSignAndFacets(d, pts[0], k[0], simplex, k + 1, degenerate,
                                                        filtered, facetSign);
            ASSERT_EQ(sign, movedPower(d, pts[0], k[0], simplex, k + 1, false));
            ASSERT_EQ(degenerate, gmpSimplexOrientation(d, simplex) == 0);
            for (int r = 0; r <= d; ++r) {
                const double* facet[3];
                for (int j = 0, at = 0; j <= d; ++j)
                    if (j != r) facet[at++] = simplex[j];
                if (r & 1) std::swap(facet[0], facet[1]);
                const int exact = gmpOrientation(d, pts[0], facet);
                if (facetSign[r] == kOnFacetPlane) {
                    ++onPlane;
                    ASSERT_EQ(exact, 0) << "facet " << r;
                } else if (facetSign[r] != 0) {
                    ++exactSigns;
                    ASSERT_EQ(facetSign[r], exact) << "facet " << r;
                }
            }
        }
        std::printf("%s: %d facets on their plane, %d signs\n", kind.name, onPlane, exactSigns);
        EXPECT_GT(exactSigns, 0) << kind.name;
        if (kind.proven) {
            EXPECT_GT(onPlane, 0) << kind.name;
        }
    }
}

}  // namespace
