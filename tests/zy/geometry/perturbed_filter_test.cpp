// The floating evaluation of the perturbed coefficients (zero columns, exact
// small-integer arithmetic, the filter bound) and the entry points built on
// it, against GMP: every coefficient of the perturbed determinants computed
// as a polynomial in ε with exact integers (an expansion of its own, not the
// column-order one of the integer stage), and the integer stage alone. The
// families are the degenerate ones the triangulation meets: lattices,
// axis-parallel and tilted planes, cospherical lattice points, coincident
// and shared coordinates, lattices moved by 2^-40, integers and weights
// about the 2^53 limits of the exact evaluation, indices up to the int
// range. Long runs set ZY_FILTER_CASES (cases per family and dimension) and
// replay a failure with ZY_FILTER_SEED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/zy/geometry/DegenerateCases.h"
#include "tests/zy/geometry/GmpOracle.h"
#include "zy/zycg/zysymbolicperturbation/ZyFilteredPredicates.h"
#include "zy/zycg/zysymbolicperturbation/ZyIntegerPredicates.h"

namespace {

using zy::detail::integer::Lift;
using zy::detail::integer::Lowest;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultCases = 150;
#else
constexpr int kDefaultCases = 6000;
#endif

int casesPerFamily() { return degenerate::casesFromEnv("ZY_FILTER_CASES", kDefaultCases); }

unsigned testSeed(const char* name) { return degenerate::seedFromEnv("ZY_FILTER_SEED", name); }

// ---------------------------------------------------------------------------
// The oracle: polynomials in ε with integer coefficients.

typedef std::vector<mpz_class> Poly;  // coefficient of ε^i at i

Poly mul(const Poly& a, const Poly& b) {
    if (a.empty() || b.empty()) return Poly();
    Poly r(a.size() + b.size() - 1);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0)
            for (size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
    return r;
}

void addTo(Poly& a, const Poly& b, int sign) {
    if (a.size() < b.size()) a.resize(b.size());
    for (size_t i = 0; i < b.size(); ++i) a[i] += sign > 0 ? b[i] : mpz_class(-b[i]);
}

// Determinant by expansion along the first row, over every permutation.
Poly polyDet(const std::vector<std::vector<Poly>>& m, std::vector<int>& cols, int row) {
    const int n = int(m.size());
    if (row == n) return Poly{1};
    Poly sum;
    int sign = 1;
    for (int i = 0; i < int(cols.size()); ++i) {
        const int c = cols[i];
        if (c < 0) continue;
        cols[i] = -1;
        const Poly rest = polyDet(m, cols, row + 1);
        cols[i] = c;
        addTo(sum, mul(m[row][c], rest), sign);
        sign = -sign;
    }
    return sum;
}

// The exponent s that makes 2^s·x an integer for every coordinate and
// 2^(2s)·w for every weight of the rows (s >= 0).
int integerScale(int d, int n, const double* const* rows, bool weighted) {
    int s = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < d + (weighted ? 1 : 0); ++c) {
            const double x = rows[r][c];
            if (x == 0.0) continue;
            int e;
            std::frexp(x, &e);
            // x = m·2^(e-53) with m an integer: the lowest set bit decides.
            const double m = std::ldexp(std::fabs(x), 53 - e);
            std::uint64_t mi = std::uint64_t(m);
            const int low = (e - 53) + __builtin_ctzll(mi);
            const int need = c < d ? -low : (-low + 1) / 2;
            s = std::max(s, need);
        }
    return s;
}

mpz_class scaled(double x, int shift) {
    mpq_class v(x);
    v *= mpq_class(mpz_class(1) << shift);
    v.canonicalize();
    EXPECT_EQ(v.get_den(), 1);
    return v.get_num();
}

mpz_class kpow(int k, int e) {
    mpz_class v = 1;
    for (int i = 0; i < e; ++i) v *= k;
    return v;
}

// Every coefficient of the determinant of perturbedSign (rows Y_r(ε) - Y_0(ε),
// r = 1..m, query first), each column scaled by a positive power of two.
Poly perturbedCoefficients(int d, const double* const* rows, const int* k, Lift lift,
                           bool weighted) {
    const int m = lift == Lift::None ? d : d + 1, n = m + 1;
    const int s = integerScale(d, n, rows, weighted && lift != Lift::None);
    std::vector<std::vector<Poly>> y(n, std::vector<Poly>(m));
    for (int r = 0; r < n; ++r) {
        std::vector<mpz_class> x(d);
        for (int c = 0; c < d; ++c) {
            x[c] = scaled(rows[r][c], s);
            // 2^s (x + ε k^(c+1))
            y[r][c] = Poly{x[c], kpow(k[r], c + 1) << s};
        }
        if (lift == Lift::None) continue;
        mpz_class l = 0;
        for (int c = 0; c < d; ++c) l += x[c] * x[c];
        const mpz_class w = weighted ? scaled(rows[r][d], 2 * s) : mpz_class(0);
        if (lift == Lift::Linear) {
            // 2^(2s) (l + ε k^(d+1))
            y[r][d] = Poly{l - w, kpow(k[r], d + 1) << (2 * s)};
        } else {
            // 2^(2s) (|x + εκ|² - (w + ε k^(d+1))), the weight moved only when weighted.
            Poly q{-w};
            for (int c = 0; c < d; ++c) addTo(q, mul(y[r][c], y[r][c]), 1);
            if (weighted) addTo(q, Poly{0, kpow(k[r], d + 1) << (2 * s)}, -1);
            y[r][d] = q;
        }
    }
    std::vector<std::vector<Poly>> a(m, std::vector<Poly>(m));
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) {
            a[r][c] = y[r + 1][c];
            addTo(a[r][c], y[0][c], -1);
        }
    std::vector<int> cols(m);
    for (int c = 0; c < m; ++c) cols[c] = c;
    return polyDet(a, cols, 0);
}

