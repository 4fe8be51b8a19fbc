// Compiled with -ffp-contract=off like the other predicates: the bound below
// counts every rounding of the evaluation as written.
#include "zy/zycg/zysymbolicperturbation/ZyOrthosphereTests.h"

#include "zy/zycg/zysymbolicperturbation/ZyFilteredPredicates.h"

// The power determinant of q against the simplex p[0..3] is, up to its sign,
// the 4 x 4 determinant of the rows (p_r - p_0, l_r) for r = 1, 2, 3 and
// (q - p_0, l_q), with l = |x - p_0|² - (w - w_0): the lifted points
// translated to p_0 instead of q (the 5 x 5 determinant of the lifted
// points with a column of ones is unchanged by either translation). Expanded
// along the query's row it is (l_q m_l - x_q m_x) + (y_q m_y - z_q m_z), the
// m being 3 x 3 minors of the simplex's three rows; m_l is the simplex's
// orientation determinant. Every product term carries the roundings of the
// power filter's terms (ZyFilteredPredicates.h): a lifted entry 2 + 4, two
// coordinate differences and a minor's five operations, the product with
// the query's entry and two sums, so K = kPower3 = 17 again, over the same
// ranges of differences. Those ranges keep the inputs of every product
// normal, but a product of a cancelled difference (inside a minor, or a
// lifted entry) may underflow; its absolute error, at most 2^-1075 times
// the factors it is multiplied by later (at most 4e90), stays far below
// kTiny, which is added to the bound.

namespace {

constexpr double kTiny = 1e-200;

using zy::detail::filter::det3;

bool decidesNonZero(double det, double perm, int K) {
    const double bound = zy::detail::filter::predicateBound(K) * perm + kTiny;
    if (!(bound < HUGE_VAL)) return false;
    return det > bound || -det > bound;
}

bool coordinateDiffsOk(const double* x, int n) {
    const std::uint64_t lo = zy::detail::filter::magnitudeBits(1e-30),
                        hi = zy::detail::filter::magnitudeBits(1e30);
    bool ok = true;
    for (int i = 0; i < n; ++i)
        ok &= zy::detail::filter::inRangeBits(zy::detail::filter::magnitudeBits(x[i]), lo, hi);
    return ok;
}

}  // namespace

bool ZyOrthosphereTests::setSimplex(int d, const double* const* p) {
    dim = d;
    cofactorsReady = false;
    inRange = false;
    notFlat = false;
    for (int r = 0; r <= d; ++r) rows[r] = p[r];
    if (d != 3) return SimplexIsFlat(d, p);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) a[i][c] = p[i + 1][c] - p[0][c];
        wd[i] = p[i + 1][3] - p[0][3];
    }
    if (!coordinateDiffsOk(&a[0][0], 9)) return SimplexIsFlat(d, p);
    inRange = zy::detail::filter::weightDiffOkBits(wd[0]) &
              zy::detail::filter::weightDiffOkBits(wd[1]) &
              zy::detail::filter::weightDiffOkBits(wd[2]);
    // SimplexIsFlat's filter on the same differences: a decided sign is the
    // exact one, so not flat.
    det3(a[0], a[1], a[2], m[3], pm[3]);
    notFlat = decidesNonZero(m[3], pm[3], zy::detail::filter::kOrient3) || !SimplexIsFlat(d, p);
    return !notFlat;
}

void ZyOrthosphereTests::computeCofactors() {
    // Rows of the minors with the lifted column; their permanents take
    // |x| for x and l's permanent for l.
    double x[3][3], y[3][3], z[3][3];  // columns (y, z, l), (x, z, l), (x, y, l)
    double px[3][3], py[3][3], pz[3][3];
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) sum = sum + a[i][c] * a[i][c];
        const double l = sum - wd[i], lp = sum + std::fabs(wd[i]);
        const double ax = a[i][0], ay = a[i][1], az = a[i][2];
        x[i][0] = ay, x[i][1] = az, x[i][2] = l;
        y[i][0] = ax, y[i][1] = az, y[i][2] = l;
        z[i][0] = ax, z[i][1] = ay, z[i][2] = l;
        px[i][0] = std::fabs(ay), px[i][1] = std::fabs(az), px[i][2] = lp;
        py[i][0] = std::fabs(ax), py[i][1] = std::fabs(az), py[i][2] = lp;
        pz[i][0] = std::fabs(ax), pz[i][1] = std::fabs(ay), pz[i][2] = lp;
    }
    double unused;
    det3(x[0], x[1], x[2], m[0], unused);
    det3(y[0], y[1], y[2], m[1], unused);
    det3(z[0], z[1], z[2], m[2], unused);
    det3(px[0], px[1], px[2], unused, pm[0]);
    det3(py[0], py[1], py[2], unused, pm[1]);
    det3(pz[0], pz[1], pz[2], unused, pm[2]);
    cofactorsReady = true;
}

bool ZyOrthosphereTests::isOnOrthosphere(const double* q) {
    if (dim == 3 && inRange && notFlat) {
        const double* p0 = rows[0];
        double b[3];
        for (int c = 0; c < 3; ++c) b[c] = q[c] - p0[c];
        const double wq = q[3] - p0[3];
        if (coordinateDiffsOk(b, 3) && zy::detail::filter::weightDiffOkBits(wq)) {
            if (!cofactorsReady) computeCofactors();
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) sum = sum + b[c] * b[c];
            const double l = sum - wq, lp = sum + std::fabs(wq);
            const double det = (l * m[3] - b[0] * m[0]) + (b[1] * m[1] - b[2] * m[2]);
            const double perm = (lp * pm[3] + std::fabs(b[0]) * pm[0]) +
                                (std::fabs(b[1]) * pm[1] + std::fabs(b[2]) * pm[2]);
            if (decidesNonZero(det, perm, zy::detail::filter::kPower3)) return false;
        }
    }
    return PowerSignIsZero(dim, q, rows);
}
