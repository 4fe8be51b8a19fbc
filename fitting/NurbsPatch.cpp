/*
 * Builds one triangle's NURBS patch as a scalar polynomial over barycentric coordinates and
 * derives control points from it. BuildNurbPatch prepares the triangle's boundary and interior
 * functions and samples a displacement lambda from them; SolvePatchLeastSquares stores minus
 * lambda in Bernstein form, interpolated on the edges and by least squares inside. OneControlPoint
 * turns coefficients into points by mixing corners with corner normals, and SetCornerControlPoints
 * moves the six points next to the corners into the tangent planes. That step reads the finished
 * polynomial, so it has to follow the solve. The inverted systems depend on the degree alone and
 * are kept between triangles.
 */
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
#include "fitting/PolyUtils.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

float Coef(const BernPoly* p, int i, int j, int k) {
    // Lets OneControlPoint ask for neighbours outside the triangular net: such a term counts as
    // zero and no invalid index reaches the polynomial.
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

float EvalPoly(const BernPoly* p, const float b[3]) { return EvaluateAtBarycentric(p, b); }

}  // namespace

namespace {

// What SolvePatchLeastSquares needs of a degree apart from the polynomial and
// lambda: the sample points, the Bernstein values there and the inverted
// systems. Formed once per degree by the very operations a solve would use.
struct LeastSquaresSetup {
    // No degree has been set up yet, so the first call fills the structure.
    int n = -1;
    struct Edge {
        std::vector<std::array<int, 3>> idx;  // the inner coefficients
        std::vector<std::array<float, 3>> b;  // where lambda is interpolated
        std::vector<double> inverse;          // of the interpolation matrix
        bool regular = false;
    } edges[3];
    std::vector<std::array<int, 3>> unknown;  // the interior coefficients
    std::vector<std::array<float, 3>> samples;
    std::vector<double> A;           // basis values, a row per sample
    std::vector<double> normalsInv;  // (A^T A)^-1
    int normalsFlag = 0;
};

// Holds the setup of one degree at a time. The reference points to the static object, so a later
// call with another degree replaces what an earlier caller still sees.
const LeastSquaresSetup& LeastSquaresSetupFor(int n) {
    static LeastSquaresSetup setup;
    if (setup.n == n) return setup;
    setup = LeastSquaresSetup();
    setup.n = n;
    const int inner = n - 1;
    for (int edge = 0; edge < 3; ++edge) {
        LeastSquaresSetup::Edge& E = setup.edges[edge];
        // Degree 0 would give inner = -1; the clamp keeps the sizes at zero or more.
        E.idx.resize(std::max(inner, 0));
        E.b.resize(std::max(inner, 0));
        E.inverse.resize(static_cast<std::size_t>(std::max(inner, 0)) * std::max(inner, 0));
        for (int l = 1; l <= inner; ++l) {
            // On edge e the index of corner e is 0. For n = 3, edge 2 lists {2, 1, 0} and then {1,
            // 2, 0}.
            if (edge == 0) E.idx[l - 1] = {0, l, n - l};
            if (edge == 1) E.idx[l - 1] = {l, 0, n - l};
            if (edge == 2) E.idx[l - 1] = {n - l, l, 0};
        }
        for (int c = 1; c <= inner; ++c) {
            const float t = float(c) / n;
            float* b = E.b[c - 1].data();
            if (edge == 0) b[0] = 0, b[1] = t, b[2] = 1 - t;
            if (edge == 1) b[0] = t, b[1] = 0, b[2] = 1 - t;
            // On this edge the samples run against the coefficients: for n = 3 the first sample is
            // (1/3, 2/3, 0), where the second coefficient {1, 2, 0} sits. The matrix is built from
            // these same points, so the order need only agree with the values of lambda taken at
            // E.b.
            if (edge == 2) b[0] = t, b[1] = 1 - t, b[2] = 0;
            for (int l = 0; l < inner; ++l)
                E.inverse[static_cast<std::size_t>(c - 1) * inner + l] =
                    Basis(b, E.idx[l][0], E.idx[l][1], E.idx[l][2], n);
        }
        // Inverted in place: from here E.inverse has a row per coefficient and a column per
        // sample.
        E.regular = GaussJordanInverse(E.inverse.data(), inner, 1e-8) != 0;
    }
    // An interior coefficient needs all three indices at 1 or more, which takes degree 3. For n =
    // 3 the loop below yields only {1, 1, 1}, for n = 4 three triples.
    if (n < 3) return setup;
    for (int i = 0; i <= n - 3; ++i)
        for (int j = 0; j <= n - 3 - i; ++j)
            setup.unknown.push_back({i + 1, j + 1, n - 3 - i - j + 1});
    for (int i = 0; i <= n - 1; ++i)
        for (int j = 0; j <= n - 1 - i; ++j) {
            const int k = n - 1 - i - j;
            // The three numerators add up to n + 2, so b sums to 1 and lies strictly inside the
            // triangle. For n = 3 there are 6 samples, the first (1/5, 1/5, 3/5), for one unknown,
            // hence least squares.
            const std::array<float, 3> b = {float(i + 1) / (n + 2), float(j + 1) / (n + 2),
                                            float(k + 1) / (n + 2)};
            setup.samples.push_back(b);
            for (const auto& a : setup.unknown)
                setup.A.push_back(Basis(b.data(), a[0], a[1], a[2], n));
        }
    const int rows = static_cast<int>(setup.samples.size());
    const int cols = static_cast<int>(setup.unknown.size());
    // An alias: A^T A is summed in normalsInv and then inverted there, so the name fits only after
    // the inversion.
    std::vector<double>& ata = setup.normalsInv;
    ata.assign(static_cast<std::size_t>(cols) * cols, 0.0);
    for (int row = 0; row < rows; ++row)
        for (int a = 0; a < cols; ++a) {
            const double va = setup.A[static_cast<std::size_t>(row) * cols + a];
            for (int c = 0; c < cols; ++c)
                ata[static_cast<std::size_t>(a) * cols + c] +=
                    va * setup.A[static_cast<std::size_t>(row) * cols + c];
        }
    setup.normalsFlag = GaussJordanInverse(ata.data(), cols, 1e-10);
    return setup;
}

}  // namespace

