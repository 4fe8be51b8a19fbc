#include "fitting/BoundaryCurve.h"

#include <cmath>

#include "fitting/FittingState.h"
#include "fitting/PolyUtils.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// A vector polynomial of degree <= 2 in t: row c holds coordinate c.
struct VecPoly {
    float c[3][3] = {};
};

// dst (rows of 6, degree 5) += scalar (degree na) times vec (degree nb). Every
// product these strips form has degree <= 5; coefficients beyond come from
// entries that are exactly zero and are dropped.
void AddScaledProduct(float dst[18], const float* scalar, int na, const VecPoly& vec, int nb) {
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i <= na; ++i)
            for (int j = 0; j <= nb; ++j)
                if (i + j <= 5) dst[r * 6 + i + j] += scalar[i] * vec.c[r][j];
}

// A constant vector times (1), as a vector polynomial of degree 0.
VecPoly Constant(const float v[3]) {
    VecPoly p;
    for (int r = 0; r < 3; ++r) p.c[r][0] = v[r];
    return p;
}

// v0 + t v1.
VecPoly Linear(const float v0[3], const float v1[3]) {
    VecPoly p;
    for (int r = 0; r < 3; ++r) p.c[r][0] = v0[r], p.c[r][1] = v1[r];
    return p;
}

// The cubic Hermite interpolant of value v0, slope m0 at t = 0 and v1, m1 at 1.
void HermiteCubic(float v0, float m0, float v1, float m1, float out[6]) {
    const float K = m0 + 3.0f * v0;
    const float L = 3.0f * v1 - m1;
    out[0] = v0;
    out[1] = K - 3.0f * v0;
    out[2] = 3.0f * v0 - 2.0f * K + L;
    out[3] = -v0 + K - L + v1;
    out[4] = 0.0f;
    out[5] = 0.0f;
}

// PolyMul for fixed degrees: the same sums in the same order, unrolled (the
// strip derivatives form 72 products per edge).
template <int NA, int NB>
inline void Mul(const float* a, const float* b, float* c) {
    for (int k = 0; k <= NA + NB; ++k) {
        float sum = 0.0f;
        for (int i = 0; i <= NA; ++i)
            if (k - i >= 0 && k - i <= NB) sum += a[i] * b[k - i];
        c[k] = sum;
    }
}

// t^2 (1 - t)^2, the term the free parameter scales.
constexpr float kFreeTerm[5] = {0.0f, 0.0f, 1.0f, -2.0f, 1.0f};

// The edge vector, the normal difference and the curve before its free
// term: what the parameter search and BuildBoundaryCurve both start from.
void CurveBase(const float P0[3], const float P1[3], const float n0[3], const float n1[3], float f0,
               float f1, const float g0[3], const float g1[3], float e[3], float dn[3],
               float num[6], float den[6]) {
    for (int k = 0; k < 3; ++k) {
        e[k] = P1[k] - P0[k];
        dn[k] = n1[k] - n0[k];
    }
    HermiteCubic(f0, Dot3(g0, e), f1, Dot3(g1, e), num);
    HermiteCubic(Dot3(g0, n0), Dot3(g0, dn), Dot3(g1, n1), Dot3(g1, dn), den);
}

}  // namespace

float SearchCurveParameter(const float P0[3], const float P1[3], const float n0[3],
                           const float n1[3], float f0, float f1, const float g0[3],
                           const float g1[3]) {
    float e[3], dn[3], num[6], den[6];
    CurveBase(P0, P1, n0, n1, f0, f1, g0, g1, e, dn, num, den);
    return OptimiseCurveParameter(num, kFreeTerm, den, e, n0, dn);
}

