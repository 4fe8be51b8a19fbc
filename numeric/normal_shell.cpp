#include "numeric/normal_shell.h"

#include <algorithm>
#include <cmath>

#include "numeric/linear_algebra.h"
#include "numeric/poly_roots.h"
#include "numeric/vector_geometry.h"

namespace orvex {

void NormalShellCoefficients(const float p0[3], const float p1[3], const float p2[3],
                             const float n0[3], const float n1[3], const float n2[3], float vx[3],
                             float vy[3], float vz[3], float s[4]) {
    float a[3], b[3], c[3], d[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p0[i] - p2[i];
        b[i] = p1[i] - p2[i];
        c[i] = n0[i] - n2[i];
        d[i] = n1[i] - n2[i];
    }
    float v0[3], ad[3], cb[3], v2[3];
    Cross3(a, b, v0);
    Cross3(a, d, ad);
    Cross3(c, b, cb);
    Cross3(c, d, v2);
    float* rows[3] = {vx, vy, vz};
    for (int i = 0; i < 3; ++i) {
        rows[i][0] = v0[i];
        rows[i][1] = ad[i] + cb[i];
        rows[i][2] = v2[i];
    }
    s[0] = Det3(p0, p1, p2);
    s[1] = Det3(n0, p1, p2) + Det3(p0, n1, p2) + Det3(p0, p1, n2);
    s[2] = Det3(p0, n1, n2) + Det3(n0, p1, n2) + Det3(n0, n1, p2);
    s[3] = Det3(n0, n1, n2);
}

namespace {

// Whether the coordinates the elimination below would give x - P2 (q) in the
// frame (e0, e1, N) put it outside the triangle beyond doubt, found from the
// rows of the inverse as cross products: (e1 x N, N x e0) / det. Only where the
// frame is well shaped (edges of 1e-6 or more, at least 1e-2 of a right angle
// between them, N a unit normal): there the elimination's pivots stay far above
// its singular threshold, its coordinates agree with these to rounding of
// 1e-16 times the frame's condition (a few hundred at most) of |q| |row|, and
// summing them in float costs under 4e-7 of that. A margin of 1e-4 of it
// leaves every near case to the elimination.
bool ClearlyOutside(const double e0[3], const double e1[3], const double N[3], double len,
                    const double q[3]) {
    const double s0 = e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2];
    const double s1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    if (!(s0 >= 1e-12 && s1 >= 1e-12 && len * len >= 1e-4 * s0 * s1)) return false;
    double r0[3], r1[3];
    r0[0] = e1[1] * N[2] - e1[2] * N[1];
    r0[1] = e1[2] * N[0] - e1[0] * N[2];
    r0[2] = e1[0] * N[1] - e1[1] * N[0];
    r1[0] = N[1] * e0[2] - N[2] * e0[1];
    r1[1] = N[2] * e0[0] - N[0] * e0[2];
    r1[2] = N[0] * e0[1] - N[1] * e0[0];
    const double det = e0[0] * r0[0] + e0[1] * r0[1] + e0[2] * r0[2];
    if (!(det > 0.0)) return false;
    const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const double m0 = 1e-4 * qn * std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double m1 = 1e-4 * qn * std::sqrt(r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]);
    const double b0 = q[0] * r0[0] + q[1] * r0[1] + q[2] * r0[2];
    const double b1 = q[0] * r1[0] + q[1] * r1[1] + q[2] * r1[2];
    return b0 < -m0 || b1 < -m1 || b0 + b1 > det * (1.0 + 1e-4) + m0 + m1;
}

