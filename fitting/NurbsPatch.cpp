#include "fitting/NurbsPatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fitting/APatchFit.h"
#include "fitting/APatchFunction.h"
#include "fitting/BoundaryCurve.h"
#include "fitting/FittingState.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"
#include "output/OutputPolygon.h"

namespace {

float Coef(const BernPoly* p, int i, int j, int k) {
    if (i < 0 || j < 0 || k < 0) return 0.0f;
    const int idx[3] = {i, j, k};
    return BernPolyGetCoef(p, idx);
}

void SetCoef(BernPoly* p, int i, int j, int k, float v) {
    const int idx[3] = {i, j, k};
    BernPolySetCoef(p, idx, v);
}

float Basis(const float b[3], int i, int j, int k, int n) {
    const int alpha[3] = {i, j, k};
    return BernsteinBasisValue(b, alpha, n, 2);
}

float EvalPoly(const BernPoly* p, const float b[3]) {
    const float point[2] = {b[1], b[2]};
    return BernPolyEvaluate(p, point);
}

void Unit(const float v[3], float out[3]) {
    const float l = std::sqrt(Dot3(v, v));
    for (int c = 0; c < 3; ++c) out[c] = l > 0 && std::isfinite(l) ? v[c] / l : 0.0f;
}

void DrawFlat(const float P[3][3], const float n[3][3]) {
    float pts[9], nrm[9];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) pts[3 * v + c] = P[v][c], nrm[3 * v + c] = n[v][c];
    OutputPolygon(3, pts, nrm);
}

}  // namespace

void SolvePatchLeastSquares(BernPoly* poly, int n,
                            const std::function<float(const float*)>& lambda) {
    const int count = BernPolyNumCoefs(poly);
    std::vector<float> zero(static_cast<std::size_t>(count), 0.0f);
    BernPolySetCoefs(poly, zero.data());
    // Boundary: each edge's inner coefficients interpolate -lambda at c / n.
    const int inner = n - 1;
    for (int edge = 0; edge < 3; ++edge) {
        std::vector<double> M(static_cast<std::size_t>(inner) * inner), v(inner);
        std::vector<std::array<int, 3>> idx(inner);
        for (int l = 1; l <= inner; ++l) {
            if (edge == 0) idx[l - 1] = {0, l, n - l};
            if (edge == 1) idx[l - 1] = {l, 0, n - l};
            if (edge == 2) idx[l - 1] = {n - l, l, 0};
        }
        for (int c = 1; c <= inner; ++c) {
            const float t = float(c) / n;
            float b[3];
            if (edge == 0) b[0] = 0, b[1] = t, b[2] = 1 - t;
            if (edge == 1) b[0] = t, b[1] = 0, b[2] = 1 - t;
            if (edge == 2) b[0] = t, b[1] = 1 - t, b[2] = 0;
            v[c - 1] = lambda(b);
            for (int l = 0; l < inner; ++l)
                M[static_cast<std::size_t>(c - 1) * inner + l] =
                    Basis(b, idx[l][0], idx[l][1], idx[l][2], n);
        }
        if (!GaussJordanInverse(M.data(), inner, 1e-8)) {
            std::printf("Singular edge system in SolvePatchLeastSquares, edge %d kept flat\n",
                        edge);
            continue;
        }
        for (int l = 0; l < inner; ++l) {
            double s = 0;
            for (int c = 0; c < inner; ++c) s += M[static_cast<std::size_t>(l) * inner + c] * v[c];
            SetCoef(poly, idx[l][0], idx[l][1], idx[l][2], float(-s));
        }
    }
    if (n < 3) return;
    // Interior: least squares of B + interior = -lambda at (i+1, j+1, k+1) / (n+2).
    std::vector<std::array<int, 3>> unknown;
    for (int i = 0; i <= n - 3; ++i)
        for (int j = 0; j <= n - 3 - i; ++j) unknown.push_back({i + 1, j + 1, n - 3 - i - j + 1});
    const int cols = static_cast<int>(unknown.size());
    std::vector<double> A, r;
    for (int i = 0; i <= n - 1; ++i)
        for (int j = 0; j <= n - 1 - i; ++j) {
            const int k = n - 1 - i - j;
            const float b[3] = {float(i + 1) / (n + 2), float(j + 1) / (n + 2),
                                float(k + 1) / (n + 2)};
            r.push_back(-(double(EvalPoly(poly, b)) + lambda(b)));
            for (const auto& a : unknown) A.push_back(Basis(b, a[0], a[1], a[2], n));
        }
    const int rows = static_cast<int>(r.size());
    std::vector<double> ata(static_cast<std::size_t>(cols) * cols, 0.0), atr(cols, 0.0);
    for (int row = 0; row < rows; ++row)
        for (int a = 0; a < cols; ++a) {
            const double va = A[static_cast<std::size_t>(row) * cols + a];
            atr[a] += va * r[row];
            for (int c = 0; c < cols; ++c)
                ata[static_cast<std::size_t>(a) * cols + c] +=
                    va * A[static_cast<std::size_t>(row) * cols + c];
        }
    const int flag = GaussJordanInverse(ata.data(), cols, 1e-10);
    std::printf("singular = %d\n", flag);
    if (!flag) return;
    for (int a = 0; a < cols; ++a) {
        double x = 0;
        for (int c = 0; c < cols; ++c) x += ata[static_cast<std::size_t>(a) * cols + c] * atr[c];
        SetCoef(poly, unknown[a][0], unknown[a][1], unknown[a][2], float(x));
    }
}