// Works in two stages, edges before interior, because the interior residual evaluates the
// polynomial with its edges in place. For n = 3 lambda is called 12 times, 6 on the edges and 6
// inside, all before the function returns.
void SolvePatchLeastSquares(BernPoly* poly, int n,
                            const std::function<float(const float*)>& lambda) {
    const LeastSquaresSetup& setup = LeastSquaresSetupFor(n);
    const int count = BernPolyNumCoefs(poly);
    // Clearing everything first matters: corner coefficients are never set below, so they stay 0
    // and the patch passes through its corners. Edges or interiors that are skipped stay 0 as
    // well.
    std::vector<float> zero(static_cast<std::size_t>(count), 0.0f);
    BernPolySetCoefs(poly, zero.data());
    // Boundary: each edge's inner coefficients interpolate -lambda at c / n.
    const int inner = n - 1;
    std::vector<double> v(std::max(inner, 0));
    for (int edge = 0; edge < 3; ++edge) {
        const LeastSquaresSetup::Edge& E = setup.edges[edge];
        for (int c = 1; c <= inner; ++c) v[c - 1] = lambda(E.b[c - 1].data());
        if (!E.regular) {
            std::printf("Singular edge system in SolvePatchLeastSquares, edge %d kept flat\n",
                        edge);
            continue;
        }
        for (int l = 0; l < inner; ++l) {
            double s = 0;
            for (int c = 0; c < inner; ++c)
                s += E.inverse[static_cast<std::size_t>(l) * inner + c] * v[c];
            // The sign is turned because OneControlPoint subtracts the coefficients, so the patch
            // moves by plus lambda along the blended normals. For n = 2 the basis value at the
            // edge midpoint is 0.5, its inverse 2, and lambda = 0.1 gives the coefficient -0.2,
            // which evaluates to -0.1 there.
            SetCoef(poly, E.idx[l][0], E.idx[l][1], E.idx[l][2], float(-s));
        }
    }
    if (n < 3) return;
    // Interior: least squares of B + interior = -lambda at (i+1, j+1, k+1) / (n+2).
    const int cols = static_cast<int>(setup.unknown.size());
    const int rows = static_cast<int>(setup.samples.size());
    std::vector<double> atr(cols, 0.0);
    for (int row = 0; row < rows; ++row) {
        const float* b = setup.samples[row].data();
        // The interior coefficients are still zero here, so EvalPoly gives the boundary part
        // alone. Writing any of them inside this loop would spoil the residuals of later samples.
        const double r = -(double(EvalPoly(poly, b)) + lambda(b));
        for (int a = 0; a < cols; ++a)
            atr[a] += setup.A[static_cast<std::size_t>(row) * cols + a] * r;
    }
    std::printf("singular = %d\n", setup.normalsFlag);
    // Without a usable inverse the interior stays zero and the patch is shaped by its edge
    // coefficients only.
    if (!setup.normalsFlag) return;
    for (int a = 0; a < cols; ++a) {
        double x = 0;
        for (int c = 0; c < cols; ++c)
            x += setup.normalsInv[static_cast<std::size_t>(a) * cols + c] * atr[c];
        SetCoef(poly, setup.unknown[a][0], setup.unknown[a][1], setup.unknown[a][2], float(x));
    }
}

