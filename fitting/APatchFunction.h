#pragma once
// The A-patch function over one triangle: a blend of three side-vertex
// functions, one per corner, each between its corner's data and the boundary
// curve of the opposite edge (BoundaryCurve.h), plus an optional interior
// correction; the search for its zero along the blended normal, and its exact
// gradient in space. The same functions with a scalar field's values and
// gradients interpolate that field over the patch.
//
// Notation: corners P0, P1, P2 with unit vertex normals n0, n1, n2; per
// corner a vector g_k and a value f_k (the surface: g_k the stored vertex
// normal, f_k = 0). A barycentric point b = (b1, b2, b3) with b1 belonging to
// P0; X(b, s) = P(b) + s n(b), P(b) = sum b_k P_k, n(b) = sum b_k n_k. Strip
// k belongs to the edge opposite corner k: strip 0 from P1 to P2, strip 1
// from P2 to P0, strip 2 from P0 to P1; lambda_k is its free parameter.

#include "fitting/BoundaryCurve.h"

namespace orvex {

// The level being extracted: PatchValue subtracts it.
extern float contour_value;
// Entry d of patch_polys whose interior correction (b1 b2 b3)^2 (T0 + s T1)
// is in force (tables 0, 1 at d; their derivatives in tables 2..4 and 5..7);
// -1 for none.
extern int interior_degree;

// The side-vertex terms of one corner at b: phi(s) = F[0] + s F[1] + C(s) /
// Gs(s), C with the coefficients of s^0 .. s^3, Gs of s^0 .. s^2.
struct SideVertexTerm {
    float F[2];
    float C[4];
    float Gs[3];
};

// Terms of corner k, (beta, beta1, beta2) = (b_k, b_k+1, b_k+2) cyclically;
// `opposite` is strip k, lambdaA the free parameter of the edge k -> k + 1,
// lambdaB that of the edge k + 2 -> k. Pk, Pk1, Pk2 and nk, nk1, nk2 are the
// corners and unit normals in the same cyclic order. Where beta1 + beta2 is 0
// (corner k itself) the opposite curve is read at t = 0.
void SideVertexTerms(const EdgeStrip& opposite, float beta, float beta1, float beta2,
                     const float Pk[3], const float Pk1[3], const float Pk2[3], const float nk[3],
                     const float nk1[3], const float nk2[3], float f, const float g[3],
                     float lambdaA, float lambdaB, SideVertexTerm& out);

// The three corners' terms at b in the calling order of the construction:
// corner 0 with strip 0 and (lambda2, lambda1), corner 1 with strip 1 and
// (lambda0, lambda2), corner 2 with strip 2 and (lambda1, lambda0).
void PatchSideVertexTerms(const EdgeStrip strips[3], const float* const P[3],
                          const float* const n[3], const float f[3], const float* const g[3],
                          const float b[3], SideVertexTerm terms[3]);

// Phi(b, s): the blend sum w_k phi_k / sum w_k with w0 = (b2 b3)^p,
// w1 = (b3 b1)^p, w2 = (b1 b2)^p (all 1 for p <= 0), minus contour_value,
// plus the interior correction in force. Writes the three phi_k into phi.
float PatchValue(const SideVertexTerm terms[3], const float b[3], float s, float phi[3], int p);

// The zero of Phi(b, .) by marching in steps of 0.1 from 0 towards it and
// false position. Returns 0 when Phi(0) is 0, when the march passes |s| > 2
// (prints "                       Crazy lambda you got \n"), after ten false
// position steps without |Phi| <= 0.0001 (prints "         loop more than 10
// times in linear interpolation\n"), for a zero at |s| > 3, and when no sign
// change brackets a zero.
float LambdaInterpolate(const SideVertexTerm terms[3], const float b[3], int p);

// The exact gradient of Phi (contour_value 0, the surface case f_k = 0) in
// space at X(b, s), unnormalised; phi are the side-vertex values PatchValue
// returned there. The strips carry their derivative numerators
// (StripNormalDerivT / S). When the frame of (P0 - P2) + s (n0 - n2),
// (P1 - P2) + s (n1 - n2), n(b) is singular prints "The matrix is singular in
// SurfaceNormalC1 \n" and returns n(b).
void SurfaceNormalC1(const float* const P[3], const float* const n[3], const float* const g[3],
                     const float b[3], float s, const EdgeStrip strips[3], const float phi[3],
                     int p, float normal[3]);

// The admissibility test of one edge: ma, mb the edge-end normals at its two
// ends, na, nb the unit vertex normals there. With a = ma.na, b = ma.nb,
// c = mb.na, d = mb.nb, B = 2a + b, C = 2d + c: 1 when B >= 0 and C >= 0, or
// when a^2 d^2 - 3 B^2 C^2 - 6 a B C d + 4 a C^3 + 4 d B^3 > 0; else 0.
int EdgeGram(const float ma[3], const float mb[3], const float na[3], const float nb[3]);

}  // namespace orvex
