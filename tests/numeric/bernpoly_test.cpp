/*
 * Checks Bernstein polynomials over a simplex of dimension d times m intervals, with one total
 * degree n on the simplex and a separate degree for each interval. Create and RandomPoly return
 * owning handles, and results are compared with hand-worked numbers, with the direct sum in
 * ExplicitValue, or with central differences of that sum. Points are given in local coordinates,
 * lambda1 to lambdad and then one u in [0, 1] per interval, while derivatives are taken in the
 * Cartesian coordinates of the domain. Refusals show as a null or zero result plus a text from
 * BernPolyErrorMessage. That text is shared between calls, so it has to be read before another
 * call replaces or clears it.
 */
#include "numeric/bernpoly.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

// Releases through BernPolyFree, as the objects come from the library and not from new. unique_ptr
// skips the deleter for a null pointer, so a refused creation can be held in a Poly like any other
// result.
struct PolyDeleter {
    void operator()(BernPoly* p) const { BernPolyFree(p); }
};
using Poly = std::unique_ptr<BernPoly, PolyDeleter>;

// An empty vector is passed on as a null pointer, which stands for "not given"; a test that wants
// a refusal for missing data relies on this. The vectors are parameters and last just until the
// call returns.
Poly Create(int d, int m, int n, std::vector<int> degrees = {}, std::vector<float> coeff = {},
            std::vector<float> simplex = {}, std::vector<float> cube = {}) {
    return Poly(BernPolyCreate(
        d, m, n, degrees.empty() ? nullptr : degrees.data(), coeff.empty() ? nullptr : coeff.data(),
        simplex.empty() ? nullptr : simplex.data(), cube.empty() ? nullptr : cube.data()));
}

// Returns 1 for 0 and 1, since the loop does not run. The degrees used in these tests are small,
// and a double holds factorials exactly up to 22!.
double Factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// Needs 0 <= k <= n. Binomial(3, 1) is 6 / (1 * 2) = 3, but a k above n gives no zero: Factorial
// of a negative number is 1, so Binomial(1, 2) would come out as 0.5.
double Binomial(int n, int k) { return Factorial(n) / (Factorial(k) * Factorial(n - k)); }

// The polynomial's value as the explicit Bernstein sum, in double: the oracle
// for de Casteljau. A given lambda0 replaces 1 - lambda1 - ... - lambdad (the
// barycentric coordinates taken as independent variables).
double ExplicitValue(const BernPoly* p, const std::vector<double>& point, double lambda0 = NAN) {
    const int d = p->barydim, m = p->tensordim, n = p->barydegree;
    double l0 = 1.0;
    for (int j = 0; j < d; ++j) l0 -= point[j];
    // NAN is the mark for "not given", because every ordinary number, 0 and negatives included, is
    // a possible lambda0. The test must use isnan, as NAN compares unequal even to itself.
    if (!std::isnan(lambda0)) l0 = lambda0;
    int count = BernPolyNumCoefs(p);
    // With d > 0 the multi-index holds a0 to ad and then the m interval indices, d + m + 1
    // entries. With d = 0 there is no barycentric part, the interval indices start at 0 (see
    // first) and the last slot stays unused.
    std::vector<int> multi(d + m + 1);
    double sum = 0;
    for (int index = 0; index < count; ++index) {
        BernPolyMultiIndexOf(p, index, multi.data());
        double basis = 1;
        int first = 0;
        if (d > 0) {
            // Builds n! / (a0! ... ad!) times the powers of the lambdas. For n = 2 and indices (1,
            // 1, 0) that is 2 * lambda0 * lambda1. At a corner, pow(0, 0) is 1, so factors with
            // exponent 0 drop out as they should.
            basis = Factorial(n);
            for (int j = 0; j <= d; ++j) {
                double lambda = j == 0 ? l0 : point[j - 1];
                basis *= std::pow(lambda, multi[j]) / Factorial(multi[j]);
            }
            first = d + 1;
        }
        for (int i = 0; i < m; ++i) {
            int ni = p->tensordegree[i], g = multi[first + i];
            double u = point[d + i];
            basis *= Binomial(ni, g) * std::pow(u, g) * std::pow(1 - u, ni - g);
        }
        sum += p->coeff[index] * basis;
    }
    return sum;
}

