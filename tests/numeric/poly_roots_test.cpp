/*
 * Checks polynomial root finders of low degree in two ways: hand-worked cases pin counts, order
 * and printed text, and random polynomials are compared with independent answers. Random inputs
 * mostly start from chosen roots, which FromRoots multiplies out into power-form coefficients,
 * highest power first, and BernsteinFromRoots turns into Bernstein coefficients on [0, 1]. For
 * cubics and quartics the reference is the set of real eigenvalues of a companion matrix, computed
 * by LAPACK. Solvers return roots in their own order, so these comparisons sort first, and nearly
 * equal roots are mostly skipped because rounding there can change the count.
 */
#include "numeric/poly_roots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "tests/numeric/test_support.h"

using namespace orvex;

// Fortran LAPACK routine, so every argument goes by pointer and matrices are column-major.
extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
                       const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
                       double* vr, const int* ldvr, double* work, const int* lwork, int* info);

namespace {

using Roots = std::vector<double>;

// Copies the first n entries, so r must hold at least n; n = 0 gives an empty list.
Roots Sorted(const double* r, int n) {
    Roots v(r, r + n);
    std::sort(v.begin(), v.end());
    return v;
}

// Real eigenvalues of the companion matrix of a power-form polynomial (highest
// power first): an oracle independent of the closed-form solvers.
Roots CompanionRealRoots(const std::vector<double>& c) {
    // The degree, which is also the matrix size. The leading coefficient c[0] must not be 0, since
    // the first row is divided by it.
    int n = static_cast<int>(c.size()) - 1;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);  // column-major
    // Row 0 holds the negated, normalised coefficients and the subdiagonal holds ones. For x^2 -
    // 3x + 2 the rows are (3, -2) and (1, 0), with trace 3 and determinant 2, hence eigenvalues 1
    // and 2.
    for (int j = 0; j < n; ++j) A[j * n + 0] = -c[j + 1] / c[0];
    for (int i = 1; i < n; ++i) A[(i - 1) * n + i] = 1.0;
    std::vector<double> wr(n), wi(n), work(8 * n);
    // Without eigenvectors dgeev needs a workspace of at least 3n, so 8n is enough.
    int lwork = 8 * n, info = 0, one = 1;
    const char no = 'N';
    // With both jobs 'N' the eigenvector arrays are not referenced and may be null, but their
    // leading dimensions must still be at least 1. The call overwrites A.
    dgeev_(&no, &no, &n, A.data(), &n, wr.data(), wi.data(), nullptr, &one, nullptr, &one,
           work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    Roots real;
    // A complex pair shows up as two entries with opposite nonzero imaginary parts. The random
    // tests keep those parts above 0.3, so the 1e-7 cut only has to absorb rounding on real roots.
    for (int i = 0; i < n; ++i)
        if (std::fabs(wi[i]) < 1e-7) real.push_back(wr[i]);
    std::sort(real.begin(), real.end());
    return real;
}

// Power-form coefficients (highest first) of prod (x - r_i) times the given
// monic quadratic factors x^2 + p x + q.
std::vector<double> FromRoots(const Roots& roots,
                              const std::vector<std::pair<double, double>>& quads = {}) {
    // The constant polynomial 1, which is also the result when there are no factors.
    std::vector<double> c = {1.0};
    auto times = [&](const std::vector<double>& f) {
        std::vector<double> out(c.size() + f.size() - 1, 0.0);
        // Multiplying polynomials convolves their coefficients: {1, -1} times {1, -2} gives {1,
        // -3, 2}. The product needs its own buffer because c is read throughout the loop.
        for (size_t i = 0; i < c.size(); ++i)
            for (size_t j = 0; j < f.size(); ++j) out[i + j] += c[i] * f[j];
        c = out;
    };
    for (double r : roots) times({1.0, -r});
    for (auto& q : quads) times({1.0, q.first, q.second});
    return c;
}

TEST(SolveQuadratic, Cases) {
    // A double root is listed twice with count 2, and two distinct roots come larger first: 2x^2 -
    // 3x + 1 has D = 1, giving (3 + 1) / 4 = 1 and then (3 - 1) / 4 = 0.5.
    struct Case {
        double a, b, c;
        int count;
        Roots roots;  // in the solver's order
    } cases[] = {
        {1, 2, 1, 2, {-1, -1}},     {1, 0, -4, 2, {2, -2}},
        {1, 0, 1.25e-8, 2, {0, 0}},  // D = -5e-8 counts as 0
        {1, 0, 5e-8, 0, {}},         // D = -2e-7
        {1e-10, 2, -4, 1, {2}},      // degenerates to 2x - 4
        {1e-10, 1e-10, 1, 0, {}},   {2, -3, 1, 2, {1, 0.5}},
    };
    for (const Case& k : cases) {
        // The value 99 marks slots the solver has not written, so the check for zero roots can
        // tell that r was left alone.
        double r[2] = {99, 99};
        int count = -1;
        SolveQuadratic(k.a, k.b, k.c, r, &count);
        // Must stop the test on a mismatch, because count indexes k.roots below.
        ASSERT_EQ(count, k.count) << k.a << " " << k.b << " " << k.c;
        for (int i = 0; i < count; ++i) EXPECT_DOUBLE_EQ(r[i], k.roots[i]);
        if (count == 0) {
            EXPECT_EQ(r[0], 99.0);
        }
    }
}

TEST(SolveQuadraticVerbose, WiderAcceptanceAndPrintedDiscriminant) {
    double r[2];
    int count = -1;
    // D = -4 * 1.25e-5 = -5e-5 still counts as 0 here, while SolveQuadratic already rejects -2e-7.
    // The next call, with D = -2e-4, lies beyond the wider limit.
    std::string out = CapturedStdout([&] { SolveQuadraticVerbose(1, 0, 1.25e-5, r, &count); });
    EXPECT_EQ(out, "det = -5.000000e-05 \n");
    ASSERT_EQ(count, 2);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.0);
    out = CapturedStdout([&] { SolveQuadraticVerbose(1, 0, 5e-5, r, &count); });
    EXPECT_EQ(out, "det = -2.000000e-04 \n");
    EXPECT_EQ(count, 0);
    // D = 4e-10, so the roots are about 1e-5 and -1e-5; treating D as 0 would make r[0] zero and
    // fail the check below.
    out = CapturedStdout([&] { SolveQuadraticVerbose(1, 0, -1e-10, r, &count); });
    ASSERT_EQ(count, 2);
    EXPECT_GT(r[0], 0.0);  // small positive D is kept
    out = CapturedStdout([&] { SolveQuadraticVerbose(0, 2, -4, r, &count); });
    EXPECT_EQ(out, "");  // the linear case prints nothing
    EXPECT_EQ(count, 1);
}

