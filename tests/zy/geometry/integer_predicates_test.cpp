// The fixed-width integer stage of the predicates against the rational one
// (the reference for every perturbed sign) and GMP (for the exact signs), on
// degenerate families: lattices, points on parallel planes, cospherical
// lattice points, points rounded onto a sphere, coincident points, and the
// same at tiny and huge scales. Every sign must be identical. The rational
// reference takes milliseconds a case, so the default sample is small; long
// runs set ZY_PREDICATE_CASES (cases per family and dimension) and replay a
// failure with ZY_PREDICATE_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/zy/geometry/DegenerateCases.h"
#include "tests/zy/geometry/GmpOracle.h"
#include "zy/zycg/zysymbolicperturbation/ZyFilteredPredicates.h"
#include "zy/zycg/zysymbolicperturbation/ZyIntegerPredicates.h"

namespace {

// Under the sanitizers one case per family, dimension and scale (instead of
// two): each of them still runs the integer stage under the signed-overflow
// checks, in half the time (the full sample runs in Release).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultCases = 4;
#else
constexpr int kDefaultCases = 40;
#endif

// Under the sanitizers each family and dimension also takes every second
// scale, the other half in the other dimension: each family still meets every
// scale under the signed-overflow checks, and each scale every dimension, in
// half the time again. Release takes every scale everywhere.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScaleStride = 2;
#else
constexpr int kScaleStride = 1;
#endif

int casesPerFamily() { return degenerate::casesFromEnv("ZY_PREDICATE_CASES", kDefaultCases); }

unsigned testSeed(const char* name) { return degenerate::seedFromEnv("ZY_PREDICATE_SEED", name); }

int sgn(const mpq_class& v) { return mpq_sgn(v.get_mpq_t()); }

// Sign of an exact determinant by elimination over GMP rationals.
int gmpDetSign(std::vector<std::vector<mpq_class>> m) {
    const int n = int(m.size());
    int sign = 1;
    for (int c = 0; c < n; ++c) {
        int p = c;
        while (p < n && m[p][c] == 0) ++p;
        if (p == n) return 0;
        if (p != c) {
            std::swap(m[p], m[c]);
            sign = -sign;
        }
        sign *= sgn(m[c][c]);
        for (int r = c + 1; r < n; ++r) {
            const mpq_class f = m[r][c] / m[c][c];
            for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
        }
    }
    return sign;
}

// -sign det_d(p_i - q): the orientation convention.
int gmpOrientation(int d, const double* q, const double* const* p) {
    std::vector<std::vector<mpq_class>> m(d, std::vector<mpq_class>(d));
    for (int i = 0; i < d; ++i)
        for (int c = 0; c < d; ++c) m[i][c] = mpq_class(p[i][c]) - mpq_class(q[c]);
    return -gmpDetSign(m);
}

// o · sign det_(d+1)[(p_r - q, l(p_r) - l(q))], o = (-1)^d sign det_d(p_r - p_0).
int gmpPower(int d, const double* q, const double* const* p, bool weighted, int& o) {
    std::vector<std::vector<mpq_class>> s(d, std::vector<mpq_class>(d));
    for (int i = 0; i < d; ++i)
        for (int c = 0; c < d; ++c) s[i][c] = mpq_class(p[i + 1][c]) - mpq_class(p[0][c]);
    o = gmpDetSign(s) * (d % 2 ? -1 : 1);
    if (o == 0) return 0;
    auto lift = [&](const double* x) {
        mpq_class l = weighted ? mpq_class(-x[d]) : mpq_class(0);
        for (int c = 0; c < d; ++c) l += mpq_class(x[c]) * mpq_class(x[c]);
        return l;
    };
    std::vector<std::vector<mpq_class>> m(d + 1, std::vector<mpq_class>(d + 1));
    for (int r = 0; r <= d; ++r) {
        for (int c = 0; c < d; ++c) m[r][c] = mpq_class(p[r][c]) - mpq_class(q[c]);
        m[r][d] = lift(p[r]) - lift(q);
    }
    return o * gmpDetSign(m);
}

struct Case {
    int d = 3;
    double pts[5][4] = {};  // query, then the simplex (its first d rows: the facet)
    int k[5] = {};
};

// The families of degenerate inputs.
enum Family { Lattice, Planes, Sphere, RoundedSphere, Coincident, NumFamilies };
const char* const kFamilyName[] = {"lattice", "planes", "cospherical", "rounded sphere",
                                   "coincident"};

class Generator {
public:
    explicit Generator(unsigned seed) : gen(seed) {}

