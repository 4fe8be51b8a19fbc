/*
 * Turns small sets of points into areas, normals, centroids, colours and the per-vertex weights of
 * discrete curvature operators, with a few index and matrix helpers beside them. The two weight
 * routines, cotanWeightsAtVertex and fitWeightsAtVertex, share one contract: they take a vertex
 * followed by its ordered ring, write one weight per point (three per point in one fit mode), a
 * curvature value and a renewed normal, and return 0 with the outputs untouched when the ring is
 * unusable. Ring points are four floats apart there and in loopLimitNormal, but three apart in
 * fanCentroid. Shared state is limited to the colour range read from diffusionSurface and a table
 * of cosines built on first use.
 */
#include "diffusion/DiffusionGeometry.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Vec3.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionSurface.h"
#include "numeric/linear_algebra.h"
#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

constexpr float kTwoPi = 6.2831855f;  // 2 pi as a float

// N = A^T A for the m x kCols row-major A: each entry summed over the rows in
// order, the lower triangle copied from the upper (the same products in the
// same order give the same sums).
template <int kCols>
void normalEquations(const double* A, int m, double* N) {
    for (int i = 0; i < kCols * kCols; ++i) N[i] = 0.0;
    for (int k = 0; k < m; ++k) {
        const double* a = A + kCols * k;
        for (int i = 0; i < kCols; ++i)
            for (int j = i; j < kCols; ++j) N[kCols * i + j] += a[i] * a[j];
    }
    for (int i = 1; i < kCols; ++i)
        for (int j = 0; j < i; ++j) N[kCols * i + j] = N[kCols * j + i];
}

}  // namespace

// Gives 0 instead of a huge or infinite cotangent for angles within about 1e-6 of 0 or pi, so a
// degenerate triangle adds nothing to a weight. The negated comparisons also catch NaN, which
// fails every ordinary comparison.
float safeCot(float angle) {
    const float s = std::sin(angle);
    if (!(std::fabs(angle) > 1e-6f) || !(std::fabs(angle - 3.1415927f) > 1e-6f) ||
        std::fabs(s) < 1e-12f)
        return 0.0f;
    return std::cos(angle) / s;
}