void OneControlPoint(const BernPoly* poly, const float P0[3], const float P1[3], const float P2[3],
                     const float U0[3], const float U1[3], const float U2[3], int i, int j, int k,
                     float out[3]) {
    const int n = poly->barydegree;
    const int m = n + 1;
    // On a bad index the message is printed and out is left untouched, so the caller keeps
    // whatever it held.
    if (i < 0 || j < 0 || k < 0 || i > m || j > m || k > m || i + j + k != m) {
        std::printf("Incorrect index in `OneControlPoint' \n");
        return;
    }
    // This is the product of the polynomial with the linear blend of the normals, raised to degree
    // m. For n = 3 the point (3, 1, 0) takes ci from (2, 1, 0), cj from the corner (3, 0, 0) and
    // ck = 0; with a zero corner coefficient it is (3 P0 + P1 - 3 ci U0) / 4.
    const float ci = Coef(poly, i - 1, j, k), cj = Coef(poly, i, j - 1, k),
                ck = Coef(poly, i, j, k - 1);
    for (int c = 0; c < 3; ++c)
        out[c] = (i * P0[c] + j * P1[c] + k * P2[c] -
                  (i * U0[c] * ci + j * U1[c] * cj + k * U2[c] * ck)) /
                 float(m);
}

// Moves T into the plane through Pa with normal N, along n Ua + Ub, the direction in which the
// coefficients can move this point. The degree comes from FittingParams(), so the polynomial
// behind T must have that degree too.
void CorrectTangent(const float Pa[3], const float /*Pb*/[3], const float Ua[3], const float Ub[3],
                    const float N[3], float T[3]) {
    const int n = FittingParams().nurbDegree;
    const float denom = Dot3(N, Ub) + n * Dot3(N, Ua);
    const float gap = Dot3(Pa, N) - Dot3(T, N);
    // With n = 2, N = Ua = Ub = (0, 0, 1) and a gap of 0.3, denom is 3 and f is 0.3, so T rises by
    // 3 * 0.3 / 3 = 0.3, just the gap.
    const float f = (n + 1) * gap / denom;
    float moved[3];
    for (int c = 0; c < 3; ++c) moved[c] = T[c] + (n * Ua[c] + Ub[c]) * f / (n + 1);
    // A zero denom has already been divided by and shows up here as a non-finite value. The last
    // test scales with the length of N, as denom does, so the length of the normal does not affect
    // the choice.
    if (std::isfinite(f) && std::isfinite(moved[0]) && std::isfinite(moved[1]) &&
        std::isfinite(moved[2]) && std::fabs(denom) > 1e-6f * std::sqrt(Dot3(N, N))) {
        for (int c = 0; c < 3; ++c) T[c] = moved[c];
        return;
    }
    // The blend direction lies in the plane: project straight onto it instead.
    const float nn = Dot3(N, N);
    // A zero or non-finite normal defines no plane, so T keeps its uncorrected position.
    if (!(nn > 0.0f) || !std::isfinite(nn)) return;
    // Dividing by N . N makes the step close the gap for a normal of any length.
    for (int c = 0; c < 3; ++c) T[c] += gap / nn * N[c];
}

