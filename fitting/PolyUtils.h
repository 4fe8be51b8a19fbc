#pragma once
// Univariate polynomials in power form for the patch constructions, the
// search for the free parameter of a boundary curve, and the text line of one
// Bernstein polynomial in the A-patch file.
//
// A polynomial of degree n is float[n + 1], the coefficient of t^k at index
// k. A block of m polynomials of one degree n is m rows of n + 1 floats, row r
// at r (n + 1). Outputs must not alias inputs. Nothing here keeps state except
// OptimiseCurveParameter's curve (see there), kept per thread.

#include <cstdio>
#include <string>

#include "numeric/bernpoly.h"

namespace orvex {

// p(x) by Horner's rule from p[n] down to p[0]. Inline: the patch
// evaluations call it millions of times with small fixed degrees.
inline float PolyEval(const float* p, int n, float x) {
    float v = p[n];
    for (int k = n - 1; k >= 0; --k) v = v * x + p[k];
    return v;
}

// c = a b: exactly na + nb + 1 coefficients written.
void PolyMul(const float* a, int na, const float* b, int nb, float* c);

// Row r of c (rows of na + nb + 1) = row r of a (rows of na + 1) times b, for
// r = 0 .. m - 1.
void PolyMulRows(const float* a, int na, const float* b, int nb, float* c, int m);

// d[i - 1] = i p[i], i = 1 .. n (n coefficients; nothing for n = 0).
void PolyDeriv(const float* p, int n, float* d);

// Derivative of every row: rows of n + 1 in p, rows of n in d.
void PolyDerivRows(const float* p, int n, float* d, int m);

// out = p' q - alpha p q' (np + nq coefficients, degree np + nq - 1): the
// numerator of (p / q^alpha)' = (p' q - alpha p q') / q^(alpha + 1).
void RationalDerivNumerator(const float* p, int np, const float* q, int nq, int alpha, float* out);

// The free parameter lambda of a boundary curve: the value in [-2, 2] that
// keeps the largest squared curvature of C(t) = t o + f(t) (l + t h),
// f = -(N + lambda Q) / D, small. N and Q have 5 coefficients, D 4; o, l, h
// are the edge vector, start normal and normal difference. Starts from 0 and
// scans the intervals [0.2 k, 0.2 (k + 1)] and then [-0.2 (k + 1), -0.2 k],
// k = 0 .. 9, each scan stopping at its first interval that brings no strict
// improvement. Stores the curve for the callbacks in storage of the calling
// thread: several threads may search at once.
float OptimiseCurveParameter(const float N[5], const float Q[5], const float D[4], const float o[3],
                             const float l[3], const float h[3]);

// -max over [0, 1] of the squared curvature of the stored curve with
// parameter lambda (it also forms the derivative numerators for lambda).
float CurveMaxCurvatureCB(float lambda);

// Squared curvature at t of the stored curve for the lambda of the last
// CurveMaxCurvatureCB; 0 where |C'|^2 < 1e-6.
float CurveCurvatureCB(float t);

// BernPolyEvaluate of p at the barycentric point b = (b1, b2, b3), i.e. at
// (b2, b3): for a triangle polynomial (no tensor part) of degree up to 20 the
// same de Casteljau steps on a copy of the coefficients on the stack (the
// patch loops evaluate millions), otherwise BernPolyEvaluate itself.
float EvaluateAtBarycentric(const BernPoly* p, const float b[3]);

// Appends printf's "%f " of value to line (the same characters, formatted
// faster).
void AppendFloatText(std::string& line, double value);

// One line: "%d %d %d " barydim, tensordim, barydegree; "%f " per tensor
// degree; "%d " coefficient count and "%f " per coefficient; the simplex
// coordinates ("%f " each, zeros when the polynomial has no simplex); the
// interval ends; "\n". Returns 1, or 0 when a write failed.
int WriteBernPoly(std::FILE* file, const BernPoly* poly);

}  // namespace orvex
