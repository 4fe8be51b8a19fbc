/*
 * Checks dense matrix routines: inversion by elimination, products, Householder factorisation,
 * least squares and singular values. Matrices are row-major, apart from those given to the
 * singular value routines, which are column-major with a leading dimension. Many routines
 * overwrite their input, so the tests keep a copy and multiply back or compare with a second
 * method. Variants of one algorithm are held to the same bits by memcmp, so a change in the order
 * of operations in one has to be made in its counterpart too. Refusals are checked by result code
 * and, where a routine prints, by its line on standard output.
 */
#include "numeric/linear_algebra.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

using Matrix = std::vector<double>;

// A is n x m, B is m x k and the result n x k. Nothing checks the vectors against these sizes, so
// a wrong number reads past their ends.
Matrix Multiply(const Matrix& A, const Matrix& B, int n, int m, int k) {
    Matrix C(static_cast<size_t>(n) * k);
    MatrixMultiply(A.data(), B.data(), C.data(), n, m, k);
    return C;
}

// The tolerance is absolute and the same on and off the diagonal. Callers loosen it for inverses,
// where the error grows with how close the matrix is to singular.
void ExpectIdentity(const Matrix& M, int n, double tol, const std::string& what) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(M[i * n + j], i == j ? 1.0 : 0.0, tol)
                << what << " (" << i << "," << j << ")";
}

Matrix RandomMatrix(std::mt19937_64& rng, int rows, int cols) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix M(static_cast<size_t>(rows) * cols);
    for (double& v : M) v = u(rng);
    return M;
}

TEST(GaussInverse, WorkedCases) {
    // One 2 x 2 inversion with the expected flag, inverse and printed line. For {1, 3, 3, 1} the
    // determinant is -8, which gives -1/8 on the diagonal and 3/8 beside it. The case with eps 0
    // shows that a pivot of exactly 0 is refused even then. In the last case the pivot 1 is taken
    // first and 0.001 then falls below 0.01.
    struct Case {
        const char* name;
        Matrix a;
        double eps;
        int ok;
        Matrix inverse;
        const char* message;
    } cases[] = {
        {"zero diagonal, full pivoting", {0, 1, 1, 0}, 1e-12, 1, {0, 1, 1, 0}, ""},
        {"identity", {1, 0, 0, 1}, 1e-12, 1, {1, 0, 0, 1}, ""},
        {"ties pick the first maximum", {1, 3, 3, 1}, 1e-12, 1, {-0.125, 0.375, 0.375, -0.125}, ""},
        {"singular",
         {1, 2, 2, 4},
         1e-12,
         0,
         {},
         "The matrix in gaussinverse is singular, 0.000000\n"},
        {"all zero with eps 0",
         {0, 0, 0, 0},
         0.0,
         0,
         {},
         "The matrix in gaussinverse is singular, 0.000000\n"},
        {"small pivot below eps",
         {1e-3, 0, 0, 1},
         1e-2,
         0,
         {},
         "The matrix in gaussinverse is singular, 0.001000\n"},
    };
    for (Case& k : cases) {
        // The starting value -1 is neither verdict, so a routine that forgot to set the flag would
        // be noticed.
        int ok = -1;
        Matrix a = k.a;
        std::string out = CapturedStdout([&] { gaussinverse(a.data(), 2, k.eps, &ok); });
        EXPECT_EQ(ok, k.ok) << k.name;
        EXPECT_EQ(out, k.message) << k.name;
        if (k.ok) {
            // The expected inverse is left empty for refused cases, so it may be indexed just when
            // the inversion succeeded.
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], k.inverse[i], 1e-15) << k.name;
        }
    }
}