void OneControlPoint(const BernPoly* poly, const float P0[3], const float P1[3], const float P2[3],
                     const float U0[3], const float U1[3], const float U2[3], int i, int j, int k,
                     float out[3]) {
    const int n = poly->barydegree;
    const int m = n + 1;
    if (i < 0 || j < 0 || k < 0 || i > m || j > m || k > m || i + j + k != m) {
        std::printf("Incorrect index in `OneControlPoint' \n");
        return;
    }
    const float ci = Coef(poly, i - 1, j, k), cj = Coef(poly, i, j - 1, k),
                ck = Coef(poly, i, j, k - 1);
    for (int c = 0; c < 3; ++c)
        out[c] = (i * P0[c] + j * P1[c] + k * P2[c] -
                  (i * U0[c] * ci + j * U1[c] * cj + k * U2[c] * ck)) /
                 float(m);
}

void CorrectTangent(const float Pa[3], const float /*Pb*/[3], const float Ua[3], const float Ub[3],
                    const float N[3], float T[3]) {
    const int n = NURBDEGREE;
    const float denom = Dot3(N, Ub) + n * Dot3(N, Ua);
    const float gap = Dot3(Pa, N) - Dot3(T, N);
    const float f = (n + 1) * gap / denom;
    float moved[3];
    for (int c = 0; c < 3; ++c) moved[c] = T[c] + (n * Ua[c] + Ub[c]) * f / (n + 1);
    if (std::isfinite(f) && std::isfinite(moved[0]) && std::isfinite(moved[1]) &&
        std::isfinite(moved[2]) && std::fabs(denom) > 1e-6f * std::sqrt(Dot3(N, N))) {
        for (int c = 0; c < 3; ++c) T[c] = moved[c];
        return;
    }
    // The blend direction lies in the plane: project straight onto it instead.
    const float nn = Dot3(N, N);
    if (!(nn > 0.0f) || !std::isfinite(nn)) return;
    for (int c = 0; c < 3; ++c) T[c] += gap / nn * N[c];
}

void SetCornerControlPoints(NurbPatchRecord* rec, const float P[3][3], const float U[3][3],
                            const float C[3][3]) {
    const int n = rec->bezier->barydegree;
    struct Field {
        float* out;
        int i, j, k, a, b;
    };
    const Field fields[6] = {{rec->bn10, n, 1, 0, 0, 1}, {rec->bn01, n, 0, 1, 0, 2},
                             {rec->b1n0, 1, n, 0, 1, 0}, {rec->b0n1, 0, n, 1, 1, 2},
                             {rec->b10n, 1, 0, n, 2, 0}, {rec->b01n, 0, 1, n, 2, 1}};
    for (const Field& f : fields) {
        OneControlPoint(rec->bezier, P[0], P[1], P[2], U[0], U[1], U[2], f.i, f.j, f.k, f.out);
        CorrectTangent(P[f.a], P[f.b], U[f.a], U[f.b], C[f.a], f.out);
    }
}

