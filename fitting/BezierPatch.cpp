/*
 * Builds a smooth curved patch over each mesh triangle as the zero set of F(b, lambda), a cubic
 * Bernstein form whose coefficients depend on lambda, the offset along the blended vertex normals.
 * FitBezierPatches stores the settings and makes the checks, then RunBezierFit walks the triangles
 * and hands each one whose corner normals face forward to BuildBezierPatch. That computes nine
 * boundary coefficients and one rational centre term per edge, after which SamplePatch solves F =
 * 0 at every grid point. Samples pass through the shared arrays sample_points and sample_normals,
 * which must be allocated first and emitted before the next patch overwrites them.
 */
#include "fitting/BezierPatch.h"

#include <cmath>
#include <cstdio>

#include "fitting/FitRun.h"
#include "fitting/FitTriangle.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/Glyphs.h"
#include "fitting/PatchFitting.h"
#include "fitting/PolyUtils.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// Multi-indices of the nine boundary coefficients, in BezierBoundaryCoefficients' order.
const int kBoundaryIndex[9][3] = {{3, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 3, 0}, {0, 2, 1},
                                  {0, 1, 2}, {0, 0, 3}, {1, 0, 2}, {2, 0, 1}};
// Each name carries the multi-index of its row in kBoundaryIndex, so c210 is 1 and row 1 is {2, 1,
// 0}. The two orders must change together.
enum { c300, c210, c120, c030, c021, c012, c003, c102, c201 };

// A zero or non-finite length leaves the vector as it is instead of filling it with NaN.
void NormalizeInPlace(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f && std::isfinite(l))
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

// A vector polynomial in lambda of degree <= 2: row c holds coordinate c.
struct VPoly {
    // The second index is the power of lambda, so c[r][1] multiplies lambda in coordinate r.
    float c[3][3] = {};
};

// Gives v0 + lambda * v1; the quadratic column stays zero.
VPoly LinearV(const float v0[3], const float v1[3]) {
    VPoly p;
    for (int r = 0; r < 3; ++r) p.c[r][0] = v0[r], p.c[r][1] = v1[r];
    return p;
}

// a x b for a linear in lambda and b constant, or both linear (degree 2).
VPoly CrossV(const VPoly& a, const VPoly& b) {
    // Only powers 0 and 1 of the inputs are read, so a quadratic argument would lose its last
    // column.
    VPoly out;
    for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1; ++j)
            for (int r = 0; r < 3; ++r) {
                // s and u follow r cyclically: r = 0 gives a1 * b2 - a2 * b1, the first cross
                // product component.
                const int s = (r + 1) % 3, u = (r + 2) % 3;
                out.c[r][i + j] += a.c[s][i] * b.c[u][j] - a.c[u][i] * b.c[s][j];
            }
    return out;
}

// a . b as a polynomial of degree <= 4 (five floats).
void DotV(const VPoly& a, const VPoly& b, float out[5]) {
    for (int k = 0; k < 5; ++k) out[k] = 0.0f;
    for (int r = 0; r < 3; ++r) {
        float prod[5];
        PolyMul(a.c[r], 2, b.c[r], 2, prod);
        for (int k = 0; k < 5; ++k) out[k] += prod[k];
    }
}

// Cubic Bernstein weight 3! / (a0! a1! a2!) * b^a; a = (2, 1, 0) has the factor 6 / 2 = 3. pow(0,
// 0) is 1, so the weights also hold on edges and at corners.
double Bern3(const int a[3], const double b[3]) {
    static const double fact[] = {1, 1, 2, 6};
    return 6.0 / (fact[a[0]] * fact[a[1]] * fact[a[2]]) * std::pow(b[0], a[0]) *
           std::pow(b[1], a[1]) * std::pow(b[2], a[2]);
}

double Bern2(const int a[3], const double b[3]) {
    static const double fact[] = {1, 1, 2};
    return 2.0 / (fact[a[0]] * fact[a[1]] * fact[a[2]]) * std::pow(b[0], a[0]) *
           std::pow(b[1], a[1]) * std::pow(b[2], a[2]);
}