// A random polynomial with an affinely independent simplex and intervals.
Poly RandomPoly(std::mt19937_64& rng, int d, int m, int n, const std::vector<int>& degrees) {
    std::uniform_real_distribution<float> u(-1, 1);
    // For d = 0 or m = 0 the matching vector has size 0, which Create turns into "no simplex" or
    // "no hypercube". Vertex j + 1 sits near 1.5 on axis j and the noise is at most 0.3 per
    // coordinate, which keeps the edges well apart in direction.
    std::vector<float> simplex(static_cast<size_t>(d + 1) * d), cube(2 * m);
    for (int v = 0; v <= d; ++v)
        for (int j = 0; j < d; ++j) simplex[v * d + j] = (v == j + 1 ? 1.5f : 0.0f) + 0.3f * u(rng);
    for (int i = 0; i < m; ++i) {
        cube[2 * i] = u(rng);
        // The width lies between 0.5 and 1.5, far above the smallest width the library accepts, so
        // creation does not fail on the interval.
        cube[2 * i + 1] = cube[2 * i] + 0.5f + std::fabs(u(rng));
    }
    Poly p = Create(d, m, n, degrees, {}, simplex, cube);
    EXPECT_NE(p, nullptr) << BernPolyErrorMessage();
    // A refused creation is recorded as a failure above and null is returned; callers that go on
    // to use the polynomial have to check for it. The coefficients are drawn after creation
    // because their number comes from the library.
    if (p) {
        int count = BernPolyNumCoefs(p.get());
        for (int i = 0; i < count; ++i) p->coeff[i] = u(rng);
    }
    return p;
}

std::vector<double> RandomPoint(std::mt19937_64& rng, int d, int m) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> point(d + m);
    double left = 1.0;
    for (int j = 0; j < d; ++j) {
        // Each lambda takes at most 0.9 of what is left, so lambda0 stays positive. With d = 2 and
        // both draws near 1 the values are 0.9 and 0.09, leaving 0.01 for lambda0.
        point[j] = u(rng) * left * 0.9;
        left -= point[j];
    }
    for (int i = 0; i < m; ++i) point[d + i] = u(rng);
    return point;
}

float Evaluate(const BernPoly* p, const std::vector<double>& point) {
    // The library evaluates in float, so the point is narrowed here while the oracle keeps the
    // double one. Tolerances on the comparison have to cover this rounding too.
    std::vector<float> f(point.begin(), point.end());
    return BernPolyEvaluate(p, f.data());
}

TEST(BernPoly, CoefficientCounts) {
    // The count is C(n + d, d) times the product of (degree + 1): here C(5, 2) * 3 = 30. The next
    // two are 2 * 3 = 6 and C(7, 3) = 35. The temporary Poly lives to the end of the full
    // expression, so the raw pointer is valid during the call.
    EXPECT_EQ(BernPolyNumCoefs(Create(2, 1, 3, {2}).get()), 30);
    EXPECT_EQ(BernPolyNumCoefs(Create(0, 2, 0, {1, 2}).get()), 6);
    EXPECT_EQ(BernPolyNumCoefs(Create(3, 0, 4).get()), 35);
    EXPECT_EQ(BernPolyBaryCount(7, 0), 1);
    EXPECT_EQ(BernPolyBaryCount(5, 4), 126);
}

TEST(BernPoly, BarycentricPositions) {
    // Pairs are (a1, a2) with a0 = 2 - a1 - a2 left out. The order is lexicographic with a1
    // slowest: three pairs have a1 = 0, so (1, 0) gets position 3. Code that writes coefficients
    // by position depends on this order.
    const int order[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}};
    for (int pos = 0; pos < 6; ++pos) {
        EXPECT_EQ(BernPolyIndex(order[pos], 2, 2), pos);
        // Starting from -1, which is not a valid index, shows that both entries are written, also
        // where the expected value is 0.
        int alpha[2] = {-1, -1};
        BernPolyBaryMultiIndex(pos, alpha, 2, 2);
        EXPECT_EQ(alpha[0], order[pos][0]);
        EXPECT_EQ(alpha[1], order[pos][1]);
    }
    for (int a = 0; a <= 5; ++a) EXPECT_EQ(BernPolyIndex(&a, 5, 1), a);
}