void BuildBoundaryCurve(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                        float f0, float f1, const float g0[3], const float g1[3], const float c0[3],
                        const float c1[3], float num[6], float den[6], float G0[3], float G1[3],
                        float G2[3], float N0[18], float N1[18], float N2[18], int /*piecewise*/,
                        int boundCurve, int mode, float* lambda) {
    float e[3], dn[3], dc[3];
    CurveBase(P0, P1, n0, n1, f0, f1, g0, g1, e, dn, num, den);
    for (int k = 0; k < 3; ++k) dc[k] = c1[k] - c0[k];

    if (mode == kCurveOptimised) *lambda = OptimiseCurveParameter(num, kFreeTerm, den, e, n0, dn);
    for (int k = 0; k < 5; ++k) num[k] += *lambda * kFreeTerm[k];

    if (mode <= kCurveOptimised && boundCurve == 1)
        OutputBoundaryCurve(P0, P1, n0, n1, num, den, 0.0f, 0.0f);

    float dnum[5], dden[5];
    PolyDeriv(num, 5, dnum);
    PolyDeriv(den, 5, dden);

    const float ee = Dot3(e, e), n0n0 = Dot3(n0, n0), dnn0 = Dot3(dn, n0), dndn = Dot3(dn, dn);
    const float en0 = Dot3(e, n0), edn = Dot3(e, dn);
    G0[0] = ee * n0n0 - en0 * en0;
    G0[1] = 2.0f * (ee * dnn0 - en0 * edn);
    G0[2] = ee * dndn - edn * edn;
    G1[0] = 2.0f * (edn * n0n0 - en0 * dnn0);
    G1[1] = 2.0f * (edn * dnn0 - en0 * dndn);
    G1[2] = 0.0f;
    G2[0] = dndn * n0n0 - dnn0 * dnn0;
    G2[1] = 0.0f;
    G2[2] = 0.0f;

    // Vector factors of N as polynomials in t.
    // A = n x (e x n) = e |n|^2 - n (e . n), degree 2.
    VecPoly A;
    const float nn[3] = {n0n0, 2.0f * dnn0, dndn};
    for (int r = 0; r < 3; ++r) {
        A.c[r][0] = e[r] * nn[0] - n0[r] * en0;
        A.c[r][1] = e[r] * nn[1] - (n0[r] * edn + dn[r] * en0);
        A.c[r][2] = e[r] * nn[2] - dn[r] * edn;
    }
    // B = e x (n x e) = n |e|^2 - e (e . n), degree 1.
    VecPoly B;
    for (int r = 0; r < 3; ++r) {
        B.c[r][0] = n0[r] * ee - e[r] * en0;
        B.c[r][1] = dn[r] * ee - e[r] * edn;
    }
    float exn0[3], exdn[3], w[3], n0xw[3], dnxw[3], n0xdn[3], I[3];
    Cross3(e, n0, exn0);
    Cross3(e, dn, exdn);
    Cross3(dn, n0, w);  // dn x n0
    Cross3(n0, w, n0xw);
    Cross3(dn, w, dnxw);
    Cross3(n0, dn, n0xdn);
    Cross3(dn, n0xdn, I);                    // dn x (n0 x dn)
    const VecPoly Cnu = Linear(exn0, exdn);  // e x n(t)
    const VecPoly E = Linear(n0xw, dnxw);    // n x (dn x n0)
    VecPoly F;                               // 2 (e . dn) n - (e . n) dn - (dn . n) e
    for (int r = 0; r < 3; ++r) {
        F.c[r][0] = 2.0f * edn * n0[r] - en0 * dn[r] - dnn0 * e[r];
        F.c[r][1] = 2.0f * edn * dn[r] - edn * dn[r] - dndn * e[r];
    }
    const VecPoly H = Constant(w);
    const VecPoly Ic = Constant(I);

    const float kappa0[3] = {Dot3(c0, exn0), Dot3(c0, exdn) + Dot3(dc, exn0), Dot3(dc, exdn)};
    const float kappa1[2] = {Dot3(c0, w), Dot3(dc, w)};

    for (int k = 0; k < 18; ++k) N0[k] = N1[k] = N2[k] = 0.0f;
    AddScaledProduct(N0, dnum, 4, A, 2);
    AddScaledProduct(N0, den, 3, B, 1);
    AddScaledProduct(N0, kappa0, 2, Cnu, 1);

    AddScaledProduct(N1, dden, 4, A, 2);
    AddScaledProduct(N1, dnum, 4, E, 1);
    AddScaledProduct(N1, den, 3, F, 1);
    AddScaledProduct(N1, kappa1, 1, Cnu, 1);
    AddScaledProduct(N1, kappa0, 2, H, 0);

    AddScaledProduct(N2, dden, 4, E, 1);
    AddScaledProduct(N2, den, 3, Ic, 0);
    AddScaledProduct(N2, kappa1, 1, H, 0);
}

void BuildEdgeStrip(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                    float f0, float f1, const float g0[3], const float g1[3], const float c0[3],
                    const float c1[3], int boundCurve, int mode, EdgeStrip& s) {
    BuildBoundaryCurve(P0, P1, n0, n1, f0, f1, g0, g1, c0, c1, s.num, s.den, s.G0, s.G1, s.G2, s.N0,
                       s.N1, s.N2, 0, boundCurve, mode, &s.lambda);
}