// Horner evaluation from the highest power down: {1, 2, 3} with n = 2 at x = 2 goes 3, 8, 17.
double EvalQ(const float* p, int n, double x) {
    double v = 0.0;
    for (int k = n; k >= 0; --k) v = v * x + p[k];
    return v;
}

// Horner on the derivative, each coefficient scaled by its power: {1, 2, 3} with n = 2 at x = 2
// goes 6, 14, which is 2 + 6x.
double EvalDeriv(const float* p, int n, double x) {
    double v = 0.0;
    for (int k = n; k >= 1; --k) v = v * x + k * p[k];
    return v;
}

// The ten coefficients of one patch and its three edge terms.
struct PatchData {
    // Row a is the coefficient of kBoundaryIndex[a], stored as powers 0 to 2 of lambda.
    float c[9][3];
    float Q[3][5];  // edge terms: P0-P1, P1-P2, P2-P0
    // Denominators belonging to Q: edge e proposes the centre coefficient Q[e] / q[e].
    float q[3][3];
};

// Corners of edge e in barycentric positions: e0 = (0, 1), e1 = (1, 2), e2 = (2, 0).
const int kEdgeCorners[3][2] = {{0, 1}, {1, 2}, {2, 0}};

// Solves F = 0 for lambda at grid point (i, j), then gets the normal by implicit differentiation
// of the same F. R must be at least 2, because the barycentric coordinates divide by R - 1.
void SamplePatch(const PatchData& d, const float* P[3], const float* V[3], const float nf[3], int i,
                 int j, int R, int drawBoundNormal) {
    // With R = 5, i = 1 and j = 1, k is 2 and b is (0.25, 0.25, 0.5).
    const int k = R - 1 - i - j;
    const double b[3] = {double(i) / (R - 1), double(j) / (R - 1), double(k) / (R - 1)};
    float f[3] = {0.0f, 0.0f, 0.0f};
    // The centre coefficient is left out of f because it is rational in lambda; it enters through
    // p and q below.
    for (int a = 0; a < 9; ++a) {
        const double w = Bern3(kBoundaryIndex[a], b);
        for (int m = 0; m < 3; ++m) f[m] += static_cast<float>(w) * d.c[a][m];
    }
    // At a corner two coordinates are zero, so all three edge weights and their sum W vanish. The
    // blend would divide 0 by 0, hence the separate path.
    const bool corner = i == R - 1 || j == R - 1 || k == R - 1;
    double omega[3] = {0, 0, 0}, W = 0.0;
    const double b123 = b[0] * b[1] * b[2];
    float lambda = 0.0f;
    if (corner) {
        // The constant part of a corner coefficient is zero, so lambda comes out as 0 and the
        // patch passes through the mesh vertex.
        lambda = f[1] != 0.0f ? -f[0] / f[1] : 0.0f;
    } else {
        for (int e = 0; e < 3; ++e) {
            const double x = b[kEdgeCorners[e][0]] * b[kEdgeCorners[e][1]];
            // Squared products favour the nearest edge: b = (0.25, 0.25, 0.5) gives shares 1/9,
            // 4/9 and 4/9. On an edge only that edge's weight is left.
            omega[e] = x * x;
            W += omega[e];
        }
        // Four coefficients per numerator are enough: the boundary coefficients have no lambda
        // squared part, so Q has degree 3 and its fifth entry is zero.
        float p[3][4];
        for (int e = 0; e < 3; ++e)
            for (int m = 0; m < 4; ++m)
                p[e][m] = static_cast<float>(6.0 * b123 * omega[e] / W) * d.Q[e][m];
        lambda = NewtonLambda(f, p, d.q);
    }

    float point[3];
    for (int c = 0; c < 3; ++c) {
        point[c] = 0.0f;
        for (int v = 0; v < 3; ++v)
            point[c] += static_cast<float>(b[v]) * (P[v][c] + lambda * V[v][c]);
    }

    // The normal: derivatives of F along P0 - P2 and P1 - P2 at fixed lambda,
    // and along lambda.
    const double L = lambda;
    double cval[4][4] = {};  // c(lambda) of the multi-index (a0, a1, 3 - a0 - a1)
    for (int a = 0; a < 9; ++a)
        cval[kBoundaryIndex[a][0]][kBoundaryIndex[a][1]] =
            d.c[a][0] + L * d.c[a][1] + L * L * d.c[a][2];
    double Re[3] = {0, 0, 0}, dRe[3] = {0, 0, 0}, c111 = 0.0;
    if (!corner) {
        for (int e = 0; e < 3; ++e) {
            const double qe = EvalQ(d.q[e], 2, L);
            const double Qe = EvalQ(d.Q[e], 4, L);
            // The quotient and its derivative in lambda; dRe is needed for Fl, Re for the centre
            // coefficient and its change with b.
            Re[e] = Qe / qe;
            dRe[e] = (EvalDeriv(d.Q[e], 4, L) * qe - Qe * EvalDeriv(d.q[e], 2, L)) / (qe * qe);
            c111 += omega[e] * Re[e] / W;
        }
    }
    // At a corner this stays 0 without harm, since the quadratic weights that multiply it there
    // are zero.
    cval[1][1] = c111;
    // The third index is implied as 3 - a0 - a1, so coef(a0, a1) is already c_{beta + e_3}. For
    // beta = (1, 1, 0) and dir 0 the difference is c210 - c111.
    auto coef = [&](int a0, int a1) { return cval[a0][a1]; };
    double Fu[2];
    for (int dir = 0; dir < 2; ++dir) {
        // 3 sum_{|beta|=2} (c_{beta + e_dir} - c_{beta + e_3}) B2_beta(b).
        double s = 0.0;
        for (int a0 = 0; a0 <= 2; ++a0)
            for (int a1 = 0; a1 <= 2 - a0; ++a1) {
                const int beta[3] = {a0, a1, 2 - a0 - a1};
                const double up = dir == 0 ? coef(a0 + 1, a1) : coef(a0, a1 + 1);
                s += 3.0 * (up - coef(a0, a1)) * Bern2(beta, b);
            }
        if (!corner) {
            // The centre term's weights move with b: d/du of c111 = sum w R / W.
            double db[3] = {0, 0, -1};
            // Direction 0 moves b by (1, 0, -1), from P2 towards P0; direction 1 does the same
            // towards P1. The coordinates keep their sum of 1.
            db[dir] = 1;
            double dW = 0.0, dNum = 0.0, num = 0.0;
            for (int e = 0; e < 3; ++e) {
                const int x = kEdgeCorners[e][0], y = kEdgeCorners[e][1];
                const double dw = 2.0 * b[x] * b[y] * (db[x] * b[y] + b[x] * db[y]);
                dW += dw;
                dNum += dw * Re[e];
                num += omega[e] * Re[e];
            }
            const double dc111 = (dNum * W - num * dW) / (W * W);
            // Adds only the part due to the changing blend weights; the change of b0 * b1 * b2
            // itself is already in the Bernstein sum.
            s += 6.0 * b123 * dc111;
        }
        Fu[dir] = s;
    }
    double Fl = f[1] + 2.0 * f[2] * L;
    if (!corner)
        for (int e = 0; e < 3; ++e) Fl += 6.0 * b123 * omega[e] / W * dRe[e];

    float normal[3];
    // A zero or non-finite dF/dlambda leaves lambda without a usable slope, and the normal then
    // falls back to nf.
    bool ok = Fl != 0.0 && std::isfinite(Fl);
    if (ok) {
        // Implicit differentiation: F stays 0 along the surface, so dlambda/du = -Fu / Fl.
        const double l1 = -Fu[0] / Fl, l2 = -Fu[1] / Fl;
        double T1[3], T2[3];
        for (int c = 0; c < 3; ++c) {
            const double Vb = b[0] * V[0][c] + b[1] * V[1][c] + b[2] * V[2][c];
            // Derivative of sum b_i (P_i + lambda V_i): the corner differences at fixed lambda,
            // plus the slope of lambda times the blended vertex normal.
            T1[c] = (P[0][c] - P[2][c]) + L * (V[0][c] - V[2][c]) + l1 * Vb;
            T2[c] = (P[1][c] - P[2][c]) + L * (V[1][c] - V[2][c]) + l2 * Vb;
        }
        double n[3] = {T1[1] * T2[2] - T1[2] * T2[1], T1[2] * T2[0] - T1[0] * T2[2],
                       T1[0] * T2[1] - T1[1] * T2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        ok = len > 0.0 && std::isfinite(len);
        if (ok) {
            // The cross product may point either way, so it is turned to the side of the face
            // normal nf.
            const double side = n[0] * nf[0] + n[1] * nf[1] + n[2] * nf[2] < 0.0 ? -1.0 : 1.0;
            for (int c = 0; c < 3; ++c) normal[c] = static_cast<float>(side * n[c] / len);
        }
    }
    if (!ok)
        for (int c = 0; c < 3; ++c) normal[c] = nf[c];

    for (int c = 0; c < 3; ++c) {
        // Coordinates lie in separate R by R planes: with R = 5, c = 1, i = 2 and j = 3 the index
        // is (5 + 2) * 5 + 3 = 38.
        const std::size_t at = (static_cast<std::size_t>(c) * R + i) * R + j;
        sample_points[at] = point[c];
        sample_normals[at] = normal[c];
    }
    if (drawBoundNormal == 1 && (i == 0 || j == 0 || k == 0))
        AddOutputLine(point[0], point[1], point[2], point[0] + 0.5f * normal[0],
                      point[1] + 0.5f * normal[1], point[2] + 0.5f * normal[2]);
}

}  // namespace

