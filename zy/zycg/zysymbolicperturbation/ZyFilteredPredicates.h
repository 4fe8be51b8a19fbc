#pragma once
// Orientation and power predicates on double coordinates, in four named
// stages:
//   1. filter: the determinant in floating point together with a proven bound
//      on its rounding error for these inputs; it decides when |det| exceeds
//      the bound (in 3-D the caller may hold thresholds proven once for the
//      box of its points, tried first: power3Static);
//   2. exact: a floating evaluation where it proves its answer exact (a
//      column of exact zeros, small integers; ZyIntegerPredicates.h), else the
//      exact sign in fixed-width integers, or, for inputs no width holds, the
//      inputs converted exactly to rationals and the exact rational sign;
//   3. perturbation: ties broken by symbolic perturbation (never 0), in the
//      same forms.
// A process-wide counter records how often each stage ran.
//
// Filter bound. The determinant is evaluated on coordinate differences
// (translation by the query point), each difference rounded once, then
// scaled by the power of two that brings the largest into [1, 2) (weight
// differences by its square): exact, and the sign of the determinant is kept,
// so the filter behaves alike at every scale. Expanded
// into product terms, every term of the computed value carries one factor
// (1 + δ), |δ| <= u, per rounding it went through: those of its differences
// and those of the operations on their paths to the result. With K the most
// any term carries, |fl(E) - E| <= γ_K · P, where P is the
// same expression on absolute values with every subtraction turned into an
// addition (the permanent) and γ_K = K·u / (1 - K·u), u = 2^-53. The computed
// permanent underestimates P by at most a factor (1 - u)^K, so (K + 1)·u times
// the computed permanent bounds the error (see predicateBound). The relative
// error model needs normal numbers: scaled differences outside [1e-30, 1e30]
// (and scaled weight differences outside [1e-60, 1e60]), zero aside, skip the
// filter, which keeps every intermediate product far from underflow and
// overflow. A difference that underflows is exact, and so is its scaling when
// the scaled value passes that range. The code
// must be compiled without floating-point contraction: a fused multiply-add
// rounds differently from what the bound counts. This header is therefore
// compiled only in ZyPredicates.cpp (target zy_predicates) and in the tests
// that check its stages, each with -ffp-contract=off; everything else calls
// the out-of-line entry points declared in ZyPredicates.h.
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zy/zycg/zysymbolicperturbation/ZyExactPredicates.h"
#include "zy/zycg/zysymbolicperturbation/ZyIntegerPredicates.h"
#include "zy/zycg/zysymbolicperturbation/ZyPredicates.h"

namespace zy::detail::filter {

constexpr double u = 1.0 / 9007199254740992.0;  // 2^-53

// Error bound for K roundings on the way to the result, given the computed
// permanent: (K + 1)·u·P >= γ_K·P/(1 - u)^K, also after rounding the product.
constexpr double predicateBound(int K) { return (K + 1) * u; }

// K per evaluation below: for every product term of the expanded determinant,
// the roundings of its input differences plus the operations on the union of
// their paths to the result; the maximum over all terms.
constexpr int kOrient2 = 4;  // 2 differences + product + subtraction
constexpr int kOrient3 = 8;  // 3 differences + minor (2) + product + two sums
constexpr int kPower2 = 12;  // lift 2 + 3, 2×2 minor 2 + 2, product, two sums
constexpr int kPower3 = 17;  // lift 2 + 4, 3×3 minor 3 + 5, product, two sums

__attribute__((always_inline)) inline bool inRange(double x, double lo, double hi) {
    const double a = std::fabs(x);
    return x == 0.0 || (a >= lo && a <= hi);
}
inline bool diffOk(double x) { return inRange(x, 1e-30, 1e30); }
inline bool weightDiffOk(double x) { return inRange(x, 1e-60, 1e60); }

// Scales the n coordinate differences x by the power of two 2^-e that brings
// the largest magnitude into [1, 2), and the nw weight differences w by
// 2^-2e; false when the filter cannot decide (all differences zero, a
// non-finite value, or a scaled value outside the ranges above).
inline bool scaleDifferences(double* x, int n, double* w = nullptr, int nw = 0) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(x[i]);
        if (a > largest) largest = a;
    }
    if (!(largest > 0.0) || !(largest < HUGE_VAL)) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &largest, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);  // sign bit clear
    const int e = biased != 0 ? biased - 1023 : std::ilogb(largest);
    if (e >= -480 && e <= 480) {
        // 2^-e and 2^-2e are normal doubles: plain products, exact on normal results.
        const std::uint64_t fbits = static_cast<std::uint64_t>(1023 - e) << 52;
        double f;
        std::memcpy(&f, &fbits, sizeof f);
        const double f2 = f * f;
        for (int i = 0; i < n; ++i) {
            x[i] *= f;
            if (!diffOk(x[i])) return false;
        }
        for (int i = 0; i < nw; ++i) {
            w[i] *= f2;
            if (!weightDiffOk(w[i])) return false;
        }
        return true;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = std::ldexp(x[i], -e);
        if (!diffOk(x[i])) return false;
    }
    for (int i = 0; i < nw; ++i) {
        w[i] = std::ldexp(w[i], -2 * e);
        if (!weightDiffOk(w[i])) return false;
    }
    return true;
}

// Sign of det when |det| exceeds the bound, else 0 (undecided). NaN or
// infinite values never decide.
__attribute__((always_inline)) inline int decide(double det, double permanent, int K) {
    const double bound = predicateBound(K) * permanent;
    if (!(bound < HUGE_VAL)) return 0;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return 0;
}

// 2 × 2 determinant of rows a, b and its permanent.
__attribute__((always_inline)) inline void det2(const double* a, const double* b, double& det,
                                                double& perm) {
    det = a[0] * b[1] - a[1] * b[0];
    perm = std::fabs(a[0] * b[1]) + std::fabs(a[1] * b[0]);
}

// 3 × 3 determinant of rows a, b, c (cofactor expansion along a) and its permanent.
__attribute__((always_inline)) inline void det3(const double* a, const double* b, const double* c,
                                                double& det, double& perm) {
    const double m0 = b[1] * c[2] - b[2] * c[1];
    const double m1 = b[0] * c[2] - b[2] * c[0];
    const double m2 = b[0] * c[1] - b[1] * c[0];
    const double p0 = std::fabs(b[1] * c[2]) + std::fabs(b[2] * c[1]);
    const double p1 = std::fabs(b[0] * c[2]) + std::fabs(b[2] * c[0]);
    const double p2 = std::fabs(b[0] * c[1]) + std::fabs(b[1] * c[0]);
    det = (a[0] * m0 - a[1] * m1) + a[2] * m2;
    perm = (std::fabs(a[0]) * p0 + std::fabs(a[1]) * p1) + std::fabs(a[2]) * p2;
}

// Filter of the orientation of q against the facet p[0..d-1]: the sign of
// -det_d(p_i - q), or 0 when the bound cannot decide.
inline int orientation(int d, const double* q, const double* const* p) {
    double a[3][3] = {};
    for (int i = 0; i < d; ++i)
        for (int c = 0; c < d; ++c) a[i][c] = p[i][c] - q[c];
    if (!scaleDifferences(&a[0][0], 9)) return 0;
    double det, perm;
    if (d == 2) {
        det2(a[0], a[1], det, perm);
        return -decide(det, perm, kOrient2);
    }
    det3(a[0], a[1], a[2], det, perm);
    return -decide(det, perm, kOrient3);
}