TEST(GaussInverse, FirstMaximumInRowMajorOrderIsThePivot) {
    // Two entries of magnitude 3 tie: the first in row-major order, (1, 0),
    // leads to the pivots 3, 1, 2/3; the other, (2, 0), would give 3, 5/3,
    // 0.4. An eps between 0.4 and 2/3 tells them apart, and the refusal at
    // eps 0.7 reports the last pivot of the right sequence.
    const Matrix A = {-2, 1, -1, 3, 0, 1, -3, -1, 0};
    Matrix inv = A;
    int ok = -1;
    std::string out = CapturedStdout([&] { gaussinverse(inv.data(), 3, 0.5, &ok); });
    EXPECT_EQ(ok, 1) << out;
    ExpectIdentity(Multiply(inv, A, 3, 3, 3), 3, 1e-14, "tie");
    // The first call replaced inv by the inverse, so the second run needs a fresh copy of A.
    Matrix again = A;
    out = CapturedStdout([&] { gaussinverse(again.data(), 3, 0.7, &ok); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out, "The matrix in gaussinverse is singular, 0.666667\n");
    // The scaled variant on A / 10 works on A / 3: pivots 1, 1/3, 2/9 (the
    // other order would reach 0.4 / 3 < 0.2).
    Matrix small = A;
    for (double& v : small) v *= 0.1;
    Matrix smallInv = small;
    // The limit 0.2 applies to the pivots after division by the largest entry, not to those of the
    // input. It lies between 0.4 / 3 = 0.133 and 2/9 = 0.222, so the wrong order of pivots would
    // be refused.
    EXPECT_EQ(GaussInverseScaled(smallInv.data(), 3, 0.2), 1);
    ExpectIdentity(Multiply(smallInv, small, 3, 3, 3), 3, 1e-13, "scaled tie");
}

TEST(GaussInverse, RandomMatricesTimesInverseIsIdentity) {
    auto rng = SeededEngine("GaussInverse");
    for (int n = 1; n <= 12; ++n)
        for (int trial = 0; trial < 10; ++trial) {
            Matrix A = RandomMatrix(rng, n, n);
            Matrix inv = A;
            int ok = 0;
            gaussinverse(inv.data(), n, 1e-12, &ok);
            ASSERT_EQ(ok, 1);
            ExpectIdentity(Multiply(inv, A, n, n, n), n, 1e-9, "inv*A n=" + std::to_string(n));
            // The product is checked from both sides, as rounding errors differ between the two
            // even though a true inverse satisfies both.
            ExpectIdentity(Multiply(A, inv, n, n, n), n, 1e-9, "A*inv n=" + std::to_string(n));

            Matrix scaled = A;
            for (double& v : scaled) v *= 1e-3;
            ASSERT_EQ(GaussInverseScaled(scaled.data(), n, 1e-8), 1);
            // The inverse of A * 1e-3 is 1000 times that of A. Multiplying by A and then by 1e-3
            // must therefore give the identity again, which shows that the scaling was undone.
            Matrix back = Multiply(scaled, A, n, n, n);
            for (double& v : back) v *= 1e-3;
            ExpectIdentity(back, n, 1e-9, "scaled n=" + std::to_string(n));
        }
}

TEST(GaussInverse3, SameAlgorithmOwnMessage) {
    auto rng = SeededEngine("GaussInverse3");
    for (int trial = 0; trial < 50; ++trial) {
        Matrix A = RandomMatrix(rng, 3, 3), inv = A;
        int ok = 0;
        gaussinverse3(inv.data(), 1e-13, &ok);
        ASSERT_EQ(ok, 1);
        ExpectIdentity(Multiply(inv, A, 3, 3, 3), 3, 1e-10, "gaussinverse3");
    }
    // The second row is twice the first. Just the beginning of the message is compared, since the
    // pivot printed at its end may carry rounding; rfind with position 0 matches nowhere but at
    // the start.
    Matrix singular = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    int ok = -1;
    std::string out = CapturedStdout([&] { gaussinverse3(singular.data(), 1e-13, &ok); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out.rfind("The matrix in gaussinverse3 is singular, ", 0), 0u);
}

// The unrolled 3 x 3 elimination against the general one on the same input:
// the same bits, the same verdict. Entries from small integer sets make ties
// in the pivot search, zeros, signed zeros and singular matrices common.
TEST(GaussInverse3, SameBitsAsTheGeneralElimination) {
    auto rng = SeededEngine("GaussInverse3Bits");
    // Both zeros are in the list because memcmp tells them apart, and 1e-14 lies below the limit
    // of 1e-13 used here. The repeated magnitudes with both signs produce the ties.
    const double picks[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, 3.0, 1e-14, -1e-14, 1e-300};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(picks)) - 1);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int singular = 0;
    testing::internal::CaptureStdout();  // the refusals' lines
    for (int trial = 0; trial < 200000; ++trial) {
        Matrix A(9);
        // Kind 0 is plain random and kind 1 takes each entry from the list. Kinds 2 and 3 mix the
        // two, with a list entry in about 4 of 11 draws, and kind 3 shrinks the random ones by
        // 1e-12 so that they come close to the limit.
        const int k = kind(rng);
        for (double& v : A) {
            if (k == 0)
                v = u(rng);
            else if (k == 1)
                v = picks[pick(rng)];
            else
                v = pick(rng) < 4 ? picks[pick(rng)] : u(rng) * (k == 3 ? 1e-12 : 1.0);
        }
        Matrix mine = A, general = A;
        int okMine = -1, okGeneral = -1;
        gaussinverse3(mine.data(), 1e-13, &okMine);
        gaussinverse(general.data(), 3, 1e-13, &okGeneral);
        EXPECT_EQ(okMine, okGeneral) << "trial " << trial;
        singular += okMine == 0;
        // The contents are compared just where both succeeded. What a refused inversion leaves
        // behind is not part of the agreement between the two.
        if (okMine == 1 && okGeneral == 1) {
            EXPECT_EQ(std::memcmp(mine.data(), general.data(), sizeof(double) * 9), 0)
                << "trial " << trial;
        }
        // One difference is enough to look into; without the exit a systematic one would be
        // reported up to 200000 times.
        if (HasFailure()) break;
    }
    testing::internal::GetCapturedStdout();
    // Guards the test itself: with few singular inputs, agreement on the verdict would say little.
    EXPECT_GT(singular, 1000);
}