// Sets the coefficients so that F is zero at each corner for lambda = 0 and its slope along each
// edge there matches the given vector E. In Exy, x is the corner opposite the edge and y the
// corner where the vector applies.
void BezierBoundaryCoefficients(const float P0[3], const float P1[3], const float P2[3],
                                const float V0[3], const float V1[3], const float V2[3],
                                const float E01[3], const float E02[3], const float E10[3],
                                const float E12[3], const float E20[3], const float E21[3],
                                float c[9][3]) {
    float d01[3], d12[3], d20[3], e01[3], e12[3], e20[3];
    Sub3(P1, P0, d01);
    Sub3(P2, P1, d12);
    Sub3(P0, P2, d20);
    Sub3(V1, V0, e01);
    Sub3(V2, V1, e12);
    Sub3(V0, V2, e20);
    const float* Vs[3] = {V0, V1, V2};
    const int corners[3] = {c300, c030, c003};
    for (int v = 0; v < 3; ++v) {
        c[corners[v]][0] = 0.0f;
        c[corners[v]][1] = Dot3(Vs[v], Vs[v]);
        c[corners[v]][2] = 0.0f;
    }
    // The Bernstein slope at a corner is 3 (c210 - c300), which must equal E . (dP + lambda dV).
    // With E . dP = 0.6 and E . dV = 0 this gives 0.2 + lambda. The 1 is V . V of the corner term,
    // so the vertex normals must be unit length. A sign of -1 reverses the edge so that it leaves
    // the slot's own corner.
    auto edge = [&](int slot, const float* E, const float* dP, const float* dV, float sign) {
        c[slot][0] = sign * Dot3(E, dP) / 3.0f;
        c[slot][1] = 1.0f + sign * Dot3(E, dV) / 3.0f;
        c[slot][2] = 0.0f;
    };
    edge(c210, E20, d01, e01, 1.0f);
    edge(c120, E21, d01, e01, -1.0f);
    edge(c021, E01, d12, e12, 1.0f);
    edge(c012, E02, d12, e12, -1.0f);
    edge(c102, E12, d20, e20, 1.0f);
    edge(c201, E10, d20, e20, -1.0f);
}