// Maps v through the surface's colour range onto red, yellow, green, cyan, blue and magenta, in
// six joined linear pieces. The 0.0001 keeps the divisor from being zero when both limits are
// equal. With range 0 to 1, v = 0.25 gives t of about 0.25, so s is about 0.5 and the colour about
// (1, 0.75, 0). Values at or below the minimum are red; values beyond the top, and NaN, end as
// magenta.
void valueToColor(float v, float rgb[3], float* alpha) {
    const float t = (v - diffusionSurface.colorRangeMin) /
                    (diffusionSurface.colorRangeMax - diffusionSurface.colorRangeMin + 0.0001f);
    *alpha = 1.0f;
    const double T = t;
    float r, g, b;
    if (T <= 0.0) {
        r = 1, g = 0, b = 0;
    } else if (T <= 0.1666667) {
        r = 1, g = static_cast<float>(0.5 * (6.0 * T)), b = 0;
    } else if (T <= 0.3333333) {
        const double s = 6.0 * (T - 0.1666667);
        r = 1, g = static_cast<float>(s + 0.5 * (1.0 - s)), b = 0;
    } else if (T <= 0.5) {
        r = static_cast<float>(1.0 - 6.0 * (T - 0.3333333)), g = 1, b = 0;
    } else if (T <= 0.6666667) {
        r = 0, g = 1, b = static_cast<float>(6.0 * (T - 0.5));
    } else if (T <= 0.8333333) {
        r = 0, g = static_cast<float>(1.0 - 6.0 * (T - 0.6666667)), b = 1;
    } else if (T <= 1.0) {
        r = static_cast<float>(6.0 * (T - 0.8333333)), g = 0, b = 1;
    } else {
        r = 1, g = 0, b = 1;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

// Works from the three side lengths alone, so the order of the corners does not matter and the
// result carries no sign. Sides 3, 4 and 5 give s = 6, a product of 36 and an area of 6.
float heronArea(const float P0[3], const float P1[3], const float P2[3]) {
    const float a = distanceBetween(P0, P1);
    const float b = distanceBetween(P0, P2);
    const float c = distanceBetween(P1, P2);
    const float s = (a + b + c) / 2;
    const float product = (s - a) * s * (s - b) * (s - c);
    // Rounding makes the product of a flat triangle slightly negative.
    return product > 0.0f ? std::sqrt(product) : 0.0f;
}

float distanceBetween(const float a[3], const float b[3]) {
    float d[3];
    sub3(a, b, d);
    return length3(d);
}

// Rows of up to four entries are scanned and may be in any order; longer rows are bisected and
// must be ascending, otherwise a key that is present can be missed. An absent key or an empty row
// gives -1.
int findInRow(const int* row, int n, int key) {
    if (n <= 4) {
        for (int i = 0; i < n; ++i)
            if (row[i] == key) return i;
        return -1;
    }
    int low = 0, high = n - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (row[middle] == key) return middle;
        if (row[middle] < key)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

// Shell sort on the permutation only; keys stay where they are. Keys {30, 10, 20} give perm {1, 2,
// 0}, the positions in ascending key order. Equal keys are not guaranteed to keep their original
// order.
void sortIndicesByKey(const int* keys, int* perm, int n) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && keys[perm[j]] > keys[perm[j + gap]]; j -= gap) {
                const int t = perm[j];
                perm[j] = perm[j + gap];
                perm[j + gap] = t;
            }
}

// A is n x m, B is m x k and C is n x k, all row-major. C must not overlap A or B, because its
// entries are written while both are still being read.
void multiplyFloatMatrices(const float* A, const float* B, float* C, int n, int m, int k) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < k; ++c) {
            float sum = 0.0f;
            for (int q = 0; q < m; ++q) sum += A[r * m + q] * B[q * k + c];
            C[r * k + c] = sum;
        }
}

// The unit vector along a x b, turned to the side of ref. A zero or non-finite cross product
// yields ref itself, not renormalised.
void orientedUnitCross(const float a[3], const float b[3], const float ref[3], float out[3]) {
    float c[3];
    Cross3(a, b, c);
    const float len = length3(c);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        if (out != ref) {
            out[0] = ref[0];
            out[1] = ref[1];
            out[2] = ref[2];
        }
        return;
    }
    // The sign and the scale are settled before out is written, which is what allows out and ref
    // to be the same array, as fitWeightsAtVertex passes them.
    const float s = Dot3(c, ref) < 0.0f ? -1.0f / len : 1.0f / len;
    out[0] = c[0] * s;
    out[1] = c[1] * s;
    out[2] = c[2] * s;
}

// Solves for the barycentric weights l of the circumcentre. The first two rows place the point on
// the perpendicular bisector planes of edges P0P2 and P0P1, the third makes the weights sum to 1.
// For (0,0,0), (2,0,0), (0,2,0) this gives l = (0, 0.5, 0.5) and C = (1, 1, 0). An obtuse triangle
// has a negative weight, since its centre lies outside. Collinear points return 0 and leave C and
// l unwritten.
int triangleCircumcentre(const float P0[3], const float P1[3], const float P2[3], float C[3],
                         float l[3]) {
    double e2[3], e1[3], m2[3], m1[3], p0[3], p1[3], p2[3];
    for (int i = 0; i < 3; ++i) {
        p0[i] = P0[i], p1[i] = P1[i], p2[i] = P2[i];
        e2[i] = p0[i] - p2[i];
        e1[i] = p0[i] - p1[i];
        m2[i] = (p0[i] + p2[i]) / 2;
        m1[i] = (p0[i] + p1[i]) / 2;
    }
    double m[9] = {Dot3d(e2, p0),
                   Dot3d(e2, p1),
                   Dot3d(e2, p2),
                   Dot3d(e1, p0),
                   Dot3d(e1, p1),
                   Dot3d(e1, p2),
                   1,
                   1,
                   1};
    const double rhs[3] = {Dot3d(e2, m2), Dot3d(e1, m1), 1};
    int ok = 0;
    invertMatrix(m, 3, 1e-12, &ok);
    if (!ok) {
        diffusionLine("The three point is colinear and the matrix  is singular!\n");
        return 0;
    }
    double lam[3];
    MatrixMultiply(m, rhs, lam, 3, 3, 1);
    for (int i = 0; i < 3; ++i) l[i] = static_cast<float>(lam[i]);
    for (int i = 0; i < 3; ++i) C[i] = l[0] * P0[i] + l[1] * P1[i] + l[2] * P2[i];
    return 1;
}

