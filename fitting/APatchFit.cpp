/*
 * Fits curved patches to the triangles of the current mesh and writes sampled points, normals and
 * field values as geometry. A patch point is the barycentric blend of the corners, each moved by s
 * along its unit normal. FitAPatches checks the request, and RunAPatchFit then walks the triangles
 * in order while helper threads search edge curve parameters ahead. BuildAPatch builds three edge
 * strips, may fit an interior polynomial correction, and samples the result. The steps share
 * globals that must be set before evaluating: patch_polys holds coefficients, interior_degree the
 * correction in force (-1 for none), contour_value the level sought.
 */
#include "fitting/APatchFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fitting/APatchFunction.h"
#include "fitting/FitRun.h"
#include "fitting/FitTriangle.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/Glyphs.h"
#include "fitting/PatchFitting.h"
#include "fitting/PolyUtils.h"
#include "fitting/WorkAhead.h"
#include "numeric/bernpoly.h"
#include "numeric/normal_shell.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// The corner normals as three pointers, the form the patch evaluators take; tri.n is a plain 3x3
// array and does not convert to it. The pointers refer into tri and must not outlive it.
struct Ptrs {
    const float* n[3];
};

Ptrs NormalPtrs(const APatchTriangle& tri) { return Ptrs{{tri.n[0], tri.n[1], tri.n[2]}}; }

// Side-vertex terms of the surface function. The corner values are zero because the surface passes
// through the corners at s = 0; tri.g supplies the corner gradients.
void SurfaceTerms(const APatchTriangle& tri, const float b[3], SideVertexTerm terms[3]) {
    const float zero[3] = {0, 0, 0};
    const Ptrs q = NormalPtrs(tri);
    PatchSideVertexTerms(tri.strips, tri.P, q.n, zero, tri.g, b, terms);
}

// s at b on the patch, the side-vertex values there and the spatial gradient.
float PatchPointAt(const APatchTriangle& tri, const float b[3], float grad[3]) {
    SideVertexTerm terms[3];
    SurfaceTerms(tri, b, terms);
    // The order is fixed: s comes from the terms, phi from the terms at that s, and the gradient
    // from both.
    const float s = LambdaInterpolate(terms, b, tri.p);
    float phi[3];
    PatchValue(terms, b, s, phi, tri.p);
    const Ptrs q = NormalPtrs(tri);
    SurfaceNormalC1(tri.P, q.n, tri.g, b, s, tri.strips, phi, tri.p, grad);
    return s;
}

// Left unnormalised on purpose of the formulas: this blend is the derivative of the patch position
// in s, so its dot product with the gradient is the slope of the function in s.
void BlendedNormal(const APatchTriangle& tri, const float b[3], float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = b[0] * tri.n[0][c] + b[1] * tri.n[1][c] + b[2] * tri.n[2][c];
}

// The exponents i, j, k must sum to n.
float Basis(const float b[3], int i, int j, int k, int n) {
    const int alpha[3] = {i, j, k};
    return BernsteinBasisValue(b, alpha, n, 2);
}

float EvalPoly(const BernPoly* p, const float b[3]) { return EvaluateAtBarycentric(p, b); }

void SetCoef(BernPoly* p, int i, int j, int k, float v) {
    const int idx[3] = {i, j, k};
    BernPolySetCoef(p, idx, v);
}

// Solves the normal equations of A (rows x cols, row-major) for two right
// sides; false (nothing written) when A^T A is singular at tol.
bool LeastSquares(const std::vector<double>& A, int rows, int cols, const std::vector<double>& r,
                  std::vector<double>& x, double tol) {
    // Accumulates A^T A and A^T r. The inverse replaces A^T A in place, so x is that inverse times
    // A^T r. With fewer rows than columns A^T A cannot have full rank.
    std::vector<double> ata(static_cast<std::size_t>(cols) * cols, 0.0), atr(cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int a = 0; a < cols; ++a) {
            atr[a] += A[i * cols + a] * r[i];
            for (int b = 0; b < cols; ++b) ata[a * cols + b] += A[i * cols + a] * A[i * cols + b];
        }
    if (!GaussJordanInverse(ata.data(), cols, tol)) return false;
    x.assign(cols, 0.0);
    for (int a = 0; a < cols; ++a)
        for (int b = 0; b < cols; ++b) x[a] += ata[a * cols + b] * atr[b];
    return true;
}

// Refreshes the derivative entries after the coefficients of degree d change: entries 2 to 4 are
// the derivatives of entry 0 in directions 0 to 2, entries 5 to 7 those of entry 1.
// EvaluateRationalPatch builds its normals from them.
void DerivativeTables(int d) {
    for (int dir = 0; dir < 3; ++dir) {
        BernPolyDirectionalDerivative(patch_polys[0][d], patch_polys[2 + dir][d], d, dir);
        BernPolyDirectionalDerivative(patch_polys[1][d], patch_polys[5 + dir][d], d, dir);
    }
}

}  // namespace