TEST(GaussInverseScaled, ScalesAndScalesBack) {
    // Dividing by the largest entry, 2e-3, gives the diagonal 0.5 and 1. Its inverse 2 and 1,
    // divided by 2e-3 again, is 1000 and 500.
    Matrix a = {1e-3, 0, 0, 2e-3};
    EXPECT_EQ(GaussInverseScaled(a.data(), 2, 1e-8), 1);
    EXPECT_NEAR(a[0], 1000.0, 1e-9);
    EXPECT_NEAR(a[3], 500.0, 1e-9);
    EXPECT_EQ(a[1], 0.0);

    // The scaled pivots are 1 and 0.5, and the second is below 0.9. Unlike gaussinverse, this
    // variant reports the refusal by its result alone.
    Matrix b = {1e-3, 0, 0, 2e-3};
    std::string out = CapturedStdout([&] { EXPECT_EQ(GaussInverseScaled(b.data(), 2, 0.9), 0); });
    EXPECT_EQ(out, "");  // silent

    // The largest entry is 0, so there is nothing to scale by. The expected answer is a refusal,
    // even with a limit of 0.
    Matrix zero = {0, 0, 0, 0};
    EXPECT_EQ(GaussInverseScaled(zero.data(), 2, 0.0), 0);
}

TEST(GaussSwap, RowsThenColumns) {
    Matrix a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // With k = 0, row 0 is exchanged with row 2, giving 7 8 9 / 4 5 6 / 1 2 3, and then column 0
    // with column 1. When both positions equal k, as in the second call, nothing moves.
    GaussSwap(a.data(), 3, 0, 2, 1);
    EXPECT_EQ(a, (Matrix{8, 7, 9, 5, 4, 6, 2, 1, 3}));
    Matrix b = {1, 2, 3, 4};
    GaussSwap(b.data(), 2, 1, 1, 1);
    EXPECT_EQ(b, (Matrix{1, 2, 3, 4}));
}

TEST(MatrixMultiply, ProductsAndMatrixVector) {
    Matrix A = {1, 2, 3, 4, 5, 6};     // 2 x 3
    Matrix B = {7, 8, 9, 10, 11, 12};  // 3 x 2
    // The first entry is 1 * 7 + 2 * 9 + 3 * 11 = 58. A vector is treated as a matrix with one
    // column in the call further down.
    EXPECT_EQ(Multiply(A, B, 2, 3, 2), (Matrix{58, 64, 139, 154}));
    Matrix v = {1, 0, -1};
    EXPECT_EQ(Multiply(A, v, 2, 3, 1), (Matrix{-2, -2}));
}

TEST(Householder, RefusesWideMatrices) {
    // Two rows cannot carry three independent columns, so the shape is refused before any
    // factorisation. q has room for the 2 x 2 factor.
    Matrix a(6, 1.0), q(4);
    std::string out =
        CapturedStdout([&] { EXPECT_EQ(HouseholderLeastSquares(a.data(), 2, 3, q.data()), 0); });
    EXPECT_EQ(out, "fail:row<column!\n");
}