// singular == nullptr: gaussinverse3 prints the singular-matrix line.
// kMayLeaveOutside: a point clearly outside the moved triangle returns -1
// without its coordinates (bary unwritten).
template <bool kMayLeaveOutside>
inline int Project(const float p0[3], const float p1[3], const float p2[3], const float n0[3],
                   const float n1[3], const float n2[3], const float* x, const float vx[3],
                   const float vy[3], const float vz[3], const float s[4], float bary[3], float* t,
                   int* singular, double* badPivot) {
    double e[4];
    for (int k = 0; k < 3; ++k)
        e[k] = static_cast<double>(x[0]) * vx[k] + static_cast<double>(x[1]) * vy[k] +
               static_cast<double>(x[2]) * vz[k] - s[k];
    e[3] = -static_cast<double>(s[3]);

    double best = 10000.0;
    // Without a root x lies in no moved plane; a made-up parameter would be
    // reported as a projection.
    if (CubicRootNearestZero(e[3], e[2], e[1], e[0], 10000.0, &best) == 0) return 0;

    // Coordinates relative to the moved corner 2: x - P2 = b0 (P0 - P2) +
    // b1 (P1 - P2) + h N, N the unit normal of the moved triangle. The matrix
    // is singular only for a degenerate moved triangle, wherever its plane
    // lies (corner coordinates would fail for a plane through the origin).
    double P[3][3];
    const float* p[3] = {p0, p1, p2};
    const float* n[3] = {n0, n1, n2};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) P[j][i] = p[j][i] + best * n[j][i];
    double e0[3], e1[3], N[3], q[3];
    for (int i = 0; i < 3; ++i) {
        e0[i] = P[0][i] - P[2][i];
        e1[i] = P[1][i] - P[2][i];
        q[i] = x[i] - P[2][i];
    }
    N[0] = e0[1] * e1[2] - e0[2] * e1[1];
    N[1] = e0[2] * e1[0] - e0[0] * e1[2];
    N[2] = e0[0] * e1[1] - e0[1] * e1[0];
    // A unit N keeps the pivots on the scale of the edges, not their square.
    double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (len > 0.0)
        for (double& v : N) v /= len;
    if (kMayLeaveOutside && ClearlyOutside(e0, e1, N, len, q)) return -1;
    double M[9];
    for (int i = 0; i < 3; ++i) {
        M[3 * i + 0] = e0[i];
        M[3 * i + 1] = e1[i];
        M[3 * i + 2] = N[i];
    }
    if (singular) {
        double bad = 0.0;
        if (!GaussInverse3Quietly(M, 1e-13, &bad)) {
            *singular = 1;
            *badPivot = bad;
            return 0;
        }
    } else {
        int ok = 0;
        gaussinverse3(M, 1e-13, &ok);
        if (!ok) return 0;
    }
    float b[2];
    for (int r = 0; r < 2; ++r) {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j) sum = static_cast<float>(sum + q[j] * M[3 * r + j]);
        b[r] = sum;
    }
    bary[0] = b[0];
    bary[1] = b[1];
    bary[2] = 1.0f - b[0] - b[1];
    if (bary[0] >= 0.0f && bary[1] >= 0.0f && bary[2] >= 0.0f) {
        *t = static_cast<float>(best);
        return 1;
    }
    return 0;
}

}  // namespace

int ProjectPointToNormalShell(const float p0[3], const float p1[3], const float p2[3],
                              const float n0[3], const float n1[3], const float n2[3],
                              const float* x, const float vx[3], const float vy[3],
                              const float vz[3], const float s[4], float bary[3], float* t) {
    return Project<false>(p0, p1, p2, n0, n1, n2, x, vx, vy, vz, s, bary, t, nullptr, nullptr);
}

int ProjectPointToNormalShellIfInside(const float p0[3], const float p1[3], const float p2[3],
                                      const float n0[3], const float n1[3], const float n2[3],
                                      const float* x, const float vx[3], const float vy[3],
                                      const float vz[3], const float s[4], float bary[3],
                                      float* t) {
    return std::max(
        0, Project<true>(p0, p1, p2, n0, n1, n2, x, vx, vy, vz, s, bary, t, nullptr, nullptr));
}

int ProjectPointToNormalShell(const float p0[3], const float p1[3], const float p2[3],
                              const float n0[3], const float n1[3], const float n2[3],
                              const float* x, const float vx[3], const float vy[3],
                              const float vz[3], const float s[4], float bary[3], float* t,
                              int* singular, double* badPivot) {
    return Project<false>(p0, p1, p2, n0, n1, n2, x, vx, vy, vz, s, bary, t, singular, badPivot);
}

int ProjectPointToNormalShellUnlessOutside(const float p0[3], const float p1[3], const float p2[3],
                                           const float n0[3], const float n1[3], const float n2[3],
                                           const float* x, const float vx[3], const float vy[3],
                                           const float vz[3], const float s[4], float bary[3],
                                           float* t, int* singular, double* badPivot) {
    return Project<true>(p0, p1, p2, n0, n1, n2, x, vx, vy, vz, s, bary, t, singular, badPivot);
}

}  // namespace orvex