int sgn(const mpz_class& v) { return mpz_sgn(v.get_mpz_t()); }

// Sign and order of the lowest nonzero coefficient (sign 0 when all are 0).
Lowest lowestOf(const Poly& p) {
    for (int i = 0; i < int(p.size()); ++i)
        if (p[i] != 0) return Lowest{sgn(p[i]), i};
    return Lowest{0, int(p.size())};
}

// ---------------------------------------------------------------------------
// Generated cases: the query and four rows, d coordinates and a weight each.

struct Case {
    int d = 3;
    bool weighted = false;
    double pts[5][4] = {};
    int k[5] = {};
};

enum Family {
    SmallLattice,
    AxisPlanes,
    TiltedPlanes,
    CosphericalLattice,
    SharedCoordinates,
    MovedLattice,
    LargeIntegers,
    ScaledLattice,
    Generic,
    NumFamilies
};
const char* const kFamilyName[] = {
    "small lattice",       "axis-parallel planes",         "tilted planes",
    "cospherical lattice", "shared coordinates",           "lattice moved by 2^-40",
    "integers near 2^26",  "lattice times 2^-60 and 2^60", "generic"};

class Generator {
public:
    explicit Generator(unsigned seed) : gen(seed) {}

    int small(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }

    Case make(Family f, int d) {
        Case c;
        c.d = d;
        c.weighted = small(0, 2) == 0;
        const double scale = f == ScaledLattice ? (small(0, 1) ? 0x1p-60 : 0x1p60) : 1.0;
        const int layers = small(1, 3);
        for (int i = 0; i < 5; ++i) {
            double* p = c.pts[i];
            switch (f) {
                case SmallLattice:
                case ScaledLattice:
                    for (int j = 0; j < d; ++j) p[j] = small(-2, 2);
                    break;
                case AxisPlanes:
                    // One axis takes few values; the others random or dyadic.
                    for (int j = 0; j < d; ++j)
                        p[j] = small(0, 1) ? uni(-10, 10) : small(-12, 12) * 0.25;
                    p[d - 1] = small(0, layers);
                    break;
                case TiltedPlanes: {
                    // Integer points on x + y (+ z) = t for a few t.
                    int sum = 0;
                    for (int j = 0; j < d - 1; ++j) sum += int(p[j] = small(-4, 4));
                    p[d - 1] = small(0, layers) - sum;
                    break;
                }
                case CosphericalLattice: {
                    const auto& s = d == 3 ? sphere[small(0, int(sphere.size()) - 1)]
                                           : circle[small(0, int(circle.size()) - 1)];
                    for (int j = 0; j < d; ++j) p[j] = s[j] + (i == 0 ? small(0, 1) : 0);
                    break;
                }
                case SharedCoordinates:
                    for (int j = 0; j < d; ++j) p[j] = small(0, 1) ? 0.1 * small(0, 2) : uni(-1, 1);
                    break;
                case MovedLattice:
                    for (int j = 0; j < d; ++j)
                        p[j] = small(-2, 2) + (small(0, 3) == 0 ? small(-1, 1) * 0x1p-40 : 0.0);
                    break;
                case LargeIntegers:
                    // About the limit where squares and products leave 2^53.
                    for (int j = 0; j < d; ++j)
                        p[j] = double((1 << small(20, 27)) + small(-2, 2)) * (small(0, 1) ? 1 : -1);
                    if (small(0, 1))
                        for (int j = 0; j < d; ++j) p[j] = c.pts[0][j] + small(-2, 2);
                    break;
                default:
                    for (int j = 0; j < d; ++j) p[j] = uni(-1, 1);
                    break;
            }
            for (int j = 0; j < d; ++j) p[j] *= scale;
            if (c.weighted) {
                const int kind = small(0, 3);
                p[d] = kind == 0   ? small(-3, 3)
                       : kind == 1 ? uni(-1, 1)
                       : kind == 2 ? double(1ll << small(48, 53)) - small(0, 2)
                                   : 0.0;
                p[d] *= scale * scale;
            }
        }
        // Coincident rows now and then.
        if (small(0, 5) == 0) {
            degenerate::copyRandomRow(gen, c.pts, d);
        }
        // Distinct positive indices: small, about the exactness limits of
        // their powers (2^13, 2^17), or up to the int range.
        const int pick = small(0, 7);
        const int range = pick < 3 ? 10 : pick < 5 ? 9000 : pick < 7 ? 140000 : 2147483000;
        degenerate::distinctIndices(gen, c.k, range);
        return c;
    }

