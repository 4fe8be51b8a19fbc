// Polynomials in Bernstein-Bezier form over the product of a simplex (in
// barycentric coordinates) and a hypercube (one interval per tensor variable).
//
// Coefficient order: a barycentric multi-index (a0 ... ad) of degree n is
// stored by (a1 ... ad) (a0 = n - a1 - ... - ad implied), enumerated
// lexicographically with a1 slowest: for d = 2, n = 2 the positions of (0,0),
// (0,1), (0,2), (1,0), (1,1), (2,0) are 0 ... 5 (BernPolyIndex). A tensor
// multi-index (g0 ... g(m-1)) is a mixed-radix number with radices
// tensordegree[i] + 1, g0 most significant (BernPolyTensorIndex). Coefficient
// position = barycentric position * T + tensor position, T = prod
// (tensordegree[i] + 1).
//
// A full multi-index (argument of BernPolySetCoef, BernPolyGetCoef,
// BernPolyCoefIndex; result of BernPolyMultiIndexOf) is a0, a1, ..., ad,
// g0, ..., g(m-1) when d > 0 (a0 ignored on input) and g0 ... g(m-1) when d = 0.
//
// Argument layouts: a simplex is (d + 1) * d floats, vertex after vertex; a
// hypercube is 2 * m floats, (lower, upper) per tensor variable; a point to
// evaluate is d + m floats, lambda1 ... lambdad then u0 ... u(m-1).
//
// Failures return a null polynomial, 0 or a zero value and leave a message in
// one process-wide error text of 80 characters (BernPolyErrorMessage); the
// library prints nothing except through BernPolyPrintError. Operations named
// "clears" below empty the text on entry. Not thread-safe (the error text).
#pragma once