TEST(BernPoly, IndexFunctionsInvertEachOther) {
    for (int d = 1; d <= 4; ++d)
        for (int n = 0; n <= 6; ++n) {
            int count = BernPolyBaryCount(n, d);
            for (int pos = 0; pos < count; ++pos) {
                int alpha[4] = {};
                BernPolyBaryMultiIndex(pos, alpha, n, d);
                int sum = 0;
                for (int j = 0; j < d; ++j) {
                    EXPECT_GE(alpha[j], 0);
                    sum += alpha[j];
                }
                // The omitted a0 is n minus this sum, so a sum above n would mean a negative
                // index.
                EXPECT_LE(sum, n);
                EXPECT_EQ(BernPolyIndex(alpha, n, d), pos) << "d " << d << " n " << n;
            }
        }
    // The degree 0 in the middle adds a factor of 1, giving 3 * 1 * 4 = 12 positions, and checks
    // that such a direction does not upset the strides of its neighbours.
    const int degrees[3] = {2, 0, 3};
    for (int index = 0; index < 12; ++index) {
        int gamma[3];
        BernPolyTensorMultiIndex(index, gamma, degrees, 3);
        EXPECT_EQ(BernPolyTensorIndex(gamma, degrees, 3), index);
    }
    Poly p = Create(2, 2, 3, {1, 2});
    std::vector<int> multi(5);
    for (int index = 0; index < BernPolyNumCoefs(p.get()); ++index) {
        BernPolyMultiIndexOf(p.get(), index, multi.data());
        EXPECT_EQ(multi[0] + multi[1] + multi[2], 3);
        EXPECT_EQ(BernPolyCoefIndex(p.get(), multi.data()), index);
    }
    int alpha[5];
    // Dimension 5 lies outside what the position functions handle. The refusal is visible in two
    // ways, -1 in the first entry and the message, since no return value is checked here.
    BernPolyBaryMultiIndex(0, alpha, 2, 5);
    EXPECT_EQ(alpha[0], -1);
    EXPECT_STREQ(BernPolyErrorMessage(), "Invalid dimension 5");
}

TEST(BernPoly, SetAndGetByFullMultiIndex) {
    Poly p = Create(2, 0, 1);
    const int index[3] = {9, 1, 0};  // a0 is ignored
    // For degree 1 the order of (a1, a2) is (0, 0), (0, 1), (1, 0), so this index addresses
    // coefficient 2. Reading the multi-index back below gives a0 = 1 - 1 - 0 = 0 and not the 9
    // passed in.
    BernPolySetCoef(p.get(), index, 7.5f);
    EXPECT_EQ(p->coeff[2], 7.5f);
    EXPECT_EQ(BernPolyGetCoef(p.get(), index), 7.5f);
    int multi[3] = {-1, -1, -1};
    BernPolyMultiIndexOf(p.get(), 2, multi);
    EXPECT_EQ(multi[0], 0);
    EXPECT_EQ(multi[1], 1);
    EXPECT_EQ(multi[2], 0);
}

TEST(BernPoly, CreationRefusals) {
    // One creation attempt with its expected outcome. An empty simplex or cube is passed as null,
    // so the domain checks apply just to the cases that give one. The two oversized cases would
    // need C(1004, 4), about 4.2e10, and 5001^3, about 1.25e11, coefficients, both more than an
    // int can count.
    struct Case {
        const char* name;
        int d, m, n;
        std::vector<int> degrees;
        std::vector<float> simplex, cube;
        const char* error;  // null: accepted
    } cases[] = {
        {"no dimensions", 0, 0, 1, {}, {}, {}, "Dimension error in creating poly"},
        {"negative dimension", -1, 2, 1, {1, 1}, {}, {}, "Dimension error in creating poly"},
        {"negative degree", 2, 0, -1, {}, {}, {}, "Barycentric degree error in creating poly"},
        {"degree unchecked without simplex", 0, 1, -1, {2}, {}, {}, nullptr},
        {"negative tensor degree",
         0,
         2,
         0,
         {1, -1},
         {},
         {},
         "Tensor degree error in creating poly"},
        {"collinear simplex",
         2,
         0,
         1,
         {},
         {0, 0, 1, 1, 2, 2},
         {},
         "The simplex is not affine independent"},
        {"good simplex", 2, 0, 1, {}, {0, 0, 1, 0, 0, 1}, {}, nullptr},
        {"interval of float 0.0001", 0, 1, 2, {2}, {}, {0.0f, 0.0001f}, "Invalid hypercube"},
        {"interval of 0.00011", 0, 1, 2, {2}, {}, {0.0f, 0.00011f}, nullptr},
        {"reversed interval", 0, 1, 2, {2}, {}, {1.0f, 0.0f}, "Invalid hypercube"},
        {"count beyond an int", 4, 0, 1000, {}, {}, {}, "Can not allocate memory"},
        {"tensor count beyond an int",
         0,
         3,
         0,
         {5000, 5000, 5000},
         {},
         {},
         "Can not allocate memory"},
    };
    for (const Case& k : cases) {
        Poly p = Create(k.d, k.m, k.n, k.degrees, {}, k.simplex, k.cube);
        if (k.error) {
            EXPECT_EQ(p, nullptr) << k.name;
            EXPECT_STREQ(BernPolyErrorMessage(), k.error) << k.name;
        } else {
            EXPECT_NE(p, nullptr) << k.name << ": " << BernPolyErrorMessage();
            // Several accepted cases come right after a refused one, so the empty text also shows
            // that a successful creation clears the earlier message.
            EXPECT_STREQ(BernPolyErrorMessage(), "") << k.name;
        }
    }
}