// The result points from P0 straight towards the line through P1 and P2 and is as long as that
// edge, which makes it minus twice the derivative of the area with respect to P0. For P0 =
// (0,1,0), P1 = (0,0,0), P2 = (2,0,0): s = 0, t = -4, A = 1 and out = (0,-2,0). A triangle without
// area gives zero instead of a division by zero.
void triangleAreaGradient(const float P0[3], const float P1[3], const float P2[3], float out[3]) {
    float a[3], b[3], c[3], d[3];
    sub3(P0, P1, a);
    sub3(P1, P2, b);
    sub3(P0, P2, c);
    sub3(P2, P1, d);
    const float s = Dot3(a, b), t = Dot3(c, d);
    const float A = heronArea(P0, P1, P2);
    if (!(A > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = -(s * (P2[i] - P0[i]) + t * (P1[i] - P0[i])) / (2 * A);
}

namespace {

// cos(k theta), theta = 2 (pi / n), in float as the ring's weights.
float loopCosine(int k, int n) {
    const float theta = 2.0f * (3.1415926f / static_cast<float>(n));
    return std::cos(static_cast<float>(k) * theta);
}

// The weights of every ring length 3 .. kMaxRing, made once: two cosines per
// ring vertex took a third of a vertex normal's time. Row n, entry k = 1 .. n.
const float* loopCosines(int n) {
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read afterwards. Rows 0 to 2 stay zero, so the caller must not ask for them.
    static const std::vector<float> table = [] {
        std::vector<float> t((kMaxRing + 1) * (kMaxRing + 1), 0.0f);
        for (int m = 3; m <= kMaxRing; ++m)
            for (int k = 1; k <= m; ++k) t[m * (kMaxRing + 1) + k] = loopCosine(k, m);
        return t;
    }();
    return table.data() + n * (kMaxRing + 1);
}

}  // namespace

// Builds two tangents as cosine-weighted sums of the ring, the second with the cosines shifted by
// one place, and normalises their cross product. The centre vertex is not needed because the
// cosines of a full turn sum to zero. Reversing the ring's order flips the normal. A degenerate
// ring returns 0 and leaves out as it was.
int loopLimitNormal(const float* ring, int n, float out[3]) {
    float t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
    const float* cosines = n >= 3 && n <= kMaxRing ? loopCosines(n) : nullptr;
    for (int k = 1; k <= n; ++k) {
        const float* r = ring + 4 * (k - 1);
        const int next = k == n ? 1 : k + 1;
        const float c1 = cosines ? cosines[k] : loopCosine(k, n);
        const float c2 = cosines ? cosines[next] : loopCosine(next, n);
        for (int i = 0; i < 3; ++i) {
            t1[i] += c1 * r[i];
            t2[i] += c2 * r[i];
        }
    }
    float c[3];
    Cross3(t1, t2, c);
    const float len = length3(c);
    if (!(len > 0.0f) || !std::isfinite(len)) return 0;
    for (int i = 0; i < 3; ++i) out[i] = c[i] / len;
    return 1;
}

// Area-weighted centroid of the closed triangle fan around p. Each ring point is weighted by its
// two adjacent triangles, so W counts every triangle twice and W / 2 is the fan's area: four
// triangles of area 0.5 give weights of 1, W = 4 and an area of 2. The final third comes from
// averaging a triangle's three corners. An empty or flat fan returns p.
void fanCentroid(const float p[3], const float* ring, int n, float out[3]) {
    float W = 0.0f, S[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const float* prev = ring + 3 * ((k + n - 1) % n);
        const float* r = ring + 3 * k;
        const float* next = ring + 3 * ((k + 1) % n);
        const float w = heronArea(p, prev, r) + heronArea(p, r, next);
        W += w;
        for (int i = 0; i < 3; ++i) S[i] += w * r[i];
    }
    if (!(W > 0.0f)) {
        for (int i = 0; i < 3; ++i) out[i] = p[i];
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = (S[i] / (W / 2) + p[i]) / 3;
}

// Cotangent form of the Laplace-Beltrami operator, for a closed ring in order and the vertex's
// area A. normal is read as well as written: its old value decides the side of the new one.
int cotanWeightsAtVertex(float A, const float* P, float* w, int n, float* x, float* normal) {
    if (n > kMaxRing) {
        diffusionLine("The valence is larger than 50\n");
        return 0;
    }
    if (n < 3 || !(A > 0.0f) || !std::isfinite(A)) return 0;
    const float* x0 = P;
    float S[3] = {0, 0, 0};
    float deficit = kTwoPi, sum = 0.0f, scale = 0.0f;
    float ws[kMaxRing + 1] = {};
    for (int j = 1; j <= n; ++j) {
        const float* xj = P + 4 * j;
        const float* prev = P + 4 * (j == 1 ? n : j - 1);
        const float* next = P + 4 * (j == n ? 1 : j + 1);
        // alpha and beta are the angles facing the edge x0-xj in the two triangles that share it,
        // at the previous and the next ring point. The ring wraps around, so the first and last
        // points are neighbours.
        const float alpha = VertexAngle(x0, prev, xj);
        const float beta = VertexAngle(x0, next, xj);
        ws[j] = 0.5f * (safeCot(alpha) + safeCot(beta)) / A;
        sum += ws[j];
        // The operator applied to the positions yields twice the mean-curvature vector, hence the
        // 0.5; S ends as that vector and Dot3(S, S) as the squared mean curvature. scale adds up
        // the lengths of the same terms, as a measure of how much cancellation S went through.
        for (int i = 0; i < 3; ++i) S[i] += 0.5f * ws[j] * (xj[i] - x0[i]);
        scale += 0.5f * std::fabs(ws[j]) * distanceBetween(xj, x0);
        deficit -= VertexAngle(prev, x0, xj);
    }
    // The weights sum to zero, so a constant function is mapped to zero.
    ws[0] = -sum;
    for (int j = 0; j <= n; ++j) w[j] = ws[j];
    // Gaussian curvature as the angle missing from a full turn, per unit area; a flat ring has
    // none missing.
    const float K = deficit / A;
    *x = Dot3(S, S) - K;
    // On a flat ring S is rounding noise: the old normal stays.
    const float len = length3(S);
    if (len > 1e-5f * scale && std::isfinite(len)) {
        const float s = Dot3(S, normal) > 0.0f ? 1.0f / len : -1.0f / len;
        for (int i = 0; i < 3; ++i) normal[i] = S[i] * s;
    }
    return 1;
}

// Fits a quadratic surface to the vertex and its ring, and derives curvatures and weights from the
// fit's derivatives. mode 0 writes n + 1 scalar weights, any other mode 3 (n + 1) values, and w
// must have that room. The ring limit has to be tested first because the stack arrays are sized by
// it.
int fitWeightsAtVertex(const float* P, float* w, int n, float* x, float* normal, int mode) {
    if (n > kMaxRing) {
        diffusionLine("The valence is larger than 50\n");
        return 0;
    }
    if (n < 3) return 0;
    const int m = n + 1;
    const float* p0 = P;
    // Geodesic polar coordinates of the ring, angles scaled to a full turn.
    // Arrays for the largest ring, on the stack: a vertex's weights allocate
    // nothing. Entry 0 is the vertex itself (and theta[1] the angle before
    // the first ring point); the others are written before they are read.
    double r[kMaxRing + 1], theta[kMaxRing + 2], u[kMaxRing + 1], v[kMaxRing + 1];
    r[0] = u[0] = v[0] = theta[0] = theta[1] = 0.0;
    double rmax = 0.0;
    for (int k = 1; k <= n; ++k) {
        float d[3];
        sub3(P + 4 * k, p0, d);
        r[k] = length3(d);
        if (r[k] > rmax) rmax = r[k];
    }
    auto angleBetween = [&](int a, int b) {
        float da[3], db[3];
        sub3(P + 4 * a, p0, da);
        sub3(P + 4 * b, p0, db);
        const float la = length3(da), lb = length3(db);
        if (!(la > 0.0f) || !(lb > 0.0f)) return 0.0;
        double c = Dot3(da, db) / (la * lb);
        if (c > 1.0) c = 1.0;
        if (c < -1.0) c = -1.0;
        return static_cast<double>(std::acos(static_cast<float>(c)));
    };
    double sum = 0.0;
    for (int k = 2; k <= n; ++k) sum += (theta[k] = angleBetween(k - 1, k));
    // The angle that closes the ring counts towards the sum but places no point.
    sum += (theta[n + 1] = angleBetween(n, 1));
    if (!(sum > 0.0) || !(rmax > 0.0)) {
        diffusionLine("The the matrix  is singular!\n");  // all ring points on the vertex
        return 0;
    }
    // Point 1 lies on the u axis, since theta[1] is 0. Six angles of 50 degrees sum to 300 and are
    // stretched by 1.2, so the second point lands at 60 degrees and the ring closes exactly.
    // Distances from the vertex are kept.
    double phi = 0.0;
    for (int k = 1; k <= n; ++k) {
        phi += theta[k] * (static_cast<double>(kTwoPi) / sum);
        u[k] = r[k] * std::cos(phi);
        v[k] = r[k] * std::sin(phi);
    }
    // Least-squares operator: B[i][k] is the influence of the value at ring
    // point k on fit coefficient i (second derivatives doubled).
    double B[6 * (kMaxRing + 1)];
    // The full quadratic has six coefficients and needs at least six samples, which the vertex and
    // five ring points supply. Rings of three or four points get the reduced basis 1, u, v, u² +
    // v².
    if (n > 4) {
        double A[6 * (kMaxRing + 1)], s[kMaxRing + 1];
        for (int k = 0; k < m; ++k) {
            // The weight falls from 1 at the vertex itself to 1/2 at the farthest ring point.
            s[k] = rmax / (rmax + r[k]);
            const double row[6] = {1, u[k], v[k], u[k] * u[k], u[k] * v[k], v[k] * v[k]};
            for (int j = 0; j < 6; ++j) A[6 * k + j] = s[k] * row[j];
        }
        double N[36];
        normalEquations<6>(A, m, N);
        int ok = 0;
        invertMatrix(N, 6, 1e-12, &ok);
        if (!ok) {
            diffusionLine("The the matrix  is singular!\n");
            return 0;
        }
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < m; ++k) {
                double t = 0.0;
                for (int j = 0; j < 6; ++j) t += N[6 * i + j] * A[6 * k + j];
                // s enters once through A and once here, because the operator must act on the
                // unweighted values.
                B[i * m + k] = s[k] * t;
            }
        for (int k = 0; k < m; ++k) B[3 * m + k] *= 2, B[5 * m + k] *= 2;
    } else {
        double A[4 * (kMaxRing + 1)];
        for (int k = 0; k < m; ++k) {
            const double row[4] = {1, u[k], v[k], u[k] * u[k] + v[k] * v[k]};
            for (int j = 0; j < 4; ++j) A[4 * k + j] = row[j];
        }
        double N[16];
        normalEquations<4>(A, m, N);
        int ok = 0;
        invertMatrix(N, 4, 0.0, &ok);
        if (!ok) {
            diffusionLine("The the matrix  is singular!\n");
            return 0;
        }
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < m; ++k) {
                double t = 0.0;
                for (int j = 0; j < 4; ++j) t += N[4 * i + j] * A[4 * k + j];
                B[i * m + k] = t;
            }
        // The reduced basis has equal second derivatives in u and v and no mixed one. Rows 4 and 5
        // are filled so that the code below serves both fits; row 5 must be copied after row 3 is
        // doubled.
        for (int k = 0; k < m; ++k) {
            B[3 * m + k] *= 2;
            B[4 * m + k] = 0;
            B[5 * m + k] = B[3 * m + k];
        }
    }
    // Derivatives of the fitted parametrisation.
    float Xu[3] = {0, 0, 0}, Xv[3] = {0, 0, 0}, Xuu[3] = {0, 0, 0}, Xuv[3] = {0, 0, 0},
          Xvv[3] = {0, 0, 0};
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < 3; ++i) {
            const float pk = P[4 * k + i];
            Xu[i] += static_cast<float>(B[1 * m + k]) * pk;
            Xv[i] += static_cast<float>(B[2 * m + k]) * pk;
            Xuu[i] += static_cast<float>(B[3 * m + k]) * pk;
            Xuv[i] += static_cast<float>(B[4 * m + k]) * pk;
            Xvv[i] += static_cast<float>(B[5 * m + k]) * pk;
        }
    const float E = Dot3(Xu, Xu), F = Dot3(Xu, Xv), G = Dot3(Xv, Xv);
    const float W = E * G - F * F;
    // Parallel or vanishing tangents leave no usable metric, and the later steps divide by W.
    if (!(W > 0.0f) || !std::isfinite(W)) return 0;
    const float a1 = Dot3(Xu, Xuu), a2 = Dot3(Xu, Xuv), a3 = Dot3(Xu, Xvv);
    const float b1 = Dot3(Xv, Xuu), b2 = Dot3(Xv, Xuv), b3 = Dot3(Xv, Xvv);
    float newNormal[3] = {normal[0], normal[1], normal[2]};
    orientedUnitCross(Xu, Xv, newNormal, newNormal);
    // Mean-curvature vector.
    float Y[3], HN[3];
    for (int i = 0; i < 3; ++i) Y[i] = G * Xuu[i] + E * Xvv[i] - 2 * F * Xuv[i];
    const float P1 = G * a1 + E * a3 - 2 * F * a2;
    const float P2 = G * b1 + E * b3 - 2 * F * b2;
    const float alpha = (P1 * G - P2 * F) / W, beta = (P2 * E - P1 * F) / W;
    // Removing the tangential part, alpha Xu + beta Xv, leaves the mean-curvature vector along the
    // surface normal.
    for (int i = 0; i < 3; ++i) HN[i] = (Y[i] - alpha * Xu[i] - beta * Xv[i]) / (2 * W);
    // Gaussian curvature.
    const float T1 = Dot3(Xuu, Xvv) - Dot3(Xuv, Xuv);
    const float T2 = (a1 * G - b1 * F) * a3 + (b1 * E - a1 * F) * b3 - (a2 * G - b2 * F) * a2 -
                     (b2 * E - a2 * F) * b2;
    const float K = (T1 - T2 / W) / W;
    if (mode == 0) {
        const float Eu = 2 * a1, Ev = 2 * a2, Fu = b1 + a2, Fv = b2 + a3, Gu = 2 * b2, Gv = 2 * b3;
        const float Wu = G * Eu + E * Gu - 2 * F * Fu;
        const float Wv = G * Ev + E * Gv - 2 * F * Fv;
        // cu and cv are the first-derivative coefficients of the Laplace-Beltrami operator, which
        // appear because the metric E, F, G varies over the fit. Without them the weights would
        // hold only where the metric is constant.
        const float cu =
            (G * Wu - F * Wv) / (2 * W * W) + (W * Gu - G * Wu - W * Fv + F * Wv) / (W * W);
        const float cv =
            (E * Wv - F * Wu) / (2 * W * W) + (W * Ev - E * Wv - W * Fu + F * Wu) / (W * W);
        for (int k = 0; k < m; ++k)
            w[k] =
                cu * static_cast<float>(B[1 * m + k]) + cv * static_cast<float>(B[2 * m + k]) +
                (G * static_cast<float>(B[3 * m + k]) - 2 * F * static_cast<float>(B[4 * m + k]) +
                 E * static_cast<float>(B[5 * m + k])) /
                    W;
    } else {
        // In this mode the dot products of the weight vectors with their points sum to the
        // Gaussian curvature, signed by the side of the normal on which the mean-curvature vector
        // lies. Where K is negative all weights become zero.
        float f = Dot3(HN, newNormal) < 0.0f ? -1.0f : 1.0f;
        if (K < 0.0f) f = 0.0f;
        f = f / (2 * W);
        for (int k = 0; k < m; ++k) {
            const float B3 = static_cast<float>(B[3 * m + k]),
                        B4 = static_cast<float>(B[4 * m + k]),
                        B5 = static_cast<float>(B[5 * m + k]);
            float V[3];
            for (int i = 0; i < 3; ++i) V[i] = Xuu[i] * B5 + Xvv[i] * B3 - 2 * Xuv[i] * B4;
            const float p = Dot3(Xu, V), q = Dot3(Xv, V);
            const float r1 = (p * G - q * F) / W, r2 = (q * E - p * F) / W;
            for (int i = 0; i < 3; ++i) w[3 * k + i] = f * (V[i] - r1 * Xu[i] - r2 * Xv[i]);
        }
    }
    *x = Dot3(HN, HN) - K;
    for (int i = 0; i < 3; ++i) normal[i] = newNormal[i];
    return 1;
}