    std::mt19937 gen;
    const degenerate::IntegerSpheres spheres;
    const std::vector<std::array<double, 3>>& circle = spheres.circle;
    const std::vector<std::array<double, 3>>& sphere = spheres.sphere;
};

std::string describe(const Case& c) {
    return (c.weighted ? "weighted " : "") + degenerate::describeRows(c.pts, c.k, c.d);
}

// How often the floating evaluation settled a coefficient, by the order it
// stopped at.
struct Tally {
    long cases = 0, settled = 0, undecided = 0, beyondOrder0 = 0;
};

// The floating evaluation against the oracle's coefficients, from every
// starting order the predicates use, with and without the bound below
// order 1; then the integer stage from where it stopped.
::testing::AssertionResult checkLowest(int d, const double* const* rows, const int* k, Lift lift,
                                       bool weighted, Tally& t) {
    const Poly coef = perturbedCoefficients(d, rows, k, lift, weighted);
    const Lowest truth = lowestOf(coef);
    if (truth.sign == 0) return ::testing::AssertionFailure() << "every coefficient is 0";
    for (int first = 0; first <= 1; ++first)
        for (int boundFrom = 0; boundFrom <= 1; ++boundFrom) {
            if (first > truth.order) continue;  // callers start only where lower ones are 0
            const Lowest f = zy::detail::integer::perturbedFilter(d, rows, k, lift, weighted, first,
                                                                  8, boundFrom);
            ++t.cases;
            if (f.order < first || f.order > truth.order)
                return ::testing::AssertionFailure()
                       << "stopped at order " << f.order << " (from " << first
                       << "), lowest nonzero " << truth.order;
            if (f.sign != 0) {
                ++t.settled;
                if (f.order != truth.order || f.sign != truth.sign)
                    return ::testing::AssertionFailure()
                           << "sign " << f.sign << " at order " << f.order << ", exact "
                           << truth.sign << " at " << truth.order;
            } else {
                ++t.undecided;
            }
            if (f.order > 0) ++t.beyondOrder0;
            int s = 0;
            if (f.sign == 0 &&
                zy::detail::integer::integerLowest(d, rows, k, lift, weighted, f.order, s) &&
                s != truth.sign)
                return ::testing::AssertionFailure() << "integers from order " << f.order << ": "
                                                     << s << ", exact " << truth.sign;
            // Stopping after order 0 answers the unperturbed sign alone.
            const Lowest g =
                zy::detail::integer::perturbedFilter(d, rows, k, lift, weighted, 0, 0, 1);
            if (g.order > 1 || (g.sign != 0 && (g.order != 0 || g.sign != sgn(coef[0]))) ||
                (g.order == 1 && coef[0] != 0))
                return ::testing::AssertionFailure()
                       << "order 0 alone: sign " << g.sign << " order " << g.order;
        }
    return ::testing::AssertionSuccess();
}

// A case's lowest coefficients with every lift: the orientation, then the
// linear and the quadratic power test (weights where the case has them).
::testing::AssertionResult checkLowestOfEveryLift(const Case& c, Tally& orient, Tally& linear,
                                                  Tally& quadratic) {
    const double* rows[5] = {c.pts[0], c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
    ::testing::AssertionResult r = checkLowest(c.d, rows, c.k, Lift::None, false, orient);
    if (r) r = checkLowest(c.d, rows, c.k, Lift::Linear, c.weighted, linear);
    if (r) r = checkLowest(c.d, rows, c.k, Lift::Quadratic, c.weighted, quadratic);
    return r;
}

TEST(PerturbedFilterTest, LowestCoefficientsAsGmp) {
    const unsigned seed = testSeed("LowestCoefficientsAsGmp");
    Generator gen(seed);
    const int cases = casesPerFamily();
    for (int f = 0; f < NumFamilies; ++f)
        for (int d = 2; d <= 3; ++d) {
            Tally orient, linear, quadratic;
            for (int i = 0; i < cases; ++i) {
                const Case c = gen.make(Family(f), d);
                ASSERT_TRUE(checkLowestOfEveryLift(c, orient, linear, quadratic))
                    << kFamilyName[f] << " d " << d << " seed " << seed << " case " << i << ": "
                    << describe(c);
            }
            std::printf(
                "%s d %d: settled %ld of %ld orientations, %ld of %ld power, %ld of %ld "
                "flat power; beyond order 0: %ld, %ld, %ld\n",
                kFamilyName[f], d, orient.settled, orient.cases, linear.settled, linear.cases,
                quadratic.settled, quadratic.cases, orient.beyondOrder0, linear.beyondOrder0,
                quadratic.beyondOrder0);
            // The exact evaluation and the zero columns carry the lattices and
            // axis-parallel planes past order 0.
            if ((f == SmallLattice || f == AxisPlanes || f == TiltedPlanes) && cases >= 100) {
                EXPECT_GT(orient.beyondOrder0, 0) << kFamilyName[f];
                EXPECT_GT(linear.beyondOrder0, 0) << kFamilyName[f];
            }
        }
}

// Integer inputs are evaluated exactly in 64- and 128-bit integers up to
// limits on the coordinates (2^24), weights (2^48) and indices (2^10 with
// the quadratic lift in 3-D, 2^15 otherwise): inputs about those limits,
// lattice and cospherical ties with indices just below and above them, and
// coordinates and weights at and just past theirs, against GMP.
TEST(PerturbedFilterTest, IntegersAboutTheLimitsOfTheirExactEvaluation) {
    const unsigned seed = testSeed("IntegersAboutTheLimitsOfTheirExactEvaluation");
    Generator gen(seed);
    const int cases = std::max(20, casesPerFamily() / 20);
    const int indexLimits[] = {1 << 10, 1 << 12, 1 << 15};
    const double coordinates[] = {0x1p24, 0x1p24 + 1, 0x1p23 + 3};
    const double weights[] = {0x1p48, 0x1p48 + 1, 0x1p47 - 5};
    Tally orient, linear, quadratic;
    for (int i = 0; i < cases; ++i)
        for (int d = 2; d <= 3; ++d) {
            const Family f = i % 3 == 0   ? SmallLattice
                             : i % 3 == 1 ? CosphericalLattice
                                          : TiltedPlanes;
            Case c = gen.make(f, d);
            // Indices packed just below or above a limit, distinct.
            const int limit = indexLimits[gen.small(0, 2)];
            const int base = limit - gen.small(1, 5);
            for (int r = 0; r < 5; ++r) c.k[r] = base - 2 * r + (gen.small(0, 1) ? 0 : 6);
            std::sort(c.k, c.k + 5);
            for (int r = 1; r < 5; ++r)
                if (c.k[r] <= c.k[r - 1]) c.k[r] = c.k[r - 1] + 1;
            std::shuffle(c.k, c.k + 5, gen.gen);
            if (gen.small(0, 2) == 0) {
                // Coordinates and weights about their limits, on a lattice
                // of spacing one around them.
                const double at = coordinates[gen.small(0, 2)];
                for (auto& row : c.pts) {
                    for (int j = 0; j < d; ++j)
                        row[j] = (gen.small(0, 1) ? at : -at) + (gen.small(0, 1) ? 0 : -1);
                    if (c.weighted) row[d] = weights[gen.small(0, 2)] * (gen.small(0, 1) ? 1 : -1);
                }
            }
            ASSERT_TRUE(checkLowestOfEveryLift(c, orient, linear, quadratic))
                << kFamilyName[f] << " d " << d << " seed " << seed << " case " << i << ": "
                << describe(c);
        }
    std::printf("settled %ld of %ld orientations, %ld of %ld power, %ld of %ld flat power\n",
                orient.settled, orient.cases, linear.settled, linear.cases, quadratic.settled,
                quadratic.cases);
}

// Weighted integer points whose translated power rows have rank 2, 1 or 0
// (points on a plane or a line with weights cancelling their lifted values,
// coincident points), so that the lowest nonzero coefficient of the linear
// perturbation lies at order 2, 3 or 4 (of the orientation of the first
// four, at order 1, 2 or 3): the higher coefficients, which lattices and
// planes seldom reach, against GMP, with indices from small to past the
// limits of 64-bit evaluation, under random integer translations.
TEST(PerturbedFilterTest, HighOrdersOfLowRankRowsAsGmp) {
    const unsigned seed = testSeed("HighOrdersOfLowRankRowsAsGmp");
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> offset(-50, 50);
    // A line (u), a plane (u, v) or a point, by the rank of its rows.
    struct Shape {
        double u[3], v[3];
        int rank;
    };
    const Shape shapes[] = {{{1, 2, 0}, {0, 0, 0}, 1},
                            {{-3, 1, 2}, {0, 0, 0}, 1},
                            {{1, 0, 0}, {0, 1, 0}, 2},
                            {{2, -1, 1}, {1, 1, -3}, 2},
                            {{0, 0, 0}, {0, 0, 0}, 0}};
    const int indexRanges[] = {10, 200, 4000, 32000};
    Tally orient, linear;
    for (const Shape& sh : shapes)
        for (int range : indexRanges)
            for (int i = 0; i < 8; ++i) {
                // Point r at a·u + b·v + t with weight |a·u + b·v|^2 + c + 2 (a·u + b·v)·t:
                // every lifted value is |t|^2 - c, one for all.
                double pts[5][4];
                const double t[3] = {double(offset(gen)), double(offset(gen)), double(offset(gen))};
                const double c = offset(gen);
                for (int r = 0; r < 5; ++r) {
                    const double a = sh.rank >= 1 ? offset(gen) % 7 : 0;
                    const double b = sh.rank >= 2 ? offset(gen) % 7 : 0;
                    double x[3], sq = 0.0, dot = 0.0;
                    for (int j = 0; j < 3; ++j) {
                        x[j] = a * sh.u[j] + b * sh.v[j];
                        sq += x[j] * x[j];
                        dot += x[j] * t[j];
                        pts[r][j] = x[j] + t[j];
                    }
                    pts[r][3] = sq + c + 2.0 * dot;
                }
                int k[5];
                degenerate::distinctIndices(gen, k, range);
                const double* rows[5] = {pts[0], pts[1], pts[2], pts[3], pts[4]};
                const Lowest truth =
                    lowestOf(perturbedCoefficients(3, rows, k, Lift::Linear, true));
                ASSERT_GE(truth.order, 4 - sh.rank);
                ASSERT_TRUE(checkLowest(3, rows, k, Lift::Linear, true, linear))
                    << "rank " << sh.rank << " indices below " << range << " seed " << seed
                    << " case " << i;
                ASSERT_GE(lowestOf(perturbedCoefficients(3, rows, k, Lift::None, false)).order,
                          3 - sh.rank);
                ASSERT_TRUE(checkLowest(3, rows, k, Lift::None, false, orient))
                    << "orientation, rank " << sh.rank << " indices below " << range << " seed "
                    << seed << " case " << i;
            }
}

// Points on one axis-parallel plane (a line in 2-D) with fractional
// coordinates elsewhere: the layered inputs whose exact orientation and power
// determinant vanish by that column alone, so the order-1 coefficient, the
// one that moves it, decides. Along every axis, at a shared value of either
// sign or zero (with -0 among the zeros) or out of the filter's range;
// scattered, exactly collinear within the plane (that coefficient vanishes
// too), nearly so (it barely does not), with coordinates below the filter's
// range, and with weights that make every lifted value equal; indices small,
// about 2^13 and up to the int range (powers past 2^53). Against GMP.
TEST(PerturbedFilterTest, PointsOnOneAxisParallelPlaneAsGmp) {
    const unsigned seed = testSeed("PointsOnOneAxisParallelPlaneAsGmp");
    Generator gen(seed);
    enum Shape { Scattered, Collinear, NearlyCollinear, Tiny, EqualLifts, NumShapes };
    const char* const shapeName[] = {"scattered", "collinear", "nearly collinear", "below range",
                                     "equal lifted values"};
    const double sharedValues[] = {0.0, 3.0, -2.5, 1e-40};
    const int indexRanges[] = {10, 9000, 2147483000};
    Tally scatteredOrient, scatteredLinear;
    for (int d = 2; d <= 3; ++d)
        for (int axis = 0; axis < d; ++axis)
            for (int shape = 0; shape < NumShapes; ++shape)
                for (int range : indexRanges)
                    for (int i = 0; i < 6; ++i) {
                        Case c;
                        c.d = d;
                        c.weighted = shape == EqualLifts || gen.small(0, 1) == 0;
                        const double at = sharedValues[gen.small(0, 3)];
                        // A line in the plane, exact in doubles: origin + t·u.
                        const double origin[3] = {gen.small(-40, 40) * 0.25,
                                                  gen.small(-40, 40) * 0.25,
                                                  gen.small(-40, 40) * 0.25};
                        const double u[3] = {gen.small(-4, 4) * 0.5 + 0.25, gen.small(-4, 4) * 0.5,
                                             gen.small(-4, 4) * 0.5};
                        for (int r = 0; r < 5; ++r) {
                            double* p = c.pts[r];
                            const double t = r - 2;
                            for (int j = 0; j < d; ++j) {
                                if (j == axis) {
                                    p[j] = at == 0.0 && gen.small(0, 1) ? -0.0 : at;
                                    continue;
                                }
                                switch (shape) {
                                    case Collinear:
                                    case NearlyCollinear: p[j] = origin[j] + t * u[j]; break;
                                    case Tiny:
                                        p[j] = gen.uni(-1, 1) * (r == 1 ? 1e-35 : 1.0);
                                        break;
                                    default: p[j] = gen.uni(-10, 10); break;
                                }
                            }
                            if (shape == NearlyCollinear && r == 3)
                                for (int j = 0; j < d; ++j)
                                    if (j != axis) p[j] += 0x1p-45;
                            if (c.weighted) {
                                double sq = 0.0;
                                for (int j = 0; j < d; ++j) sq += p[j] * p[j];
                                p[d] = shape == EqualLifts ? sq - 7.0 : gen.uni(-1, 1);
                            }
                        }
                        degenerate::distinctIndices(gen.gen, c.k, range);
                        const double* rows[5] = {c.pts[0], c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
                        const bool scattered = shape == Scattered && at != 1e-40;
                        Tally orient, linear;
                        ASSERT_TRUE(checkLowest(d, rows, c.k, Lift::None, false,
                                                scattered ? scatteredOrient : orient))
                            << "orientation, " << shapeName[shape] << " axis " << axis << " seed "
                            << seed << ": " << describe(c);
                        ASSERT_TRUE(checkLowest(d, rows, c.k, Lift::Linear, c.weighted,
                                                scattered ? scatteredLinear : linear))
                            << "power, " << shapeName[shape] << " axis " << axis << " seed " << seed
                            << ": " << describe(c);
                    }
    // Scattered points in range are settled by the floating evaluation.
    EXPECT_EQ(scatteredOrient.settled, scatteredOrient.cases);
    EXPECT_EQ(scatteredLinear.settled, scatteredLinear.cases);
}

// Integer points on one axis-parallel plane with indices just past the
// limit of the small-integer evaluation (2^15), so that the floating
// evaluation takes them: every entry of the order-1 coefficient is an exact
// integer and the coefficient is computed exactly. Where the bound may not
// be used below order 2, exact arithmetic alone must settle a nonzero
// order-1 coefficient (and where it is 0, the evaluation must go on past
// it); the same points moved by 1/2, no longer integers, must stay
// undecided at order 1. Along every axis, with either lift, against GMP.
TEST(PerturbedFilterTest, IntegerPointsOnOneAxisParallelPlaneSettledExactly) {
    const unsigned seed = testSeed("IntegerPointsOnOneAxisParallelPlaneSettledExactly");
    Generator gen(seed);
    const Lift lifts[] = {Lift::None, Lift::Linear};
    int settled = 0;
    for (int d = 2; d <= 3; ++d)
        for (int axis = 0; axis < d; ++axis)
            for (Lift lift : lifts)
                for (int i = 0; i < 12; ++i) {
                    Case c;
                    c.d = d;
                    c.weighted = lift == Lift::Linear && gen.small(0, 1) == 0;
                    const double at = gen.small(-3, 3);
                    for (int r = 0; r < 5; ++r) {
                        for (int j = 0; j < d; ++j) c.pts[r][j] = j == axis ? at : gen.small(-2, 2);
                        if (c.weighted) c.pts[r][d] = gen.small(-3, 3);
                    }
                    int base[5];
                    degenerate::distinctIndices(gen.gen, base, 40);
                    for (int r = 0; r < 5; ++r) c.k[r] = (1 << 15) + base[r];
                    const double* rows[5] = {c.pts[0], c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
                    const bool weighted = c.weighted;
                    const Lowest truth =
                        lowestOf(perturbedCoefficients(d, rows, c.k, lift, weighted));
                    ASSERT_GE(truth.order, 1) << describe(c);
                    for (int first = 0; first <= 1; ++first) {
                        const Lowest f = zy::detail::integer::perturbedFilter(
                            d, rows, c.k, lift, weighted, first, 8, 2);
                        if (truth.order == 1) {
                            ASSERT_EQ(f.sign, truth.sign)
                                << "axis " << axis << " seed " << seed << ": " << describe(c);
                            ASSERT_EQ(f.order, 1) << describe(c);
                            settled += first;
                        } else {
                            ASSERT_GT(f.order, 1) << describe(c);
                            ASSERT_TRUE(f.sign == 0 ||
                                        (f.sign == truth.sign && f.order == truth.order))
                                << describe(c);
                        }
                    }
                    if (truth.order != 1) continue;
                    // Moved by 1/2 off the lattice (the plane's coordinate too).
                    Case h = c;
                    for (int r = 0; r < 5; ++r)
                        for (int j = 0; j < d; ++j) h.pts[r][j] += 0.5;
                    const double* hrows[5] = {h.pts[0], h.pts[1], h.pts[2], h.pts[3], h.pts[4]};
                    const Lowest g = zy::detail::integer::perturbedFilter(d, hrows, h.k, lift,
                                                                          weighted, 0, 8, 2);
                    ASSERT_EQ(g.sign, 0) << "not integers: " << describe(h);
                    ASSERT_EQ(g.order, 1) << describe(h);
                }
    // Most such coefficients are not 0.
    EXPECT_GT(settled, 60);
}

// The entry points (filter, floating evaluation, integers, rationals) on the
// same cases: each answer is the sign of the lowest nonzero coefficient
// under the predicates' conventions, and a flat simplex is reported.
TEST(PerturbedFilterTest, EntryPointsAsGmp) {
    const unsigned seed = testSeed("EntryPointsAsGmp");
    Generator gen(seed);
    const int cases = casesPerFamily();
    long flat = 0, ties = 0;
    for (int f = 0; f < NumFamilies; ++f)
        for (int d = 2; d <= 3; ++d)
            for (int i = 0; i < cases; ++i) {
                Case c = gen.make(Family(f), d);
                // The entry points take weighted rows for the power test.
                if (!c.weighted)
                    for (auto& p : c.pts) p[d] = 0.0;
                const double* q = c.pts[0];
                const double* p[4] = {c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
                const double* rows[5] = {c.pts[0], c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
                const int* k = c.k + 1;
                SCOPED_TRACE(testing::Message() << kFamilyName[f] << " d " << d << " seed " << seed
                                                << " case " << i << ": " << describe(c));
                // Orientation of q against the facet p[0..d-1].
                const Poly co = perturbedCoefficients(d, rows, c.k, Lift::None, false);
                const Lowest lo = lowestOf(co);
                ASSERT_EQ(FilteredOrientationSign(d, q, c.k[0], p, k), -lo.sign);
                ASSERT_EQ(FilteredExactOrientationSign(d, q, p), -sgn(co[0]));
                ties += co[0] == 0;
                // Orientation of the simplex p[0..d], exact and perturbed.
                const Poly cs = perturbedCoefficients(d, p, k, Lift::None, false);
                const int sflip = d % 2 == 0 ? 1 : -1;
                ASSERT_EQ(FilteredSimplexOrientation(d, p), sflip * sgn(cs[0]));
                ASSERT_EQ(SimplexIsFlat(d, p), cs[0] == 0);
                const int o = sflip * lowestOf(cs).sign;
                // Power test, weighted rows.
                const Poly cp = perturbedCoefficients(d, rows, c.k, Lift::Linear, true);
                bool degenerate = false;
                const int ps = FilteredPowerSign(d, q, c.k[0], p, k, degenerate);
                ASSERT_EQ(ps, o * lowestOf(cp).sign);
                if (cs[0] == 0) {
                    ++flat;
                    ASSERT_TRUE(degenerate);
                    // A flat simplex answered by the flat-simplex perturbation.
                    const Poly cq = perturbedCoefficients(d, rows, c.k, Lift::Quadratic, true);
                    ASSERT_EQ(FilteredPowerSign(d, q, c.k[0], p, k, degenerate),
                              o * lowestOf(cq).sign);
                } else {
                    ASSERT_FALSE(degenerate);
                }
                ASSERT_EQ(PowerSignIsZero(d, q, p), cs[0] == 0 || cp[0] == 0);
            }
    std::printf("%ld flat simplices, %ld orientation ties\n", flat, ties);
    EXPECT_GT(flat, 0);
    EXPECT_GT(ties, 0);
}

// The one-pass evaluations of the 3-D ties on integers (the orientation's
// orders 0 to 2, the power determinant's order 1 where its order 0 is 0)
// and the entry points that take them, against GMP on the configurations
// that tie: cube corners and integer points of a sphere (cospherical), a
// small lattice (coplanar facets, orders up to 3), each moved by an integer
// offset up to 2^30 (the power test's lifted values change with it) and
// with equal or small integer weights; indices small, about 2^10 and 2^15,
// and up to the int range (where the bounds must refuse). Beside them, five
// points on one plane z = const with random x and y (no integers), which
// they refuse and where the power test finds q on every facet's plane
// without its filter; and four of them on a circle in that plane with the
// fifth off it, on one sphere, where it must not.
TEST(PerturbedFilterTest, IntegerTiesInOnePassAsGmp) {
    const unsigned seed = testSeed("IntegerTiesInOnePassAsGmp");
    Generator gen(seed);
    const int cases = casesPerFamily() / 2;
    const degenerate::IntegerSpheres spheres;
    enum Shape { Cube, Sphere, Lattice, Line, Ring, Plane, Circle, NumShapes };
    const char* const kShape[] = {"cube corners",      "sphere points",  "small lattice",
                                  "lattice line",      "lattice circle", "plane",
                                  "circle and a point"};
    long powerTie[2] = {}, orientationLow[3] = {}, onPlane = 0, refused = 0;
    for (int shape = 0; shape < NumShapes; ++shape)
        for (int i = 0; i < cases; ++i) {
            Case c;
            c.d = 3;
            c.weighted = true;
            const int offsetKind = gen.small(0, 3);
            const double offset[3] = {offsetKind == 0   ? 0.0
                                      : offsetKind == 1 ? gen.small(-1000, 1000)
                                                        : 0x1p30 - 7,
                                      offsetKind == 3 ? -0x1p30 + 9 : gen.small(-9, 9),
                                      double(gen.small(0, 2))};
            const double sharedWeight = gen.small(0, 1) ? 0.0 : gen.small(-40, 40);
            const bool ownWeights = gen.small(0, 3) == 0;
            const double plane = gen.uni(-4, 4);
            const int along = gen.small(0, 2), off = gen.small(0, 4);
            for (int r = 0; r < 5; ++r) {
                double* x = c.pts[r];
                bool fresh;
                do {
                    switch (shape) {
                        case Cube:
                            for (int j = 0; j < 3; ++j) x[j] = gen.small(0, 1);
                            break;
                        case Sphere: {
                            const auto& v =
                                spheres.sphere[gen.small(0, int(spheres.sphere.size()) - 1)];
                            for (int j = 0; j < 3; ++j) x[j] = v[j];
                            break;
                        }
                        case Lattice:
                            for (int j = 0; j < 3; ++j) x[j] = gen.small(0, 3);
                            break;
                        case Line:
                            // q and the facet p[0..2] on one lattice line
                            // along the axis `along`, p[3] anywhere.
                            for (int j = 0; j < 3; ++j)
                                x[j] = r < 4 && j != along ? 1.0 : gen.small(0, 3);
                            break;
                        case Ring: {
                            // Five on one circle of a lattice plane: flat
                            // and cospherical (ties of order 2).
                            const auto& v =
                                spheres.circle[gen.small(0, int(spheres.circle.size()) - 1)];
                            x[0] = v[0];
                            x[1] = v[1];
                            x[2] = 1.0;
                            break;
                        }
                        case Circle: {
                            // Four on a circle of halves in the plane, so
                            // on every sphere through the fifth.
                            const auto& v =
                                spheres.circle[gen.small(0, int(spheres.circle.size()) - 1)];
                            x[0] = 0.5 * (r != off ? v[0] : gen.small(-6, 6));
                            x[1] = 0.5 * (r != off ? v[1] : gen.small(-6, 6));
                            x[2] = r != off || gen.small(0, 3) == 0 ? plane : plane + 1.0;
                            break;
                        }
                        default:
                            x[1] = gen.uni(-10, 10);
                            x[2] = plane;
                            break;
                    }
                    fresh = true;
                    for (int o = 0; o < r; ++o) fresh = fresh && !std::equal(x, x + 3, c.pts[o]);
                } while (!fresh);
                x[3] = ownWeights ? double(gen.small(-3, 3)) : sharedWeight;
            }
            if (shape != Plane && shape != Circle)
                for (auto& x : c.pts)
                    for (int j = 0; j < 3; ++j) x[j] += offset[j];
            // One point off the plane now and then: the five then no
            // longer share z.
            if (shape == Plane && gen.small(0, 3) == 0) c.pts[gen.small(0, 4)][2] += 1.0;
            const int pick = gen.small(0, 7);
            const int range = pick < 3 ? 12 : pick < 5 ? 1100 : pick < 7 ? 40000 : 2147483000;
            degenerate::distinctIndices(gen.gen, c.k, range);
            SCOPED_TRACE(testing::Message() << kShape[shape] << " seed " << seed << " case " << i
                                            << ": " << describe(c));
            const double* q = c.pts[0];
            const double* p[4] = {c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
            const double* rows[5] = {c.pts[0], c.pts[1], c.pts[2], c.pts[3], c.pts[4]};
            const int* k = c.k + 1;
            const Poly cp = perturbedCoefficients(3, rows, c.k, Lift::Linear, true);
            const Poly co = perturbedCoefficients(3, rows, c.k, Lift::None, false);
            const Poly cs = perturbedCoefficients(3, p, k, Lift::None, false);
            const Lowest lo = lowestOf(co);
            // Indices and sizes that every one-pass bound admits.
            const bool small = range <= 1100 && offsetKind < 2 && shape != Plane && shape != Circle;

            // The power determinant's orders 1 and 2, where its order 0 is 0.
            int fs[4], o = 0, pow = 0;
            if (shape != Plane && zy::detail::filter::sse::power3SmallInteger(q, p, fs, &o, &pow) &&
                cp[0] == 0) {
                const Lowest t = zy::detail::integer::smallIntegerPowerTie(q, c.k[0], p, k);
                const Lowest truth = lowestOf(cp);
                // Sign 0: refused (only past the bounds or beyond order 2).
                if (t.sign != 0 || (small && truth.order <= 2)) {
                    ASSERT_EQ(t.sign, truth.sign);
                    ASSERT_EQ(t.order, truth.order);
                }
                if (t.sign != 0) ++powerTie[t.order - 1];
            }
            // The orientation of q against p[0..2], orders 0 to 2.
            Lowest one;
            if (zy::detail::integer::smallIntegerOrientationLow(q, c.k[0], p, k, one)) {
                ASSERT_EQ(one.order, lo.order);
                ASSERT_EQ(one.sign, -lo.sign);
                ++orientationLow[one.order];
            } else {
                ASSERT_TRUE(!small || lo.order > 2);
                ++refused;
            }
            // The entry points that take them.
            const int code = UndecidedOrientationCode(3, q, c.k[0], p, k);
            ASSERT_EQ(code, lo.order == 0 ? -lo.sign : -2 * lo.sign);
            bool degenerate = false, filtered = false;
            int facetSign[4];
            const int ps =
                FilteredPowerSignAndFacets(3, q, c.k[0], p, k, degenerate, filtered, facetSign);
            ASSERT_EQ(ps, -lowestOf(cs).sign * lowestOf(cp).sign);
            ASSERT_EQ(degenerate, cs[0] == 0);
            for (int r = 0; r < 4; ++r) {
                if (facetSign[r] != kOnFacetPlane) continue;
                const double* facet[3];
                for (int j = 0, n = 0; j < 4; ++j)
                    if (j != r) facet[n++] = p[j];
                ASSERT_EQ(FilteredExactOrientationSign(3, q, facet), 0) << "facet " << r;
                onPlane += shape == Plane || shape == Circle;
            }
            bool allOnPlane = shape == Plane || shape == Circle;
            for (const auto& x : c.pts) allOnPlane = allOnPlane && x[2] == plane;
            if (allOnPlane) {
                for (int r = 0; r < 4; ++r) ASSERT_EQ(facetSign[r], kOnFacetPlane);
            }
        }
    std::printf(
        "power determinant in one pass at order 1 %ld, 2 %ld; orientations at order 0 "
        "%ld, 1 %ld, 2 %ld, refused %ld; plane facets %ld\n",
        powerTie[0], powerTie[1], orientationLow[0], orientationLow[1], orientationLow[2], refused,
        onPlane);
    EXPECT_GT(powerTie[0], cases / 4);
    EXPECT_GT(powerTie[1], cases / 40);
    EXPECT_GT(orientationLow[1], cases / 4);
    EXPECT_GT(orientationLow[2], cases / 20);
    EXPECT_GT(onPlane, cases);
}

}  // namespace