// Fits a correction B^2 (w0(b) + t w1(b)), with B = b0 b1 b2, that draws the patch to the given
// points, each row holding b and t. w1 is solved first from the slope along the blended normal,
// then w0 from the function being zero at t. B^2 and its first derivatives vanish on the edges, so
// the joins set by the strips are kept. If the first solve fails, the tables and interior_degree
// keep their values.
void FillAPatchInterior(const APatchTriangle& tri, const float (*points)[4],
                        const float (*normals)[3], int count, int mode) {
    const int d = FittingParams().fitDegree;
    if (d < 0 || count <= 0) return;
    if (count > 100) count = 100;
    std::vector<float> Phi(count), B2(count), ts(count);
    std::vector<double> r1(count), A;
    std::vector<std::array<int, 3>> index;
    // One exponent triple per coefficient, (d + 1)(d + 2) / 2 in all, so 6 for d = 2. This order
    // also numbers the columns of A and the solution vectors.
    for (int i = 0; i <= d; ++i)
        for (int j = 0; j <= d - i; ++j) index.push_back({i, j, d - i - j});
    const int m = static_cast<int>(index.size());
    A.assign(static_cast<std::size_t>(count) * m, 0.0);
    for (int r = 0; r < count; ++r) {
        const float b[3] = {points[r][0], points[r][1], points[r][2]};
        const float t = points[r][3];
        SideVertexTerm terms[3];
        SurfaceTerms(tri, b, terms);
        float phi[3], grad[3], nb[3];
        // The misfit is taken at the given t, not at the patch's own s, because the corrected
        // function has to vanish at t. A correction still in force would enter it, so BuildAPatch
        // resets interior_degree first.
        Phi[r] = PatchValue(terms, b, t, phi, tri.p);
        const Ptrs q = NormalPtrs(tri);
        SurfaceNormalC1(tri.P, q.n, tri.g, b, t, tri.strips, phi, tri.p, grad);
        BlendedNormal(tri, b, nb);
        // Mode 0 takes the wanted slope from the point normals, mode 1 from the degree 2
        // polynomial that FitInteriorToQuadric has made. Mode 1 does not read normals, which may
        // then be null.
        if (mode == 0) {
            float diff[3];
            for (int c = 0; c < 3; ++c) diff[c] = normals[r][c] - grad[c];
            r1[r] = Dot3(diff, nb);
        } else {
            r1[r] = EvalPoly(patch_polys[1][2], b) - Dot3(nb, grad);
        }
        const float B = b[0] * b[1] * b[2];
        B2[r] = B * B;
        ts[r] = t;
        // Each row carries the factor B^2: 1/729 at the centroid, where B = 1/27, falling to 0 at
        // the edges. Points near an edge therefore have little influence.
        for (int a = 0; a < m; ++a)
            A[static_cast<std::size_t>(r) * m + a] =
                B2[r] * Basis(b, index[a][0], index[a][1], index[a][2], d);
    }
    std::vector<double> x1;
    if (!LeastSquares(A, count, m, r1, x1, 1e-13)) return;
    // Written only after the loop over the points is complete: when d is 2, mode 1 reads its
    // target slopes from this same entry.
    for (int a = 0; a < m; ++a)
        SetCoef(patch_polys[1][d], index[a][0], index[a][1], index[a][2], float(x1[a]));
    std::vector<double> r0(count), x0;
    for (int r = 0; r < count; ++r) {
        const float b[3] = {points[r][0], points[r][1], points[r][2]};
        // With w1 known, w0 must satisfy Phi + B^2 (w0 + t w1) = 0. For Phi = 0.2, B^2 w1 = 0.5
        // and t = 0.1 the right side is -0.25.
        r0[r] = -Phi[r] - B2[r] * ts[r] * EvalPoly(patch_polys[1][d], b);
    }
    LeastSquares(A, count, m, r0, x0, 1e-13);  // the same matrix: it inverted above
    for (int a = 0; a < m; ++a)
        SetCoef(patch_polys[0][d], index[a][0], index[a][1], index[a][2], float(x0[a]));
    // Puts the correction in force for later evaluations, so both coefficient sets have to be
    // stored by now.
    interior_degree = d;
    DerivativeTables(d);
}