TEST(BernPoly, DomainSettersKeepOldValuesOnRefusal) {
    Poly p = Create(2, 1, 1, {1}, {}, {0, 0, 1, 0, 0, 1}, {0, 1});
    const float collinear[6] = {0, 0, 1, 1, 2, 2};
    EXPECT_EQ(BernPolySetSimplex(p.get(), collinear), 0);
    EXPECT_EQ(p->simplex[1][0], 1.0f);
    // This entry tells the two simplices apart: vertex 1 is (1, 0) before the call and would be
    // (1, 1) had the collinear one been stored. The first coordinate is 1 in both.
    EXPECT_EQ(p->simplex[1][1], 0.0f);
    EXPECT_EQ(BernPolySetSimplex(p.get(), nullptr), 0);
    EXPECT_STREQ(BernPolyErrorMessage(), "No simplex given");
    // An interval of width 0. The upper end must still read 1 afterwards, not 3.
    const float bad[2] = {3, 3};
    EXPECT_EQ(BernPolySetHypercube(p.get(), bad), 0);
    EXPECT_EQ(p->hypercube[0].knote[1], 1.0f);
    EXPECT_EQ(BernPolySetHypercube(p.get(), nullptr), 0);
    EXPECT_STREQ(BernPolyErrorMessage(), "No hypercube given");
    Poly flat = Create(0, 1, 1, {1});
    EXPECT_EQ(BernPolySetSimplex(flat.get(), nullptr), 1);  // no simplex to set
    EXPECT_EQ(p->hypercube[0].order, 2);
}

TEST(BernPoly, WorkedEvaluations) {
    // In position order the coefficients belong to lambda0, lambda2 and lambda1. At lambda1 =
    // 0.25, lambda2 = 0.5 and lambda0 = 0.25 the value is 2.5 + 10 + 7.5 = 20. That order is also
    // why corner1 gives 30 and corner2 gives 20.
    Poly tri = Create(2, 0, 1, {}, {10, 20, 30});
    const float point[2] = {0.25f, 0.5f};
    EXPECT_FLOAT_EQ(BernPolyEvaluate(tri.get(), point), 20.0f);
    const float corner1[2] = {1, 0}, corner2[2] = {0, 1}, corner0[2] = {0, 0};
    EXPECT_EQ(BernPolyEvaluate(tri.get(), corner0), 10.0f);
    EXPECT_EQ(BernPolyEvaluate(tri.get(), corner1), 30.0f);
    EXPECT_EQ(BernPolyEvaluate(tri.get(), corner2), 20.0f);

    // The polynomial is u * u in the local coordinate, so 0.5 gives 0.25 on [0, 1] and on [-5, 7]
    // alike. Evaluation must not map the point through the interval.
    for (auto cube : {std::vector<float>{0, 1}, std::vector<float>{-5, 7}}) {
        Poly uni = Create(0, 1, 0, {2}, {0, 0, 1}, {}, cube);
        const float half = 0.5f;
        EXPECT_EQ(BernPolyEvaluate(uni.get(), &half), 0.25f);
    }

    Poly five = Create(5, 0, 1);
    const float p5[5] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    BernPolySetCoefs(five.get(), nullptr);
    // A nonzero coefficient makes the result 0 below recognisable as the refusal value. A
    // polynomial with 5 barycentric dimensions can be created but not evaluated, and the message
    // is the sign of that.
    five->coeff[0] = 1;
    EXPECT_EQ(BernPolyEvaluate(five.get(), p5), 0.0f);
    EXPECT_STREQ(BernPolyErrorMessage(),
                 "No functions for evaluating Bernstein polynomial with dim = 5");

    Poly tensor5 = Create(0, 5, 0, {1, 1, 1, 1, 1});
    EXPECT_EQ(BernPolyEvaluate(tensor5.get(), p5), 0.0f);
    EXPECT_STREQ(BernPolyErrorMessage(),
                 "No functions for evaluating dimension 5 Bernstein polynomial");
    EXPECT_EQ(BernPolyEvaluate(tri.get(), point), 20.0f);
    EXPECT_STREQ(BernPolyErrorMessage(), "");  // evaluation clears
}