TEST(SolveCubic, WorkedCases) {
    double r[3];
    int count = -1;
    // The product (x - 1)(x - 2)(x - 3).
    SolveCubic(1, -6, 11, -6, r, &count);
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(r[0], 3.0, 1e-9);  // largest, smallest, middle
    EXPECT_NEAR(r[1], 1.0, 1e-9);
    EXPECT_NEAR(r[2], 2.0, 1e-9);

    SolveCubic(1, -3, 3, -1, r, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 1.0);

    SolveCubic(1, 0, 0, -8, r, &count);
    ASSERT_EQ(count, 1);
    // Pins the cube root as a power with a twelve-digit exponent. That exponent is 3.3e-13 below
    // 1/3, which times ln 8 lowers the result by a relative 6.9e-13, to about 2 - 1.4e-12. An
    // exact cube root would fail here.
    EXPECT_EQ(r[0], std::pow(8.0, 0.333333333333));
    EXPECT_NEAR(r[0], 1.9999999999986, 1e-13);
    EXPECT_NE(r[0], 2.0);

    SolveCubic(1e-10, 1, -3, 2, r, &count);  // the quadratic x^2 - 3x + 2
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    EXPECT_DOUBLE_EQ(r[1], 1.0);
    // With the two leading coefficients negligible, the linear x - 2 remains.
    SolveCubic(1e-10, 1e-10, 1, -2, r, &count);
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    SolveCubic(1e-10, 1, 0, 1, r, &count);
    EXPECT_EQ(count, 0);
}