// Finds the centre coefficient for which the gradient of F at the midpoint of edge a-b agrees with
// the averaged corner normal mN, in the component along t. The answer is a ratio of polynomials in
// lambda; c is the corner opposite the edge.
void BezierEdgeCenterTerm(const float Pa[3], const float Pb[3], const float Pc[3],
                          const float Va[3], const float Vb[3], const float Vc[3],
                          const float Na[3], const float Nb[3], const float c_a[3],
                          const float c_ab[3], const float c_ba[3], const float c_b[3],
                          const float c_ac[3], const float c_bc[3], float numerator[5],
                          float denominator[3]) {
    float mV[3], mN[3], dPab[3], dVab[3], dPbc[3], dVbc[3], dPac[3], dVac[3];
    for (int k = 0; k < 3; ++k) {
        mV[k] = (Va[k] + Vb[k]) / 2;
        mN[k] = (Na[k] + Nb[k]) / 2;
    }
    Sub3(Pb, Pa, dPab);
    Sub3(Vb, Va, dVab);
    Sub3(Pb, Pc, dPbc);
    Sub3(Vb, Vc, dVbc);
    Sub3(Pa, Pc, dPac);
    Sub3(Va, Vc, dVac);
    const float zero[3] = {0, 0, 0};
    const VPoly MV = LinearV(mV, zero), MN = LinearV(mN, zero);
    // t is the edge direction crossed with the mean vertex normal. Together u, u2 and w, divided
    // by D, turn the derivatives A, B and M back into a gradient.
    const VPoly t = CrossV(LinearV(dPab, dVab), MV);
    const VPoly u = CrossV(LinearV(dPbc, dVbc), MV);
    const VPoly u2 = CrossV(MV, LinearV(dPac, dVac));
    const VPoly w = CrossV(LinearV(dPac, dVac), LinearV(dPbc, dVbc));
    float D[5], tmN[5], tu[5], tu2[5], tw[5], tt[5];
    DotV(w, MV, D);  // det(a, b, mV) = (a x b) . mV
    DotV(t, MN, tmN);
    DotV(t, u, tu);
    DotV(t, u2, tu2);
    DotV(t, w, tw);
    DotV(t, t, tt);
    float A[3], B[3];
    for (int k = 0; k < 3; ++k) {
        // Midpoint derivatives of F towards a - c and b - c, without their shared part of -1.5
        // times the unknown centre coefficient.
        A[k] = 0.75f * (c_a[k] + 2 * c_ab[k] + c_ba[k] - c_ac[k] - c_bc[k]);
        B[k] = 0.75f * (c_ab[k] + 2 * c_ba[k] + c_b[k] - c_ac[k] - c_bc[k]);
    }
    // dF/dlambda at the midpoint from the Bernstein weights 1/8, 3/8, 3/8, 1/8. It is a constant
    // because the coefficients are linear in lambda.
    const float M = (c_a[1] + 3 * c_ab[1] + 3 * c_ba[1] + c_b[1]) / 8;
    // Every factor here has degree <= 2 in lambda and the products degree <= 4;
    // the terms of degree above 4 have zero coefficients.
    float acc[7] = {};
    float prod[7];
    PolyMul(tmN, 2, D, 2, prod);  // t . mN is linear, D quadratic
    for (int k = 0; k < 5; ++k) acc[k] += prod[k];
    PolyMul(tu, 2, A, 2, prod);
    for (int k = 0; k < 5; ++k) acc[k] -= prod[k];
    PolyMul(tu2, 2, B, 2, prod);
    for (int k = 0; k < 5; ++k) acc[k] -= prod[k];
    for (int k = 0; k < 5; ++k) acc[k] -= tw[k] * M;
    // Dividing by -1.5 solves for the centre coefficient. Its factor in the equation is t . u + t
    // . u2 = t . t, which becomes the denominator.
    for (int k = 0; k < 5; ++k) numerator[k] = -0.666667f * acc[k];
    for (int k = 0; k < 3; ++k) denominator[k] = tt[k];
}