TEST(BernPoly, DeCasteljauMatchesTheExplicitBernsteinSum) {
    auto rng = SeededEngine("BernPolyEvaluate");
    std::uniform_int_distribution<int> deg(0, 5), tdeg(0, 3), dim(0, 4), tdim(0, 2);
    for (int trial = 0; trial < 300; ++trial) {
        int d = dim(rng), m = tdim(rng);
        // Creation refuses a polynomial with no dimensions at all, so the draw (0, 0) becomes a
        // single interval.
        if (d + m == 0) m = 1;
        std::vector<int> degrees(m);
        for (int& g : degrees) g = tdeg(rng);
        Poly p = RandomPoly(rng, d, m, deg(rng), degrees);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 3; ++k) {
            std::vector<double> point = RandomPoint(rng, d, m);
            EXPECT_NEAR(Evaluate(p.get(), point), ExplicitValue(p.get(), point), 1e-4)
                << "trial " << trial << " d " << d << " m " << m << " n " << p->barydegree;
        }
    }
}

TEST(BernPoly, CopiesAndTheZeroPolynomialOnTheDomain) {
    auto rng = SeededEngine("BernPolyCopy");
    Poly p = RandomPoly(rng, 2, 1, 3, {2});
    Poly copy(BernPolyCopy(p.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->barydegree, 3);
    EXPECT_EQ(copy->tensordegree[0], 2);
    for (int i = 0; i < BernPolyNumCoefs(p.get()); ++i) EXPECT_EQ(copy->coeff[i], p->coeff[i]);
    for (int v = 0; v <= 2; ++v)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(copy->simplex[v][j], p->simplex[v][j]);
    EXPECT_EQ(copy->hypercube[0].knote[1], p->hypercube[0].knote[1]);

    // Copies the domain without the coefficients: the result is the zero polynomial with each
    // degree at 0, which leaves one coefficient, on the same simplex and intervals.
    Poly zero(BernPolyCopyDomain(p.get()));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(BernPolyNumCoefs(zero.get()), 1);
    EXPECT_EQ(zero->coeff[0], 0.0f);
    EXPECT_EQ(zero->barydegree, 0);
    EXPECT_EQ(zero->tensordegree[0], 0);
    EXPECT_EQ(zero->simplex[2][1], p->simplex[2][1]);
    EXPECT_EQ(zero->hypercube[0].knote[0], p->hypercube[0].knote[0]);
}

TEST(BernPoly, BasisValueAndInversion) {
    // Here lambda0 and a0 are included, so both arrays have d + 1 entries. The value is 2! / (1!
    // 1! 0!) * 0.2 * 0.3 = 0.12. The last two arguments are the degree and then the dimension.
    const float lambda[3] = {0.2f, 0.3f, 0.5f};
    const int alpha[3] = {1, 1, 0};
    EXPECT_FLOAT_EQ(BernsteinBasisValue(lambda, alpha, 2, 2), 0.12f);
    const float seg[2] = {0.25f, 0.75f};
    const int a2[2] = {2, 1};
    EXPECT_FLOAT_EQ(BernsteinBasisValue(seg, a2, 3, 1), 3 * 0.0625f * 0.75f);

    // A zero diagonal fails without exchanging rows or columns. The inverse replaces the input,
    // and this matrix is its own inverse.
    double swap[4] = {0, 1, 1, 0};
    EXPECT_EQ(GaussJordanInverse(swap, 2, 1e-10), 1);
    EXPECT_EQ(swap[0], 0.0);
    EXPECT_EQ(swap[1], 1.0);
    EXPECT_EQ(swap[2], 1.0);
    // Row 2 is twice row 1, so nothing is left for the second pivot: 4 - 2 * 2 = 0, below the
    // limit of 1e-10.
    double singular[4] = {1, 2, 2, 4};
    EXPECT_EQ(GaussJordanInverse(singular, 2, 1e-10), 0);

    auto rng = SeededEngine("GaussJordanInverse");
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 8; ++n) {
        std::vector<double> A(n * n), inv;
        for (double& v : A) v = u(rng);
        inv = A;
        ASSERT_EQ(GaussJordanInverse(inv.data(), n, 1e-12), 1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k) s += A[i * n + k] * inv[k * n + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9);
            }
    }
}