// Filter of the orientation of the simplex p[0..d] (sign of det[(p_r, 1)] =
// (-1)^d det_d(p_r - p_0)), or 0 when undecided.
inline int simplexOrientation(int d, const double* const* p) {
    double a[3][3] = {};
    for (int i = 0; i < d; ++i)
        for (int c = 0; c < d; ++c) a[i][c] = p[i + 1][c] - p[0][c];
    if (!scaleDifferences(&a[0][0], 9)) return 0;
    double det, perm;
    int s;
    if (d == 2) {
        det2(a[0], a[1], det, perm);
        s = decide(det, perm, kOrient2);
    } else {
        det3(a[0], a[1], a[2], det, perm);
        s = decide(det, perm, kOrient3);
    }
    return (d % 2 == 1) ? -s : s;
}

// Filter of the power sign of weighted q (d coordinates, weight) against the
// simplex rows p[0..d]: o · sign(Π) with Π = det_(d+1)[(p_r - q, L_r)],
// L_r = |p_r - q|² - (w_r - w_q); 0 when undecided.
inline int power(int d, const double* q, const double* const* p) {
    const int o = simplexOrientation(d, p);
    if (o == 0) return 0;
    double a[4][3] = {}, L[4] = {}, Lp[4] = {}, wds[4] = {};
    for (int r = 0; r <= d; ++r) {
        for (int c = 0; c < d; ++c) a[r][c] = p[r][c] - q[c];
        wds[r] = p[r][d] - q[d];
    }
    if (!scaleDifferences(&a[0][0], 12, wds, d + 1)) return 0;
    for (int r = 0; r <= d; ++r) {
        double sum = 0.0;
        for (int c = 0; c < d; ++c) sum = sum + a[r][c] * a[r][c];
        const double wd = wds[r];
        L[r] = sum - wd;
        Lp[r] = sum + std::fabs(wd);
    }
    double det, perm;
    if (d == 2) {
        double m0, m1, m2, p0, p1, p2;
        det2(a[1], a[2], m0, p0);
        det2(a[0], a[2], m1, p1);
        det2(a[0], a[1], m2, p2);
        det = (L[0] * m0 - L[1] * m1) + L[2] * m2;
        perm = (Lp[0] * p0 + Lp[1] * p1) + Lp[2] * p2;
        const int s = decide(det, perm, kPower2);
        return s == 0 ? 0 : o * s;
    }
    double m[4], pm[4];
    det3(a[1], a[2], a[3], m[0], pm[0]);
    det3(a[0], a[2], a[3], m[1], pm[1]);
    det3(a[0], a[1], a[3], m[2], pm[2]);
    det3(a[0], a[1], a[2], m[3], pm[3]);
    det = (L[1] * m[1] - L[0] * m[0]) + (L[3] * m[3] - L[2] * m[2]);
    perm = (Lp[1] * pm[1] + Lp[0] * pm[0]) + (Lp[3] * pm[3] + Lp[2] * pm[2]);
    const int s = decide(det, perm, kPower3);
    return s == 0 ? 0 : o * s;
}

// Unscaled forms of the orientation and power filters for the triangulation's
// inner loops. Scaling by a power of two is exact, so on differences that
// already lie within the ranges above (diffOk, weightDiffOk) the same
// determinants and bounds hold unscaled: the products stay as far from
// underflow and overflow as the scaled ones. They return kOutOfRange when a
// difference is out of range (the scaled filter may still decide), 0 when
// undecided (the exact stage decides). A decided sign is the exact sign, so
// the answer is the same whichever stage gives it.
constexpr int kOutOfRange = 2;

// diffOk and weightDiffOk on bit patterns, without branches: the patterns
// of non-negative doubles are ordered as their values, and a NaN's pattern
// lies above infinity's, so |x| passes when its pattern is 0 or lies within
// those of lo and hi.
inline std::uint64_t magnitudeBits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b & 0x7FFFFFFFFFFFFFFFull;
}
inline bool inRangeBits(std::uint64_t m, std::uint64_t lo, std::uint64_t hi) {
    return (m == 0) | (m - lo <= hi - lo);
}

template <int D>
inline bool allDiffsOk(const double (&x)[D]) {
    const std::uint64_t lo = magnitudeBits(1e-30), hi = magnitudeBits(1e30);
    bool ok = true;
    for (int i = 0; i < D; ++i) ok &= inRangeBits(magnitudeBits(x[i]), lo, hi);
    return ok;
}
inline bool weightDiffOkBits(double x) {
    return inRangeBits(magnitudeBits(x), magnitudeBits(1e-60), magnitudeBits(1e60));
}

// orientation() for d = 2 or 3 without the scaling pass.
inline int orientationUnscaled(int d, const double* q, const double* const* p) {
    if (d == 2) {
        double a[2][2];
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c) a[i][c] = p[i][c] - q[c];
        if (!allDiffsOk(reinterpret_cast<const double(&)[4]>(a))) return kOutOfRange;
        double det, perm;
        det2(a[0], a[1], det, perm);
        return -decide(det, perm, kOrient2);
    }
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) a[i][c] = p[i][c] - q[c];
    if (!allDiffsOk(reinterpret_cast<const double(&)[9]>(a))) return kOutOfRange;
    double det, perm;
    det3(a[0], a[1], a[2], det, perm);
    return -decide(det, perm, kOrient3);
}

// K of the simplex orientation read off the power filter's minors: a
// minor's K (kOrient2 or kOrient3) and the two sums that join the minors.
constexpr int kOrientFromMinors2 = kOrient2 + 2;
constexpr int kOrientFromMinors3 = kOrient3 + 2;

// powerUnscaledScalar for d = 2 (below), kept apart so that the planar
// triangulation's calls get it inlined, without the dimension's branches.
__attribute__((always_inline)) inline int power2(const double* q, const double* const* p,
                                                 int* facetSign, int* orientation = nullptr,
                                                 int* powerDet = nullptr) {
    double a[3][2], wds[3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) a[r][c] = p[r][c] - q[c];
        wds[r] = p[r][2] - q[2];
    }
    if (!allDiffsOk(reinterpret_cast<const double(&)[6]>(a))) return kOutOfRange;
    double m0, m1, m2, p0, p1, p2;
    det2(a[1], a[2], m0, p0);
    det2(a[0], a[2], m1, p1);
    det2(a[0], a[1], m2, p2);
    if (facetSign) {
        facetSign[0] = -decide(m0, p0, kOrient2);
        facetSign[1] = decide(m1, p1, kOrient2);
        facetSign[2] = -decide(m2, p2, kOrient2);
    }
    const int o = decide((m0 - m1) + m2, (p0 + p1) + p2, kOrientFromMinors2);
    if (orientation) *orientation = o;
    if (o == 0 && !powerDet) return 0;
    double L[3], Lp[3];
    for (int r = 0; r < 3; ++r) {
        if (!weightDiffOkBits(wds[r])) return o == 0 ? 0 : kOutOfRange;
        double sum = 0.0;
        for (int c = 0; c < 2; ++c) sum = sum + a[r][c] * a[r][c];
        L[r] = sum - wds[r];
        Lp[r] = sum + std::fabs(wds[r]);
    }
    const double det = (L[0] * m0 - L[1] * m1) + L[2] * m2;
    const double perm = (Lp[0] * p0 + Lp[1] * p1) + Lp[2] * p2;
    const int s = decide(det, perm, kPower2);
    if (powerDet) *powerDet = s;
    return s == 0 || o == 0 ? 0 : o * s;
}