// Approximates the current patch by T0(b) + s T1(b) = 0 of degree n, which makes s = -T0 / T1
// rational. T1 stands for the slope along the blended normal, and T0 for -s T1. Coefficients are
// found from the outside in, corners, edges, then interior, each stage subtracting what the
// earlier ones contribute. contour_value has to be 0 at the call.
void FillAPatchInteriorFit(const APatchTriangle& tri, int n) {
    // Built apart from the tables: the correction in force may live at the
    // same entry and is read by every evaluation below.
    BernPoly* T0 = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
    BernPoly* T1 = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
    float cornerValue[3];
    // At corner k, s is 0 and the slope is g . n, so T1 takes these values and no corner
    // coefficient of T0 is set.
    for (int k = 0; k < 3; ++k) cornerValue[k] = Dot3(tri.g[k], tri.n[k]);
    SetCoef(T1, n, 0, 0, cornerValue[0]);
    SetCoef(T1, 0, n, 0, cornerValue[1]);
    SetCoef(T1, 0, 0, n, cornerValue[2]);
    // Flat coefficients: T1 the raised linear interpolant of the corner values.
    auto flatT1 = [&](int i, int j, int k) {
        // Degree raising of a linear function: for n = 2 and corner values 1, 3, 5, coefficient
        // (1, 1, 0) is (1 + 3) / 2 = 2.
        return (i * cornerValue[0] + j * cornerValue[1] + k * cornerValue[2]) / float(n);
    };
    bool singular = false;
    // On an edge the basis functions of all coefficients off that edge are zero, so each edge is
    // its own square system: n - 1 inner coefficients against the points u / n. Degree 1 has none.
    for (int edge = 0; edge < 3 && n >= 2; ++edge) {
        const int inner = n - 1;
        std::vector<double> M(static_cast<std::size_t>(inner) * inner), r(inner), sd(inner);
        std::vector<std::array<int, 3>> idx(inner);
        for (int l = 1; l <= n - 1; ++l) {
            if (edge == 0) idx[l - 1] = {0, l, n - l};
            if (edge == 1) idx[l - 1] = {l, 0, n - l};
            if (edge == 2) idx[l - 1] = {n - l, l, 0};
        }
        for (int u = 1; u <= n - 1; ++u) {
            const float x = float(u) / n;
            float b[3];
            if (edge == 0) b[0] = 0, b[1] = x, b[2] = 1 - x;
            if (edge == 1) b[0] = x, b[1] = 0, b[2] = 1 - x;
            if (edge == 2) b[0] = x, b[1] = 1 - x, b[2] = 0;
            float grad[3], nb[3];
            const float s = PatchPointAt(tri, b, grad);
            BlendedNormal(tri, b, nb);
            const float du = Dot3(nb, grad);
            // A corner basis function is b[k]^n; its known part of T1 moves to the right side. For
            // n = 2, b = (0.5, 0.5, 0), corner values 1 and du = 1, corner is 0.5, the basis value
            // of (1, 1, 0) is 0.5, and the coefficient becomes 0.5 / 0.5 = 1.
            float corner = 0;
            for (int k = 0; k < 3; ++k) {
                float pw = 1;
                for (int e = 0; e < n; ++e) pw *= b[k];
                corner += pw * cornerValue[k];
            }
            r[u - 1] = du - corner;
            // T0 = -s T1, and T1 equals du at these points; the minus sign is applied when c0 is
            // summed.
            sd[u - 1] = double(s) * du;
            for (int l = 0; l < inner; ++l)
                M[(u - 1) * inner + l] = Basis(b, idx[l][0], idx[l][1], idx[l][2], n);
        }
        // One inverse serves both right sides. If it fails, T1 gets flat coefficients on this
        // edge, T0 gets none there, and the other edges are still solved.
        if (!GaussJordanInverse(M.data(), inner, 1e-8)) {
            singular = true;
            for (const auto& a : idx) SetCoef(T1, a[0], a[1], a[2], flatT1(a[0], a[1], a[2]));
            continue;
        }
        for (int l = 0; l < inner; ++l) {
            double c1 = 0, c0 = 0;
            for (int u = 0; u < inner; ++u) {
                c1 += M[l * inner + u] * r[u];
                c0 -= M[l * inner + u] * sd[u];
            }
            SetCoef(T1, idx[l][0], idx[l][1], idx[l][2], float(c1));
            SetCoef(T0, idx[l][0], idx[l][1], idx[l][2], float(c0));
        }
    }
    // Coefficients with every exponent at least 1 exist from degree 3 on, (n - 1)(n - 2) / 2 of
    // them: 1 for n = 3, 3 for n = 4.
    if (n > 2) {
        std::vector<std::array<int, 3>> idx;
        for (int i = 0; i <= n - 3; ++i)
            for (int j = 0; j <= n - 3 - i; ++j) idx.push_back({i + 1, j + 1, n - 3 - i - j + 1});
        const int m = static_cast<int>(idx.size());
        std::vector<std::array<float, 4>> pts;  // b and s
        std::vector<double> A, r1;
        for (int a = 0; a <= 6; ++a)
            for (int c = 0; c <= 6 - a; ++c) {
                const int w = 6 - a - c;
                // Gives 28 points strictly inside the triangle. As a + c + w = 6, the coordinates
                // sum to 9/9; the first point is (1/9, 1/9, 7/9).
                const float b[3] = {(a + 1) / 9.0f, (c + 1) / 9.0f, (w + 1) / 9.0f};
                float grad[3], nb[3];
                const float s = PatchPointAt(tri, b, grad);
                BlendedNormal(tri, b, nb);
                pts.push_back({b[0], b[1], b[2], s});
                // T1 holds only corner and edge terms here, so this is the slope left for the
                // inner coefficients. They must not be set before this loop ends.
                r1.push_back(Dot3(nb, grad) - EvalPoly(T1, b));
                for (const auto& al : idx) A.push_back(Basis(b, al[0], al[1], al[2], n));
            }
        const int rows = static_cast<int>(pts.size());
        std::vector<double> x1, x0, r0(rows);
        if (LeastSquares(A, rows, m, r1, x1, 1e-8)) {
            for (int a = 0; a < m; ++a) SetCoef(T1, idx[a][0], idx[a][1], idx[a][2], float(x1[a]));
            for (int i = 0; i < rows; ++i) {
                const float b[3] = {pts[i][0], pts[i][1], pts[i][2]};
                // T1 now includes its inner coefficients, so T0 is fitted against the same T1 that
                // the quotient -T0 / T1 will use.
                r0[i] = -EvalPoly(T0, b) - pts[i][3] * EvalPoly(T1, b);
            }
            LeastSquares(A, rows, m, r0, x0, 1e-8);
            for (int a = 0; a < m; ++a) SetCoef(T0, idx[a][0], idx[a][1], idx[a][2], float(x0[a]));
        } else {
            singular = true;
            for (const auto& a : idx) SetCoef(T1, a[0], a[1], a[2], flatT1(a[0], a[1], a[2]));
        }
    }
    if (singular) std::printf("Singular system in FillAPatchInteriorFit, flat coefficients kept\n");
    BernPolySetCoefs(patch_polys[0][n], T0->coeff);
    BernPolySetCoefs(patch_polys[1][n], T1->coeff);
    BernPolyFree(T0);
    BernPolyFree(T1);
    // The derivatives are computed from the table entries, so they follow the replacement of both.
    DerivativeTables(n);
}