    int small(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }

    Case make(Family f, int d, double scale) {
        Case c;
        c.d = d;
        const bool weighted = small(0, 2) == 0;
        for (int i = 0; i < 5; ++i) {
            double* p = c.pts[i];
            switch (f) {
                case Lattice:
                case Coincident:
                    for (int j = 0; j < d; ++j) p[j] = small(-2, 2);
                    break;
                case Planes:
                    for (int j = 0; j < d - 1; ++j)
                        p[j] = small(0, 1) ? uni(-1, 1) : small(-3, 3) * 0.25;
                    p[d - 1] = small(0, 1);
                    break;
                case Sphere: {
                    if (d == 3) {
                        const auto& s = sphere[small(0, int(sphere.size()) - 1)];
                        for (int j = 0; j < 3; ++j) p[j] = s[j];
                    } else {
                        const auto& s = circle[small(0, int(circle.size()) - 1)];
                        for (int j = 0; j < 2; ++j) p[j] = s[j];
                    }
                    break;
                }
                case RoundedSphere: {
                    double v[3], len = 0.0;
                    for (int j = 0; j < d; ++j) {
                        v[j] = std::normal_distribution<double>()(gen);
                        len += v[j] * v[j];
                    }
                    for (int j = 0; j < d; ++j) p[j] = v[j] / std::sqrt(len);
                    break;
                }
                default: break;
            }
            for (int j = 0; j < d; ++j) p[j] *= scale;
            p[d] = weighted ? small(-2, 2) * scale * scale : 0.0;
        }
        if (f == Coincident) {
            // Copy one row over another, with the weight kept or changed.
            degenerate::copyRandomRow(gen, c.pts, d);
        }
        // Distinct positive indices: small, large, or (rarely: the rational
        // reference is slow on them) up to the int range.
        const int pick = small(0, 11);
        const int range = pick < 4 ? 8 : pick < 11 ? 1 << 20 : 2147483000;
        degenerate::distinctIndices(gen, c.k, range);
        return c;
    }