// facetOrientationsUnscaledScalar for d = 2 (below), inlined likewise.
__attribute__((always_inline)) inline void facetOrientations2(const double* q,
                                                              const double* const* p,
                                                              int* facetSign) {
    double a[3][2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) a[r][c] = p[r][c] - q[c];
    if (!allDiffsOk(reinterpret_cast<const double(&)[6]>(a))) {
        facetSign[0] = facetSign[1] = facetSign[2] = 0;
        return;
    }
    double m0, m1, m2, p0, p1, p2;
    det2(a[1], a[2], m0, p0);
    det2(a[0], a[2], m1, p1);
    det2(a[0], a[1], m2, p2);
    facetSign[0] = -decide(m0, p0, kOrient2);
    facetSign[1] = decide(m1, p1, kOrient2);
    facetSign[2] = -decide(m2, p2, kOrient2);
}

// power() for d = 2 or 3 in one pass: the simplex orientation is
// det[(p_r - q, 1)] = sum over r of (-1)^(r + d) m_r, with m_r the minors the
// power determinant is expanded into, so it needs no differences of its own.
// Each minor is also the orientation determinant of q against the facet
// opposite row r (orientationUnscaled on that facet, its rows in the order a
// simplex's facet lists them, is the sign of (-1)^(r + 1) m_r), decided with
// the same bound; with facetSign given, facetSign[r] receives that sign, 0
// when undecided or when the minors were not reached (out of range). With
// orientation given, it receives the simplex orientation once the minors are
// reached: the exact sign when the filter decided it, else 0 (an undecided
// power sign then need not evaluate a decided orientation again). With
// powerDet given, it receives the sign of the power determinant
// det[(p_r - q, L_r)] where the filter decides it, also when the orientation
// is undecided (a flat simplex), else 0; the caller sets it to 0 first.
inline int powerUnscaledScalar(int d, const double* q, const double* const* p,
                               int* facetSign = nullptr, int* orientation = nullptr,
                               int* powerDet = nullptr) {
    if (d == 2) return power2(q, p, facetSign, orientation, powerDet);
    double a[4][3], wds[4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] = p[r][c] - q[c];
        wds[r] = p[r][3] - q[3];
    }
    if (!allDiffsOk(reinterpret_cast<const double(&)[12]>(a))) return kOutOfRange;
    double m[4], pm[4];
    det3(a[1], a[2], a[3], m[0], pm[0]);
    det3(a[0], a[2], a[3], m[1], pm[1]);
    det3(a[0], a[1], a[3], m[2], pm[2]);
    det3(a[0], a[1], a[2], m[3], pm[3]);
    if (facetSign)
        for (int r = 0; r < 4; ++r) {
            const int s = decide(m[r], pm[r], kOrient3);
            facetSign[r] = (r & 1) ? s : -s;
        }
    const int o = decide((m[1] - m[0]) + (m[3] - m[2]), (pm[1] + pm[0]) + (pm[3] + pm[2]),
                         kOrientFromMinors3);
    if (orientation) *orientation = o;
    if (o == 0 && !powerDet) return 0;
    double L[4], Lp[4];
    for (int r = 0; r < 4; ++r) {
        if (!weightDiffOkBits(wds[r])) return o == 0 ? 0 : kOutOfRange;
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) sum = sum + a[r][c] * a[r][c];
        L[r] = sum - wds[r];
        Lp[r] = sum + std::fabs(wds[r]);
    }
    const double det = (L[1] * m[1] - L[0] * m[0]) + (L[3] * m[3] - L[2] * m[2]);
    const double perm = (Lp[1] * pm[1] + Lp[0] * pm[0]) + (Lp[3] * pm[3] + Lp[2] * pm[2]);
    const int s = decide(det, perm, kPower3);
    if (powerDet) *powerDet = s;
    return s == 0 || o == 0 ? 0 : o * s;
}

// The facet signs of powerUnscaled alone: facetSign[r] is the filter's
// orientation of q against the facet of the simplex p[0..d] opposite row r
// (rows in the order a simplex's facet lists them), 0 when undecided or when
// a coordinate difference is out of range. Rows need d coordinates only.
inline void facetOrientationsUnscaledScalar(int d, const double* q, const double* const* p,
                                            int* facetSign) {
    if (d == 2) {
        facetOrientations2(q, p, facetSign);
        return;
    }
    for (int r = 0; r <= d; ++r) facetSign[r] = 0;
    double a[4][3];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = p[r][c] - q[c];
    if (!allDiffsOk(reinterpret_cast<const double(&)[12]>(a))) return;
    double m[4], pm[4];
    det3(a[1], a[2], a[3], m[0], pm[0]);
    det3(a[0], a[2], a[3], m[1], pm[1]);
    det3(a[0], a[1], a[3], m[2], pm[2]);
    det3(a[0], a[1], a[2], m[3], pm[3]);
    for (int r = 0; r < 4; ++r) {
        const int s = decide(m[r], pm[r], kOrient3);
        facetSign[r] = (r & 1) ? s : -s;
    }
}

#ifdef __SSE2__
// The 3-D forms above in pairs of lanes (SSE2, part of every x86-64): the
// same operations on the same operands in the same order, each rounded as
// the scalar one (no fused operations, no reassociation), so every
// determinant, permanent and decision is the scalar one bit for bit.
namespace sse {

// Rows a_r = p_r - q as (x, y) and (z, w - w_q) pairs.
struct Rows3 {
    __m128d xy[4], zw[4];
};

__attribute__((always_inline)) inline void differences(const double* q, const double* const* p,
                                                       Rows3& a) {
    const __m128d qxy = _mm_loadu_pd(q), qzw = _mm_loadu_pd(q + 2);
    for (int r = 0; r < 4; ++r) {
        a.xy[r] = _mm_sub_pd(_mm_loadu_pd(p[r]), qxy);
        a.zw[r] = _mm_sub_pd(_mm_loadu_pd(p[r] + 2), qzw);
    }
}

// Coordinates only (the weights are not read): w lanes hold 0.
__attribute__((always_inline)) inline void coordinateDifferences(const double* q,
                                                                 const double* const* p, Rows3& a) {
    const __m128d qxy = _mm_loadu_pd(q), qz = _mm_load_sd(q + 2);
    for (int r = 0; r < 4; ++r) {
        a.xy[r] = _mm_sub_pd(_mm_loadu_pd(p[r]), qxy);
        a.zw[r] = _mm_sub_sd(_mm_load_sd(p[r] + 2), qz);
    }
}

__attribute__((always_inline)) inline __m128d absPd(__m128d x) {
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
}

// Lanes of x that are 0 or whose magnitude lies within [lo, hi] (NaN and
// infinities fail, as with the bit patterns of inRangeBits), ANDed into ok.
__attribute__((always_inline)) inline __m128d inRange2(__m128d x, __m128d lo, __m128d hi,
                                                       __m128d ok) {
    const __m128d m = absPd(x);
    const __m128d in = _mm_and_pd(_mm_cmpge_pd(m, lo), _mm_cmple_pd(m, hi));
    return _mm_and_pd(ok, _mm_or_pd(in, _mm_cmpeq_pd(x, _mm_setzero_pd())));
}

// allDiffsOk on the 12 coordinate differences.
__attribute__((always_inline)) inline bool coordinatesInRange(const Rows3& a) {
    const __m128d lo = _mm_set1_pd(1e-30), hi = _mm_set1_pd(1e30);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int r = 0; r < 4; ++r) ok = inRange2(a.xy[r], lo, hi, ok);
    ok = inRange2(_mm_unpacklo_pd(a.zw[0], a.zw[1]), lo, hi, ok);
    ok = inRange2(_mm_unpacklo_pd(a.zw[2], a.zw[3]), lo, hi, ok);
    return _mm_movemask_pd(ok) == 3;
}