void OutputBoundaryCurve(const float P0[3], const float P1[3], const float n0[3], const float n1[3],
                         const float num[6], const float den[6], float a, float b) {
    const float delta = 0.007f;
    const int R = FittingParams().resolution;
    float U[3], W[3];
    bool have = true;  // U and W hold the last drawn point
    for (int k = 0; k < 3; ++k) {
        U[k] = P0[k] + delta * n0[k];
        W[k] = P0[k] - delta * n0[k];
    }
    for (int i = 1; i <= R - 1; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(R - 1);
        const float g = PolyEval(num, 4, t) + t * t * (1 - t) * (1 - t) * (a * (1 - t) + b * t);
        const float sigma = -g / PolyEval(den, 3, t);
        float X[3], m[3], U1[3], W1[3];
        bool finite = std::isfinite(sigma);
        for (int k = 0; k < 3; ++k) {
            X[k] = (1 - t) * (P0[k] + sigma * n0[k]) + t * (P1[k] + sigma * n1[k]);
            m[k] = (1 - t) * n0[k] + t * n1[k];
            U1[k] = X[k] + delta * m[k];
            W1[k] = X[k] - delta * m[k];
            finite = finite && std::isfinite(U1[k]) && std::isfinite(W1[k]);
        }
        if (!finite) {
            have = false;
            continue;
        }
        if (have) {
            AddOutputLine(U[0], U[1], U[2], U1[0], U1[1], U1[2]);
            AddOutputLine(W[0], W[1], W[2], W1[0], W1[1], W1[2]);
        }
        for (int k = 0; k < 3; ++k) U[k] = U1[k], W[k] = W1[k];
        have = true;
    }
}

void StripNormalDerivT(const float G0[3], const float G1[3], const float G2[3], const float N0[18],
                       const float N1[18], const float N2[18], float Dt0[21], float Dt1[21],
                       float Dt2[21], float Dt3[21], float Dt4[21]) {
    float dN[3][15];  // N0', N1', N2': rows of 5 (degree 4)
    float dG[3][2];   // G0', G1', G2' (degree 1)
    const float* N[3] = {N0, N1, N2};
    const float* G[3] = {G0, G1, G2};
    for (int q = 0; q < 3; ++q) {
        PolyDerivRows(N[q], 5, dN[q], 3);
        PolyDeriv(G[q], 2, dG[q]);
    }
    float* Dt[5] = {Dt0, Dt1, Dt2, Dt3, Dt4};
    for (float* d : Dt)
        for (int k = 0; k < 21; ++k) d[k] = 0.0f;
    // Dt_m = sum over p + q = m of N_p' G_q - N_p G_q', every product at degree 6.
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            float* d = Dt[p + q];
            for (int r = 0; r < 3; ++r) {
                float prod[7];
                // N_p' (degree 4) times G_q (degree 2).
                Mul<4, 2>(dN[p] + r * 5, G[q], prod);
                for (int k = 0; k < 7; ++k) d[r * 7 + k] += prod[k];
                // N_p (degree 5) times G_q' (degree 1).
                Mul<5, 1>(N[p] + r * 6, dG[q], prod);
                for (int k = 0; k < 7; ++k) d[r * 7 + k] -= prod[k];
            }
        }
}

void StripNormalDerivS(const float G0[3], const float G1[3], const float G2[3], const float N0[18],
                       const float N1[18], const float N2[18], float Ds0[24], float Ds1[24],
                       float Ds2[24]) {
    for (int r = 0; r < 3; ++r) {
        float a[8], b[8];
        Mul<5, 2>(N1 + r * 6, G0, a);
        Mul<5, 2>(N0 + r * 6, G1, b);
        for (int k = 0; k < 8; ++k) Ds0[r * 8 + k] = a[k] - b[k];
        Mul<5, 2>(N2 + r * 6, G0, a);
        Mul<5, 2>(N0 + r * 6, G2, b);
        for (int k = 0; k < 8; ++k) Ds1[r * 8 + k] = 2.0f * (a[k] - b[k]);
        Mul<5, 2>(N2 + r * 6, G1, a);
        Mul<5, 2>(N1 + r * 6, G2, b);
        for (int k = 0; k < 8; ++k) Ds2[r * 8 + k] = a[k] - b[k];
    }
}

int EvaluateStripCurve(const EdgeStrip& s, const float P0[3], const float P1[3], const float n0[3],
                       const float n1[3], float t, float point[3], float normal[3]) {
    const float d = PolyEval(s.den, 3, t);
    if (d == 0.0f) return 0;
    const float sigma = -PolyEval(s.num, 4, t) / d;
    const float D =
        PolyEval(s.G0, 2, t) + sigma * PolyEval(s.G1, 1, t) + sigma * sigma * PolyEval(s.G2, 0, t);
    if (!std::isfinite(sigma) || !(D > 0.0f) || !std::isfinite(D)) return 0;
    float p[3], n[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = (1 - t) * (P0[c] + sigma * n0[c]) + t * (P1[c] + sigma * n1[c]);
        n[c] = (PolyEval(s.N0 + 6 * c, 5, t) + sigma * PolyEval(s.N1 + 6 * c, 5, t) +
                sigma * sigma * PolyEval(s.N2 + 6 * c, 5, t)) /
               D;
        if (!std::isfinite(p[c]) || !std::isfinite(n[c])) return 0;
    }
    for (int c = 0; c < 3; ++c) point[c] = p[c], normal[c] = n[c];
    return 1;
}

}  // namespace orvex