// Solves the 6 x 6 system through its singular values, so a rank-deficient matrix still gets a
// minimum-norm answer. x is zeroed before the checks and therefore holds zeros when the result is
// false.
bool solveLeastSquaresSvd(double A[36], double x[6], const double b[6]) {
    for (int i = 0; i < 6; ++i) x[i] = 0.0;
    bool finite = true;
    for (int i = 0; i < 36; ++i) finite = finite && std::isfinite(A[i]);
    for (int i = 0; i < 6; ++i) finite = finite && std::isfinite(b[i]);
    if (!finite) {
        diffusionLine(
            "solveLeastSquaresSvd refused: a value of the matrix or the right side is not "
            "finite\n");
        return false;
    }
    double s[6], U[36], V[36];
    std::string message;
    if (!SvdDecomposeQuiet(A, 6, 6, 6, s, U, 6, V, 6, &message)) {
        diffusionLine("%s", message.c_str());
        return false;
    }
    if (!(s[0] > 0.0)) return true;  // the zero matrix
    // Directions whose singular value is below 1e-6 of the largest are dropped, as dividing by
    // them would magnify rounding noise. Stopping at the first small one relies on descending
    // order: with values 2, 1, 1e-6 and smaller, k is 2.
    int k = 0;
    while (k < 6 && s[k] / s[0] >= 1e-6) ++k;
    for (int i = 0; i < k; ++i) {
        double c = 0.0;
        for (int j = 0; j < 6; ++j) c += U[i * 6 + j] * b[j];
        c /= s[i];
        for (int j = 0; j < 6; ++j) x[j] += c * V[i * 6 + j];
    }
    return true;
}

}  // namespace orvex