// The four minors of powerUnscaled (m_r = det3 of the rows other than r)
// and their permanents, as (m0, m1), (m2, m3), (pm0, pm1), (pm2, pm3).
__attribute__((always_inline)) inline void minors(const Rows3& a, __m128d& m01, __m128d& m23,
                                                  __m128d& p01, __m128d& p23) {
    // m2 and m3 in lanes: det3(a0; a1, a3) and det3(a0; a1, a2), that is
    // b = a1 in both lanes, c = (a3, a2).
    const __m128d b0 = _mm_unpacklo_pd(a.xy[1], a.xy[1]);
    const __m128d b1 = _mm_unpackhi_pd(a.xy[1], a.xy[1]);
    const __m128d b2 = _mm_unpacklo_pd(a.zw[1], a.zw[1]);
    const __m128d c0 = _mm_unpacklo_pd(a.xy[3], a.xy[2]);
    const __m128d c1 = _mm_unpackhi_pd(a.xy[3], a.xy[2]);
    const __m128d c2 = _mm_unpacklo_pd(a.zw[3], a.zw[2]);
    {
        const __m128d t12 = _mm_mul_pd(b1, c2), t21 = _mm_mul_pd(b2, c1);
        const __m128d t02 = _mm_mul_pd(b0, c2), t20 = _mm_mul_pd(b2, c0);
        const __m128d t01 = _mm_mul_pd(b0, c1), t10 = _mm_mul_pd(b1, c0);
        const __m128d n0 = _mm_sub_pd(t12, t21), n1 = _mm_sub_pd(t02, t20),
                      n2 = _mm_sub_pd(t01, t10);
        const __m128d q0 = _mm_add_pd(absPd(t12), absPd(t21));
        const __m128d q1 = _mm_add_pd(absPd(t02), absPd(t20));
        const __m128d q2 = _mm_add_pd(absPd(t01), absPd(t10));
        const __m128d a0 = _mm_unpacklo_pd(a.xy[0], a.xy[0]);
        const __m128d a1 = _mm_unpackhi_pd(a.xy[0], a.xy[0]);
        const __m128d a2 = _mm_unpacklo_pd(a.zw[0], a.zw[0]);
        m23 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(a0, n0), _mm_mul_pd(a1, n1)), _mm_mul_pd(a2, n2));
        p23 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(absPd(a0), q0), _mm_mul_pd(absPd(a1), q1)),
                         _mm_mul_pd(absPd(a2), q2));
    }
    // m0 and m1: det3(a1; a2, a3) and det3(a0; a2, a3), one set of 2 x 2
    // minors of (a2, a3), expanded along a1 and along a0 in the lanes.
    const __m128d xy2 = a.xy[2], xy3 = a.xy[3];
    const __m128d z2 = _mm_unpacklo_pd(a.zw[2], a.zw[2]), z3 = _mm_unpacklo_pd(a.zw[3], a.zw[3]);
    // (b1 c2, b0 c2) and (b2 c1, b2 c0) with b = a2, c = a3.
    const __m128d bsw = _mm_shuffle_pd(xy2, xy2, 1), csw = _mm_shuffle_pd(xy3, xy3, 1);
    const __m128d u = _mm_mul_pd(bsw, z3), v = _mm_mul_pd(z2, csw);
    const __m128d n01 = _mm_sub_pd(u, v);                 // (m0, m1) of the pair
    const __m128d q01 = _mm_add_pd(absPd(u), absPd(v));   // (p0, p1)
    const __m128d w = _mm_mul_pd(xy2, csw);               // (b0 c1, b1 c0)
    const __m128d wsw = _mm_shuffle_pd(w, w, 1);          // (b1 c0, b0 c1)
    const __m128d n2 = _mm_sub_sd(w, wsw);                // m2 in lane 0
    const __m128d q2 = _mm_add_sd(absPd(w), absPd(wsw));  // p2 in lane 0
    const __m128d n0 = _mm_unpacklo_pd(n01, n01), n1 = _mm_unpackhi_pd(n01, n01);
    const __m128d nn2 = _mm_unpacklo_pd(n2, n2);
    const __m128d q0 = _mm_unpacklo_pd(q01, q01), q1 = _mm_unpackhi_pd(q01, q01);
    const __m128d qq2 = _mm_unpacklo_pd(q2, q2);
    const __m128d e0 = _mm_unpacklo_pd(a.xy[1], a.xy[0]);
    const __m128d e1 = _mm_unpackhi_pd(a.xy[1], a.xy[0]);
    const __m128d e2 = _mm_unpacklo_pd(a.zw[1], a.zw[0]);
    m01 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(e0, n0), _mm_mul_pd(e1, n1)), _mm_mul_pd(e2, nn2));
    p01 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(absPd(e0), q0), _mm_mul_pd(absPd(e1), q1)),
                     _mm_mul_pd(absPd(e2), qq2));
}

// decide() in both lanes: bit 0 of pos / neg for lane 0, bit 1 for lane 1.
__attribute__((always_inline)) inline void decide2(__m128d det, __m128d perm, double factor,
                                                   int& pos, int& neg) {
    const __m128d bound = _mm_mul_pd(_mm_set1_pd(factor), perm);
    const __m128d finite = _mm_cmplt_pd(bound, _mm_set1_pd(HUGE_VAL));
    const __m128d negDet = _mm_xor_pd(det, _mm_set1_pd(-0.0));
    pos = _mm_movemask_pd(_mm_and_pd(finite, _mm_cmpgt_pd(det, bound)));
    neg = _mm_movemask_pd(_mm_and_pd(finite, _mm_cmpgt_pd(negDet, bound)));
}

// facetSign of powerUnscaled from the minors: (r odd) ? s : -s.
__attribute__((always_inline)) inline void facetSigns(__m128d m01, __m128d m23, __m128d p01,
                                                      __m128d p23, int* facetSign) {
    int pos, neg;
    decide2(m01, p01, predicateBound(kOrient3), pos, neg);
    facetSign[0] = -((pos & 1) - (neg & 1));
    facetSign[1] = ((pos >> 1) & 1) - ((neg >> 1) & 1);
    decide2(m23, p23, predicateBound(kOrient3), pos, neg);
    facetSign[2] = -((pos & 1) - (neg & 1));
    facetSign[3] = ((pos >> 1) & 1) - ((neg >> 1) & 1);
}

__attribute__((always_inline)) inline double lane0(__m128d x) { return _mm_cvtsd_f64(x); }
__attribute__((always_inline)) inline double lane1(__m128d x) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
}