// Samples s = -T0 / T1 on a triangular grid, as a single layer, and takes the normal from the
// gradient of F = T0 + s T1. It needs the derivative entries of degree n, and R of at least 2
// because R - 1 divides.
void EvaluateRationalPatch(const APatchTriangle& tri, int n) {
    const int R = FittingParams().resolution;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R - i; ++j) {
            const float b[3] = {float(i) / (R - 1), float(j) / (R - 1),
                                float(R - 1 - i - j) / (R - 1)};
            const float T0 = EvalPoly(patch_polys[0][n], b), T1 = EvalPoly(patch_polys[1][n], b);
            // With u = b[0], v = b[1] and b[2] = 1 - u - v, the derivative in u is the one in
            // direction 0 minus the one in direction 2; v works likewise.
            const float T0u = EvalPoly(patch_polys[2][n], b) - EvalPoly(patch_polys[4][n], b);
            const float T0v = EvalPoly(patch_polys[3][n], b) - EvalPoly(patch_polys[4][n], b);
            const float T1u = EvalPoly(patch_polys[5][n], b) - EvalPoly(patch_polys[7][n], b);
            const float T1v = EvalPoly(patch_polys[6][n], b) - EvalPoly(patch_polys[7][n], b);
            float s = -T0 / T1;
            if (!std::isfinite(s)) s = 0.0f;  // T1 vanishes: the flat point
            float nb[3], normal[3], X[3];
            BlendedNormal(tri, b, nb);
            // The rows of M are the derivatives of the position in u, v and s. The gradient of F
            // dotted with each row equals the matching derivative of F in D, so the inverse of M
            // times D is the gradient.
            double M[9];
            for (int c = 0; c < 3; ++c) {
                M[c] = (tri.P[0][c] - tri.P[2][c]) + s * (tri.n[0][c] - tri.n[2][c]);
                M[3 + c] = (tri.P[1][c] - tri.P[2][c]) + s * (tri.n[1][c] - tri.n[2][c]);
                M[6 + c] = nb[c];
            }
            const double D[3] = {T0u + s * T1u, T0v + s * T1v, T1};
            if (GaussJordanInverse(M, 3, 1e-10)) {
                for (int c = 0; c < 3; ++c)
                    normal[c] = float(M[3 * c] * D[0] + M[3 * c + 1] * D[1] + M[3 * c + 2] * D[2]);
            } else {
                std::printf("The matrix is singular in EvaluateRationalPatch , ep = %f \n", T0);
                for (int c = 0; c < 3; ++c) normal[c] = nb[c];
            }
            const float l = std::sqrt(Dot3(normal, normal));
            for (int c = 0; c < 3; ++c) {
                // A zero or non-finite length falls back to the blended normal, which is not
                // rescaled to unit length.
                normal[c] = l > 0 && std::isfinite(l) ? normal[c] / l : nb[c];
                X[c] = b[0] * (tri.P[0][c] + s * tri.n[0][c]) +
                       b[1] * (tri.P[1][c] + s * tri.n[1][c]) +
                       b[2] * (tri.P[2][c] + s * tri.n[2][c]);
                // Each coordinate has its own R by R plane, written only where i + j < R. For R =
                // 3, c = 1, i = 0, j = 2 the index is (3 + 0) * 3 + 2 = 11.
                const std::size_t at = (static_cast<std::size_t>(c) * R + i) * R + j;
                sample_points[at] = X[c];
                sample_normals[at] = normal[c];
            }
        }
    EmitPatchSamples(R);
}