void SetCornerControlPoints(NurbPatchRecord* rec, const float P[3][3], const float U[3][3],
                            const float C[3][3]) {
    const int n = rec->bezier->barydegree;
    struct Field {
        float* out;
        int i, j, k, a, b;
    };
    // In each row a is the corner whose index is n and b the one whose index is 1. Each edge has
    // two rows, one per end, and each point is corrected against the normal of its own corner a.
    const Field fields[6] = {{rec->bn10, n, 1, 0, 0, 1}, {rec->bn01, n, 0, 1, 0, 2},
                             {rec->b1n0, 1, n, 0, 1, 0}, {rec->b0n1, 0, n, 1, 1, 2},
                             {rec->b10n, 1, 0, n, 2, 0}, {rec->b01n, 0, 1, n, 2, 1}};
    for (const Field& f : fields) {
        OneControlPoint(rec->bezier, P[0], P[1], P[2], U[0], U[1], U[2], f.i, f.j, f.k, f.out);
        CorrectTangent(P[f.a], P[f.b], U[f.a], U[f.b], C[f.a], f.out);
    }
}

void BuildNurbPatch(const FitTriangle& ft, NurbPatchRecord* record, int index, int power,
                    int piecewiseFlag, int boundCurve, int block, int triangleCount,
                    const float* searched) {
    APatchTriangle tri;
    // StartAPatchTriangle runs even when boundCurve is 1, being the left operand; only the fit is
    // skipped then and the polynomial stays as it was created.
    if (StartAPatchTriangle(ft, index, power, piecewiseFlag, boundCurve, block, tri, searched) &&
        boundCurve != 1) {
        StripNormalDerivatives(tri);
        // A global shared by all triangles, reset so that the interior fit does not start from the
        // previous triangle's degree.
        interior_degree = -1;
        FitInteriorToQuadric(tri);
        contour_value = 0.0f;
        const float L = MeanEdgeLength(ft.P[0], ft.P[1], ft.P[2]);
        const float zero[3] = {0, 0, 0};
        const float* normals[3] = {tri.n[0], tri.n[1], tri.n[2]};
        SolvePatchLeastSquares(record->bezier, record->bezier->barydegree, [&](const float* b) {
            SideVertexTerm terms[3];
            PatchSideVertexTerms(tri.strips, tri.P, normals, zero, tri.g, b, terms);
            const float s = LambdaInterpolate(terms, b, tri.p);
            // Limits the displacement to the mean edge length either way, so one wild sample
            // cannot throw the patch far off: with L = 0.5 a value of 2 becomes 0.5 and -3 becomes
            // -0.5.
            return std::min(std::max(s, -L), L);
        });
    }
    // Runs for every triangle, fitted or not, to match the StartAPatchTriangle call above.
    FinishAPatchTriangle(index, piecewiseFlag, block, triangleCount);
}

}  // namespace orvex