inline int power3(const double* q, const double* const* p, int* facetSign,
                  int* orientation = nullptr, int* powerDet = nullptr) {
    Rows3 a;
    differences(q, p, a);
    if (!coordinatesInRange(a)) return kOutOfRange;
    __m128d m01, m23, p01, p23;
    minors(a, m01, m23, p01, p23);
    if (facetSign) facetSigns(m01, m23, p01, p23, facetSign);
    const double m0 = lane0(m01), m1 = lane1(m01), m2 = lane0(m23), m3 = lane1(m23);
    const double pm0 = lane0(p01), pm1 = lane1(p01), pm2 = lane0(p23), pm3 = lane1(p23);
    const int o = decide((m1 - m0) + (m3 - m2), (pm1 + pm0) + (pm3 + pm2), kOrientFromMinors3);
    if (orientation) *orientation = o;
    if (o == 0 && !powerDet) return 0;
    // Weight differences (lane 1 of zw), each within range.
    const __m128d w01 = _mm_unpackhi_pd(a.zw[0], a.zw[1]);
    const __m128d w23 = _mm_unpackhi_pd(a.zw[2], a.zw[3]);
    {
        const __m128d lo = _mm_set1_pd(1e-60), hi = _mm_set1_pd(1e60);
        const __m128d ok =
            inRange2(w23, lo, hi, inRange2(w01, lo, hi, _mm_castsi128_pd(_mm_set1_epi32(-1))));
        if (_mm_movemask_pd(ok) != 3) return o == 0 ? 0 : kOutOfRange;
    }
    // sum_r = (x² + y²) + z² for rows (0, 1) and (2, 3) in lanes.
    __m128d L[2], Lp[2];
    for (int h = 0; h < 2; ++h) {
        const int r = 2 * h;
        const __m128d x = _mm_unpacklo_pd(a.xy[r], a.xy[r + 1]);
        const __m128d y = _mm_unpackhi_pd(a.xy[r], a.xy[r + 1]);
        const __m128d z = _mm_unpacklo_pd(a.zw[r], a.zw[r + 1]);
        const __m128d wd = h == 0 ? w01 : w23;
        const __m128d sum =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
        L[h] = _mm_sub_pd(sum, wd);
        Lp[h] = _mm_add_pd(sum, absPd(wd));
    }
    const __m128d t01 = _mm_mul_pd(L[0], m01), t23 = _mm_mul_pd(L[1], m23);
    const __m128d s01 = _mm_mul_pd(Lp[0], p01), s23 = _mm_mul_pd(Lp[1], p23);
    const double det = (lane1(t01) - lane0(t01)) + (lane1(t23) - lane0(t23));
    const double perm = (lane1(s01) + lane0(s01)) + (lane1(s23) + lane0(s23));
    const int s = decide(det, perm, kPower3);
    if (powerDet) *powerDet = s;
    return s == 0 || o == 0 ? 0 : o * s;
}

inline void facetOrientations3(const double* q, const double* const* p, int* facetSign) {
    Rows3 a;
    coordinateDifferences(q, p, a);
    if (!coordinatesInRange(a)) {
        for (int r = 0; r < 4; ++r) facetSign[r] = 0;
        return;
    }
    __m128d m01, m23, p01, p23;
    minors(a, m01, m23, p01, p23);
    facetSigns(m01, m23, p01, p23, facetSign);
}

// Quick forms of power3 and facetOrientations3 for the triangulation's inner
// loops. They evaluate the same determinants on the same differences in
// fewer operations: rows 0 and 2 in the lanes of one set of coordinate
// vectors, rows 1 and 3 in another, so that one vector operation makes the
// 2 x 2 minors of rows (0, 1) and (2, 3) at once and the four 3 x 3 minors
// follow from them. The bounds come from the largest magnitude of each
// coordinate column (X, Y, Z) instead of the permanents. What they decide,
// power3 (facetOrientations3) decides alike; everything else they leave
// undecided (0), and the caller then asks the full form, which gives the
// counters, the facet signs and the later stages as ever.
//
// Why. Both evaluations are cofactor expansions of the same determinant on
// the same rounded differences: the same product terms, each carrying at
// most the K roundings the full form's constant counts (for a minor term 3
// differences, the 2 x 2 product and difference, the row product and two
// sums: 8; the orientation from the minors 10; the power determinant 17).
// So |computed - exact| <= γ_K P for either, with P the permanent, and the
// full form's bound B is at least γ_K P. In range (every coordinate
// difference 0 or of magnitude within [1e-30, 1e30], weight differences 0
// or within [1e-60, 1e60]) every product below is 0 or normal, each
// rounding multiplies a non-negative value by at most (1 + u), and a term
// of a minor's permanent is at most XYZ, so the full form's computed
// permanent of a minor is at most 6 XYZ (1 + u)^5 and its bounds at most
//   facet r:      9u pm_r (1 + u)                    <= 54u  XYZ (1 + u)^6,
//   orientation:  11u (sum of the pm_r) (1 + u)^3    <= 264u XYZ (1 + u)^8,
//   power:        18u (sum of Lp_r pm_r) (1 + u)^4   <= 432u XYZ Lmax (1 + u)^9,
// with Lmax the largest Lp_r (the same computed values here). With Q =
// 55u XYZ, 265u XYZ and 433u XYZ Lmax, each rounded down by at most
// (1 - u)^4, Q >= B. A quick value v with |v| > 3Q then has the exact value
// E with |E| > 2Q >= 2B, so the full form's value lies beyond B with the
// sign of E, which is the sign of v.
constexpr double kQuickFacet = 3 * 55 * u;
constexpr double kQuickOrientation = 3 * 265 * u;
constexpr double kQuickPower = 3 * 433 * u;

// Differences of rows (0, 2) and (1, 3) in lanes, by coordinate.
struct Lanes3 {
    __m128d ax, ay, az, aw;  // rows 0 and 2
    __m128d bx, by, bz, bw;  // rows 1 and 3
};

__attribute__((always_inline)) inline void laneDifferences(const double* q, const double* const* p,
                                                           Lanes3& l, bool weights) {
    const __m128d qxy = _mm_loadu_pd(q);
    __m128d xy[4], zw[4];
    if (weights) {
        const __m128d qzw = _mm_loadu_pd(q + 2);
        for (int r = 0; r < 4; ++r) {
            xy[r] = _mm_sub_pd(_mm_loadu_pd(p[r]), qxy);
            zw[r] = _mm_sub_pd(_mm_loadu_pd(p[r] + 2), qzw);
        }
    } else {
        const __m128d qz = _mm_load_sd(q + 2);
        for (int r = 0; r < 4; ++r) {
            xy[r] = _mm_sub_pd(_mm_loadu_pd(p[r]), qxy);
            zw[r] = _mm_sub_sd(_mm_load_sd(p[r] + 2), qz);
        }
    }
    l.ax = _mm_unpacklo_pd(xy[0], xy[2]);
    l.ay = _mm_unpackhi_pd(xy[0], xy[2]);
    l.az = _mm_unpacklo_pd(zw[0], zw[2]);
    l.aw = _mm_unpackhi_pd(zw[0], zw[2]);
    l.bx = _mm_unpacklo_pd(xy[1], xy[3]);
    l.by = _mm_unpackhi_pd(xy[1], xy[3]);
    l.bz = _mm_unpacklo_pd(zw[1], zw[3]);
    l.bw = _mm_unpackhi_pd(zw[1], zw[3]);
}