namespace {

// Triangles per chunk of the parameter searches done ahead.
constexpr int kSearchChunk = 64;

// Original vertices attached to one decimated triangle. A row of points holds the three
// barycentric coordinates and the offset along the normals; the same row of normals holds the
// vertex normal.
struct AttachedSamples {
    float points[100][4];
    float normals[100][3];
    int count = 0;
};

// Builds and writes one triangle's patch: strips, the interior fit chosen by fitWay, then samples.
// With boundCurve 1 it stops after the strips. FinishAPatchTriangle runs on every path, a rejected
// triangle included, so a grouped output object still gets closed. searched may be null.
void BuildAPatch(const FitTriangle& ft, const float f[3], const float gradf[3][3], int index, int p,
                 int piecewiseFlag, int boundCurve, int block, int triangleCount,
                 const AttachedSamples& attached, const float* searched) {
    APatchTriangle tri;
    float c[3][3];
    for (int k = 0; k < 3; ++k) UnitOrZero(ft.C[k], c[k]);
    if (StartAPatchTriangle(ft, index, p, piecewiseFlag, boundCurve, block, tri, searched)) {
        if (boundCurve != 1) {
            // Strips of the scalar field f over the same edges, numbered like the surface strips:
            // strip k lies opposite corner k. They serve the sample values further down.
            EdgeStrip data[3];
            BuildEdgeStrip(ft.P[0], ft.P[1], tri.n[0], tri.n[1], f[0], f[1], gradf[0], gradf[1],
                           gradf[0], gradf[1], 0, kCurveData, data[2]);
            BuildEdgeStrip(ft.P[1], ft.P[2], tri.n[1], tri.n[2], f[1], f[2], gradf[1], gradf[2],
                           gradf[1], gradf[2], 0, kCurveData, data[0]);
            BuildEdgeStrip(ft.P[2], ft.P[0], tri.n[2], tri.n[0], f[2], f[0], gradf[2], gradf[0],
                           gradf[2], gradf[0], 0, kCurveData, data[1]);
            StripNormalDerivatives(tri);
            // Drops the previous triangle's correction, which would otherwise enter the
            // evaluations used to fit this one.
            interior_degree = -1;
            bool rationalOnly = false;
            if (FittingParams().fitWay == 1 || FittingParams().fitWay == 3) {
                FitInteriorToQuadric(tri);
            } else if (FittingParams().fitWay == 2) {
                // The fit works on the zero level, while the layer loop of an earlier triangle may
                // have left another level here.
                contour_value = 0.0f;
                FillAPatchInterior(tri, attached.points, attached.normals, attached.count, 0);
            }
            // Way 3 approximates the patch, its correction included, by a rational one of degree
            // outDegree and writes that in place of the layered samples.
            if (FittingParams().fitWay == 3 && FittingParams().outDegree > 0) {
                contour_value = 0.0f;
                FillAPatchInteriorFit(tri, FittingParams().outDegree);
                EvaluateRationalPatch(tri, FittingParams().outDegree);
                WritePatchFaces(ft.P[0], ft.P[1], ft.P[2], tri.n[0], tri.n[1], tri.n[2]);
                rationalOnly = true;
            }
            if (!rationalOnly) {
                if (fitError == 1 && attached.count > 0) {
                    contour_value = 0.0f;
                    for (int a = 0; a < attached.count; ++a) {
                        const float* r = attached.points[a];
                        const float b[3] = {r[0], r[1], r[2]};
                        float X[3];
                        for (int cc = 0; cc < 3; ++cc)
                            X[cc] = b[0] * (ft.P[0][cc] + r[3] * tri.n[0][cc]) +
                                    b[1] * (ft.P[1][cc] + r[3] * tri.n[1][cc]) +
                                    b[2] * (ft.P[2][cc] + r[3] * tri.n[2][cc]);
                        SideVertexTerm terms[3];
                        SurfaceTerms(tri, b, terms);
                        const float s = LambdaInterpolate(terms, b, p);
                        // Class 1 means the patch and the attached point differ by 0.01 or more in
                        // s, class 2 less: 0.03 against 0.01 is class 1.
                        AddErrorPoint(std::fabs(s - r[3]) >= 0.01f ? 1 : 2, X);
                    }
                }
                const int R = FittingParams().resolution, NC = FittingParams().contourLayers;
                const float L = MeanEdgeLength(ft.P[0], ft.P[1], ft.P[2]);
                const Ptrs q = NormalPtrs(tri);
                const float* gf[3] = {gradf[0], gradf[1], gradf[2]};
                for (int i = 0; i < R; ++i)
                    for (int j = 0; j < R - i; ++j) {
                        const int k = R - 1 - i - j;
                        const float b[3] = {float(i) / (R - 1), float(j) / (R - 1),
                                            float(k) / (R - 1)};
                        for (int l = 0; l < NC; ++l) {
                            // Layers are evenly spaced with both ends included: from -1 to 1 with
                            // NC = 5, layer 1 lies at -1 + 1 * 2 / 4 = -0.5. A single layer takes
                            // the midpoint, which avoids dividing by NC - 1 = 0.
                            contour_value =
                                NC == 1
                                    ? (FittingParams().beginContour + FittingParams().endContour) /
                                          2
                                    : FittingParams().beginContour +
                                          l *
                                              (FittingParams().endContour -
                                               FittingParams().beginContour) /
                                              (NC - 1);
                            float s, normal[3], value;
                            const int corner =
                                i == R - 1 ? 0 : (j == R - 1 ? 1 : (k == R - 1 ? 2 : -1));
                            if (corner >= 0) {
                                // At a corner the function grows by N . n per unit of s, so one
                                // linear step reaches the level: 0.1 with N . n = 2 gives s =
                                // 0.05. A zero normal makes the quotient non-finite, and s becomes
                                // 0.
                                s = contour_value / Dot3(ft.N[corner], tri.n[corner]);
                                if (!std::isfinite(s)) s = 0.0f;
                                for (int cc = 0; cc < 3; ++cc) normal[cc] = c[corner][cc];
                                value = f[corner] + s * Dot3(tri.n[corner], gradf[corner]);
                            } else {
                                SideVertexTerm terms[3];
                                SurfaceTerms(tri, b, terms);
                                s = LambdaInterpolate(terms, b, p);
                                // Keeps the point within one mean edge length of the level: with
                                // level 0 and L = 0.5, s = 0.8 becomes 0.5. The gradient and the
                                // field value are then taken at the clamped s.
                                s = std::min(std::max(s, contour_value - L), contour_value + L);
                                float phi[3], grad[3];
                                PatchValue(terms, b, s, phi, p);
                                SurfaceNormalC1(tri.P, q.n, tri.g, b, s, tri.strips, phi, p, grad);
                                UnitOrZero(grad, normal);
                                SideVertexTerm field[3];
                                // The field has its own strips and corner data but uses the s
                                // found for the surface, so value belongs to the surface point.
                                PatchSideVertexTerms(data, tri.P, q.n, f, gf, b, field);
                                float fphi[3];
                                value = PatchValue(field, b, s, fphi, p);
                            }
                            for (int cc = 0; cc < 3; ++cc) {
                                const float X = b[0] * (ft.P[0][cc] + s * tri.n[0][cc]) +
                                                b[1] * (ft.P[1][cc] + s * tri.n[1][cc]) +
                                                b[2] * (ft.P[2][cc] + s * tri.n[2][cc]);
                                // The layer index runs fastest: R = 10, NC = 3, cc = 1, i = 2, j =
                                // 4, l = 1 gives ((10 + 2) * 10 + 4) * 3 + 1 = 373. sample_values
                                // uses the same layout without the coordinate.
                                const std::size_t at =
                                    ((static_cast<std::size_t>(cc) * R + i) * R + j) * NC + l;
                                sample_points[at] = X;
                                sample_normals[at] = normal[cc];
                            }
                            sample_values[(static_cast<std::size_t>(i) * R + j) * NC + l] = value;
                        }
                    }
                WriteSampleTriangles(R);
            }
        }
    }
    FinishAPatchTriangle(index, piecewiseFlag, block, triangleCount);
}

}  // namespace

