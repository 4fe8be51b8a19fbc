#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvex {
// Stateless geometry of the diffusion code: the colour ramp, small triangle
// and index helpers, and the per-vertex computations over a one-ring (Loop
// limit normal, fan centroid, cotangent and local-fit operator weights).
//
// Conventions: points and vectors are float[3] (a float[4] group may be
// passed; its fourth value is not read); angles are in radians; rows are int
// arrays sorted ascending. A ring P[0..n] is the vertex P[0] followed by its n
// neighbours in cyclic order. Nothing here ends the process; degenerate input
// gets the defined fallback each function states.

// Colour of v on the ramp red, yellow, green, cyan, blue, magenta over
// [diffusionSurface.colorRangeMin, colorRangeMax]; alpha is always 1.
void valueToColor(float v, float rgb[3], float* alpha);

// Area by Heron's formula; the product under the root is clamped at 0, so a
// degenerate triangle gives 0, never NaN.
float heronArea(const float P0[3], const float P1[3], const float P2[3]);

float distanceBetween(const float a[3], const float b[3]);

// x * 2^e, bit for bit what std::ldexp(x, e) gives, without its call. When
// 2^e is a normal number of x's type the product x * 2^e is exact before the
// multiply's one rounding to nearest, and ldexp rounds that same exact value
// once as well: the results agree for every x, subnormal results, overflow to
// infinity, zeros, infinities and NaNs included. Outside that range of e
// (2^e itself not a normal number) it is ldexp.
inline float timesPowerOfTwo(float x, int e) {
    if (e < -126 || e > 127) return std::ldexp(x, e);
    const std::uint32_t bits = static_cast<std::uint32_t>(e + 127) << 23;
    float p;
    std::memcpy(&p, &bits, sizeof p);
    return x * p;
}
inline double timesPowerOfTwo(double x, int e) {
    if (e < -1022 || e > 1023) return std::ldexp(x, e);
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return x * p;
}

// Position of key in the ascending row of n entries, or -1.
int findInRow(const int* row, int n, int key);

// perm := 0 .. n-1 ordered by ascending keys[perm[i]] (stable for equal keys:
// a Shell sort that never swaps equal keys).
void sortIndicesByKey(const int* keys, int* perm, int n);

// C = A B, A n x m, B m x k, row-major, accumulated in float.
void multiplyFloatMatrices(const float* A, const float* B, float* C, int n, int m, int k);

// out := unit(a x b), flipped when its dot product with ref is below 0. When
// a x b is the zero vector out := ref (unchanged when out is ref). out may be
// the same array as ref.
void orientedUnitCross(const float a[3], const float b[3], const float ref[3], float out[3]);

// Circumcentre C of the triangle and its barycentric coordinates l. Returns 1;
// for collinear corners prints "The three point is colinear and the matrix  is
// singular!\n", writes nothing and returns 0.
int triangleCircumcentre(const float P0[3], const float P1[3], const float P2[3], float C[3],
                         float l[3]);

// Minus twice the gradient of the triangle's area with respect to P0; the
// zero vector for a degenerate triangle.
void triangleAreaGradient(const float P0[3], const float P1[3], const float P2[3], float out[3]);

// Unit normal of the Loop limit surface at the centre of a ring of n vertices
// (four floats per vertex, x, y, z first). Returns 1, or 0 with out untouched
// when the two limit tangents are parallel.
int loopLimitNormal(const float* ring, int n, float out[3]);

// Area-weighted mean of the centroids of the n fan triangles (p, r_k, r_k+1);
// ring: 3 floats per vertex. p itself when the fan has no area.
void fanCentroid(const float p[3], const float* ring, int n, float out[3]);

// Cotangent weights of one vertex: w[0..n] (w[0] = -sum of the others),
// x = |H n|^2 - K, and the normal replaced by the unit mean-curvature vector
// (sign kept along the old normal; unchanged when that vector is zero up to
// rounding: shorter than 1e-5 times the sum of its terms' lengths).
// P: n + 1 points of 4 floats. Returns 0 and writes nothing when n is outside
// 3 .. 50 (printing "The valence is larger than 50\n" above 50) or A is not a
// positive finite area.
int cotanWeightsAtVertex(float A, const float* P, float* w, int n, float* x, float* normal);

// Local quadratic fit over the ring in geodesic polar coordinates. Mode 0:
// w[0..n] Laplace-Beltrami weights; mode 1: w[3k..3k+2] Gauss-curvature
// vectors. x = |H n|^2 - K; the normal becomes the fit's unit normal (sign
// along the old one; unchanged when the tangents are parallel). Returns 0 and
// writes nothing when n is outside 3 .. 50, the fit's normal matrix is
// singular ("The the matrix  is singular!\n") or its metric is degenerate.
int fitWeightsAtVertex(const float* P, float* w, int n, float* x, float* normal, int mode);

// Least squares of A x = b for the 6 x 6 A given column by column
// (overwritten) through its singular value decomposition (LAPACK), keeping
// the leading singular values s_i with s_i / s_0 >= 1e-6; the zero matrix
// gives x = 0. Returns true; false with x = 0 when a value of A or b is not
// finite ("solveLeastSquaresSvd refused: a value of the matrix or the right
// side is not finite\n") or the decomposition fails (its own line).
bool solveLeastSquaresSvd(double A[36], double x[6], const double b[6]);

// Cotangent of an angle in radians; 0 for angles within 1e-6 of 0 or pi, so a
// degenerate corner adds nothing instead of an infinity.
float safeCot(float angle);

}  // namespace orvex