// The pattern of a magnitude less one: the next double below it, and a NaN
// for 0, which a minimum skips (_mm_min_pd returns its second operand when
// the first is a NaN).
__attribute__((always_inline)) inline __m128d nextBelow(__m128d magnitude) {
    return _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(magnitude), _mm_set1_epi64x(1)));
}
inline double nextBelow(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    --bits;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

// Whether every lane of the magnitudes m1, m2, m3 is 0 or within [lo, hi].
// A NaN may pass: it makes every determinant NaN, which decides nothing.
__attribute__((always_inline)) inline bool magnitudesInRange(__m128d m1, __m128d m2, __m128d m3,
                                                             double lo, double hi) {
    const __m128d none = _mm_set1_pd(HUGE_VAL);
    const __m128d least =
        _mm_min_pd(nextBelow(m3), _mm_min_pd(nextBelow(m2), _mm_min_pd(nextBelow(m1), none)));
    const __m128d largest = _mm_max_pd(_mm_max_pd(m1, m2), m3);
    const __m128d ok = _mm_and_pd(_mm_cmpge_pd(least, _mm_set1_pd(nextBelow(lo))),
                                  _mm_cmple_pd(largest, _mm_set1_pd(hi)));
    return _mm_movemask_pd(ok) == 3;
}

// XYZ, rounded, when every coordinate difference is 0 or within
// [1e-30, 1e30]; else false.
__attribute__((always_inline)) inline bool columnProduct(const Lanes3& l, double& xyz) {
    const __m128d ax = absPd(l.ax), ay = absPd(l.ay), az = absPd(l.az);
    const __m128d bx = absPd(l.bx), by = absPd(l.by), bz = absPd(l.bz);
    if (!magnitudesInRange(ax, ay, az, 1e-30, 1e30) || !magnitudesInRange(bx, by, bz, 1e-30, 1e30))
        return false;
    const __m128d mx = _mm_max_pd(ax, bx), my = _mm_max_pd(ay, by), mz = _mm_max_pd(az, bz);
    const __m128d xy = _mm_max_pd(_mm_unpacklo_pd(mx, my), _mm_unpackhi_pd(mx, my));  // (X, Y)
    const __m128d z = _mm_max_sd(mz, _mm_unpackhi_pd(mz, mz));
    xyz = (lane0(xy) * lane1(xy)) * _mm_cvtsd_f64(z);
    return true;
}

// The four 3 x 3 minors of the coordinate rows: (m1, m3) in ma, (m0, m2) in
// mb, m_r the minor without row r (minors() of power3).
__attribute__((always_inline)) inline void laneMinors(const Lanes3& l, __m128d& ma, __m128d& mb) {
    // 2 x 2 minors of rows (0, 1) in lane 0 and of rows (2, 3) in lane 1,
    // then swapped: each 3 x 3 minor expands along the row of its lane.
    const __m128d xy = _mm_sub_pd(_mm_mul_pd(l.ax, l.by), _mm_mul_pd(l.ay, l.bx));
    const __m128d xz = _mm_sub_pd(_mm_mul_pd(l.ax, l.bz), _mm_mul_pd(l.az, l.bx));
    const __m128d yz = _mm_sub_pd(_mm_mul_pd(l.ay, l.bz), _mm_mul_pd(l.az, l.by));
    const __m128d sxy = _mm_shuffle_pd(xy, xy, 1), sxz = _mm_shuffle_pd(xz, xz, 1),
                  syz = _mm_shuffle_pd(yz, yz, 1);
    ma =
        _mm_add_pd(_mm_sub_pd(_mm_mul_pd(l.ax, syz), _mm_mul_pd(l.ay, sxz)), _mm_mul_pd(l.az, sxy));
    mb =
        _mm_add_pd(_mm_sub_pd(_mm_mul_pd(l.bx, syz), _mm_mul_pd(l.by, sxz)), _mm_mul_pd(l.bz, sxy));
}

// Facet signs (r odd ? sign m_r : -sign m_r) against one bound for all
// four; false when one is undecided. A decided minor exceeds the bound in
// magnitude (a NaN never does), and its sign is its sign bit.
__attribute__((always_inline)) inline bool quickFacetSigns(__m128d ma, __m128d mb, double bound,
                                                           int* facetSign) {
    const __m128d b = _mm_set1_pd(bound);
    if ((_mm_movemask_pd(_mm_cmpgt_pd(absPd(ma), b)) &
         _mm_movemask_pd(_mm_cmpgt_pd(absPd(mb), b))) != 3)
        return false;
    // Signs by facet, r odd: +1 for a positive minor; r even: -1.
    alignas(16) static const int kSigns[16][4] = {
        {-1, 1, -1, 1},  {1, 1, -1, 1},  {-1, -1, -1, 1},  {1, -1, -1, 1},
        {-1, 1, 1, 1},   {1, 1, 1, 1},   {-1, -1, 1, 1},   {1, -1, 1, 1},
        {-1, 1, -1, -1}, {1, 1, -1, -1}, {-1, -1, -1, -1}, {1, -1, -1, -1},
        {-1, 1, 1, -1},  {1, 1, 1, -1},  {-1, -1, 1, -1},  {1, -1, 1, -1}};
    const int sa = _mm_movemask_pd(ma), sb = _mm_movemask_pd(mb);  // (m1, m3), (m0, m2)
    const int negative = (sb & 1) | ((sa & 1) << 1) | ((sb & 2) << 1) | ((sa & 2) << 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(facetSign),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(kSigns[negative])));
    return true;
}

// The same facet signs each on its own: 0 for a minor the bound leaves
// undecided (the caller's orientation test then decides that facet).
__attribute__((always_inline)) inline void quickFacetSignsEach(__m128d ma, __m128d mb, double bound,
                                                               int* facetSign) {
    const __m128d b = _mm_set1_pd(bound);
    const int da = _mm_movemask_pd(_mm_cmpgt_pd(absPd(ma), b));    // (m1, m3) decided
    const int db = _mm_movemask_pd(_mm_cmpgt_pd(absPd(mb), b));    // (m0, m2) decided
    const int sa = _mm_movemask_pd(ma), sb = _mm_movemask_pd(mb);  // negative
    facetSign[0] = (db & 1) ? ((sb & 1) ? 1 : -1) : 0;
    facetSign[1] = (da & 1) ? ((sa & 1) ? -1 : 1) : 0;
    facetSign[2] = (db & 2) ? ((sb & 2) ? 1 : -1) : 0;
    facetSign[3] = (da & 2) ? ((sa & 2) ? -1 : 1) : 0;
}

__attribute__((always_inline)) inline double laneSum(__m128d x) {
    return _mm_cvtsd_f64(_mm_add_sd(x, _mm_unpackhi_pd(x, x)));
}