TEST(BernPoly, ElevatedPolynomialHasTheSameValues) {
    auto rng = SeededEngine("BernPolyElevate");
    for (int trial = 0; trial < 60; ++trial) {
        int d = trial % 4, m = 1 + trial % 2;
        std::vector<int> degrees(m, 1 + trial % 3);
        Poly p = RandomPoly(rng, d, m, trial % 4, degrees);
        // Directions count from 1: 1 to d belong to the simplex and d + 1 to d + m to the
        // intervals. The simplex has one shared degree, so any direction up to d raises the same
        // barydegree.
        for (int dir = 1; dir <= d + m; ++dir) {
            Poly e(BernPolyElevateDegree(p.get(), dir));
            ASSERT_NE(e, nullptr) << BernPolyErrorMessage();
            if (dir <= d) {
                EXPECT_EQ(e->barydegree, p->barydegree + 1);
            } else {
                EXPECT_EQ(e->tensordegree[dir - d - 1], p->tensordegree[dir - d - 1] + 1);
            }
            for (int k = 0; k < 3; ++k) {
                std::vector<double> point = RandomPoint(rng, d, m);
                // Both sides use the oracle, so a fault in evaluation cannot hide one in
                // elevation. The tolerance covers the new coefficients being rounded to float.
                EXPECT_NEAR(ExplicitValue(e.get(), point), ExplicitValue(p.get(), point), 2e-5)
                    << "trial " << trial << " dir " << dir;
            }
        }
    }
    Poly p = Create(2, 0, 1);
    EXPECT_EQ(BernPolyElevateDegree(p.get(), 0), nullptr);
    EXPECT_STREQ(BernPolyErrorMessage(), "Invalid dirction in degree elevation!");
    EXPECT_EQ(BernPolyElevateDegree(p.get(), 3), nullptr);
}

TEST(BernPoly, DerivativeWorkedCaseAndRefusals) {
    // With u = x / 2 the polynomial is 2u + 2u^2 = x + x^2 / 2, whose derivative 1 + x is 1 at x =
    // 0 and 3 at x = 2. In coefficients: 2 * (1 - 0) / 2 = 1 and 2 * (4 - 1) / 2 = 3, the last
    // division being by the interval width.
    Poly p = Create(0, 1, 0, {2}, {0, 1, 4}, {}, {0, 2});
    Poly dp(BernPolyDerivative(p.get(), 1));
    ASSERT_NE(dp, nullptr);
    EXPECT_EQ(dp->tensordegree[0], 1);
    EXPECT_FLOAT_EQ(dp->coeff[0], 1.0f);
    EXPECT_FLOAT_EQ(dp->coeff[1], 3.0f);

    // Degree 0 cannot be lowered further. The derivative is then a valid zero polynomial and not a
    // refusal.
    Poly constant = Create(0, 1, 0, {0}, {5}, {}, {0, 1});
    Poly dc(BernPolyDerivative(constant.get(), 1));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->coeff[0], 0.0f);

    EXPECT_EQ(BernPolyDerivative(p.get(), 2), nullptr);
    EXPECT_STREQ(BernPolyErrorMessage(), "Invalid dirction for partial derivation!");

    Poly tri = Create(2, 0, 2, {}, {}, {0, 0, 1, 0, 0, 1});
    // The vertices become (0, 0), (1, 0), (2, 0), which BernPolySetSimplex would refuse. The
    // derivative has to notice this itself, as the Cartesian directions cannot be expressed in
    // such a simplex.
    tri->simplex[2][0] = 2;  // collapse the simplex behind the library's back
    tri->simplex[2][1] = 0;
    EXPECT_EQ(BernPolyDerivative(tri.get(), 1), nullptr);
    EXPECT_STREQ(BernPolyErrorMessage(), "The simplex domain is degenerted!");
}

TEST(BernPoly, DerivativesMatchFiniteDifferences) {
    auto rng = SeededEngine("BernPolyDerivative");
    const double h = 1e-4;
    for (int trial = 0; trial < 60; ++trial) {
        int d = 1 + trial % 3, m = trial % 2;
        std::vector<int> degrees(m, 2);
        Poly p = RandomPoly(rng, d, m, 1 + trial % 4, degrees);
        // Cartesian position of barycentric (lambda1 ... lambdad).
        std::vector<double> A(d * d);
        // Column c holds the edge from vertex 0 to vertex c + 1, so x = v0 + A * lambda. The
        // inverse then turns a Cartesian step into a step of the lambdas.
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < d; ++c) A[r * d + c] = p->simplex[c + 1][r] - p->simplex[0][r];
        std::vector<double> inv = A;
        ASSERT_EQ(GaussJordanInverse(inv.data(), d, 1e-12), 1);
        for (int dir = 1; dir <= d + m; ++dir) {
            Poly dp(BernPolyDerivative(p.get(), dir));
            ASSERT_NE(dp, nullptr) << BernPolyErrorMessage();
            std::vector<double> point = RandomPoint(rng, d, m);
            // The shifted points may leave the domain slightly. The explicit sum still holds
            // there, because the exponents are whole numbers and pow accepts a negative base with
            // those.
            std::vector<double> plus = point, minus = point;
            if (dir <= d) {
                // Moving x_dir by h moves lambda by h * column dir - 1 of A^-1.
                for (int j = 0; j < d; ++j) {
                    plus[j] += h * inv[j * d + dir - 1];
                    minus[j] -= h * inv[j * d + dir - 1];
                }
            } else {
                int t = dir - d - 1;
                double width = p->hypercube[t].knote[1] - p->hypercube[t].knote[0];
                // The local coordinate is (x - lower end) / width, so a step of h in x is h /
                // width in u. Dividing by 2 * h below then gives the derivative in x for both
                // kinds of direction.
                plus[d + t] += h / width;
                minus[d + t] -= h / width;
            }
            double fd = (ExplicitValue(p.get(), plus) - ExplicitValue(p.get(), minus)) / (2 * h);
            EXPECT_NEAR(ExplicitValue(dp.get(), point), fd, 2e-3 * (1 + std::fabs(fd)))
                << "trial " << trial << " dir " << dir;
        }
    }
}

TEST(BernPoly, DirectionalDerivativeOfTheHomogeneousForm) {
    auto rng = SeededEngine("BernPolyDirectionalDerivative");
    const double h = 1e-5;
    for (int n = 1; n <= 4; ++n) {
        Poly src = RandomPoly(rng, 2, 0, n, {});
        for (int dir = 0; dir < 3; ++dir) {
            // The caller supplies the target, and its degree must be n - 1. dir counts from 0
            // here, 0 being lambda0, unlike the directions of BernPolyDerivative.
            Poly dst = Create(2, 0, n - 1);
            BernPolyDirectionalDerivative(src.get(), dst.get(), n, dir);
            // Lambdas as independent variables: difference along lambda_dir.
            std::vector<double> l = {0.2, 0.3, 0.5};
            // The shifted lambdas sum to 1 + h or 1 - h, so lambda0 is passed separately to
            // ExplicitValue. Left to its default it would be recomputed from the others, and the
            // difference would be along an edge instead.
            std::vector<double> lp = l, lm = l;
            lp[dir] += h;
            lm[dir] -= h;
            double fd = (ExplicitValue(src.get(), {lp[1], lp[2]}, lp[0]) -
                         ExplicitValue(src.get(), {lm[1], lm[2]}, lm[0])) /
                        (2 * h);
            EXPECT_NEAR(ExplicitValue(dst.get(), {l[1], l[2]}, l[0]), fd,
                        1e-5 * (1 + std::fabs(fd)))
                << "n " << n << " dir " << dir;
        }
    }
    Poly src = Create(2, 0, 0, {}, {3});
    Poly dst = Create(2, 0, 0, {}, {-1});
    BernPolyDirectionalDerivative(src.get(), dst.get(), 0, 1);
    EXPECT_EQ(dst->coeff[0], -1.0f);  // n = 0 writes nothing
}