TEST(SolveCubic, RandomCubicsAgainstCompanionEigenvalues) {
    auto rng = SeededEngine("SolveCubic");
    std::uniform_real_distribution<double> u(-3, 3), scale(0.2, 5);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<double> c;
        int expectCount;
        // Even trials have three real roots, odd ones a single real root and a complex pair.
        if (trial % 2 == 0) {
            Roots r = {u(rng), u(rng), u(rng)};
            std::sort(r.begin(), r.end());
            // Near a multiple root, a rounding error in the coefficients moves the roots far more
            // than its own size and can turn two of them complex, so such draws are skipped.
            if (r[1] - r[0] < 0.05 || r[2] - r[1] < 0.05) continue;
            c = FromRoots(r);
            expectCount = 3;
        } else {
            // Since q exceeds p^2 / 4 by at least 0.1, the factor's discriminant p^2 - 4q is at
            // most -0.4 and it has no real root.
            double p = u(rng), q = p * p / 4 + 0.1 + std::fabs(u(rng));
            c = FromRoots({u(rng)}, {{p, q}});
            expectCount = 1;
        }
        // A common factor leaves the roots unchanged but makes the leading coefficient differ from
        // 1.
        double k = scale(rng);
        for (double& v : c) v *= k;
        double r[3];
        int count = 0;
        SolveCubic(c[0], c[1], c[2], c[3], r, &count);
        ASSERT_EQ(count, expectCount) << "trial " << trial;
        Roots got = Sorted(r, count), want = CompanionRealRoots(c);
        ASSERT_EQ(got.size(), want.size()) << "trial " << trial;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-7) << "trial " << trial;
        if (count == 3) {
            EXPECT_TRUE(r[0] >= r[2] && r[2] >= r[1]) << "order largest, smallest, middle";
        }
    }
}

// The nearest root must be the bits SolveCubic's roots give when scanned in
// order (the first of equal magnitudes, none at or beyond the bound), also
// where two roots tie or nearly tie: three equal roots, a double root beside a
// simple one at either end of the trigonometric range, roots x and -x, roots
// far from 0 next to small spreads, leading coefficients near the quadratic
// fallback, and random cubics.
TEST(CubicRootNearestZero, SameBitsAsScanningSolveCubic) {
    auto rng = SeededEngine("CubicRootNearestZero");
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::array<double, 4>> cubics;
    const auto fromRoots = [&](double a, double x, double y, double z) {
        // Expands a(x - r1)(x - r2)(x - r3) in floating point, so the stored cubic has the
        // intended roots only up to rounding. That is enough here, since both functions receive
        // the same coefficients.
        cubics.push_back({a, -a * (x + y + z), a * (x * y + y * z + z * x), -a * x * y * z});
    };
    const double spreads[] = {0.0, 1e-12, 1e-9, 1e-7, 1e-5, 1e-3, 0.1, 1.0};
    const double centres[] = {0.0, 1e-6, -0.3, 1.0, -50.0, 9999.0, 1e7};
    for (double c : centres)
        for (double e : spreads)
            for (double a : {1.0, -3.0, 2e-9, 1e-9, 5e-10}) {
                fromRoots(a, c, c, c + e);      // double root above a simple one
                fromRoots(a, c, c, c - e);      // and below
                fromRoots(a, c - e, c, c + e);  // evenly spread
                fromRoots(a, c + e, -(c + e), c + 2 * e);
                fromRoots(a, c, -c, c + e);  // x and -x
                fromRoots(a, e, -e, c);
            }
    for (int i = 0; i < 20000; ++i) {
        // Spans 1e-4 to 1e4.
        const double scale = std::pow(10.0, 4 * u(rng));
        if (i % 2 == 0)
            fromRoots(u(rng), scale * u(rng), scale * u(rng), scale * u(rng));
        else
            cubics.push_back({u(rng) * 1e-3, u(rng), u(rng) * scale, u(rng)});
    }
    int trigonometric = 0;
    for (const auto& k : cubics)
        for (double bound : {10000.0, 0.5}) {
            double roots[3] = {0, 0, 0};
            int count = 0;
            SolveCubic(k[0], k[1], k[2], k[3], roots, &count);
            // Starting from the bound makes it the answer when no root is strictly smaller in
            // magnitude. Roots 3, 1, 2 give 1 with bound 10000 but 0.5 with bound 0.5.
            double expected = bound;
            for (int i = 0; i < count; ++i)
                if (std::fabs(roots[i]) < std::fabs(expected)) expected = roots[i];
            double got = -7.0;
            // The return value is the cubic's full root count, not the number of roots within the
            // bound.
            const int n = CubicRootNearestZero(k[0], k[1], k[2], k[3], bound, &got);
            ASSERT_EQ(n, count) << k[0] << " " << k[1] << " " << k[2] << " " << k[3];
            // Comparing bytes also tells 0.0 from -0.0, which == would treat as equal.
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << k[0] << " " << k[1] << " " << k[2] << " " << k[3] << ": " << got << " vs "
                << expected;
            // Counts comparisons with three roots whose first two differ, once per bound, so that
            // the test cannot pass on easy cubics alone.
            trigonometric += count == 3 && roots[0] != roots[1];
        }
    EXPECT_GT(trigonometric, 5000);
}

