#pragma once

namespace orvex {
// Cubic implicit triangular Bezier patches over the shell a triangle sweeps
// along its vertex normals, and the fit that covers the current surface with
// them (FitBezierPatches, declared in PatchFitting.h):
//
//   stores piecewise, drawNormal and RESOLUTION first; MeshState 0: "Data has
//   not been loaded, exit\n", 0; 1: "Normals have not been computed, exit\n",
//   0; 2: "Decimation is not done, use old data instead\n" and the uploaded
//   triangles; 3: the decimated triangles. A resolution CheckSampleResolution
//   refuses (with two layers) returns 0. Otherwise NUMBERCONT := 2, the
//   adjacency of the current triangles is rebuilt, every triangle whose
//   corner normals face forward becomes a patch of (R - 1)^2 triangles (one
//   output object per triangle with piecewise, else one for the fit), the
//   others print "The number %d triangle is bad\n" and are drawn flat; with
//   drawNormal each triangle first gets its three corner-normal arrows.
//   Returns 1. isophotes is not used. A fit estimated past the request
//   budget is refused (FitRun.h) before anything changes; the output
//   geometry is replaced only when the fit completes.
//
// The surface point above the barycentric point b is
// S(b) = sum b_i (P_i + lambda V_i), lambda the root of
// F(b, lambda) = sum_{|a|=3} c_a(lambda) B3_a(b) that Newton's method
// reaches from the root of the boundary part. Coefficients are polynomials in
// lambda of degree <= 2 (three floats: 1, lambda, lambda^2).

// The nine boundary coefficients, in the order c300, c210, c120, c030, c021,
// c012, c003, c102, c201. V0..V2 and the edge-end normals are unit vectors.
void BezierBoundaryCoefficients(const float P0[3], const float P1[3], const float P2[3],
                                const float V0[3], const float V1[3], const float V2[3],
                                const float E01[3], const float E02[3], const float E10[3],
                                const float E12[3], const float E20[3], const float E21[3],
                                float c[9][3]);

// The edge term of the edge a -> b (c the third corner): numerator (five
// floats, degree <= 4 in lambda) and denominator t . t (three floats).
void BezierEdgeCenterTerm(const float Pa[3], const float Pb[3], const float Pc[3],
                          const float Va[3], const float Vb[3], const float Vc[3],
                          const float Na[3], const float Nb[3], const float c_a[3],
                          const float c_ab[3], const float c_ba[3], const float c_b[3],
                          const float c_ac[3], const float c_bc[3], float numerator[5],
                          float denominator[3]);

// Solves f0 + f1 lambda + sum_e p_e / q_e = 0 (p_e: 4 floats, q_e: 3) by
// Newton's method from -f0 / f1 until two values differ by at most 0.0001.
// After eleven steps prints "k > 10 in Newton iteration\n" and returns the
// start; a zero derivative prints "lmd,lmd1 = %f,  %f\n". With f1 = 0 the
// start is 0; a non-finite step (a vanishing q_e) ends in the start.
float NewtonLambda(const float f[3], const float p[3][4], const float q[3][3]);
float LambdaFunctionValue(float lambda, const float f[3], const float p[3][4], const float q[3][3]);
float LambdaFunctionDerivative(float lambda, const float f[3], const float p[3][4],
                               const float q[3][3]);

// One triangle: normalises V and the edge-end normals in place, rescales
// N_i to N_i / (V_i . N_i), builds the coefficients and edge terms, samples
// the R x R grid (RESOLUTION) into the sample buffers and emits it (one
// output object with piecewise). With drawBoundNormal 1 every boundary
// sample also gets a line from the point to the point plus half its normal.
// A sample whose normal cannot be formed (F_lambda = 0) takes the face
// normal nf.
void BuildBezierPatch(const float P0[3], const float P1[3], const float P2[3], float V0[3],
                      float V1[3], float V2[3], float E01[3], float E02[3], float E10[3],
                      float E12[3], float E20[3], float E21[3], float N0[3], float N1[3],
                      float N2[3], int t, const float nf[3], int resolution, int piecewise,
                      int drawBoundNormal);

}  // namespace orvex