// power3's answer where the quick bounds decide the power sign, else 0 with
// facetSign untouched. Given, facetSign receives the facet signs the quick
// bound decides, 0 for the others (on lattices and planes the query often
// lies on a facet's plane: the power sign need not wait for the full form).
__attribute__((always_inline)) inline int power3Quick(const double* q, const double* const* p,
                                                      int* facetSign) {
    Lanes3 l;
    laneDifferences(q, p, l, true);
    double xyz;
    if (!columnProduct(l, xyz)) return 0;
    __m128d ma, mb;
    laneMinors(l, ma, mb);
    // (m1 - m0) + (m3 - m2), decided where its magnitude exceeds the bound.
    const double ori = laneSum(_mm_sub_pd(ma, mb));
    if (!(std::fabs(ori) > xyz * kQuickOrientation)) return 0;
    const __m128d aw = absPd(l.aw), bw = absPd(l.bw);
    if (!magnitudesInRange(aw, bw, bw, 1e-60, 1e60)) return 0;
    const __m128d sa = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.ax, l.ax), _mm_mul_pd(l.ay, l.ay)),
                                  _mm_mul_pd(l.az, l.az));
    const __m128d sb = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.bx, l.bx), _mm_mul_pd(l.by, l.by)),
                                  _mm_mul_pd(l.bz, l.bz));
    const __m128d La = _mm_sub_pd(sa, l.aw), Lb = _mm_sub_pd(sb, l.bw);
    const __m128d lpMax = _mm_max_pd(_mm_add_pd(sa, aw), _mm_add_pd(sb, bw));
    // (L1 m1 - L0 m0) + (L3 m3 - L2 m2).
    const double det = laneSum(_mm_sub_pd(_mm_mul_pd(Lb, ma), _mm_mul_pd(La, mb)));
    const double bound =
        (xyz * _mm_cvtsd_f64(_mm_max_sd(lpMax, _mm_unpackhi_pd(lpMax, lpMax)))) * kQuickPower;
    if (!(std::fabs(det) > bound)) return 0;
    if (facetSign && !quickFacetSigns(ma, mb, xyz * kQuickFacet, facetSign))
        quickFacetSignsEach(ma, mb, xyz * kQuickFacet, facetSign);
    return (ori < 0) == (det < 0) ? 1 : -1;
}

// Static stage of the power test: power3Quick's evaluation against
// thresholds proven once for every test among the weighted points of a box
// (staticPowerBounds below), so no per-call bound: no column maxima, no
// range checks. What it decides is the exact sign (and each facet sign it
// gives the exact orientation), so a test it leaves undecided (0, facetSign
// untouched) goes to the per-call stages with the same answer in the end.
//
// Why. Let every point (x, y, z, w) of the box lie within [lo, hi] per
// coordinate and D_x, D_y, D_z, D_w the ranges hi - lo. The exact
// differences of a test then satisfy |p_rc - q_c| <= D_c, |w_r - w_q| <= D_w,
// and the exact lifted values |Δx|² + |Δy|² + |Δz|² + |Δw| <= L_s =
// D_x² + D_y² + D_z² + D_w. With fl(a o b) = (a o b)(1 + δ) + ε, |δ| <= u,
// ε = 0 for sums and differences (an underflowing sum is exact) and
// |ε| <= η = 2^-1075 for products, the computed value of each determinant
// below is its expansion into product terms of exact differences, each term
// times one (1 + δ) per rounding on its path, plus the ε's carried forward.
// Roundings on a term's path, in laneMinors' and power3Quick's order:
//   facet minor m_r:  3 differences, the 2 x 2 product and difference, the
//                     row product, two sums                            K = 8;
//   orientation:      a minor's 8, then m_odd - m_even and the lane sum K = 10;
//   power:            the lifted value's 6 (its difference twice, the
//                     square, two sums, the weight's subtraction), the
//                     minor's 8, the product, the difference, the lane sum
//                                                                      K = 17.
// So |computed - exact| <= γ_K P + U, γ_K = K u / (1 - K u) < (K + 1) u, with
// P the sum of the terms' magnitudes: a minor has 6 terms of at most
// D_x D_y D_z, the orientation 24 (four minors), the power determinant four
// minors each times a lifted value at most L_s:
//   P_facet <= 6 D_x D_y D_z,  P_orient <= 24 D_x D_y D_z,
//   P_power <= 24 L_s D_x D_y D_z.
// U, the ε's: with every D_c <= 2^100 and D_w <= 2^200, a difference is at
// most 2^101, a 2 x 2 minor 2^204, a 3 x 3 minor 2^307, a lifted value 2^205,
// so nothing overflows, and an ε is carried forward through factors of at
// most 2^307 (a square's ε times a minor) with (1 + u) factors under 2: over
// the 40 products U < 40 · 2 · 2^307 · η < 2^-760. The thresholds are then
//   T_facet = 9u · 6 D_x D_y D_z,  T_orient = 11u · 24 D_x D_y D_z,
//   T_power = 18u · 24 L_s D_x D_y D_z,
// each computed in doubles (fewer than 16 roundings) and then raised by the
// factor 1 + 2^-30 and by τ = 2^-700 > U, so T >= γ_K P + U: a computed value
// of magnitude above T has the sign of the exact one. Outside those ranges,
// or for a non-finite range, the thresholds are infinite and decide nothing.
inline ZyStaticPowerBounds staticPowerBounds(const double* lo, const double* hi) {
    ZyStaticPowerBounds t{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double D[4];
    for (int c = 0; c < 4; ++c) {
        D[c] = hi[c] - lo[c];
        if (!(D[c] >= 0.0) || !(D[c] <= (c < 3 ? 0x1p100 : 0x1p200))) return t;
    }
    const double raise = 1.0 + 0x1p-30, tau = 0x1p-700;
    const double xyz = (D[0] * D[1]) * D[2];
    const double ls = ((D[0] * D[0] + D[1] * D[1]) + D[2] * D[2]) + D[3];
    t.facet = (9 * u * 6 * xyz) * raise + tau;
    t.orientation = (11 * u * 24 * xyz) * raise + tau;
    t.power = ((18 * u * 24 * ls) * xyz) * raise + tau;
    return t;
}

__attribute__((always_inline)) inline int power3Static(const double* q, const double* const* p,
                                                       int* facetSign,
                                                       const ZyStaticPowerBounds& t) {
    Lanes3 l;
    laneDifferences(q, p, l, true);
    __m128d ma, mb;
    laneMinors(l, ma, mb);
    const double ori = laneSum(_mm_sub_pd(ma, mb));
    if (!(std::fabs(ori) > t.orientation)) return 0;
    const __m128d sa = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.ax, l.ax), _mm_mul_pd(l.ay, l.ay)),
                                  _mm_mul_pd(l.az, l.az));
    const __m128d sb = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.bx, l.bx), _mm_mul_pd(l.by, l.by)),
                                  _mm_mul_pd(l.bz, l.bz));
    const __m128d La = _mm_sub_pd(sa, l.aw), Lb = _mm_sub_pd(sb, l.bw);
    const double det = laneSum(_mm_sub_pd(_mm_mul_pd(Lb, ma), _mm_mul_pd(La, mb)));
    if (!(std::fabs(det) > t.power)) return 0;
    if (facetSign && !quickFacetSigns(ma, mb, t.facet, facetSign))
        quickFacetSignsEach(ma, mb, t.facet, facetSign);
    return (ori < 0) == (det < 0) ? 1 : -1;
}