namespace {

void UnitNormals(const FitTriangle& ft, float n[3][3]) {
    for (int k = 0; k < 3; ++k) UnitOrZero(ft.N[k], n[k]);
}

// The search ahead and StartAPatchTriangle share this test, so both reject the same triangles.
bool EdgesPassGram(const FitTriangle& ft, const float n[3][3]) {
    return EdgeGram(ft.m01, ft.m10, n[0], n[1]) && EdgeGram(ft.m12, ft.m21, n[1], n[2]) &&
           EdgeGram(ft.m20, ft.m02, n[2], n[0]);
}

}  // namespace

// lambda[k] belongs to strip k. When the Gram test fails, lambda is left unwritten and must not be
// used.
bool SearchTriangleCurveParameters(const FitTriangle& ft, float lambda[3]) {
    float n[3][3];
    UnitNormals(ft, n);
    if (!EdgesPassGram(ft, n)) return false;
    // The order and the arguments of StartAPatchTriangle's strips.
    lambda[2] = SearchCurveParameter(ft.P[0], ft.P[1], n[0], n[1], 0, 0, ft.m01, ft.m10);
    lambda[0] = SearchCurveParameter(ft.P[1], ft.P[2], n[1], n[2], 0, 0, ft.m12, ft.m21);
    lambda[1] = SearchCurveParameter(ft.P[2], ft.P[0], n[2], n[0], 0, 0, ft.m20, ft.m02);
    return true;
}

// Fills tri and builds its surface strips. False means the triangle was drawn flat and the strips
// were not built. tri.P and tri.g are pointers taken from ft, so what they point to has to outlive
// tri.
bool StartAPatchTriangle(const FitTriangle& ft, int index, int p, int piecewiseFlag, int boundCurve,
                         int block, APatchTriangle& tri, const float* searched) {
    for (int k = 0; k < 3; ++k) {
        tri.P[k] = ft.P[k];
        tri.g[k] = ft.N[k];
    }
    UnitNormals(ft, tri.n);
    tri.p = p;
    // Opened before the Gram test, so that a flat replacement also lands in its group. With block
    // = 3, triangles 0, 3 and 6 open an object.
    if (piecewiseFlag == 1 && index % block == 0) BeginGeometryObject();
    if (!EdgesPassGram(ft, tri.n)) {
        DrawFlatTriangle(tri.P, tri.n);
        std::printf("Bad triangle %d\n", index);
        return false;
    }
    // A parameter searched already is used as it is.
    int mode = kCurveOptimised;
    if (searched) {
        // The parameters have to be in the strips before BuildEdgeStrip is called in fixed mode.
        mode = kCurveFixed;
        for (int k = 0; k < 3; ++k) tri.strips[k].lambda = searched[k];
    }
    // Surface strips: 2 on P0 -> P1, 0 on P1 -> P2, 1 on P2 -> P0.
    BuildEdgeStrip(ft.P[0], ft.P[1], tri.n[0], tri.n[1], 0, 0, ft.m01, ft.m10, ft.C[0], ft.C[1],
                   boundCurve, mode, tri.strips[2]);
    BuildEdgeStrip(ft.P[1], ft.P[2], tri.n[1], tri.n[2], 0, 0, ft.m12, ft.m21, ft.C[1], ft.C[2],
                   boundCurve, mode, tri.strips[0]);
    BuildEdgeStrip(ft.P[2], ft.P[0], tri.n[2], tri.n[0], 0, 0, ft.m20, ft.m02, ft.C[2], ft.C[0],
                   boundCurve, mode, tri.strips[1]);
    return true;
}

// Derives the Dt and Ds fields from the G and N fields, so it has to follow the building of the
// strips. BuildAPatch calls it before its first evaluation.
void StripNormalDerivatives(APatchTriangle& tri) {
    for (int k : {2, 0, 1}) {
        EdgeStrip& s = tri.strips[k];
        StripNormalDerivT(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Dt0, s.Dt1, s.Dt2, s.Dt3, s.Dt4);
        StripNormalDerivS(s.G0, s.G1, s.G2, s.N0, s.N1, s.N2, s.Ds0, s.Ds1, s.Ds2);
    }
}

// Fits a degree 2 rational patch to the corners and edges, samples it inside the triangle, and
// makes those samples the targets of the interior correction, so no attached points are needed. It
// overwrites the degree 2 entries of patch_polys.
void FitInteriorToQuadric(const APatchTriangle& tri) {
    contour_value = 0.0f;
    FillAPatchInteriorFit(tri, 2);
    const int d = FittingParams().fitDegree;
    // Holds (d + 1)(d + 2) / 2 points, 28 at d = 6, so fitDegree must not exceed 6. There are as
    // many points as coefficients, so a solvable system is met exactly up to rounding.
    float samples[28][4];
    int count = 0;
    for (int i = 0; i <= d; ++i)
        for (int j = 0; j <= d - i; ++j) {
            const int k = d - i - j;
            // Adding 1 keeps the points off the edges, where B^2 is 0 and a row of the system
            // would vanish. For d = 2 the first point is (1/5, 1/5, 3/5).
            const float b[3] = {float(i + 1) / (d + 3), float(j + 1) / (d + 3),
                                float(k + 1) / (d + 3)};
            const float t = -EvalPoly(patch_polys[0][2], b) / EvalPoly(patch_polys[1][2], b);
            samples[count][0] = b[0], samples[count][1] = b[1], samples[count][2] = b[2];
            samples[count][3] = std::isfinite(t) ? t : 0.0f;
            ++count;
        }
    FillAPatchInterior(tri, samples, nullptr, count, 1);
}

// Closes a group after its last member, or after the last triangle when the final group is short:
// 8 triangles with block 3 close after indices 2, 5 and 7.
void FinishAPatchTriangle(int index, int piecewiseFlag, int block, int triangleCount) {
    if (piecewiseFlag == 1 && ((index + 1) % block == 0 || index == triangleCount - 1))
        EndGeometryObject();
}

namespace {
// The fit itself, once every check has passed.
void RunAPatchFit(int state, int power, int boundCurve);
}  // namespace

// Returns 0 at the first check that fails, before any triangle is processed. The intake comes
// before the budget estimate, which reads the fitting parameters. The polynomial tables are
// created last, and RunAPatchFit frees them at its end.
int FitAPatches(int piecewiseFlag, int boundCurve, int drawNormalFlag, int /*isoPhote*/,
                int fitErrorFlag, int saveMeshFlag, int vertexColor, int resolution, int power,
                float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                int /*projectMethod*/, float projectRadius, int coloring, float bgnIsoSurfValue,
                float endIsoSurfValue, int numOfIsoSurf, float /*inFittingErr*/,
                int inFittingDegree, int fitWay, int outFitDegree) {
    if (!CheckFitMeshState()) return 0;
    const int state = SurfaceState.MeshState;
    FitRequest r;
    r.piecewise = piecewiseFlag, r.drawNormal = drawNormalFlag, r.fitError = fitErrorFlag;
    r.saveMesh = saveMeshFlag, r.vertexColor = vertexColor, r.resolution = resolution;
    r.bgnIsoCurveValue = bgnIsoCurveValue, r.endIsoCurveValue = endIsoCurveValue;
    r.numOfIsoCurve = numOfIsoCurve, r.projectRadius = projectRadius, r.coloring = coloring;
    r.bgnIsoSurfValue = bgnIsoSurfValue, r.endIsoSurfValue = endIsoSurfValue;
    r.numOfIsoSurf = numOfIsoSurf, r.inFittingDegree = inFittingDegree, r.fitWay = fitWay;
    r.outFitDegree = outFitDegree;
    if (!FitParameterIntake(FitDriver::kAPatch, r)) return 0;
    if (power > 64 || power < -64) {
        std::printf("power %d is outside -64 .. 64, exit\n", power);
        return 0;
    }
    if (!CheckCurrentTriangles()) return 0;
    if (!orvex::fitsRequestBudget(
            "execPatchFit",
            orvex::EstimateAPatchFit(SurfaceState.current_tri, FittingParams().resolution,
                                     FittingParams().contourLayers, boundCurve == 1,
                                     drawNormal != 0, saveMesh != 0)))
        return 0;
    if (!CreatePatchPolys()) return 0;
    return orvex::RunFit("execPatchFit", [&] {
        RunAPatchFit(state, power, boundCurve);
        return true;
    });
}

namespace {

void RunAPatchFit(int state, int power, int boundCurve) {
    if (!piecewise) BeginGeometryObject();
    const int count = SurfaceState.current_tri;
    // Triangles per object in piecewise mode, which keeps the objects to 900 or fewer: 2000
    // triangles give 2000 / 900 + 1 = 3 each, hence 667 objects.
    const int block = count / 900 + 1;
    OpenPatchRecordFile(count);
    AllocateSampleBuffers();
    if (fitError) OpenErrorPointFiles();
    if (saveMesh) OpenTriangleSoup();
    RebuildCurrentAdjacency();
    const TriangleSpan triangles = CurrentTriangles();
    // The boundary curves' parameter searches, independent of every other
    // triangle, run ahead on helper threads.
    std::vector<float> lambdas(static_cast<std::size_t>(count) * 3);
    // Bytes rather than vector<bool>, whose packed bits would make helpers writing neighbouring
    // entries race. Both arrays are declared before the WorkAhead object that uses them, so they
    // are destroyed after it.
    std::vector<unsigned char> searched(static_cast<std::size_t>(count), 0);
    WorkAhead ahead(count, kSearchChunk, WorkAhead::DefaultHelpers(), [&](int t) {
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        searched[t] = CornerNormalsFaceForward(ft) &&
                      SearchTriangleCurveParameters(ft, &lambdas[static_cast<std::size_t>(t) * 3]);
    });
    for (int t = 0; t < count; ++t) {
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        if (drawNormal) OutputCornerNormalArrows(ft.P, ft.C, false);
        float f[3], gradf[3][3];
        for (int k = 0; k < 3; ++k) {
            const int v = triangles[t].v[k];
            const std::vector<float>& data = SurfaceState.vertex_data;
            // Kind 4 stores a value and its three gradient components per vertex, so vertex 2
            // needs 12 floats. Otherwise the test quadric supplies both.
            if (SurfaceState.data_kind == 4 && data.size() >= 4 * static_cast<std::size_t>(v + 1)) {
                f[k] = data[4 * v];
                for (int c = 0; c < 3; ++c) gradf[k][c] = data[4 * v + 1 + c];
            } else {
                f[k] = TestQuadricValue(ft.P[k]);
                TestQuadricGradient(ft.P[k], gradf[k]);
            }
        }
        AttachedSamples attached;
        // Attached points are gathered only for a decimated mesh, and only when the fit or the
        // error report uses them; otherwise count stays 0.
        if (state == kMeshDecimated && (FittingParams().fitWay == 2 || fitError)) {
            float vx[3], vy[3], vz[3], sc[4];
            NormalShellCoefficients(ft.P[0], ft.P[1], ft.P[2], ft.N[0], ft.N[1], ft.N[2], vx, vy,
                                    vz, sc);
            const DecimatedTriangleRecord& rec = SurfaceState.decim_triangles[t];
            const int begin = rec.attached_begin;
            // Stops at the 100 rows AttachedSamples can hold; further attached vertices are
            // ignored.
            const int end = std::min(rec.attached_end, begin + 100);
            for (int a = begin; a < end; ++a) {
                if (a < 0 || a >= static_cast<int>(SurfaceState.decim_vertex_list.size())) break;
                const int v = SurfaceState.decim_vertex_list[a];
                if (v < 0 || v >= SurfaceState.origin_vertex) continue;
                const VertexRecord& vr = SurfaceState.vertex_records[v];
                float bary[3], tt;
                // A vertex that cannot be projected is skipped without advancing count, so the
                // filled rows stay contiguous.
                if (!ProjectPointToNormalShell(ft.P[0], ft.P[1], ft.P[2], ft.N[0], ft.N[1], ft.N[2],
                                               vr.coord, vx, vy, vz, sc, bary, &tt)) {
                    std::printf("ll = %d\n", 0);
                    continue;
                }
                float* rec4 = attached.points[attached.count];
                rec4[0] = bary[0], rec4[1] = bary[1], rec4[2] = bary[2], rec4[3] = tt;
                for (int c = 0; c < 3; ++c) attached.normals[attached.count][c] = vr.normal[c];
                ++attached.count;
            }
        }
        if (CornerNormalsFaceForward(ft)) {
            // done(t) is asked before searched[t] is read, since a helper may still be writing
            // that entry. Without a finished, accepted search the pointer is null, and
            // StartAPatchTriangle builds the strips in optimised mode.
            BuildAPatch(
                ft, f, gradf, t, power, piecewise, boundCurve, block, count, attached,
                ahead.done(t) && searched[t] ? &lambdas[static_cast<std::size_t>(t) * 3] : nullptr);
        } else {
            DrawBadTriangle(ft, t);
        }
        orvex::StopIfOutputFailed();
    }
    if (fitError) CloseErrorPointFiles();
    ClosePatchRecordFile();
    FreeSampleBuffers();
    if (!piecewise) EndGeometryObject();
    FreePatchPolys();
    // The tables have just been freed, so no correction may remain in force.
    interior_degree = -1;
    // Reads the error points back, which has to wait until their files are closed.
    if (fitError) ReadErrorPoints();
    if (saveMesh) CloseTriangleSoupAndMerge();
    std::fflush(stdout);
}

}  // namespace

}  // namespace orvex