TEST(Householder, ZeroOrDependentColumnIsReportedNotNaN) {
    // Inputs in which some column has nothing left to reflect when its turn comes. Dividing by its
    // zero length would spread NaN through the result, so the routine has to stop with 0 instead.
    // The position of the bad column varies, to reach the check in the first step and in later
    // ones.
    struct Case {
        const char* name;
        int m, n;
        Matrix a;
    } cases[] = {
        {"first column zero", 4, 2, {0, 1, 0, 2, 0, 3, 0, 4}},
        {"middle column zero", 4, 3, {1, 0, 2, 2, 0, 1, 3, 0, 5, 4, 0, 1}},
        // A flat, axis-aligned neighbourhood: z = 0 everywhere, so the z column
        // is zero from the start.
        {"flat neighbourhood", 5, 3, {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 1, 1, 0}},
        // The reflection of the first column zeroes the second one below the
        // diagonal exactly.
        {"second column a multiple of the first", 3, 2, {1, 2, 0, 0, 0, 0}},
    };
    for (Case& k : cases) {
        Matrix q(static_cast<size_t>(k.m) * k.m);
        int result = -1;
        std::string out = CapturedStdout(
            [&] { result = HouseholderLeastSquares(k.a.data(), k.m, k.n, q.data()); });
        EXPECT_EQ(result, 0) << k.name;
        EXPECT_EQ(out, "fail:column-linear-dependent!\n") << k.name;
    }
}

TEST(Householder, QTimesRReproducesTheInput) {
    auto rng = SeededEngine("Householder");
    // Square, tall and single-column shapes, each with at least as many rows as columns, as the
    // routine demands.
    const int shapes[][2] = {{1, 1}, {2, 2}, {3, 2}, {5, 3}, {10, 10}, {12, 10}, {30, 10}, {4, 1}};
    for (auto& shape : shapes) {
        int m = shape[0], n = shape[1];
        for (int trial = 0; trial < 5; ++trial) {
            // R starts as a copy of the input and is overwritten by the factor, keeping its m x n
            // shape. Q is the full m x m factor, not just its first n columns.
            Matrix A = RandomMatrix(rng, m, n), R = A, Q(static_cast<size_t>(m) * m);
            ASSERT_EQ(HouseholderLeastSquares(R.data(), m, n, Q.data()), 1);
            // Without Q the same R, bit for bit.
            Matrix R_only = A;
            ASSERT_EQ(HouseholderLeastSquares(R_only.data(), m, n, nullptr), 1);
            EXPECT_EQ(std::memcmp(R_only.data(), R.data(), R.size() * sizeof(double)), 0);
            // The entries below the diagonal must be exactly 0, not merely small, so R can be used
            // without masking them.
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n && j < i; ++j) EXPECT_EQ(R[i * n + j], 0.0);
            Matrix QR = Multiply(Q, R, m, m, n);
            for (int i = 0; i < m * n; ++i) EXPECT_NEAR(QR[i], A[i], 1e-12) << m << "x" << n;
            Matrix Qt(Q.size());
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) Qt[j * m + i] = Q[i * m + j];
            ExpectIdentity(Multiply(Qt, Q, m, m, m), m, 1e-12, "QtQ");
        }
    }
}

// Reference least squares through the normal equations in long double.
std::vector<double> ReferenceLeastSquares(const Matrix& A, int m, int n,
                                          const std::vector<double>& b) {
    // Holds the n x n matrix of the normal equations with the right-hand side as an extra column,
    // so a row is n + 1 long. Forming A^T * A squares the condition number, which is why the sums
    // are kept in long double.
    std::vector<long double> M(static_cast<size_t>(n) * (n + 1), 0.0L);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < m; ++k)
                M[i * (n + 1) + j] += static_cast<long double>(A[k * n + i]) * A[k * n + j];
        for (int k = 0; k < m; ++k)
            M[i * (n + 1) + n] += static_cast<long double>(A[k * n + i]) * b[k];
    }
    for (int c = 0; c < n; ++c) {
        // Takes the largest entry in the column from row c down as pivot. A must have independent
        // columns; with dependent ones the pivot becomes 0 and the division below fails.
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(static_cast<double>(M[r * (n + 1) + c])) >
                std::fabs(static_cast<double>(M[p * (n + 1) + c])))
                p = r;
        for (int j = 0; j <= n; ++j) std::swap(M[c * (n + 1) + j], M[p * (n + 1) + j]);
        // The column is cleared above and below the diagonal, so no back substitution is needed:
        // at the end each unknown is its right-hand side divided by its diagonal entry. f is saved
        // first because the inner loop overwrites the entry it comes from.
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            long double f = M[r * (n + 1) + c] / M[c * (n + 1) + c];
            for (int j = 0; j <= n; ++j) M[r * (n + 1) + j] -= f * M[c * (n + 1) + j];
        }
    }
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<double>(M[i * (n + 1) + n] / M[i * (n + 1) + i]);
    return x;
}

