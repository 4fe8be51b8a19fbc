#ifndef ZYTRIANGULATIONFILTERS_H
#define ZYTRIANGULATIONFILTERS_H
// Floating-point halves of the triangulation predicates. Each returns the
// determinant and a bound on its rounding error; the caller trusts the sign
// only when the magnitude exceeds both that bound and EXACT_FILTER_THRESHOLD,
// and otherwise hands the decision to the exact, perturbed evaluation.
// Both determinants are computed on coordinates taken relative to the first
// point, which keeps them exact under translation of the input.
#include <cmath>

namespace zytrifilter {

// Orientation O(a0..aN) = det[a1-a0, ..., aN-a0]; positive for the library's
// positively oriented simplices. pts[i] points to N coordinates.
template <int N> struct Orient;

template <> struct Orient<3> {
    static double eval(const double* const* p, double& err)
    {
        const double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1], az = p[1][2] - p[0][2];
        const double bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1], bz = p[2][2] - p[0][2];
        const double cx = p[3][0] - p[0][0], cy = p[3][1] - p[0][1], cz = p[3][2] - p[0][2];
        const double m1 = by * cz, m2 = bz * cy, m3 = bz * cx, m4 = bx * cz, m5 = bx * cy, m6 = by * cx;
        const double det = ax * (m1 - m2) + ay * (m3 - m4) + az * (m5 - m6);
        const double perm = std::fabs(ax) * (std::fabs(m1) + std::fabs(m2))
                          + std::fabs(ay) * (std::fabs(m3) + std::fabs(m4))
                          + std::fabs(az) * (std::fabs(m5) + std::fabs(m6));
        err = 1.0e-15 * perm;  // above (7 + 56 eps) eps, the bound for this evaluation order
        return det;
    }
};

template <> struct Orient<2> {
    static double eval(const double* const* p, double& err)
    {
        const double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1];
        const double bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1];
        const double l = ax * by, r = ay * bx;
        err = 5.0e-16 * (std::fabs(l) + std::fabs(r));  // above (3 + 16 eps) eps
        return l - r;
    }
};

// Power determinant of x against the simplex p0..pN (weights w). With
// Pi = det of the rows (p_i - p0, |p_i - p0|^2 - (w_i - w0)), i = 1..N, then
// the same row for x, x lies inside the orthogonal sphere exactly when
// Pi * O(p0..pN) < 0.
template <int N> struct Power;

template <> struct Power<3> {
    static double eval(const double* const* p, const double* w, const double* x, double wx, double& err)
    {
        double r[4][4];
        for (int i = 0; i < 4; ++i) {
            const double* q = i < 3 ? p[i + 1] : x;
            const double qw = i < 3 ? w[i + 1] : wx;
            const double dx = q[0] - p[0][0], dy = q[1] - p[0][1], dz = q[2] - p[0][2];
            r[i][0] = dx; r[i][1] = dy; r[i][2] = dz;
            r[i][3] = dx * dx + dy * dy + dz * dz - (qw - w[0]);
        }
        // 2x2 minors of the first two coordinate columns.
        double det = 0.0, perm = 0.0;
        const int sgn[4] = { -1, 1, -1, 1 };
        for (int k = 0; k < 4; ++k) {
            int a = k == 0 ? 1 : 0, b = k <= 1 ? 2 : 1, c = k <= 2 ? 3 : 2;
            const double* A = r[a]; const double* B = r[b]; const double* C = r[c];
            const double t1 = B[1] * C[2], t2 = B[2] * C[1], t3 = B[2] * C[0], t4 = B[0] * C[2], t5 = B[0] * C[1], t6 = B[1] * C[0];
            const double m = A[0] * (t1 - t2) + A[1] * (t3 - t4) + A[2] * (t5 - t6);
            const double pm = std::fabs(A[0]) * (std::fabs(t1) + std::fabs(t2))
                            + std::fabs(A[1]) * (std::fabs(t3) + std::fabs(t4))
                            + std::fabs(A[2]) * (std::fabs(t5) + std::fabs(t6));
            det += sgn[k] * r[k][3] * m;
            perm += std::fabs(r[k][3]) * pm;
        }
        err = 1.0e-14 * perm;  // generous over the (16 + 224 eps) eps of the unweighted case
        return det;
    }
};

template <> struct Power<2> {
    static double eval(const double* const* p, const double* w, const double* x, double wx, double& err)
    {
        double r[3][3];
        for (int i = 0; i < 3; ++i) {
            const double* q = i < 2 ? p[i + 1] : x;
            const double qw = i < 2 ? w[i + 1] : wx;
            const double dx = q[0] - p[0][0], dy = q[1] - p[0][1];
            r[i][0] = dx; r[i][1] = dy;
            r[i][2] = dx * dx + dy * dy - (qw - w[0]);
        }
        double det = 0.0, perm = 0.0;
        const int sgn[3] = { 1, -1, 1 };
        for (int k = 0; k < 3; ++k) {
            int a = k == 0 ? 1 : 0, b = k <= 1 ? 2 : 1;
            const double t1 = r[a][0] * r[b][1], t2 = r[a][1] * r[b][0];
            det += sgn[k] * r[k][2] * (t1 - t2);
            perm += std::fabs(r[k][2]) * (std::fabs(t1) + std::fabs(t2));
        }
        err = 1.0e-14 * perm;
        return det;
    }
};

}  // namespace zytrifilter
#endif