void BuildNurbPatch(const FitTriangle& ft, NurbPatchRecord* record, int index, int power,
                    int piecewiseFlag, int boundCurve, int block, int triangleCount) {
    APatchTriangle tri;
    for (int k = 0; k < 3; ++k) {
        tri.P[k] = ft.P[k];
        tri.g[k] = ft.N[k];
        Unit(ft.N[k], tri.n[k]);
    }
    tri.p = power;
    if (piecewiseFlag == 1 && index % block == 0) BeginGeometryObject();
    const bool pass = EdgeGram(ft.m01, ft.m10, tri.n[0], tri.n[1]) &&
                      EdgeGram(ft.m12, ft.m21, tri.n[1], tri.n[2]) &&
                      EdgeGram(ft.m20, ft.m02, tri.n[2], tri.n[0]);
    if (!pass) {
        DrawFlat(ft.P, tri.n);
        std::printf("Bad triangle %d\n", index);
    } else {
        // Strips: 2 on P0 -> P1, 0 on P1 -> P2, 1 on P2 -> P0.
        BuildEdgeStrip(ft.P[0], ft.P[1], tri.n[0], tri.n[1], 0, 0, ft.m01, ft.m10, ft.C[0], ft.C[1],
                       boundCurve, kCurveOptimised, tri.strips[2]);
        BuildEdgeStrip(ft.P[1], ft.P[2], tri.n[1], tri.n[2], 0, 0, ft.m12, ft.m21, ft.C[1], ft.C[2],
                       boundCurve, kCurveOptimised, tri.strips[0]);
        BuildEdgeStrip(ft.P[2], ft.P[0], tri.n[2], tri.n[0], 0, 0, ft.m20, ft.m02, ft.C[2], ft.C[0],
                       boundCurve, kCurveOptimised, tri.strips[1]);
        if (boundCurve != 1) {
            for (int k : {2, 0, 1}) {
                EdgeStrip& s = tri.strips[k];
                StripNormalDerivT(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Dt0, s.Dt1, s.Dt2, s.Dt3,
                                  s.Dt4);
                StripNormalDerivS(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Ds0, s.Ds1, s.Ds2);
            }
            interior_degree = -1;
            contour_value = 0.0f;
            FillAPatchInteriorFit(tri, 2);
            const int f = fitdegree;
            float samples[28][4];
            int count = 0;
            for (int i = 0; i <= f; ++i)
                for (int j = 0; j <= f - i; ++j) {
                    const int k = f - i - j;
                    const float b[3] = {float(i + 1) / (f + 3), float(j + 1) / (f + 3),
                                        float(k + 1) / (f + 3)};
                    const float t =
                        -EvalPoly(patch_polys[0][2], b) / EvalPoly(patch_polys[1][2], b);
                    samples[count][0] = b[0], samples[count][1] = b[1], samples[count][2] = b[2];
                    samples[count][3] = std::isfinite(t) ? t : 0.0f;
                    ++count;
                }
            FillAPatchInterior(tri, samples, nullptr, count, 1);
            contour_value = 0.0f;
            const float L = MeanEdgeLength(ft.P[0], ft.P[1], ft.P[2]);
            const float zero[3] = {0, 0, 0};
            const float* normals[3] = {tri.n[0], tri.n[1], tri.n[2]};
            SolvePatchLeastSquares(record->bezier, record->bezier->barydegree, [&](const float* b) {
                SideVertexTerm terms[3];
                PatchSideVertexTerms(tri.strips, tri.P, normals, zero, tri.g, b, terms);
                const float s = LambdaInterpolate(terms, b, tri.p);
                return std::min(std::max(s, -L), L);
            });
        }
    }
    if (piecewiseFlag == 1 && ((index + 1) % block == 0 || index == triangleCount - 1))
        EndGeometryObject();
}