// f[2] is not read, so f must be linear in lambda, as the boundary coefficients make it.
float LambdaFunctionValue(float lambda, const float f[3], const float p[3][4],
                          const float q[3][3]) {
    float v = f[0] + f[1] * lambda;
    for (int e = 0; e < 3; ++e) v += PolyEval(p[e], 3, lambda) / PolyEval(q[e], 2, lambda);
    return v;
}

float LambdaFunctionDerivative(float lambda, const float f[3], const float p[3][4],
                               const float q[3][3]) {
    float v = f[1];
    for (int e = 0; e < 3; ++e) {
        float dp[3], dq[2];
        PolyDeriv(p[e], 3, dp);
        PolyDeriv(q[e], 2, dq);
        const float qe = PolyEval(q[e], 2, lambda);
        v += (PolyEval(dp, 2, lambda) * qe - PolyEval(p[e], 3, lambda) * PolyEval(dq, 1, lambda)) /
             (qe * qe);
    }
    return v;
}

// Starts from the root of the linear part and stops once a step is at most 0.0001. More than 10
// steps or a non-finite value returns that starting root, so a failed iteration still yields a
// usable offset when f is finite.
float NewtonLambda(const float f[3], const float p[3][4], const float q[3][3]) {
    const float start = f[1] != 0.0f ? -f[0] / f[1] : 0.0f;
    float previous = 10000.0f, lambda = start;
    int steps = 0;
    while (std::fabs(lambda - previous) > 0.0001f) {
        previous = lambda;
        const float d = LambdaFunctionDerivative(previous, f, p, q);
        // A zero derivative gives infinity or NaN here, which the isfinite test below turns into
        // the starting value.
        lambda = previous - LambdaFunctionValue(previous, f, p, q) / d;
        if (d == 0.0f) std::printf("lmd,lmd1 = %f,  %f\n", previous, lambda);
        ++steps;
        if (steps > 10 || !std::isfinite(lambda)) {
            if (steps > 10) std::printf("k > 10 in Newton iteration\n");
            return start;
        }
    }
    return lambda;
}