    std::mt19937 gen;
    const degenerate::IntegerSpheres spheres;
    const std::vector<std::array<double, 3>>& circle = spheres.circle;
    const std::vector<std::array<double, 3>>& sphere = spheres.sphere;
};

struct RationalRows {
    ZyRational v[5][4];
    const ZyRational* rows[4];
    explicit RationalRows(const Case& c) {
        for (int r = 0; r < 5; ++r)
            for (int j = 0; j <= c.d; ++j) v[r][j].setDouble(c.pts[r][j]);
        for (int r = 0; r < 4; ++r) rows[r] = v[r + 1];
    }
};

// Counters of the comparisons made and of the degenerate cases met.
struct Tally {
    long compared = 0, refused = 0, zeroOrientations = 0, zeroPowers = 0, flat = 0;
};

// Every routine of the integer stage on one case, against the rational
// routines and GMP; returns false (with a message) on the first difference.
::testing::AssertionResult compareCase(const Case& c, Tally& t) {
    const int d = c.d;
    const double* q = c.pts[0];
    const double* p[4] = {c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
    const int kq = c.k[0];
    const int* k = c.k + 1;
    const RationalRows r(c);
    const ZyRational* rq = r.v[0];
    auto fail = [&](const char* what, int mine, int ref) {
        return ::testing::AssertionFailure()
               << what << ": integer " << mine << ", reference " << ref;
    };
    int s;
    // Orientation of q against the facet.
    if (IntegerOrientationSign(d, q, p, s)) {
        ++t.compared;
        const int ref = ExactOrientationSign(d, rq, r.rows);
        if (s != ref) return fail("exact orientation", s, ref);
        if (s != gmpOrientation(d, q, p))
            return fail("exact orientation vs GMP", s, gmpOrientation(d, q, p));
        if (s == 0) ++t.zeroOrientations;
    } else {
        ++t.refused;
    }
    if (IntegerPerturbedOrientationSign(d, q, kq, p, k, s)) {
        ++t.compared;
        const int ref = PerturbedOrientationSign(d, rq, kq, r.rows, k);
        if (s != ref) return fail("perturbed orientation", s, ref);
        // The integers alone, without the floating filter of the coefficient.
        if (zy::detail::integer::perturbedOrientation(d, q, kq, p, k, s, false, false) && s != ref)
            return fail("perturbed orientation in integers", s, ref);
        // The filtered predicates skip the constant term once it is known to be 0.
        if (ExactOrientationSign(d, rq, r.rows) == 0 &&
            IntegerPerturbedOrientationSign(d, q, kq, p, k, s, true) && s != ref)
            return fail("perturbed orientation from order 1", s, ref);
    } else {
        ++t.refused;
    }
    // Orientation of the simplex.
    if (IntegerSimplexOrientation(d, p, s)) {
        ++t.compared;
        const int ref = ExactOrientationSign(d, r.rows[0], r.rows + 1) * (d % 2 == 0 ? -1 : 1);
        if (s != ref) return fail("simplex orientation", s, ref);
    } else {
        ++t.refused;
    }
    if (IntegerPerturbedSimplexOrientation(d, p, k, s)) {
        ++t.compared;
        const int ref = PerturbedSimplexOrientation(d, r.rows, k);
        if (s != ref) return fail("perturbed simplex orientation", s, ref);
    } else {
        ++t.refused;
    }
    // Power tests, weighted and not.
    for (int weighted = 0; weighted <= 1; ++weighted) {
        int o = 7, oref = 7, og = 7;
        if (IntegerPowerSign(d, q, p, o, s, weighted != 0)) {
            ++t.compared;
            const int ref = weighted ? ExactPowerSign(d, rq, r.rows, oref)
                                     : ExactPowerSignUnweighted(d, rq, r.rows, oref);
            if (s != ref || o != oref)
                return fail(weighted ? "exact power" : "exact unweighted power", s * 2 + o,
                            ref * 2 + oref);
            const int g = gmpPower(d, q, p, weighted != 0, og);
            if (s != g || o != og) return fail("exact power vs GMP", s * 2 + o, g * 2 + og);
            if (o == 0)
                ++t.flat;
            else if (s == 0)
                ++t.zeroPowers;
        } else {
            ++t.refused;
            const int ref = weighted ? ExactPowerSign(d, rq, r.rows, o)
                                     : ExactPowerSignUnweighted(d, rq, r.rows, o);
            (void)ref;
        }
        // Known orientation (when nonzero) and unknown; both evaluations.
        for (int flat = 0; flat <= 1; ++flat)
            for (int given = 0; given <= 1; ++given) {
                const int oin = given && o != 0 ? o : 0;
                if (given && oin == 0) continue;
                if (IntegerPerturbedPowerSign(d, q, kq, p, k, oin, flat != 0, s, weighted != 0)) {
                    ++t.compared;
                    const int ref =
                        weighted
                            ? PerturbedPowerSign(d, rq, kq, r.rows, k, oin, flat != 0)
                            : PerturbedPowerSignUnweighted(d, rq, kq, r.rows, k, oin, flat != 0);
                    if (s != ref)
                        return fail(flat ? "perturbed flat power" : "perturbed power", s, ref);
                    if (zy::detail::integer::perturbedPower(d, q, kq, p, k, oin, flat != 0, s,
                                                            weighted != 0, false, false) &&
                        s != ref)
                        return fail("perturbed power in integers", s, ref);
                    int oe;
                    const int e = weighted ? ExactPowerSign(d, rq, r.rows, oe)
                                           : ExactPowerSignUnweighted(d, rq, r.rows, oe);
                    if (e == 0 && oe != 0 &&
                        IntegerPerturbedPowerSign(d, q, kq, p, k, oin, flat != 0, s, weighted != 0,
                                                  true) &&
                        s != ref)
                        return fail("perturbed power from order 1", s, ref);
                } else {
                    ++t.refused;
                }
            }
    }
    return ::testing::AssertionSuccess();
}

std::string describe(const Case& c) { return degenerate::describeRows(c.pts, c.k, c.d); }

// Scales: unit, powers of two (exact rescaling), and decimal ones (rounded).
const double kScales[] = {1.0, 0x1p-100, 0x1p100, 1e-29, 1e29};

TEST(IntegerPredicatesTest, SameSignsAsRationalAndGmpOnDegenerateFamilies) {
    const unsigned seed = testSeed("SameSignsAsRationalAndGmpOnDegenerateFamilies");
    Generator gen(seed);
    const int cases = casesPerFamily();
    for (int f = 0; f < NumFamilies; ++f)
        for (int d = 2; d <= 3; ++d) {
            Tally t;
            for (int si = 0; si < int(std::size(kScales)); ++si) {
                if ((si + d + f) % kScaleStride != 0) continue;
                const double scale = kScales[si];
                const long refusedBefore = t.refused;
                for (int i = 0; i < cases / 5 + 1; ++i) {
                    const Case c = gen.make(Family(f), d, scale);
                    ASSERT_TRUE(compareCase(c, t))
                        << kFamilyName[f] << " d " << d << " scale " << scale << " seed " << seed
                        << " case " << i << ": " << describe(c);
                }
                // Only perturbed evaluations of tiny coordinates (whose perturbation
                // terms scale up with them) may pass every width and fall back.
                if (scale >= 1e-29) {
                    EXPECT_EQ(t.refused, refusedBefore)
                        << kFamilyName[f] << " d " << d << " scale " << scale;
                }
            }
            std::printf(
                "%s d %d: %ld signs compared, %ld refused, %ld zero orientations, %ld on-sphere, "
                "%ld flat\n",
                kFamilyName[f], d, t.compared, t.refused, t.zeroOrientations, t.zeroPowers, t.flat);
            // Small samples (the sanitizer build) may miss the ties by chance.
            if (cases >= 40 && (f == Lattice || f == Coincident || f == Sphere)) {
                EXPECT_GT(t.zeroOrientations + t.zeroPowers, 0) << kFamilyName[f] << " d " << d;
            }
        }
}

// Inputs whose scaled sizes pass every width (coordinates 2^-1000 beside 1)
// and non-finite inputs are refused, never answered wrongly.
TEST(IntegerPredicatesTest, RefusesWhatNoWidthHolds) {
    const double q[4] = {0x1p-1000, 1.0, 0.5, 0.0};
    const double a[4] = {1.0, 0.0, 0.0, 0.0}, b[4] = {0.0, 1.0, 0.0, 0.0},
                 c[4] = {0.0, 0.0, 1.0, 0.0}, e[4] = {1.0, 1.0, 1.0, 0.0};
    const double* p[4] = {a, b, c, e};
    const int k[4] = {2, 3, 4, 5};
    int s = 7, o = 7;
    EXPECT_FALSE(IntegerPerturbedPowerSign(3, q, 1, p, k, 0, false, s));
    EXPECT_FALSE(IntegerPowerSign(3, q, p, o, s));
    const double nan[4] = {std::nan(""), 0.0, 0.0, 0.0};
    EXPECT_FALSE(IntegerOrientationSign(3, nan, p, s));
    const double inf[4] = {0.0, 0.0, 0.0, HUGE_VAL};
    EXPECT_FALSE(IntegerPowerSign(3, inf, p, o, s));
    EXPECT_EQ(s, 7);
    // The filtered entry points still answer those through the rational stage.
    EXPECT_NE(FilteredPowerSign(3, q, 1, p, k), 0);
}

}  // namespace
