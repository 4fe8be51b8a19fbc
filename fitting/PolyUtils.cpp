#include "fitting/PolyUtils.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "numeric/vector_geometry.h"

namespace orvex {

float PolyEval(const float* p, int n, float x) {
    float v = p[n];
    for (int k = n - 1; k >= 0; --k) v = v * x + p[k];
    return v;
}

void PolyMul(const float* a, int na, const float* b, int nb, float* c) {
    for (int k = 0; k <= na + nb; ++k) {
        float sum = 0.0f;
        for (int i = 0; i <= na; ++i)
            if (k - i >= 0 && k - i <= nb) sum += a[i] * b[k - i];
        c[k] = sum;
    }
}

void PolyMulRows(const float* a, int na, const float* b, int nb, float* c, int m) {
    for (int r = 0; r < m; ++r) PolyMul(a + r * (na + 1), na, b, nb, c + r * (na + nb + 1));
}

void PolyDeriv(const float* p, int n, float* d) {
    for (int i = 1; i <= n; ++i) d[i - 1] = static_cast<float>(i) * p[i];
}

void PolyDerivRows(const float* p, int n, float* d, int m) {
    for (int r = 0; r < m; ++r) PolyDeriv(p + r * (n + 1), n, d + r * n);
}

void RationalDerivNumerator(const float* p, int np, const float* q, int nq, int alpha, float* out) {
    const int n = np + nq;  // coefficients of the result
    std::vector<float> dp(np > 0 ? np : 1, 0.0f), dq(nq > 0 ? nq : 1, 0.0f);
    PolyDeriv(p, np, dp.data());
    PolyDeriv(q, nq, dq.data());
    for (int k = 0; k < n; ++k) out[k] = 0.0f;
    // p' q: degree np - 1 + nq.
    if (np > 0)
        for (int i = 0; i < np; ++i)
            for (int j = 0; j <= nq; ++j) out[i + j] += dp[i] * q[j];
    // alpha p q': degree np + nq - 1.
    if (nq > 0)
        for (int i = 0; i <= np; ++i)
            for (int j = 0; j < nq; ++j) out[i + j] -= static_cast<float>(alpha) * p[i] * dq[j];
}

namespace {

// The curve that the callbacks of OptimiseCurveParameter examine: they take
// only their scalar argument, so the curve waits here.
struct CurveUnderSearch {
    float N[5], Q[5], D[4];
    float o[3], l[3], h[3];
    float numer[5];  // -(N + lambda Q)
    float F1[7];     // numerator of f' over D^2
    float F2[9];     // numerator of f'' over D^3
};
CurveUnderSearch g_curve;

void FormCurveDerivatives(float lambda) {
    CurveUnderSearch& c = g_curve;
    for (int k = 0; k < 5; ++k) c.numer[k] = -(c.N[k] + lambda * c.Q[k]);
    RationalDerivNumerator(c.numer, 4, c.D, 3, 1, c.F1);
    RationalDerivNumerator(c.F1, 6, c.D, 3, 2, c.F2);
}

}  // namespace

float CurveCurvatureCB(float t) {
    const CurveUnderSearch& c = g_curve;
    const float d = PolyEval(c.D, 3, t);
    const float f = PolyEval(c.numer, 4, t) / d;
    const float f1 = PolyEval(c.F1, 6, t) / (d * d);
    const float f2 = PolyEval(c.F2, 8, t) / (d * d * d);
    float c1[3], c2[3];
    for (int k = 0; k < 3; ++k) {
        const float dir = c.l[k] + t * c.h[k];
        c1[k] = dir * f1 + c.h[k] * f + c.o[k];
        c2[k] = dir * f2 + 2.0f * c.h[k] * f1;
    }
    const float a = Dot3(c1, c1);
    if (!std::isfinite(a) || !std::isfinite(Dot3(c2, c2)))
        return FLT_MAX;  // a vanishing denominator: an unbounded curve
    if (a < 1e-6f) return 0.0f;
    const float b = Dot3(c2, c2);
    const float ab = Dot3(c1, c2);
    const float k2 = (a * b - ab * ab) / (a * a * a);
    return std::isfinite(k2) ? k2 : FLT_MAX;
}

float CurveMaxCurvatureCB(float lambda) {
    FormCurveDerivatives(lambda);
    float arg = 0.0f, max = 0.0f;
    MaxOfOneVarFunc(CurveCurvatureCB, 0.0f, 1.0f, 40, 1e-5f, &arg, &max);
    // Later calls of the search re-form the derivatives for their own lambda.
    return -max;
}

float OptimiseCurveParameter(const float N[5], const float Q[5], const float D[4], const float o[3],
                             const float l[3], const float h[3]) {
    CurveUnderSearch& c = g_curve;
    for (int k = 0; k < 5; ++k) c.N[k] = N[k], c.Q[k] = Q[k];
    for (int k = 0; k < 4; ++k) c.D[k] = D[k];
    for (int k = 0; k < 3; ++k) c.o[k] = o[k], c.l[k] = l[k], c.h[k] = h[k];

    float best_lambda = 0.0f;
    float best = CurveMaxCurvatureCB(0.0f);
    const float step = 0.2f;
    for (int sign = 1; sign >= -1; sign -= 2)
        for (int k = 0; k < 10; ++k) {
            const float a = sign > 0 ? step * k : -step * (k + 1);
            const float b = sign > 0 ? step * (k + 1) : -step * k;
            float arg = 0.0f, value = 0.0f;
            MaxOfOneVarFunc(CurveMaxCurvatureCB, a, b, 25, 1e-5f, &arg, &value);
            if (value > best) {
                best = value;
                best_lambda = arg;
            } else {
                break;
            }
        }
    return best_lambda;
}

int WriteBernPoly(std::FILE* file, const BernPoly* poly) {
    bool ok =
        std::fprintf(file, "%d %d %d ", poly->barydim, poly->tensordim, poly->barydegree) >= 0;
    for (int i = 0; i < poly->tensordim; ++i)
        ok = ok && std::fprintf(file, "%f ", static_cast<double>(poly->tensordegree[i])) >= 0;
    const int count = BernPolyNumCoefs(poly);
    ok = ok && std::fprintf(file, "%d ", count) >= 0;
    for (int i = 0; i < count; ++i)
        ok = ok && std::fprintf(file, "%f ", static_cast<double>(poly->coeff[i])) >= 0;
    for (int v = 0; v <= poly->barydim && poly->barydim > 0; ++v)
        for (int k = 0; k < poly->barydim; ++k) {
            const float x = poly->simplex && poly->simplex[v] ? poly->simplex[v][k] : 0.0f;
            ok = ok && std::fprintf(file, "%f ", static_cast<double>(x)) >= 0;
        }
    for (int i = 0; i < poly->tensordim; ++i)
        for (int e = 0; e < 2; ++e)
            ok = ok &&
                 std::fprintf(file, "%f ", static_cast<double>(poly->hypercube[i].knote[e])) >= 0;
    ok = ok && std::fprintf(file, "\n") >= 0;
    return ok ? 1 : 0;
}

}  // namespace orvex
