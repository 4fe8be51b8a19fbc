// Real roots of small polynomials.
//
// Power-form coefficients are passed highest power first (a x^2 + b x + c is
// (a, b, c)). Roots go to a caller-owned array (room for 1, 2, 3 or 4 roots as
// the degree says) and their number to *count; they are not sorted: each solver
// states its order. A root recognised as multiple is reported once per
// multiplicity. With no real root count = 0 and the array is not written.
// A Bernstein polynomial of degree n on [0, 1] is b[0..n] meaning
// sum b_i C(n, i) t^i (1 - t)^(n - i).
#pragma once

namespace orvex {

// a x + b: root -b/a when |a| >= 1e-9, else count 0.
void SolveLinear(double a, double b, double roots[1], int* count);

// a x^2 + b x + c. |a| < 1e-9 falls back to SolveLinear(b, c). Discriminants of
// magnitude below 1e-7 count as 0. Roots (-b + sqrt D) / 2a, then (-b - sqrt D) / 2a.
void SolveQuadratic(double a, double b, double c, double roots[2], int* count);

// As SolveQuadratic but prints "det = %e \n" with the discriminant, takes
// -0.0001 < D < 0 as 0, rejects D <= -0.0001 and keeps small positive D.
void SolveQuadraticVerbose(double a, double b, double c, double roots[2], int* count);

// a x^3 + b x^2 + c x + d (Cardano / trigonometric form). |a| < 1e-9 falls back
// to SolveQuadratic(b, c, d). One real root: count 1 (3 when the discriminant
// is exactly 0, the double root twice after it). Three real roots: largest,
// smallest, middle.
void SolveCubic(double a, double b, double c, double d, double roots[3], int* count);

// The root of SolveCubic(a, b, c, d) nearest to 0 among those of magnitude
// below |bound|, the first of equal ones in SolveCubic's order, to the bit:
// *root gets it, or bound when there is none. Returns SolveCubic's count. Of
// three real roots, the one that cannot be nearest is not worked out.
int CubicRootNearestZero(double a, double b, double c, double d, double bound, double* root);

// a x^4 + ... + e (Ferrari), coefficients scaled by their largest magnitude
// first; count 0, 2 or 4, or that of the cubic fallback (leading coefficient
// below 1e-6 after scaling; a zero constant term appends the root 0 to the
// cubic's). Prints the "det = " line of SolveQuadraticVerbose for both factors.
// All-zero coefficients give count 0.
void SolveQuartic(double a, double b, double c, double d, double e, double roots[4], int* count);

// Roots in [0, 1] of the Bernstein polynomial b of degree n = 1 ... 4, through
// s = t / (1 - t) and the power-form solvers; end-point roots 0 and 1 are found
// exactly. count = 1000 for the zero polynomial of degree 1 to 3; any other
// degree gives count 0.
void BernsteinRootsUnit(const double* b, double roots[4], int* count, int n);

// Roots in [lo, hi] of the power-form polynomial coeffs (highest first) of the
// given degree, by Sturm sequences: roots[] and multiplicities[] receive one
// entry per distinct root (room for `degree` entries each); returns their
// number. tol is the relative width to which roots are bisected (raised to
// 2.56e-13 when smaller). An even-degree perfect power with no real root
// prints "Unknown error in sturm()!\n" and contributes no root.
int PolyRootsInInterval(const double* coeffs, int degree, double lo, double hi, double tol,
                        double* roots, int* multiplicities);

// Roots in [0, 1000/1001] of the Bernstein polynomial b of degree n <= 5 by
// PolyRootsInInterval on s = t / (1 - t) in [0, 1000] with tolerance 0.0001;
// one entry per distinct root (room for n). n outside 1 ... 5 gives count 0.
void BernsteinRootsSturm(const double* b, double* roots, int* count, int n);

}  // namespace orvex