TEST(SolveQuartic, WorkedCases) {
    double r[4];
    int count = -1;
    // The product (x^2 - 1)(x^2 - 4).
    std::string out = CapturedStdout([&] { SolveQuartic(1, 0, -5, 0, 4, r, &count); });
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(out.rfind("det = ", 0), 0u);
    Roots got = Sorted(r, 4);
    const double want[] = {-2, -1, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9);

    // Zero constant term: the cubic's roots, then 0.
    CapturedStdout([&] { SolveQuartic(1, -6, 11, -6, 0, r, &count); });
    ASSERT_EQ(count, 4);
    EXPECT_NEAR(r[0], 3, 1e-9);
    EXPECT_NEAR(r[1], 1, 1e-9);
    EXPECT_NEAR(r[2], 2, 1e-9);
    EXPECT_EQ(r[3], 0.0);

    // Leading coefficient negligible after scaling: the cubic.
    SolveQuartic(1e-8, 1, -6, 11, -6, r, &count);
    ASSERT_EQ(count, 3);
    EXPECT_NEAR(r[0], 3, 1e-6);

    // A polynomial that is zero everywhere reports no roots here, unlike the 1000 that
    // BernsteinRootsUnit returns for degrees 1 to 3.
    SolveQuartic(0, 0, 0, 0, 0, r, &count);
    EXPECT_EQ(count, 0);

    CapturedStdout([&] { SolveQuartic(1, 0, 2, 0, 1, r, &count); });  // (x^2 + 1)^2
    EXPECT_EQ(count, 0);
}

TEST(SolveQuartic, RandomQuarticsAgainstCompanionEigenvalues) {
    auto rng = SeededEngine("SolveQuartic");
    std::uniform_real_distribution<double> u(-3, 3);
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<double> c;
        // The number of complex pairs: kinds 0, 1 and 2 leave 4, 2 and 0 real roots.
        int kind = trial % 3;
        Roots real;
        std::vector<std::pair<double, double>> quads;
        for (int i = 0; i < 4 - 2 * kind; ++i) real.push_back(u(rng));
        for (int i = 0; i < kind; ++i) {
            double p = u(rng);
            quads.push_back({p, p * p / 4 + 0.2 + std::fabs(u(rng))});
        }
        std::sort(real.begin(), real.end());
        bool separated = true;
        // Relies on the sort above, so that checking neighbours covers every pair.
        for (size_t i = 1; i < real.size(); ++i) separated &= real[i] - real[i - 1] > 0.1;
        if (!separated) continue;
        c = FromRoots(real, quads);
        double r[4];
        int count = 0;
        CapturedStdout([&] { SolveQuartic(c[0], c[1], c[2], c[3], c[4], r, &count); });
        Roots got = Sorted(r, count), want = CompanionRealRoots(c);
        ASSERT_EQ(got.size(), want.size()) << "trial " << trial;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "trial " << trial;
        ++checked;
    }
    // The 100 trials without real roots always pass the separation filter, so exceeding 100 needs
    // at least one with real roots.
    EXPECT_GT(checked, 100);
}

