#pragma once

namespace orvex {
// Boundary curves and edge strips of the patch constructions.
//
// An edge runs from P0 (t = 0) to P1 (t = 1); e = P1 - P0, n0 and n1 are the
// normals at its ends, dn = n1 - n0 and n(t) = n0 + t dn. The edge strip is
// the ruled surface X(t, s) = P0 + t e + s n(t) with tangents a = e + s dn,
// b = n(t) and normal nu = a x b. The boundary curve is X(t, sigma(t)) with
// sigma = -num / den: the zero of num(t) + s den(t) along each normal line.
// Polynomials are power form in t (PolyUtils.h); a vector polynomial is three
// rows, x then y then z.

// The data of one edge.
struct EdgeStrip {
    float num[6] = {};  // curve numerator, degree <= 4 (entry 5 stays 0)
    float den[6] = {};  // curve denominator, degree 3 (entries 4, 5 stay 0)
    // G(t, s) = G0 + s G1 + s^2 G2 = |nu|^2; degrees 2, 1 and 0 (unused
    // entries 0).
    float G0[3] = {}, G1[3] = {}, G2[3] = {};
    // N(t, s) = N0 + s N1 + s^2 N2, the strip's normal field (degree 5).
    float N0[18] = {}, N1[18] = {}, N2[18] = {};
    // Coefficients of s^0 .. s^4 of the numerator of d(N/G)/dt (degree 6) and
    // of s^0 .. s^2 of the numerator of d(N/G)/ds (degree 7).
    float Dt0[21] = {}, Dt1[21] = {}, Dt2[21] = {}, Dt3[21] = {}, Dt4[21] = {};
    float Ds0[24] = {}, Ds1[24] = {}, Ds2[24] = {};
    float lambda = 0.0f;  // free parameter of the numerator
};

// Curve kinds of BuildBoundaryCurve.
enum : int {
    kCurveFixed = 0,      // surface curve, lambda as passed (Hermite subdivision)
    kCurveOptimised = 1,  // surface curve of an A-patch, lambda optimised
    kCurveData = 2,       // data-value curve: f, g a scalar field, c = g
};

// Fills num, den, G0 .. G2 and N0 .. N2 of one edge. f0, f1 are the values of
// the described function at P0, P1, g0, g1 its gradients there, c0, c1 the
// normals across the strip at the two ends. num is the cubic Hermite
// interpolant of (f0, g0 . e) and (f1, g1 . e); den that of (g0 . n0, g0 . dn)
// and (g1 . n1, g1 . dn); then num += lambda t^2 (1 - t)^2, lambda optimised
// first in mode kCurveOptimised (written back) and as passed otherwise. In
// modes 0 and 1 with boundCurve 1 the curve is drawn (OutputBoundaryCurve).
// piecewise is not used.
void BuildBoundaryCurve(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                        float f0, float f1, const float g0[3], const float g1[3], const float c0[3],
                        const float c1[3], float num[6], float den[6], float G0[3], float G1[3],
                        float G2[3], float N0[18], float N1[18], float N2[18], int piecewise,
                        int boundCurve, int mode, float* lambda);

// The lambda BuildBoundaryCurve chooses in mode kCurveOptimised for these
// arguments, by the same operations; safe on several threads at once.
float SearchCurveParameter(const float P0[3], const float P1[3], const float n0[3],
                           const float n1[3], float f0, float f1, const float g0[3],
                           const float g1[3]);

// BuildBoundaryCurve into a strip record.
void BuildEdgeStrip(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                    float f0, float f1, const float g0[3], const float g1[3], const float c0[3],
                    const float c1[3], int boundCurve, int mode, EdgeStrip& strip);

// Draws the curve (with the correction t^2 (1 - t)^2 (a (1 - t) + b t) added
// to num) twice, offset by +-0.007 along the interpolated normal, as
// 2 (RESOLUTION - 1) line segments of the output geometry. A sample where
// den vanishes (a non-finite offset) ends the drawn piece there; drawing
// resumes at the next finite sample.
void OutputBoundaryCurve(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                         const float num[6], const float den[6], float a, float b);

// Numerators of d(N/G)/dt (Dt0 .. Dt4, 3 x 7 floats each) and d(N/G)/ds
// (Ds0 .. Ds2, 3 x 8 floats each), sorted by powers of s.
void StripNormalDerivT(const float G0[3], const float G1[3], const float G2[3], const float N0[18],
                       const float N1[18], const float N2[18], float Dt0[21], float Dt1[21],
                       float Dt2[21], float Dt3[21], float Dt4[21]);
void StripNormalDerivS(const float G0[3], const float G1[3], const float G2[3], const float N0[18],
                       const float N1[18], const float N2[18], float Ds0[24], float Ds1[24],
                       float Ds2[24]);

// Strip evaluation at t: the offset sigma = -num(t) / den(t) of the curve, the
// curve point (1 - t)(P0 + sigma n0) + t (P1 + sigma n1), and the strip normal
// N(t, sigma) / G(t, sigma). Returns 0 (point and normal untouched) when den
// or G vanish there or a value is not finite.
int EvaluateStripCurve(const EdgeStrip& strip, const float P0[3], const float P1[3],
                       const float n0[3], const float n1[3], float t, float point[3],
                       float normal[3]);

}  // namespace orvex