TEST(LeastSquareSolver, MatchesReferenceAndReportsSingularSystems) {
    auto rng = SeededEngine("LeastSquareSolver");
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 30; ++trial) {
        // There are 3 to 6 more rows than unknowns, so a random right-hand side is not met exactly
        // and the residual has something to measure.
        int n = 1 + trial % 5, m = n + 3 + trial % 4;
        Matrix A = RandomMatrix(rng, m, n);
        std::vector<double> b(m), x(n);
        for (double& v : b) v = u(rng);
        double residual = -1;
        ASSERT_EQ(LeastSquareSolver(A.data(), m, n, b.data(), 1e-12, x.data(), &residual), 1);
        std::vector<double> ref = ReferenceLeastSquares(A, m, n, b);
        // The residual is the sum of squares, without a square root, and is rebuilt here from the
        // reference solution instead of the solver's own.
        double res = 0;
        for (int k = 0; k < m; ++k) {
            double r = b[k];
            for (int i = 0; i < n; ++i) r -= A[k * n + i] * ref[i];
            res += r * r;
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-9);
        EXPECT_NEAR(residual, res, 1e-9);
    }
    // The second column is twice the first. A refusal must also leave defined outputs: x goes from
    // 5 to 0 and the residual becomes 10000, so a caller who looks at the numbers alone still sees
    // a bad fit.
    Matrix dependent = {1, 2, 2, 4, 3, 6};
    std::vector<double> b = {1, 2, 3}, x = {5, 5};
    double residual = 0;
    std::string out = CapturedStdout([&] {
        EXPECT_EQ(LeastSquareSolver(dependent.data(), 3, 2, b.data(), 1e-9, x.data(), &residual),
                  0);
    });
    EXPECT_EQ(out.rfind("The matrix in gaussinverse is singular, ", 0), 0u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(residual, 10000.0);
}

TEST(Svd, ReconstructsTheMatrixWithOrthogonalFactors) {
    auto rng = SeededEngine("Svd");
    const int shapes[][2] = {{3, 3}, {6, 6}, {10, 4}, {4, 10}, {1, 5}, {7, 1}};
    for (auto& shape : shapes) {
        int m = shape[0], n = shape[1], p = std::min(m, n);
        Matrix A = RandomMatrix(rng, m, n);  // read as column-major, lda = m + 2
        // Two spare rows per column make the leading dimension differ from the row count, so code
        // that mixes up the two reads wrong entries. A itself is packed with m rows per column and
        // stays untouched for the comparison.
        int lda = m + 2;
        Matrix work(static_cast<size_t>(lda) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) work[j * lda + i] = A[j * m + i];
        // There are min(m, n) singular values, but U and V are full squares. V is stored column by
        // column, so component j of right singular vector l is V[l * n + j], without a
        // transposition.
        Matrix s(p), U(static_cast<size_t>(m) * m), V(static_cast<size_t>(n) * n);
        ASSERT_EQ(SvdDecompose(work.data(), lda, m, n, s.data(), U.data(), m, V.data(), n), 1);
        for (int i = 1; i < p; ++i) EXPECT_GE(s[i - 1], s[i]);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double sum = 0;
                for (int l = 0; l < p; ++l) sum += U[l * m + i] * s[l] * V[l * n + j];
                EXPECT_NEAR(sum, A[j * m + i], 1e-12) << m << "x" << n;
            }
        // A v_i = s_i u_i: columns of V are the right singular vectors.
        for (int l = 0; l < p; ++l)
            for (int i = 0; i < m; ++i) {
                double av = 0;
                for (int j = 0; j < n; ++j) av += A[j * m + i] * V[l * n + j];
                EXPECT_NEAR(av, s[l] * U[l * m + i], 1e-12);
            }
        // Runs over all n columns of V. For a wide matrix such as 4 x 10 this includes the six
        // that belong to no singular value, which the reconstruction above does not touch.
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                double dot = 0;
                for (int k = 0; k < n; ++k) dot += V[a * n + k] * V[b * n + k];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12);
            }
    }
}