// Works in place: V, E and N of the caller are rescaled, so anything that needs their original
// lengths must use them beforehand.
void BuildBezierPatch(const float P0[3], const float P1[3], const float P2[3], float V0[3],
                      float V1[3], float V2[3], float E01[3], float E02[3], float E10[3],
                      float E12[3], float E20[3], float E21[3], float N0[3], float N1[3],
                      float N2[3], int /*t*/, const float nf[3], int /*resolution*/,
                      int /*piecewise*/, int drawBoundNormal) {
    for (float* v : {V0, V1, V2, E01, E02, E10, E12, E20, E21}) NormalizeInPlace(v);
    float* Vs[3] = {V0, V1, V2};
    float* Ns[3] = {N0, N1, N2};
    for (int k = 0; k < 3; ++k) {
        // Scales each corner normal to N . V = 1, the value dF/dlambda has at a corner. V = (0, 0,
        // 1) and N = (0.6, 0, 0.8) give N = (0.75, 0, 1). V must already be unit length.
        const float s = Dot3(Vs[k], Ns[k]);
        // A corner normal at right angles to its vertex normal cannot be
        // rescaled; it keeps its length.
        if (s != 0.0f && std::isfinite(s))
            for (int c = 0; c < 3; ++c) Ns[k][c] /= s;
    }
    PatchData d;
    BezierBoundaryCoefficients(P0, P1, P2, V0, V1, V2, E01, E02, E10, E12, E20, E21, d.c);
    // The three calls rotate the corners cyclically, in the edge order of kEdgeCorners. The last
    // two coefficients are those beside a and b on the edges to the opposite corner.
    BezierEdgeCenterTerm(P0, P1, P2, V0, V1, V2, N0, N1, d.c[c300], d.c[c210], d.c[c120], d.c[c030],
                         d.c[c201], d.c[c021], d.Q[0], d.q[0]);
    BezierEdgeCenterTerm(P1, P2, P0, V1, V2, V0, N1, N2, d.c[c030], d.c[c021], d.c[c012], d.c[c003],
                         d.c[c120], d.c[c102], d.Q[1], d.q[1]);
    BezierEdgeCenterTerm(P2, P0, P1, V2, V0, V1, N2, N0, d.c[c003], d.c[c102], d.c[c201], d.c[c300],
                         d.c[c012], d.c[c210], d.Q[2], d.q[2]);

    const int R = FittingParams().resolution;
    if (piecewise) BeginGeometryObject();
    const float* P[3] = {P0, P1, P2};
    const float* V[3] = {V0, V1, V2};
    // Visits R (R + 1) / 2 points, 6 for R = 3. i = j = 0 is P2, i = R - 1 is P0 and j = R - 1 is
    // P1.
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R - i; ++j) SamplePatch(d, P, V, nf, i, j, R, drawBoundNormal);
    EmitPatchSamples(R);
    if (piecewise) EndGeometryObject();
}