TEST(BernsteinRootsUnit, TableCases) {
    struct Case {
        // Degree n takes n + 1 coefficients. For n = 2, {1, -1, 0} means (1 - t)^2 - 2t(1 - t) =
        // (1 - t)(1 - 3t), with roots 1 and 1/3. A root at an end comes first and is listed once
        // even when multiple, whereas the interior double root of {1, -1, 1} is listed twice.
        // Count 1000 marks a zero polynomial of degree 1 to 3.
        int n;
        std::vector<double> b;
        int count;
        Roots roots;  // in the routine's order
    } cases[] = {
        {1, {0, 0}, 1000, {}},
        {1, {1, 1}, 0, {}},
        {1, {1, -1}, 1, {0.5}},
        {1, {1, 2}, 0, {}},  // root t = -1 outside [0, 1]
        {2, {0, 0, 0}, 1000, {}},
        {2, {0, 1, 0}, 2, {0, 1}},
        {2, {0, 0, 1}, 1, {0}},
        {2, {0, 1, -1}, 2, {0, 2.0 / 3.0}},
        {2, {1, 0, 0}, 1, {1}},
        {2, {1, -1, 0}, 2, {1, 1.0 / 3.0}},
        {2, {1, -1, 1}, 2, {0.5, 0.5}},
        {2, {1, 1, 1}, 0, {}},
        {3, {0, 0, 0, 0}, 1000, {}},
        {3, {0, 1, -1, 0}, 3, {0, 1, 0.5}},
        {3, {0, 0, 0, 1}, 1, {0}},
        {3, {0, 0, 1, -2}, 2, {0, 0.6}},
        {3, {1, 0, 0, 0}, 1, {1}},
        {3, {1, -1, 0, 0}, 2, {1, 0.25}},
        {4, {0, 0, 0, 0, 0}, 0, {}},
        {5, {1, -1, 1, -1, 1, -1}, 0, {}},
        {0, {1}, 0, {}},
    };
    for (const Case& k : cases) {
        double r[4] = {99, 99, 99, 99};
        int count = -1;
        CapturedStdout([&] { BernsteinRootsUnit(k.b.data(), r, &count, k.n); });
        ASSERT_EQ(count, k.count) << "n " << k.n << " b0 " << k.b[0];
        // A count of 1000 is a marker, not a length, and must not be used to index r or k.roots.
        for (int i = 0; i < count && count != 1000; ++i)
            EXPECT_NEAR(r[i], k.roots[i], 1e-12) << "n " << k.n << " root " << i;
    }
}

// Bernstein coefficients on [0, 1] of prod (t - r_i) (power basis to
// Bernstein basis).
std::vector<double> BernsteinFromRoots(const Roots& roots) {
    std::vector<double> power = FromRoots(roots);  // highest first
    int n = static_cast<int>(roots.size());
    std::vector<double> a(n + 1);  // ascending
    // Reverses the order so that a[j] belongs to t^j.
    for (int j = 0; j <= n; ++j) a[j] = power[n - j];
    auto binom = [](int n, int k) {
        double v = 1;
        // After step i, v is the binomial of n - k + i over i, so each division is exact: 4 over 2
        // runs 1, 3, 6.
        for (int i = 1; i <= k; ++i) v = v * (n - k + i) / i;
        return v;
    };
    std::vector<double> b(n + 1, 0.0);
    // Each b[i] sums a[j] times C(i, j) / C(n, j) for j up to i. Roots 0 and 1 give a = {0, -1, 1}
    // and b = {0, -0.5, 0}.
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= i; ++j) b[i] += binom(i, j) / binom(n, j) * a[j];
    return b;
}

TEST(BernsteinRoots, RandomPolynomialsWithKnownRoots) {
    auto rng = SeededEngine("BernsteinRoots");
    std::uniform_real_distribution<double> inside(0.02, 0.98), outside(1.2, 3.0);
    std::uniform_int_distribution<int> degree(1, 4);
    for (int trial = 0; trial < 300; ++trial) {
        int n = degree(rng);
        Roots roots, wanted;
        for (int i = 0; i < n; ++i) {
            // Odd positions fall between -2 and -0.2, so at most two of the four roots lie inside
            // and the solvers must drop the others.
            double r = (i % 2 == 0) ? inside(rng) : -outside(rng) + 1.0;  // some outside [0, 1]
            roots.push_back(r);
            if (r >= 0.0 && r <= 1.0) wanted.push_back(r);
        }
        std::sort(wanted.begin(), wanted.end());
        bool separated = true;
        for (size_t i = 1; i < wanted.size(); ++i) separated &= wanted[i] - wanted[i - 1] > 0.05;
        if (!separated) continue;
        std::vector<double> b = BernsteinFromRoots(roots);
        double r[5];
        int count = -1;
        CapturedStdout([&] { BernsteinRootsUnit(b.data(), r, &count, n); });
        Roots got = Sorted(r, count);
        ASSERT_EQ(got.size(), wanted.size()) << "unit, trial " << trial << " n " << n;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], wanted[i], 1e-6) << "unit, trial " << trial;

        // An error of relative size w in s moves t by about t(1 - t)w, at most 2.5e-5 for w =
        // 1e-4, which leaves room within the tolerance below.
        BernsteinRootsSturm(b.data(), r, &count, n);
        got = Sorted(r, count);
        ASSERT_EQ(got.size(), wanted.size()) << "sturm, trial " << trial << " n " << n;
        // Bisection stops at a relative width of 1e-4 in s = t / (1 - t).
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], wanted[i], 1e-4) << "sturm, trial " << trial;
    }
}