TEST(Svd, RejectsInvalidSizes) {
    // The leading dimension 1 is smaller than the 2 rows, which cannot describe a column-major
    // matrix.
    double a[4] = {}, s[2], u[4], v[4];
    std::string out =
        CapturedStdout([&] { EXPECT_EQ(SvdDecompose(a, 1, 2, 2, s, u, 2, v, 2), 0); });
    EXPECT_EQ(out, "SvdDecompose: dgesvd failed, info = -1\n");
}

// LAPACK's sweeps never end on this matrix (column-major): it must be refused,
// not handed over.
TEST(Svd, RefusesEntriesThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // index is the place in column-major storage, column * 3 + row. Index 2 is therefore reported
    // as entry (2, 0), and index 4 as (1, 1).
    struct Case {
        int index;
        double value;
        const char* line;
    } cases[] = {{2, -inf, "SvdDecompose refused: entry (2, 0) is not finite\n"},
                 {4, inf, "SvdDecompose refused: entry (1, 1) is not finite\n"},
                 {8, nan, "SvdDecompose refused: entry (2, 2) is not finite\n"}};
    for (const Case& c : cases) {
        double a[9] = {}, s[3], u[9], v[9];
        a[c.index] = c.value;
        std::string out =
            CapturedStdout([&] { EXPECT_EQ(SvdDecompose(a, 3, 3, 3, s, u, 3, v, 3), 0); });
        EXPECT_EQ(out, c.line);
    }
    // Rows past m in the leading dimension are not part of the matrix.
    double a[8] = {1, 2, inf, inf, 3, 4, nan, nan}, s[2], u[4], v[4];
    EXPECT_EQ(SvdDecompose(a, 4, 2, 2, s, u, 2, v, 2), 1);
}

TEST(SvdLeastSquares, FullRankMatchesNormalEquationsAndRankDeficientIsMinimumNorm) {
    auto rng = SeededEngine("SvdLeastSquares");
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        int n = 2 + trial % 4, m = n + 2;
        Matrix A = RandomMatrix(rng, m, n);  // row-major copy for the reference
        // The solver wants column-major input and the reference row-major, so the same matrix is
        // kept in both layouts.
        Matrix colMajor(static_cast<size_t>(m) * n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) colMajor[j * m + i] = A[i * n + j];
        std::vector<double> y(m), x(n);
        for (double& v : y) v = u(rng);
        ASSERT_EQ(SvdLeastSquares(colMajor.data(), m, m, n, x.data(), y.data()), 1);
        std::vector<double> ref = ReferenceLeastSquares(A, m, n, y);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-9);
    }
    // Two equal columns: the truncated solution splits the weight evenly.
    Matrix dup = {1, 2, 3, 1, 2, 3};  // column-major 3 x 2
    std::vector<double> y = {2, 4, 6}, x(2);
    ASSERT_EQ(SvdLeastSquares(dup.data(), 3, 3, 2, x.data(), y.data()), 1);
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
}