// facetOrientations3Quick against the static facet threshold (above): the
// exact signs where it decides every facet (true), else false with
// facetSign untouched. Rows need 3 coordinates only.
__attribute__((always_inline)) inline bool facetOrientations3Static(const double* q,
                                                                    const double* const* p,
                                                                    int* facetSign,
                                                                    const ZyStaticPowerBounds& t) {
    Lanes3 l;
    laneDifferences(q, p, l, false);
    __m128d ma, mb;
    laneMinors(l, ma, mb);
    return quickFacetSigns(ma, mb, t.facet, facetSign);
}

// power3's findings, without its bounds, where the quick form left the test
// undecided and the inputs are small integers: every coordinate and weight
// of q and of the rows an integer of 32 bits, coordinate differences at most
// 2^8 and weight differences at most 2^16 in magnitude (lattices, where
// ties are the rule). Every difference, product and sum below is then an
// integer under 2^49, so computed exactly, and power3's bounds stay below 1
// (a minor's permanent is at most 6·2^24, a lifted value at most 2^18: the
// power bound is under 18u·4·2^18·6·2^24 < 0.25), so power3 decides
// exactly the nonzero values: the facet signs, the orientation and the
// power determinant's sign it would give are the exact signs, and its
// answer is their product (0 where either is 0); a facet sign it would
// leave 0 is kOnFacetPlane here, since it is exact. False, with nothing
// written, for other inputs.
__attribute__((always_inline)) inline bool power3SmallInteger(const double* q,
                                                              const double* const* p,
                                                              int* facetSign, int* orientation,
                                                              int* powerDet) {
    // NaN and values past 32 bits fail: their round trip differs. The
    // query first, alone: other inputs seldom get past it.
    auto integral = [](const double* row) {
        const __m128d v0 = _mm_loadu_pd(row), v1 = _mm_loadu_pd(row + 2);
        return _mm_and_pd(_mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(v0)), v0),
                          _mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(v1)), v1));
    };
    if (_mm_movemask_pd(integral(q)) != 3) return false;
    const __m128d rowsIntegral = _mm_and_pd(_mm_and_pd(integral(p[0]), integral(p[1])),
                                            _mm_and_pd(integral(p[2]), integral(p[3])));
    if (_mm_movemask_pd(rowsIntegral) != 3) return false;
    Lanes3 l;
    laneDifferences(q, p, l, true);
    const __m128d coordinates = _mm_max_pd(
        _mm_max_pd(_mm_max_pd(absPd(l.ax), absPd(l.ay)), _mm_max_pd(absPd(l.az), absPd(l.bx))),
        _mm_max_pd(absPd(l.by), absPd(l.bz)));
    const __m128d weights = _mm_max_pd(absPd(l.aw), absPd(l.bw));
    if ((_mm_movemask_pd(_mm_cmple_pd(coordinates, _mm_set1_pd(0x1p8))) &
         _mm_movemask_pd(_mm_cmple_pd(weights, _mm_set1_pd(0x1p16)))) != 3)
        return false;
    __m128d ma, mb;
    laneMinors(l, ma, mb);
    // Compared, not read by their sign bits: an exact 0 may come out as -0.
    auto sign = [](double x) { return (x > 0.0) - (x < 0.0); };
    // Facet r's sign is that of minor r for r odd, the opposite for r even.
    auto facet = [](double minor, int odd) {
        return minor > 0.0 ? odd : minor < 0.0 ? -odd : kOnFacetPlane;
    };
    facetSign[0] = facet(lane0(mb), -1);
    facetSign[1] = facet(lane0(ma), 1);
    facetSign[2] = facet(lane1(mb), -1);
    facetSign[3] = facet(lane1(ma), 1);
    *orientation = sign(laneSum(_mm_sub_pd(ma, mb)));
    const __m128d sa = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.ax, l.ax), _mm_mul_pd(l.ay, l.ay)),
                                  _mm_mul_pd(l.az, l.az));
    const __m128d sb = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l.bx, l.bx), _mm_mul_pd(l.by, l.by)),
                                  _mm_mul_pd(l.bz, l.bz));
    const __m128d La = _mm_sub_pd(sa, l.aw), Lb = _mm_sub_pd(sb, l.bw);
    *powerDet = sign(laneSum(_mm_sub_pd(_mm_mul_pd(Lb, ma), _mm_mul_pd(La, mb))));
    return true;
}

// facetOrientations3's signs where the quick bound decides every facet
// (true); false otherwise, facetSign untouched. Rows need 3 coordinates only.
__attribute__((always_inline)) inline bool facetOrientations3Quick(const double* q,
                                                                   const double* const* p,
                                                                   int* facetSign) {
    Lanes3 l;
    laneDifferences(q, p, l, false);
    double xyz;
    if (!columnProduct(l, xyz)) return false;
    __m128d ma, mb;
    laneMinors(l, ma, mb);
    return quickFacetSigns(ma, mb, xyz * kQuickFacet, facetSign);
}

}  // namespace sse
#endif

// powerUnscaledScalar; in 3-D with SSE2 in lanes (the same results).
inline int powerUnscaled(int d, const double* q, const double* const* p, int* facetSign = nullptr,
                         int* orientation = nullptr, int* powerDet = nullptr) {
#ifdef __SSE2__
    if (d == 3) return sse::power3(q, p, facetSign, orientation, powerDet);
#endif
    return powerUnscaledScalar(d, q, p, facetSign, orientation, powerDet);
}

// facetOrientationsUnscaledScalar; in 3-D with SSE2 in lanes (the same results).
inline void facetOrientationsUnscaled(int d, const double* q, const double* const* p,
                                      int* facetSign) {
#ifdef __SSE2__
    if (d == 3) {
        sse::facetOrientations3(q, p, facetSign);
        return;
    }
#endif
    facetOrientationsUnscaledScalar(d, q, p, facetSign);
}

// Exact conversions of the inputs, kept between calls.
struct Converted {
    ZyRational q[4];
    ZyRational rows[4][4];
    const ZyRational* rowPtr[4];
    Converted() {
        for (int i = 0; i < 4; ++i) rowPtr[i] = rows[i];
    }
    // perRow values of the query and of numRows rows.
    void set(int perRow, int numRows, const double* qd, const double* const* p) {
        for (int c = 0; c < perRow; ++c) q[c].setDouble(qd[c]);
        for (int r = 0; r < numRows; ++r)
            for (int c = 0; c < perRow; ++c) rows[r][c].setDouble(p[r][c]);
    }
};
inline Converted& converted() {
    static Converted c;
    return c;
}

}  // namespace zy::detail::filter

namespace zy::detail::filter {

// The perturbed power sign in rationals, for what the integers refuse.
inline int rationalPerturbedPower(int d, const double* q, int kq, const double* const* p,
                                  const int* k, int o, bool flat) {
    ++PredicateStats().rational;
    Converted& cv = converted();
    cv.set(d + 1, d + 1, q, p);
    return PerturbedPowerSign(d, cv.q, kq, cv.rowPtr, k, o, flat);
}

// The perturbed power sign in integers, else in rationals.
// exactIsZero: the exact power determinant is known to be 0.
inline int perturbedPower(int d, const double* q, int kq, const double* const* p, const int* k,
                          int o, bool flat, bool exactIsZero) {
    int sign;
    if (IntegerPerturbedPowerSign(d, q, kq, p, k, o, flat, sign, true, exactIsZero)) return sign;
    return rationalPerturbedPower(d, q, kq, p, k, o, flat);
}

}  // namespace zy::detail::filter