TEST(PolyRootsInInterval, MultipleRootsEndsAndPerfectPowers) {
    struct Case {
        const char* name;
        // Repeating a value raises its multiplicity; the expected roots list each distinct value
        // once, in ascending order, and include those on the interval ends.
        Roots factors;  // polynomial prod (x - f)
        double lo, hi;
        Roots roots;
        std::vector<int> multiplicities;
    } cases[] = {
        {"simple roots", {1, 2, 3, 4}, 0, 10, {1, 2, 3, 4}, {1, 1, 1, 1}},
        {"double root", {1, 1, 3, -2}, 0, 10, {1, 3}, {2, 1}},
        {"roots at both ends", {0, 1, 5}, 0, 5, {0, 1, 5}, {1, 1, 1}},
        {"reversed interval", {0.5, 7}, 10, 0, {0.5, 7}, {1, 1}},
        {"even perfect power", {2, 2, 2, 2}, 0, 10, {2}, {4}},
        {"odd perfect power", {-1.5, -1.5, -1.5}, -5, 5, {-1.5}, {3}},
        {"nothing inside", {-1, -2, 20}, 0, 10, {}, {}},
        {"triple and simple", {0.5, 0.5, 0.5, 4, 6}, 0, 10, {0.5, 4, 6}, {3, 1, 1}},
    };
    for (const Case& k : cases) {
        std::vector<double> c = FromRoots(k.factors);
        int degree = static_cast<int>(k.factors.size());
        // A polynomial has no more distinct real roots than its degree, so this size suffices for
        // both outputs.
        std::vector<double> r(degree);
        std::vector<int> mult(degree);
        int count = PolyRootsInInterval(c.data(), degree, k.lo, k.hi, 1e-10, r.data(), mult.data());
        ASSERT_EQ(count, static_cast<int>(k.roots.size())) << k.name;
        std::vector<std::pair<double, int>> got;
        for (int i = 0; i < count; ++i) got.push_back({r[i], mult[i]});
        // Sorting pairs keeps each multiplicity with its root.
        std::sort(got.begin(), got.end());
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(got[i].first, k.roots[i], 1e-6) << k.name;
            EXPECT_EQ(got[i].second, k.multiplicities[i]) << k.name;
        }
    }
    // The zero polynomial yields 0 roots here, with no special marker.
    double zero[3] = {0, 0, 0}, r[2];
    int mult[2];
    EXPECT_EQ(PolyRootsInInterval(zero, 2, 0, 1, 1e-6, r, mult), 0);
}

TEST(BernsteinRootsSturm, DegreeFiveAndOutOfRangeDegrees) {
    Roots roots = {0.1, 0.3, 0.5, 0.7, 0.9};
    std::vector<double> b = BernsteinFromRoots(roots);
    double r[5];
    int count = -1;
    BernsteinRootsSturm(b.data(), r, &count, 5);
    ASSERT_EQ(count, 5);
    Roots got = Sorted(r, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], roots[i], 1e-4);
    // Degree 6 would need seven coefficients and b holds six, so this call depends on the degree
    // being rejected before b is read.
    BernsteinRootsSturm(b.data(), r, &count, 6);
    EXPECT_EQ(count, 0);
    BernsteinRootsSturm(b.data(), r, &count, 0);
    EXPECT_EQ(count, 0);
}

}  // namespace