namespace {
// The fit itself, once every check has passed.
void RunBezierFit(int drawBoundNormal);
}  // namespace

// Returns 0 as soon as a check refuses. The settings are stored first because the later checks
// read them back, so they stay changed after a refusal.
int FitBezierPatches(int piecewiseFlag, int drawBoundNormal, int drawNormalFlag, int /*isophotes*/,
                     int resolution) {
    piecewise = piecewiseFlag;
    drawNormal = drawNormalFlag;
    FittingParams().resolution = resolution;
    if (!CheckFitMeshState()) return 0;
    if (!CheckSampleResolution(FittingParams().resolution, 2)) return 0;
    if (!CheckCurrentTriangles()) return 0;
    if (!orvex::fitsRequestBudget(
            "execBezierPatchFit",
            orvex::EstimateBezierFit(SurfaceState.current_tri, FittingParams().resolution,
                                     drawBoundNormal == 1, drawNormal != 0)))
        return 0;
    return orvex::RunFit("execBezierPatchFit", [&] {
        RunBezierFit(drawBoundNormal);
        return true;
    });
}

namespace {

void RunBezierFit(int drawBoundNormal) {
    // One object encloses all patches unless piecewise is set, in which case BuildBezierPatch
    // opens and closes one per patch.
    if (!piecewise) BeginGeometryObject();
    FittingParams().contourLayers = 2;
    AllocateSampleBuffers();
    RebuildCurrentAdjacency();
    const TriangleSpan triangles = CurrentTriangles();
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        FitTriangle tri;
        GatherFitTriangle(triangles, t, tri);
        // Has to come before BuildBezierPatch, which rescales tri.C in place and would change the
        // arrows.
        if (drawNormal) OutputCornerNormalArrows(tri.P, tri.C, false);
        if (CornerNormalsFaceForward(tri)) {
            // The tangent vectors go in as E(opposite corner)(own corner), so m12 is passed as E01
            // and m01 as E20; swapping two of them would bend the wrong end of an edge.
            BuildBezierPatch(tri.P[0], tri.P[1], tri.P[2], tri.N[0], tri.N[1], tri.N[2], tri.m12,
                             tri.m21, tri.m02, tri.m20, tri.m01, tri.m10, tri.C[0], tri.C[1],
                             tri.C[2], t, tri.nf, FittingParams().resolution, piecewise,
                             drawBoundNormal);
        } else {
            DrawBadTriangle(tri, t);
        }
        orvex::StopIfOutputFailed();
    }
    if (!piecewise) EndGeometryObject();
    FreeSampleBuffers();
    std::fflush(stdout);
}

}  // namespace

}  // namespace orvex