TEST(BernPoly, SumsDifferencesAndConstants) {
    auto rng = SeededEngine("BernPolyAdd");
    std::vector<float> simplex = {0, 0, 1, 0, 0, 1}, cube = {0, 2};
    for (int trial = 0; trial < 20; ++trial) {
        // The simplex degrees of p and q run through (1, 3), (2, 2) and (3, 1), so either operand
        // may be the one that needs raising. Both share one domain, without which the sum is
        // refused.
        Poly p = Create(2, 1, 1 + trial % 3, {trial % 2}, {}, simplex, cube);
        Poly q = Create(2, 1, 3 - trial % 3, {2}, {}, simplex, cube);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int i = 0; i < BernPolyNumCoefs(p.get()); ++i) p->coeff[i] = u(rng);
        for (int i = 0; i < BernPolyNumCoefs(q.get()); ++i) q->coeff[i] = u(rng);
        Poly sum(BernPolyAdd(p.get(), q.get())), diff(BernPolySubtract(p.get(), q.get()));
        Poly shifted(BernPolyAddConstant(p.get(), 2.5f)), scaled(BernPolyScale(p.get(), -3.0f));
        ASSERT_TRUE(sum && diff && shifted && scaled);
        std::vector<double> point = RandomPoint(rng, 2, 1);
        double vp = ExplicitValue(p.get(), point), vq = ExplicitValue(q.get(), point);
        EXPECT_NEAR(ExplicitValue(sum.get(), point), vp + vq, 1e-5);
        EXPECT_NEAR(ExplicitValue(diff.get(), point), vp - vq, 1e-5);
        EXPECT_NEAR(ExplicitValue(shifted.get(), point), vp + 2.5, 1e-5);
        EXPECT_NEAR(ExplicitValue(scaled.get(), point), -3 * vp, 1e-5);
    }
    // Zero operands: a copy of the other; the zero operand's degrees drop to 0.
    Poly zero = Create(2, 0, 4, {}, {}, simplex);
    Poly q = Create(2, 0, 1, {}, {1, 2, 3}, simplex);
    Poly sum(BernPolyAdd(zero.get(), q.get()));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->barydegree, 1);
    EXPECT_EQ(sum->coeff[2], 3.0f);
    // The addition changes its operand: the degree 4 given at creation is gone. A coefficient
    // count taken before the call no longer fits.
    EXPECT_EQ(zero->barydegree, 0);
    // The same object is passed as both operands. The difference also comes back with its degree
    // dropped to 0, hence one coefficient where q has three.
    Poly self(BernPolySubtract(q.get(), q.get()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(BernPolyIsZero(self.get()), 1);
    EXPECT_EQ(BernPolyNumCoefs(self.get()), 1);
}

TEST(BernPoly, CompatibilityMessages) {
    std::vector<float> s1 = {0, 0, 1, 0, 0, 1}, s2 = {0, 0, 1, 0, 0, 1.1f};
    struct Case {
        const char* name;
        Poly p, q;
        const char* error;
    };
    // The first pair has 2 + 0 and 1 + 1 dimensions, equal in total, so d and m must be compared
    // separately. The last pair shows that different degrees do not matter.
    Case cases[] = {
        {"dimensions", Create(2, 0, 1, {}, {}, s1), Create(1, 1, 1, {1}, {}, {0, 1}, {0, 1}),
         "The dimensions of two polys are not match!"},
        {"simplex", Create(2, 0, 1, {}, {}, s1), Create(2, 0, 2, {}, {}, s2),
         "The simplex of two polys are not match!"},
        {"hypercube", Create(0, 1, 0, {1}, {}, {}, {0, 1}), Create(0, 1, 0, {2}, {}, {}, {0, 1.5f}),
         "The hypercube of two polys are not match!"},
        {"compatible", Create(2, 0, 1, {}, {}, s1), Create(2, 0, 3, {}, {}, s1), ""},
    };
    for (Case& k : cases) {
        int expected = k.error[0] == '\0';
        EXPECT_EQ(BernPolyCompatible(k.p.get(), k.q.get()), expected) << k.name;
        EXPECT_STREQ(BernPolyErrorMessage(), k.error) << k.name;
        // The sum must be refused in the same cases in which the compatibility check fails.
        Poly sum(BernPolyAdd(k.p.get(), k.q.get()));
        EXPECT_EQ(sum != nullptr, expected == 1) << k.name;
    }
}

TEST(BernPoly, ErrorTextLifecycle) {
    EXPECT_EQ(BernPolyCreate(0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Index functions, Free and coefficient access leave the text alone.
    const int alpha[2] = {1, 0};
    BernPolyIndex(alpha, 2, 2);
    BernPolyFree(nullptr);
    EXPECT_STREQ(BernPolyErrorMessage(), "Dimension error in creating poly");
    testing::internal::CaptureStderr();
    BernPolyPrintError();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dimension error in creating poly\n");
    Poly ok = Create(1, 0, 2);
    EXPECT_STREQ(BernPolyErrorMessage(), "");
    // The text is cut to 79 characters instead of running past its storage, so a longer message
    // arrives shortened.
    BernPolySetError("%s", std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(BernPolyErrorMessage()).size(), 79u);
}

}  // namespace