// HouseholderR10Pair against HouseholderR one matrix at a time: where it
// reports a factorisation it is the same bits, and it hands back (result 2)
// only matrices HouseholderR refuses or that skip a reflection. Random
// matrices of every row count the quadric fits use, some with zero,
// repeated or scaled columns and exact small values.
TEST(Householder, PairIsTheSameAsOneAtATime) {
    auto rng = SeededEngine("HouseholderR10Pair");
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const double small[] = {-1.0, -0.5, 0.0, 0.0, 0.25, 1.0};
    int handed_back = 0, pairs = 0;
    for (int trial = 0; trial < 40000; ++trial) {
        // Gives 10 to 76 rows. Ten is the least that ten columns allow.
        const int m = 10 + pick(rng) % 67;
        Matrix a[2];
        for (Matrix& x : a) {
            x.resize(static_cast<size_t>(m) * 10);
            // Kinds 0 to 2 choose how the entries are drawn, kind 2 spreading them by powers of
            // two from 2^-20 to 2^20. Kinds 3 to 5 spoil column c afterwards. When c and d happen
            // to be equal, kind 4 leaves the matrix as it was.
            const int kind = pick(rng) % 6;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < 10; ++j) {
                    double v = u(rng);
                    if (kind == 1) v = small[pick(rng) % 6];
                    if (kind == 2) v = std::ldexp(v, pick(rng) % 41 - 20);
                    x[i * 10 + j] = v;
                }
            const int c = pick(rng) % 10, d = pick(rng) % 10;
            for (int i = 0; i < m; ++i) {
                if (kind == 3) x[i * 10 + c] = 0.0;                             // a zero column
                if (kind == 4) x[i * 10 + c] = x[i * 10 + d];                   // a repeated one
                if (kind == 5 && i > 0) x[i * 10 + c] = 1e-30 * x[i * 10 + c];  // nearly zero below
            }
        }
        Matrix pair[2] = {a[0], a[1]};
        int result[2];
        // The return value says that the pair was processed at all; the verdict on each matrix is
        // in result, 1 for factorised and 2 for handed back.
        ASSERT_EQ(HouseholderR10Pair(pair[0].data(), pair[1].data(), m, result), 1);
        ++pairs;
        // The same two interleaved: R alone comes back.
        std::vector<double> lanes(2 * a[0].size());
        // Entry idx of matrix l goes to 2 * idx + l, so the same entry of both matrices lies side
        // by side.
        for (std::size_t idx = 0; idx < a[0].size(); ++idx)
            for (int l = 0; l < 2; ++l) lanes[2 * idx + l] = a[l][idx];
        Matrix r_of[2] = {Matrix(100), Matrix(100)};
        int interleaved[2];
        ASSERT_EQ(HouseholderR10PairInterleaved(lanes.data(), m, nullptr, r_of[0].data(),
                                                r_of[1].data(), interleaved),
                  1);
        for (int l = 0; l < 2; ++l) {
            Matrix alone = a[l];
            const int r = HouseholderR(alone.data(), m, 10);
            ASSERT_EQ(interleaved[l], result[l]);
            // A matrix handed back has no agreed contents, so nothing more is compared. The other
            // lane of the pair is still checked, since one bad matrix must not affect its partner.
            if (result[l] == 2) {
                ++handed_back;
                continue;
            }
            ASSERT_EQ(result[l], 1);
            ASSERT_EQ(r, 1) << "trial " << trial << " lane " << l;
            ASSERT_EQ(std::memcmp(alone.data(), pair[l].data(), alone.size() * sizeof(double)), 0)
                << "trial " << trial << " lane " << l << " m " << m;
            // R is the top 10 x 10 block. In row-major order with ten columns these are the first
            // 100 numbers, so a single comparison covers it, zeros below the diagonal included.
            ASSERT_EQ(std::memcmp(alone.data(), r_of[l].data(), 100 * sizeof(double)), 0)
                << "trial " << trial << " lane " << l << " m " << m;
        }
    }
    std::printf("%d of %d matrices handed back\n", handed_back, 2 * pairs);
    // Only the degenerate kinds are handed back.
    EXPECT_LT(handed_back, pairs);
    // Nine rows are too few, and the call must say so before it touches the matrices, which are
    // null here.
    EXPECT_EQ(HouseholderR10Pair(nullptr, nullptr, 9, std::array<int, 2>().data()), 0);
}