namespace orvex {

// One tensor variable's interval: order is always 2, knote = {lower, upper}.
struct BernInterval {
    int order;
    float* knote;
};

struct BernPoly {
    int barydim;              // d >= 0: dimension of the simplex, 0 without one
    int tensordim;            // m >= 0: number of tensor variables; d + m >= 1
    int barydegree;           // n: total degree of the barycentric part
    int* tensordegree;        // m degrees, null when m = 0
    float* coeff;             // BernPolyNumCoefs coefficients
    float** simplex;          // d + 1 vertices of d floats, null when d = 0
    BernInterval* hypercube;  // m intervals, null when m = 0
};

// New polynomial (clears). Null tensor degrees mean all 0, null coefficients
// all 0; a null simplex or hypercube leaves the vertex coordinates or interval
// ends at 0. Null with "Dimension error in creating poly", "Barycentric degree
// error in creating poly", "Tensor degree error in creating poly", a simplex
// or hypercube message, or "Can not allocate memory" (too many coefficients
// for an int count, or no memory).
BernPoly* BernPolyCreate(int barydim, int tensordim, int barydegree, const int* tensordegree,
                         const float* coeff, const float* simplex, const float* hypercube);

// Releases the polynomial and all its arrays; null does nothing.
void BernPolyFree(BernPoly* p);

// C(n + d, d) * prod (tensordegree[i] + 1) (clears).
int BernPolyNumCoefs(const BernPoly* p);

// C(n + d, d) as the quotient (n + 1) ... (n + d) / d!; 1 for d = 0.
int BernPolyBaryCount(int n, int d);

// The zero polynomial of degree 0 on p's domain; null when creation fails.
BernPoly* BernPolyCopyDomain(const BernPoly* p);
// A copy equal in every field (clears); null when creation fails.
BernPoly* BernPolyCopy(const BernPoly* p);

// Value at the point, evaluated by de Casteljau in float (clears). d > 4 sets
// "No functions for evaluating Bernstein polynomial with dim = %d" and returns
// 0; m > 4 sets "No functions for evaluating dimension %d Bernstein
// polynomial" and the tensor part contributes 0. Neither the simplex vertices
// nor the intervals are used: the point is in local coordinates.
float BernPolyEvaluate(const BernPoly* p, const float* point);
// The de Casteljau steps BernPolyEvaluate takes on a triangle (d = 2) of
// degree n, in place on the (n + 1)(n + 2) / 2 coefficients w at the local
// point lambda; returns the value (w[0]).
float BernPolyBaryEval2(float* w, int n, const float* lambda);

// Position of the barycentric multi-index (a1 ... ad) of degree n; components
// >= 0 with sum <= n (not checked).
int BernPolyIndex(const int* alpha, int n, int d);
// Inverse of BernPolyIndex for d = 0 ... 4; d > 4 writes -1 into alpha[0] and
// sets "Invalid dimension %d".
void BernPolyBaryMultiIndex(int index, int* alpha, int n, int d);
// sum g_k * prod over j > k of (degrees[j] + 1).
int BernPolyTensorIndex(const int* gamma, const int* degrees, int m);
// Inverse of BernPolyTensorIndex.
void BernPolyTensorMultiIndex(int index, int* gamma, const int* degrees, int m);
// Coefficient position of a full multi-index (components within their degrees,
// not checked).
int BernPolyCoefIndex(const BernPoly* p, const int* index);
// Full multi-index of a coefficient position (a0 = n - a1 - ... - ad).
void BernPolyMultiIndexOf(const BernPoly* p, int index, int* multi);

void BernPolySetCoef(BernPoly* p, const int* index, float value);
float BernPolyGetCoef(const BernPoly* p, const int* index);
// Copies BernPolyNumCoefs values, or zeros them when coeff is null (clears).
void BernPolySetCoefs(BernPoly* p, const float* coeff);

// Accepts and copies affinely independent vertices (clears): 1; or 1 at once
// when d = 0. 0 with "No simplex given", "Can not allocate memory" or "The
// simplex is not affine independent"; the old vertices stay.
int BernPolySetSimplex(BernPoly* p, const float* simplex);
// Accepts and copies intervals with upper - lower >= 0.0001 (clears): 1; or 1
// at once when m = 0. 0 with "No hypercube given" or "Invalid hypercube";
// nothing is copied then.
int BernPolySetHypercube(BernPoly* p, const float* hypercube);

// 1 when p and q have the same dimensions, simplices within 1e-5 and
// intervals within 1e-5 (clears); degrees may differ. Otherwise 0 with "The
// dimensions of two polys are not match!", "The simplex of two polys are not
// match!" or "The hypercube of two polys are not match!".
int BernPolyCompatible(const BernPoly* p, const BernPoly* q);

// 1 when every coefficient is exactly 0, and then sets p's degrees to 0
// (keeping the coefficient array); otherwise 0 (clears).
int BernPolyIsZero(BernPoly* p);

// p + q, degrees raised to match (clears); null when not compatible. Tests
// both arguments with BernPolyIsZero, which may set their degrees to 0.
BernPoly* BernPolyAdd(BernPoly* p, BernPoly* q);
// p - q, through BernPolyAdd.
BernPoly* BernPolySubtract(BernPoly* p, BernPoly* q);
// Copies with c added to / multiplied into every coefficient (clear).
BernPoly* BernPolyAddConstant(const BernPoly* p, float c);
BernPoly* BernPolyScale(const BernPoly* p, float c);

// One degree more in a direction (clears): 1 ... d raise the barycentric
// degree, d + 1 ... d + m the tensor degree of variable direction - d - 1.
// Null with "Invalid dirction in degree elevation!" for other directions.
BernPoly* BernPolyElevateDegree(const BernPoly* p, int direction);

// Partial derivative (clears): directions 1 ... d are the Cartesian
// coordinates of the simplex's space, d + 1 ... d + m the tensor variables in
// the units of their intervals. Null with "Invalid dirction for partial
// derivation!" or "The simplex domain is degenerted!".
BernPoly* BernPolyDerivative(const BernPoly* p, int direction);

// Coefficients of the derivative along barycentric coordinate d (0, 1 or 2)
// of the triangle polynomial src of degree n, the coordinates taken as
// independent: dst(a) = n src(a + e_d) for every a of degree n - 1. dst is
// made by the caller with degree n - 1; with n = 0 nothing is written.
void BernPolyDirectionalDerivative(const BernPoly* src, BernPoly* dst, int n, int d);

// n! / (a0! ... ak!) * prod lambda_i^a_i in float; the sum of alpha is not
// checked against n.
float BernsteinBasisValue(const float* lambda, const int* alpha, int n, int k);

// Gauss-Jordan inverse in place with full pivoting of the row-major n x n A.
// 1, or 0 (no message, A partly transformed) when a pivot falls below tol.
int GaussJordanInverse(double* A, int n, double tol);
// Exchanges rows k and r (r != k), then columns k and c (c != k).
void GaussJordanSwap(double* A, int n, int k, int r, int c);

// The error text (empty after a successful clearing operation).
const char* BernPolyErrorMessage();
// Writes the error text and a newline to standard error.
void BernPolyPrintError();

// Writes a message into the error text (printf style, cut to 79 characters).
// For code that validates polynomial data on the library's behalf.
void BernPolySetError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvex
