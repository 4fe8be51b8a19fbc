/*
 * Evaluates a blended function over one triangle at a barycentric point b and height s, finds its
 * zero in s, and differentiates it in space. PatchSideVertexTerms first reduces everything that
 * depends on b alone to a few coefficients per corner. PatchValue and LambdaInterpolate then
 * evaluate those coefficients for as many s as needed. SurfaceNormalC1 starts again from the
 * strips in double precision and needs the phi values that PatchValue wrote for the same b and s.
 * The level and the interior correction come from the globals contour_value, interior_degree and
 * patch_polys, which must be set before any evaluation.
 */
#include "fitting/APatchFunction.h"

#include <cmath>
#include <cstdio>

#include "fitting/FittingState.h"
#include "fitting/PolyUtils.h"
#include "numeric/bernpoly.h"
#include "numeric/vector_geometry.h"

namespace orvex {

// Only PatchValueWith subtracts this level. SurfaceNormalC1 ignores it, since a constant does not
// change a gradient.
float contour_value = 0.0f;
// While this is 0 or more, the entry must exist in tables 0 and 1, and for SurfaceNormalC1 with an
// entry above 0 in tables 2 to 7 as well.
int interior_degree = -1;

namespace {

// Cubic blends in the corner's own coordinate: H is 1 on the opposite edge and 0 at the corner, J
// the reverse. Both have zero slope at both ends and H + J = 1, for example 0.5 each at x = 0.5.
float H(float x) { return (1 - x) * (1 - x) * (1 + 2 * x); }
float J(float x) { return x * x * (3 - 2 * x); }

// Strip normal field N(t, s) of one coordinate.
void StripNormalAt(const EdgeStrip& s, float t, float N[3][3]) {
    // Row j of N is the coefficient of s^j. A polynomial of degree 5 in t takes six floats, hence
    // the stride of 6 between coordinates.
    for (int c = 0; c < 3; ++c) {
        N[0][c] = PolyEval(s.N0 + 6 * c, 5, t);
        N[1][c] = PolyEval(s.N1 + 6 * c, 5, t);
        N[2][c] = PolyEval(s.N2 + 6 * c, 5, t);
    }
}

// (b2 b3, b3 b1, b1 b2)
void WeightBases(const float b[3], double base[3]) {
    // On an edge only the function of the opposite corner keeps weight: b = (0, 0.5, 0.5) gives
    // (0.25, 0, 0). That function is the one built on this edge's strip, so the blend there
    // follows the boundary curve.
    base[0] = double(b[1]) * b[2];
    base[1] = double(b[2]) * b[0];
    base[2] = double(b[0]) * b[1];
}

// Gives 1 for p = 0, which the weight derivative relies on when it asks for the power p - 1 with p
// = 1.
double PowerOf(double x, int p) {
    double r = 1.0;
    for (int i = 0; i < p; ++i) r *= x;
    return r;
}

float EvalTable(int table, int d, const float b[3]) {
    return EvaluateAtBarycentric(patch_polys[table][d], b);
}

// One corner in the cyclic order k, k + 1, k + 2.
struct Corner {
    // The pointers refer to the caller's arrays and strips, so a Corner must not outlive them; f
    // and the two lambdas are copies.
    const EdgeStrip* strip;
    const float *Pk, *Pk1, *Pk2, *nk, *nk1, *nk2, *g;
    float f, lambdaA, lambdaB;
};

Corner CornerOf(int k, const EdgeStrip strips[3], const float* const P[3], const float* const n[3],
                const float f[3], const float* const g[3]) {
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    // Free parameters: edge k -> k + 1 is strip k2, edge k + 2 -> k is strip k1.
    return Corner{
        &strips[k],       P[k], P[k1], P[k2], n[k], n[k1], n[k2], g[k], f[k], strips[k2].lambda,
        strips[k1].lambda};
}

// Horner evaluation in double of float coefficients, with p[k] the coefficient of x^k.
double EvalAt(const float* p, int n, double x) {
    double v = 0.0;
    for (int k = n; k >= 0; --k) v = v * x + p[k];
    return v;
}

// Horner scheme on the coefficients k p[k]. With p = (5, 3, 2) and x = 2, v goes 4, then 4 * 2 + 3
// = 11, which is 3 + 4x.
double DerivAt(const float* p, int n, double x) {
    double v = 0.0;
    for (int k = n; k >= 1; --k) v = v * x + k * p[k];
    return v;
}

// What the derivative of phi_k at (b, s) needs whatever the direction: the
// strip's polynomials are evaluated once per point, not once per direction.
struct SideVertexPoint {
    // Points at the Corner given to PrepareSideVertexPoint, which must still exist when
    // SideVertexDerivative runs. DN is Delta . N / G and nkdN is nk . N / G; q is positive here,
    // whereas SideVertexTerms puts the minus sign into its own q.
    const Corner* c;
    double beta, beta1, beta2, s, sum;
    double a1, a2, c1, c2, ng;
    double Hb, num, den, numT, denT, lam, F1, G;
    double N[3], Nt[3], Ns[3], Delta[3];
    double DN, nkdN, q;
};

// Repeats in double what SideVertexTerms computes in float, and adds the t and s derivatives. The
// two must describe the same phi: a change to a formula in one has to be made in the other, or the
// normals stop matching the surface.
void PrepareSideVertexPoint(const Corner& c, double beta, double beta1, double beta2, double s,
                            SideVertexPoint& pt) {
    const EdgeStrip& st = *c.strip;
    pt.c = &c;
    pt.beta = beta, pt.beta1 = beta1, pt.beta2 = beta2, pt.s = s;
    const double sum = beta1 + beta2;
    pt.sum = sum;
    const double t = sum != 0.0 ? beta2 / sum : 0.0;
    double e1[3], e2[3], d1[3], d2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = c.Pk1[i] - c.Pk[i];
        e2[i] = c.Pk2[i] - c.Pk[i];
        d1[i] = c.nk1[i] - c.nk[i];
        d2[i] = c.nk2[i] - c.nk[i];
    }
    double a1 = 0, a2 = 0, c1 = 0, c2 = 0, ng = 0;
    for (int i = 0; i < 3; ++i) {
        a1 += e1[i] * c.g[i];
        a2 += e2[i] * c.g[i];
        c1 += d1[i] * c.g[i];
        c2 += d2[i] * c.g[i];
        ng += c.nk[i] * c.g[i];
    }
    pt.a1 = a1, pt.a2 = a2, pt.c1 = c1, pt.c2 = c2, pt.ng = ng;
    const double Hb = (1 - beta) * (1 - beta) * (1 + 2 * beta), Jb = beta * beta * (3 - 2 * beta);
    pt.Hb = Hb;
    pt.num = EvalAt(st.num, 4, t);
    pt.den = EvalAt(st.den, 3, t);
    pt.numT = DerivAt(st.num, 4, t);
    pt.denT = DerivAt(st.den, 3, t);
    pt.lam = beta1 * c.lambdaA + beta2 * c.lambdaB;
    // The whole coefficient of s in phi. The derivative needs the value itself because d(s F1) = s
    // dF1 + F1 ds.
    pt.F1 = Hb * pt.den + beta * beta * (beta1 * c1 + beta2 * c2) + Jb * ng;

    // Correction K = -q (Delta . N / G), q = beta (1 - beta).
    for (int i = 0; i < 3; ++i) {
        // Equals X(b, s) - (Pk + s nk), because beta + beta1 + beta2 = 1 lets the corner's own
        // share cancel.
        pt.Delta[i] = beta1 * (e1[i] + s * d1[i]) + beta2 * (e2[i] + s * d2[i]);
        pt.N[i] = pt.Nt[i] = pt.Ns[i] = 0;
    }
    const double G = EvalAt(st.G0, 2, t) + s * EvalAt(st.G1, 1, t) + s * s * EvalAt(st.G2, 0, t);
    pt.G = G;
    // Numerators of the quotient rule for N / G. N and G are both quadratic in s, so the t
    // derivative has five powers of s, of degree 6 in t (stride 7). In the s derivative the s^3
    // terms cancel, which leaves three powers, of degree 7 in t (stride 8).
    const float* Dt[5] = {st.Dt0, st.Dt1, st.Dt2, st.Dt3, st.Dt4};
    const float* Ds[3] = {st.Ds0, st.Ds1, st.Ds2};
    for (int i = 0; i < 3; ++i) {
        pt.N[i] = EvalAt(st.N0 + 6 * i, 5, t) + s * EvalAt(st.N1 + 6 * i, 5, t) +
                  s * s * EvalAt(st.N2 + 6 * i, 5, t);
        double pw = 1.0;
        for (int j = 0; j < 5; ++j, pw *= s) pt.Nt[i] += pw * EvalAt(Dt[j] + 7 * i, 6, t);
        pw = 1.0;
        for (int j = 0; j < 3; ++j, pw *= s) pt.Ns[i] += pw * EvalAt(Ds[j] + 8 * i, 7, t);
    }
    double DN = 0;
    for (int i = 0; i < 3; ++i) DN += pt.Delta[i] * (pt.N[i] / G);
    pt.DN = DN;
    // Delta = X - (Pk + s nk): its change is dX - ds nk.
    double nkdN = 0;
    for (int i = 0; i < 3; ++i) nkdN += c.nk[i] * pt.N[i] / G;
    pt.nkdN = nkdN;
    pt.q = beta * (1 - beta);
}

// phi_k's derivative at the prepared point along (dbeta, dbeta1, dbeta2, ds),
// with dX the change of X(b, s) along the same direction.
double SideVertexDerivative(const SideVertexPoint& pt, double dbeta, double dbeta1, double dbeta2,
                            double ds, const double dX[3]) {
    const Corner& c = *pt.c;
    const double beta = pt.beta, beta1 = pt.beta1, beta2 = pt.beta2, s = pt.s, sum = pt.sum;
    // Quotient rule for t = beta2 / (beta1 + beta2). At the corner itself t is fixed at 0, so its
    // change is 0 too.
    const double dt = sum != 0.0 ? (-beta2 * dbeta1 + beta1 * dbeta2) / (sum * sum) : 0.0;
    const double a1 = pt.a1, a2 = pt.a2, c1 = pt.c1, c2 = pt.c2, ng = pt.ng;
    const double Hb = pt.Hb;
    // dH is -dJ because H + J = 1.
    const double dH = -6 * beta * (1 - beta) * dbeta, dJ = 6 * beta * (1 - beta) * dbeta;
    const double num = pt.num, den = pt.den;
    const double dnum = pt.numT * dt, dden = pt.denT * dt;
    const double lam = pt.lam;
    const double dlam = dbeta1 * c.lambdaA + dbeta2 * c.lambdaB;
    // Product rule applied term by term to F[0] of SideVertexTerms: the curve numerator, the two
    // edge slopes, the lambda term and the corner value. The factor 2 beta - 3 beta^2 is the
    // derivative of (1 - beta) beta^2.
    const double dF0 = dH * num + Hb * dnum + 2 * beta * dbeta * (beta1 * a1 + beta2 * a2) +
                       beta * beta * (dbeta1 * a1 + dbeta2 * a2) +
                       (2 * beta - 3 * beta * beta) * dbeta * lam +
                       (1 - beta) * beta * beta * dlam + dJ * c.f;
    const double F1 = pt.F1;
    const double dF1 = dH * den + Hb * dden + 2 * beta * dbeta * (beta1 * c1 + beta2 * c2) +
                       beta * beta * (dbeta1 * c1 + dbeta2 * c2) + dJ * ng;

    const double G = pt.G;
    double dDN = 0, DdN = 0;
    for (int i = 0; i < 3; ++i) {
        const double Ni = pt.N[i] / G;
        // Nt and Ns are numerators only, so they are divided by G^2, whereas N itself is divided
        // by G.
        const double dNi = (pt.Nt[i] * dt + pt.Ns[i] * ds) / (G * G);
        dDN += dX[i] * Ni;
        DdN += pt.Delta[i] * dNi;
    }
    const double q = pt.q, dq = (1 - 2 * beta) * dbeta;
    // Product rule on K = -q DN. Delta changes by dX - ds nk, hence the nkdN term, and N / G
    // changes through DdN.
    const double dK = -dq * pt.DN - q * (dDN - ds * pt.nkdN + DdN);
    return dF0 + s * dF1 + F1 * ds + dK;
}

}  // namespace

void SideVertexTerms(const EdgeStrip& st, float beta, float beta1, float beta2, const float Pk[3],
                     const float Pk1[3], const float Pk2[3], const float nk[3], const float nk1[3],
                     const float nk2[3], float f, const float g[3], float lambdaA, float lambdaB,
                     SideVertexTerm& out) {
    const float sum = beta1 + beta2;
    const float t = sum != 0.0f ? beta2 / sum : 0.0f;
    float e1[3], e2[3], d1[3], d2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = Pk1[i] - Pk[i];
        e2[i] = Pk2[i] - Pk[i];
        d1[i] = nk1[i] - nk[i];
        d2[i] = nk2[i] - nk[i];
    }
    const float b2 = beta * beta;
    // At beta = 0 only num and den remain, so phi = num(t) + s den(t) and its zero is s = -num /
    // den on the opposite edge. At beta = 1 only f and nk . g remain, so phi = f + s (nk . g).
    out.F[0] = H(beta) * PolyEval(st.num, 4, t) + b2 * (beta1 * Dot3(e1, g) + beta2 * Dot3(e2, g)) +
               (1 - beta) * b2 * (beta1 * lambdaA + beta2 * lambdaB) + J(beta) * f;
    out.F[1] = H(beta) * PolyEval(st.den, 3, t) + b2 * (beta1 * Dot3(d1, g) + beta2 * Dot3(d2, g)) +
               J(beta) * Dot3(nk, g);
    float D0[3], D1[3], N[3][3];
    for (int i = 0; i < 3; ++i) {
        D0[i] = beta1 * e1[i] + beta2 * e2[i];
        D1[i] = beta1 * d1[i] + beta2 * d2[i];
    }
    StripNormalAt(st, t, N);
    // The factor vanishes at the corner and on the opposite edge, so the correction changes the
    // values at neither. The four entries of C are (D0 + s D1) . (N0 + s N1 + s^2 N2) sorted by
    // powers of s.
    const float q = -beta * (1 - beta);
    out.C[0] = q * Dot3(D0, N[0]);
    out.C[1] = q * (Dot3(D0, N[1]) + Dot3(D1, N[0]));
    out.C[2] = q * (Dot3(D0, N[2]) + Dot3(D1, N[1]));
    out.C[3] = q * Dot3(D1, N[2]);
    out.Gs[0] = PolyEval(st.G0, 2, t);
    out.Gs[1] = PolyEval(st.G1, 1, t);
    out.Gs[2] = PolyEval(st.G2, 0, t);
}

void PatchSideVertexTerms(const EdgeStrip strips[3], const float* const P[3],
                          const float* const n[3], const float f[3], const float* const g[3],
                          const float b[3], SideVertexTerm terms[3]) {
    for (int k = 0; k < 3; ++k) {
        const Corner c = CornerOf(k, strips, P, n, f, g);
        SideVertexTerms(*c.strip, b[k], b[(k + 1) % 3], b[(k + 2) % 3], c.Pk, c.Pk1, c.Pk2, c.nk,
                        c.nk1, c.nk2, c.f, c.g, c.lambdaA, c.lambdaB, terms[k]);
    }
}

namespace {

// PatchValue with the interior tables' values at b given (when
// interior_degree >= 0): they do not depend on s.
float PatchValueWith(const SideVertexTerm terms[3], const float b[3], float s, float phi[3], int p,
                     float table0, float table1) {
    // C and Gs are polynomials in s, nested to save multiplications. The phi values stored here
    // contain neither the contour level nor the interior correction, and SurfaceNormalC1 relies on
    // that.
    for (int k = 0; k < 3; ++k) {
        const SideVertexTerm& T = terms[k];
        const float C = T.C[0] + s * (T.C[1] + s * (T.C[2] + s * T.C[3]));
        const float G = T.Gs[0] + s * (T.Gs[1] + s * T.Gs[2]);
        phi[k] = T.F[0] + s * T.F[1] + C / G;
    }
    float w[3] = {1.0f, 1.0f, 1.0f};
    if (p > 0) {
        const float base[3] = {b[1] * b[2], b[2] * b[0], b[0] * b[1]};
        for (int k = 0; k < 3; ++k) {
            w[k] = 1.0f;
            for (int i = 0; i < p; ++i) w[k] *= base[k];
        }
    }
    float value =
        (w[0] * phi[0] + w[1] * phi[1] + w[2] * phi[2]) / (w[0] + w[1] + w[2]) - contour_value;
    // B is zero on all three edges and enters squared, so the correction leaves both the value and
    // the gradient on the boundary as they were, and neighbouring patches still meet.
    if (interior_degree >= 0) {
        const float B = b[0] * b[1] * b[2];
        value += B * B * (table0 + s * table1);
    }
    return value;
}

}  // namespace

float PatchValue(const SideVertexTerm terms[3], const float b[3], float s, float phi[3], int p) {
    float table0 = 0, table1 = 0;
    if (interior_degree >= 0) {
        table0 = EvalTable(0, interior_degree, b);
        table1 = EvalTable(1, interior_degree, b);
    }
    return PatchValueWith(terms, b, s, phi, p, table0, table1);
}

// Marches until Phi changes sign, then refines by false position. With Phi(0) = -0.3, Phi(0.1) =
// -0.1 and Phi(0.2) = 0.1, the march stops with the bracket 0.1 .. 0.2 and the first estimate is x
// = 0.15.
float LambdaInterpolate(const SideVertexTerm terms[3], const float b[3], int p) {
    float phi[3];
    // The root search moves along s only: the interior tables are read once.
    float table0 = 0, table1 = 0;
    if (interior_degree >= 0) {
        table0 = EvalTable(0, interior_degree, b);
        table1 = EvalTable(1, interior_degree, b);
    }
    auto Phi = [&](float s) { return PatchValueWith(terms, b, s, phi, p, table0, table1); };
    float s = 0.0f;
    float v = Phi(0.0f);
    if (v == 0.0f) return 0.0f;
    bool haveNeg = false, havePos = false;
    float sNeg = 0, vNeg = 0, sPos = 0, vPos = 0;
    // Each side keeps its latest point, so after a crossing the two ends are neighbouring steps. A
    // value of exactly 0 counts as positive.
    auto record = [&](float x, float fx) {
        if (fx < 0) {
            sNeg = x, vNeg = fx, haveNeg = true;
        } else {
            sPos = x, vPos = fx, havePos = true;
        }
    };
    record(0.0f, v);
    // The sign of the slope at 0 picks the direction in which |Phi| falls. This probe is not
    // recorded as a bracket end.
    float d = Phi(0.1f) - v;
    auto crazy = [&]() {
        std::printf("                       Crazy lambda you got \n");
        return 0.0f;
    };
    if ((v < 0 && d > 0) || (v > 0 && d < 0)) {
        while ((v < 0 && d > 0) || (v > 0 && d < 0)) {
            s += 0.1f;
            if (std::fabs(s) > 2) return crazy();
            const float w = Phi(s);
            record(s, w);
            d = w - v;
            v = w;
        }
    } else {
        // Walking down, d is taken as v - w, so it keeps the sign of the slope in increasing s, as
        // in the upward loop. Either loop also ends when the slope turns before a crossing; then
        // one side is missing and the result is 0. A slope of exactly 0 at the start ends the same
        // way.
        while ((v >= 0 && d > 0) || (v <= 0 && d < 0)) {
            s -= 0.1f;
            if (std::fabs(s) > 2) return crazy();
            const float w = Phi(s);
            record(s, w);
            d = v - w;
            v = w;
        }
    }
    // No sign change seen: there is no bracket to search.
    if (!haveNeg || !havePos) return 0.0f;
    for (int i = 0;;) {
        // vNeg is below 0 and vPos is not, so the divisor is positive and x stays within the
        // bracket.
        const float x = sNeg - (sPos - sNeg) * vNeg / (vPos - vNeg);
        const float w = Phi(x);
        record(x, w);
        ++i;
        // Tested before convergence, so the eleventh estimate is rejected even if it is good
        // enough.
        if (i > 10) {
            std::printf("         loop more than 10 times in linear interpolation\n");
            return 0.0f;
        }
        if (!(std::fabs(w) > 0.0001f)) return std::fabs(x) > 3 || !std::isfinite(x) ? 0.0f : x;
    }
}

// Differentiates Phi along three directions, b1 against b3, b2 against b3, and s, then solves for
// the spatial vector whose dot products with the matching changes of X are those derivatives.
void SurfaceNormalC1(const float* const P[3], const float* const n[3], const float* const g[3],
                     const float b[3], float s, const EdgeStrip strips[3], const float phi[3],
                     int p, float normal[3]) {
    double nb[3], Xu[3], Xv[3];
    for (int i = 0; i < 3; ++i) {
        nb[i] = double(b[0]) * n[0][i] + double(b[1]) * n[1][i] + double(b[2]) * n[2][i];
        Xu[i] = (P[0][i] - P[2][i]) + double(s) * (n[0][i] - n[2][i]);
        Xv[i] = (P[1][i] - P[2][i]) + double(s) * (n[1][i] - n[2][i]);
    }
    const float zero[3] = {0, 0, 0};
    // Directions: u (b1 up, b3 down), v (b2 up, b3 down), s.
    const double db[3][3] = {{1, 0, -1}, {0, 1, -1}, {0, 0, 0}};
    const double dsOf[3] = {0, 0, 1};
    const double* dX[3] = {Xu, Xv, nb};
    double base[3];
    WeightBases(b, base);
    double w[3], W = 0, wphi = 0;
    for (int k = 0; k < 3; ++k) {
        w[k] = p > 0 ? PowerOf(base[k], p) : 1.0;
        W += w[k];
        wphi += w[k] * phi[k];
    }
    Corner corners[3];
    SideVertexPoint points[3];
    for (int k = 0; k < 3; ++k) {
        corners[k] = CornerOf(k, strips, P, n, zero, g);
        PrepareSideVertexPoint(corners[k], b[k], b[(k + 1) % 3], b[(k + 2) % 3], s, points[k]);
    }
    double D[3];
    for (int dir = 0; dir < 3; ++dir) {
        double dw[3] = {0, 0, 0};
        if (p > 0) {
            const double dbase[3] = {db[dir][1] * b[2] + b[1] * db[dir][2],
                                     db[dir][2] * b[0] + b[2] * db[dir][0],
                                     db[dir][0] * b[1] + b[0] * db[dir][1]};
            // For b = (0.2, 0.3, 0.5), p = 1 and the first direction, dw is (-0.3, 0.3, 0.3).
            for (int k = 0; k < 3; ++k) dw[k] = p * PowerOf(base[k], p - 1) * dbase[k];
        }
        double sumTerm = 0, sumDw = 0;
        for (int k = 0; k < 3; ++k) {
            const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            const double dphi = SideVertexDerivative(points[k], db[dir][k], db[dir][k1],
                                                     db[dir][k2], dsOf[dir], dX[dir]);
            sumTerm += dw[k] * phi[k] + w[k] * dphi;
            sumDw += dw[k];
        }
        // Quotient rule for the blend wphi / W.
        D[dir] = (sumTerm * W - wphi * sumDw) / (W * W);
    }
    if (interior_degree >= 0) {
        const int d = interior_degree;
        double T[8];
        // Tables 2 to 4 hold the derivatives of T0 by b1, b2, b3 and tables 5 to 7 those of T1. At
        // degree 0 both are constants, so the derivative tables are not read.
        for (int k = 0; k < 8; ++k) T[k] = (d == 0 && k >= 2) ? 0.0 : EvalTable(k, d, b);
        const double B = double(b[0]) * b[1] * b[2];
        // The first part is 2 B dB, with dB = b2 b3 - b1 b2 along this direction; the second is
        // the change of T0 + s T1, as differences because b3 falls while b1 rises.
        D[0] += 2 * B * b[1] * (b[2] - b[0]) * (T[0] + s * T[1]) +
                B * B * ((T[2] - T[4]) + s * (T[5] - T[7]));
        D[1] += 2 * B * b[0] * (b[2] - b[1]) * (T[0] + s * T[1]) +
                B * B * ((T[3] - T[4]) + s * (T[6] - T[7]));
        D[2] += B * B * T[1];
    }
    // Rows are the changes of X along the three directions, so M times the gradient equals D; the
    // inverse replaces M in place.
    double M[9] = {Xu[0], Xu[1], Xu[2], Xv[0], Xv[1], Xv[2], nb[0], nb[1], nb[2]};
    if (!GaussJordanInverse(M, 3, 1e-11)) {
        std::printf("The matrix is singular in SurfaceNormalC1 \n");
        for (int i = 0; i < 3; ++i) normal[i] = static_cast<float>(nb[i]);
        return;
    }
    for (int i = 0; i < 3; ++i)
        normal[i] = static_cast<float>(M[3 * i] * D[0] + M[3 * i + 1] * D[1] + M[3 * i + 2] * D[2]);
}

int EdgeGram(const float ma[3], const float mb[3], const float na[3], const float nb[3]) {
    const float a = Dot3(ma, na), b = Dot3(ma, nb), c = Dot3(mb, na), d = Dot3(mb, nb);
    const float B = 2 * a + b, C = 2 * d + c;
    if (B >= 0 && C >= 0) return 1;
    // Reached only when B or C is negative. With a = d = 1 and b = c = -3, B = C = -1 and disc = 1
    // - 3 - 6 - 4 - 4 = -16, so the edge fails. A disc of exactly 0 fails as well.
    const float disc = a * a * d * d - 3 * B * B * C * C - 6 * a * B * C * d + 4 * a * C * C * C +
                       4 * d * B * B * B;
    return disc > 0 ? 1 : 0;
}

}  // namespace orvex
