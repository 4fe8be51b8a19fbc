// Small dense solvers over double arrays.
//
// Matrices are row-major (element (i, j) of a matrix with c columns at
// i * c + j) except where a routine says column-major (the singular value
// decomposition, like LAPACK). Singularity tolerances are absolute and compared
// with pivot magnitudes. Problems are reported by a line on standard output and
// a 0 result or ok flag; after a refusal an in/out matrix is partly transformed
// and must not be used. Nothing throws, ends the process or keeps state.
#pragma once

#include <string>

namespace orvex {

// Inverts the n x n matrix a in place (Gauss-Jordan, full pivoting). ok = 1 on
// success. When the largest remaining pivot magnitude is below eps or exactly
// 0: ok = 0, prints "The matrix in gaussinverse is singular, %f\n" with it.
void gaussinverse(double* a, int n, double eps, int* ok);

// gaussinverse for a 3 x 3 matrix, message
// "The matrix in gaussinverse3 is singular, %lf\n".
void gaussinverse3(double a[9], double eps, int* ok);

// gaussinverse3 without the message: false, with the offending pivot
// magnitude in *badPivot, when a is singular (for callers that report it in
// their own order, such as loops split over threads).
bool GaussInverse3Quietly(double a[9], double eps, double* badPivot);

// Exchanges rows k and r (when r != k), then columns k and c (when c != k).
void GaussSwap(double* a, int n, int k, int r, int c);

// The Gauss-Jordan elimination (full pivoting) behind every inverse here and
// in the Bernstein-Bezier code: inverts the n x n a in place, silently. The
// pivot search takes the first maximum in row-major order; pivots holds 2 n
// ints of scratch. Returns false, with the offending pivot magnitude in
// badPivot, when it is below eps (or exactly 0 when zeroIsSingular).
bool GaussJordanInPlace(double* a, int n, double eps, bool zeroIsSingular, int* pivots,
                        double* badPivot);

// Inverse of a, computed on a copy scaled by 1/max|a(i, j)| when that maximum
// is below 1 (so that eps is relative to the largest entry then). Returns 1, or
// 0 silently when a pivot falls below eps or a is all zero.
int GaussInverseScaled(double* a, int n, double eps);

// C = A B for A (n x m), B (m x k), C (n x k); C must not alias A or B.
void MatrixMultiply(const double* A, const double* B, double* C, int n, int m, int k);

// Householder QR of the m x n matrix a: on 1, a holds R (zeros below the
// diagonal) and q (m x m) an orthogonal Q with input = Q R. A null q skips Q,
// which costs m times more than R (R is the same either way). Returns 0 with
// "fail:row<column!\n" when m < n, and with "fail:column-linear-dependent!\n"
// when a column has no part outside the span of the columns before it
// (exactly zero from the diagonal down, or negligible next to 1).
int HouseholderLeastSquares(double* a, int m, int n, double* q);

// HouseholderLeastSquares without Q and without printing: 1 with R in a, 0
// when m < n, -1 when a column is dependent (the caller prints).
int HouseholderR(double* a, int m, int n);

// Two HouseholderR(a, m, 10) at once, one in each lane of the SSE registers
// (each matrix gets the same operations in the same order, so the same
// bits; the two run side by side instead of waiting on each other's
// sums). result[l] = 1 with R in a_l; 2 where that matrix must go through
// HouseholderR alone (a dependent column or a skipped reflection; a_l then
// holds nothing useful), and for both without SSE2. Returns 0 (result 2)
// when m < 10.
int HouseholderR10Pair(double* a0, double* a1, int m, int result[2]);

// HouseholderR10Pair on two m x 10 matrices already interleaved in x
// (element idx of matrix l at x[2 idx + l]; x 16-byte aligned, overwritten),
// R (10 x 10, row-major) written to r0 and r1. When first_h is given, column 0
// of both already holds the first reflection's vector as
// HouseholderColumnReflector gives it, first_h[l] its diagonal value, and the
// reflections go on from there: for callers whose first column is one of a
// few known ones. result as HouseholderR10Pair.
int HouseholderR10PairInterleaved(double* x, int m, const double first_h[2], double* r0, double* r1,
                                  int result[2]);

// HouseholderR10PairInterleaved on count <= 16 pairs at once (pair p: x[p],
// m[p], first_h[p] (first_h or first_h[p] may be null), R of its matrices to
// r[2 p] and r[2 p + 1], result[2 p] and result[2 p + 1]), reflection by
// reflection across the pairs so that their work overlaps; each pair gets the
// operations it gets alone. Returns 0 for count > 16 (every result 2).
int HouseholderR10Pairs(int count, double* const x[], const int m[], const double* const first_h[],
                        double* const r[], int result[]);

// The first reflection HouseholderR makes, on a column of m values alone: 1
// with the reflection's vector in v (what HouseholderR leaves in the column
// before it updates the later ones) and the diagonal value of R in h; 0 when
// HouseholderR would skip it, -1 when the column is dependent.
int HouseholderColumnReflector(const double* column, int m, double* v, double* h);

// Least squares of A x = b (A m x n) by the normal equations, inverted by
// gaussinverse with eps. Returns 1 with x and the squared residual; 0 when the
// inversion fails (x = 0, residual = 10000.0) or a work array cannot be had
// ("LeastSquareSolver:  malloc() fails - ata\n" / "... - atb\n", nothing
// written).
int LeastSquareSolver(const double* A, int m, int n, const double* b, double eps, double* x,
                      double* residual);

// Singular value decomposition A = U diag(s) V^T of the column-major m x n
// matrix a (leading dimension lda >= m), by LAPACK's dgesvd with all left and
// right singular vectors; a is overwritten. Writes min(m, n) singular values
// to s in decreasing order, U (m x m, column-major, leading dimension ldu) and
// V itself, not its transpose (n x n, column-major, leading dimension ldv):
// column i of V, v[i * ldv + k], is the right singular vector of s[i].
// Returns 1, or 0 with "SvdDecompose: dgesvd failed, info = %d\n" when LAPACK
// reports a failure (or the sizes are invalid, info then -1), or 0 with
// "SvdDecompose refused: entry (%d, %d) is not finite\n" for a matrix with an
// entry that is not finite (the library would not return on some).
int SvdDecompose(double* a, int lda, int m, int n, double* s, double* u, int ldu, double* v,
                 int ldv);

// SvdDecompose that prints nothing, for work done off the thread that owns
// the output: on failure returns 0 with the line SvdDecompose would have
// printed in *message (when message is not null), else 1 with *message left
// unchanged. Same results bit for bit.
int SvdDecomposeQuiet(double* a, int lda, int m, int n, double* s, double* u, int ldu, double* v,
                      int ldv, std::string* message);

// SvdDecompose of a 3 x 3 column-major matrix for callers that need the
// singular values and the right singular vectors only (v as SvdDecompose
// writes it): the same bits without the library call, whose fixed cost is
// many times the arithmetic at this size (svd3.cpp). Returns false, having
// written and printed nothing, for what it leaves to SvdDecompose: a matrix
// with an entry that is not finite, whose largest entry lies outside
// [2^-459, 2^459], or whose sweeps do not converge. a is not changed.
bool SvdRightVectors3(const double a[9], double s[3], double v[9]);

// Two SvdRightVectors3 at once, the matrices side by side in the lanes of the
// SSE registers while their sweeps take the same path (where they part, each
// is finished alone): ok[l] and s_l, v_l are what SvdRightVectors3(a_l, s_l,
// v_l) gives, bit for bit.
void SvdRightVectors3Pair(const double a0[9], const double a1[9], double s0[3], double v0[9],
                          double s1[3], double v1[9], bool ok[2]);

// SvdRightVectors3Pair on `count` pairs at once (pair p: a[2 p] and a[2 p + 1],
// results to s, v and ok at the same indices), their sweeps taken in turn so
// that the pairs' chains of dependent operations overlap; each matrix gets
// what SvdRightVectors3 gives it, bit for bit.
void SvdRightVectors3Pairs(int count, const double* const a[], double* const s[], double* const v[],
                           bool ok[]);

// Truncated-SVD least squares of A x = y for the column-major A (m x n,
// leading dimension lda; overwritten): keeps the leading singular values with
// s(i) / s(0) >= 0.00001 and writes x (n values). Returns 1, or 0 when the
// decomposition fails (x not written).
int SvdLeastSquares(double* A, int lda, int m, int n, double* x, const double* y);

}  // namespace orvex