// The first reflection made apart (HouseholderColumnReflector) and handed to
// interleaved pairs gives HouseholderR's R bit for bit, also for several pairs
// of different sizes at once (HouseholderR10Pairs), some with their first
// reflection given and some without. First columns of the kind the quadric
// fits have (a weight c, then a few distinct weights, repeated) and arbitrary
// ones; the column alone refuses what HouseholderR refuses.
TEST(Householder, FirstReflectionGivenApart) {
    auto rng = SeededEngine("HouseholderFirstReflection");
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const double weights[] = {1.0, 0.5, 0.25, 3.0, -2.0, 1e-3, 0.0};
    int compared = 0;
    for (int trial = 0; trial < 8000; ++trial) {
        const int count = 1 + pick(rng) % 5;
        // Matrix l of pair p is input[2 * p + l], kept unchanged as the reference. given records
        // whether the pair is handed its first reflection, and usable turns false when one of its
        // two columns did not yield one.
        std::vector<Matrix> input(2 * count);
        std::vector<std::vector<double>> lanes(count);
        std::vector<std::array<double, 2>> h(count);
        std::vector<int> m(count);
        std::vector<bool> given(count), usable(count, true);
        for (int p = 0; p < count; ++p) {
            m[p] = 10 + pick(rng) % 67;
            given[p] = pick(rng) % 4 != 0;
            lanes[p].resize(2 * static_cast<std::size_t>(m[p]) * 10);
            for (int l = 0; l < 2; ++l) {
                Matrix& x = input[2 * p + l];
                x.resize(static_cast<size_t>(m[p]) * 10);
                for (double& e : x) e = u(rng) * std::ldexp(1.0, pick(rng) % 21 - 10);
                if (pick(rng) % 4 != 0) {
                    // Builds a first column with one leading weight, then n1 rows of 0.5 and the
                    // rest 0.25. n1 may be 0, in which case the rows below the first are all 0.25.
                    const int n1 = pick(rng) % m[p];
                    x[0] = weights[pick(rng) % 4];
                    for (int i = 1; i < m[p]; ++i) x[i * 10] = i <= n1 ? 0.5 : 0.25;
                }
                // About one matrix in fifty gets a first column of zeros, so that the refusal of
                // the column alone is exercised too.
                if (pick(rng) % 50 == 0)
                    for (int i = 0; i < m[p]; ++i) x[i * 10] = weights[6];
                std::vector<double> column(m[p]), v(m[p]);
                for (int i = 0; i < m[p]; ++i) column[i] = x[i * 10];
                const int code =
                    HouseholderColumnReflector(column.data(), m[p], v.data(), &h[p][l]);
                Matrix alone = x;
                if (code != 1) {
                    // The column alone may refuse just what the full factorisation does not accept
                    // either; otherwise a usable matrix would be lost by preparing its reflection
                    // apart.
                    EXPECT_NE(HouseholderR(alone.data(), m[p], 10), 1) << "trial " << trial;
                }
                if (code != 1 && given[p]) usable[p] = false;
                // When the reflection is given, column 0 holds the vector v in place of the data:
                // idx % 10 is the column and idx / 10 the row. The other nine columns still hold
                // the original entries, to which that reflection has yet to be applied.
                for (std::size_t idx = 0; idx < x.size(); ++idx)
                    lanes[p][2 * idx + l] = given[p] && idx % 10 == 0 ? v[idx / 10] : x[idx];
            }
        }
        // Pairs whose first reflection cannot be given run without it.
        std::vector<double*> x(count);
        std::vector<const double*> first(count);
        std::vector<Matrix> r(2 * count, Matrix(100));
        std::vector<double*> r_of(2 * count);
        for (int p = 0; p < count; ++p) {
            // Both matrices of a pair share one pointer to their reflection values, so a refusal
            // in either takes it from both. Column 0 then has to be restored from the input, as it
            // holds v and not data.
            if (!usable[p]) {
                for (int l = 0; l < 2; ++l)
                    for (std::size_t idx = 0; idx < input[2 * p + l].size(); ++idx)
                        lanes[p][2 * idx + l] = input[2 * p + l][idx];
                given[p] = false;
            }
            x[p] = lanes[p].data();
            // Null tells the routine to compute the first reflection itself, so one call can mix
            // both kinds of pairs.
            first[p] = given[p] ? h[p].data() : nullptr;
        }
        for (int l = 0; l < 2 * count; ++l) r_of[l] = r[l].data();
        std::vector<int> result(2 * count);
        ASSERT_EQ(HouseholderR10Pairs(count, x.data(), m.data(), first.data(), r_of.data(),
                                      result.data()),
                  1);
        for (int l = 0; l < 2 * count; ++l) {
            Matrix alone = input[l];
            const int code = HouseholderR(alone.data(), m[l / 2], 10);
            // Anything other than 1 must be 2, a matrix handed back for separate treatment, and
            // its R is not looked at.
            if (result[l] != 1) {
                EXPECT_EQ(result[l], 2);
                continue;
            }
            ASSERT_EQ(code, 1) << "trial " << trial << " matrix " << l;
            ++compared;
            ASSERT_EQ(std::memcmp(alone.data(), r[l].data(), 100 * sizeof(double)), 0)
                << "trial " << trial << " matrix " << l << " m " << m[l / 2];
        }
    }
    // With 1 to 5 pairs per trial, about 8000 * 3 * 2 = 48000 matrices are expected. The bound
    // makes sure that most were really compared and not skipped as handed back.
    EXPECT_GT(compared, 30000);
}

}  // namespace
