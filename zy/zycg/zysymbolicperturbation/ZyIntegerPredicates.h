#pragma once
// The exact and the symbolically perturbed orientation and power signs of
// ZyExactPredicates.h, evaluated on double inputs in fixed-width integers
// without allocation; the same signs, perturbation included.
//
// Every finite double is ±m·2^e with m odd. Scaling all coordinates by 2^s and
// all weights (and lifted values) by 2^(2s), with s the least exponent that
// makes every scaled value an integer, multiplies each column of a
// determinant by a positive constant: its sign is unchanged. The perturbed
// determinants keep the same scaling per column (the perturbation of a
// coordinate is multiplied by 2^s, that of a lifted value by 2^(2s)), so every
// coefficient in ε is multiplied by one positive constant and the lowest
// nonzero coefficient keeps its sign.
//
// With row 0 the query and rows 1..m the others, det[(1, Y_r)] equals the m × m
// determinant of the differences Y_r - Y_0, also for rows of polynomials in ε.
// The perturbed coefficients come from multilinearity in the columns: the
// coefficient of ε^j is the sum, over every choice of one term order per
// column with orders adding up to j, of the determinant of those terms.
//
// Integers wrap modulo 2^(64N) (ZyFixedInt); N is chosen from a bound on the
// final value computed from the sizes of the inputs, so the result is exact.
// Before the integers, a floating evaluation settles the coefficients it can
// prove, lowest first: nonzero beyond a proven error bound, 0 by a column of
// exact zeros, either by exact arithmetic on small integers
// (perturbedFilter); the integers start at the lowest one it left open.
// An evaluation whose bound needs more than 32 limbs, or with a non-finite
// input, is refused (the functions return false) and the caller falls back to
// the rational evaluation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zy/zydatatypes/ZyFixedInt.h"

namespace zy::detail::integer {

constexpr int kMaxLimbs = 32;

// x = ±m·2^e with m odd, or m = 0 for zero.
struct Dyadic {
    std::uint64_t m = 0;
    int e = 0;
    bool negative = false;
};

inline int bitLength(std::uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

inline bool split(double x, Dyadic& out) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return false;  // infinite or NaN
    out.negative = (bits >> 63) != 0;
    std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;  // zero or subnormal
    } else {
        m |= std::uint64_t(1) << 52;
        e = biased - 1075;
    }
    if (m == 0) {
        out.m = 0;
        out.e = 0;
        return true;
    }
    const int tz = __builtin_ctzll(m);
    out.m = m >> tz;
    out.e = e + tz;
    return true;
}

// Up to five rows (query first) of d coordinates and, when weighted, a
// weight; the scale 2^s and the bit sizes of the scaled values.
struct Rows {
    int d = 0, n = 0;
    bool weighted = false;
    Dyadic v[5][4];
    int s = 0;
    int coordBits = 0;   // every scaled coordinate is below 2^coordBits in magnitude
    int weightBits = 0;  // every scaled weight is below 2^weightBits

    // False for a non-finite input or a scaled size past any width.
    bool set(int dim, int numRows, const double* const* rows, bool withWeights,
             bool nonNegativeScale) {
        d = dim;
        n = numRows;
        weighted = withWeights;
        const int per = d + (weighted ? 1 : 0);
        bool any = false;
        int need = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < per; ++c) {
                if (!split(rows[r][c], v[r][c])) return false;
                if (v[r][c].m == 0) continue;
                // Coordinates need e + s >= 0, weights e + 2s >= 0.
                const int t = -v[r][c].e;
                const int want = c < d ? t : (t >= 0 ? (t + 1) / 2 : -((-t) / 2));
                if (!any || want > need) need = want;
                any = true;
            }
        s = any ? need : 0;
        if (nonNegativeScale && s < 0) s = 0;
        coordBits = weightBits = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < per; ++c) {
                if (v[r][c].m == 0) continue;
                const int b = bitLength(v[r][c].m) + v[r][c].e + (c < d ? s : 2 * s);
                int& into = c < d ? coordBits : weightBits;
                if (b > into) into = b;
            }
        return coordBits <= 64 * kMaxLimbs && weightBits <= 128 * kMaxLimbs;
    }

    template <int N>
    ZyFixedInt<N> coordinate(int r, int c) const {
        const Dyadic& x = v[r][c];
        return ZyFixedInt<N>::fromShifted(x.m, x.e + s, x.negative);
    }
    template <int N>
    ZyFixedInt<N> weight(int r) const {
        const Dyadic& x = v[r][d];
        return ZyFixedInt<N>::fromShifted(x.m, x.e + 2 * s, x.negative);
    }
    // |X_r|² - W_r (W_r left out when unweighted), in two limbs when it
    // fits there (products of wide integers cost more).
    template <int N>
    ZyFixedInt<N> lifted(int r) const {
        if constexpr (N > 2) {
            if (liftedBits() <= 127) return ZyFixedInt<N>::widen(lifted<2>(r));
        }
        ZyFixedInt<N> l = ZyFixedInt<N>::zero();
        for (int c = 0; c < d; ++c) {
            const ZyFixedInt<N> x = coordinate<N>(r, c);
            l += x * x;
        }
        if (weighted) l -= weight<N>(r);
        return l;
    }
    // Size of the scaled lifted values.
    int liftedBits() const {
        const int squares = coordBits == 0 ? 0 : 2 * coordBits + 2;
        const int b = weighted && weightBits > squares ? weightBits : squares;
        return b + 1;
    }
};

// Runs f with std::integral_constant<int, N> for the least supported N that
// holds integers of `bits` bits plus a sign; false when none does.
template <class F>
bool withWidth(int bits, F&& f) {
    if (bits <= 63) return f(std::integral_constant<int, 1>()), true;
    if (bits <= 127) return f(std::integral_constant<int, 2>()), true;
    if (bits <= 191) return f(std::integral_constant<int, 3>()), true;
    if (bits <= 255) return f(std::integral_constant<int, 4>()), true;
    if (bits <= 383) return f(std::integral_constant<int, 6>()), true;
    if (bits <= 511) return f(std::integral_constant<int, 8>()), true;
    if (bits <= 767) return f(std::integral_constant<int, 12>()), true;
    if (bits <= 1023) return f(std::integral_constant<int, 16>()), true;
    if (bits <= 1535) return f(std::integral_constant<int, 24>()), true;
    if (bits <= 64 * kMaxLimbs - 1) return f(std::integral_constant<int, kMaxLimbs>()), true;
    return false;
}

// The m × m determinant (m = 1..4) of the leading block of a, in any exact
// integer type: ZyFixedInt, or a built-in one whose range the caller bounds
// every product and sum below; or in double, where the floating evaluation
// of the perturbed coefficients bounds the roundings of these very
// operations, in this order (it must be compiled without contraction).
template <class T, int m>
T leadingDet(const T (&a)[4][4]) {
    if constexpr (m == 1) {
        return a[0][0];
    } else if constexpr (m == 2) {
        return a[0][0] * a[1][1] - a[0][1] * a[1][0];
    } else if constexpr (m == 3) {
        const T m0 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const T m1 = a[1][0] * a[2][2] - a[1][2] * a[2][0];
        const T m2 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        return a[0][0] * m0 - a[0][1] * m1 + a[0][2] * m2;
    } else {
        const T t01 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        const T t02 = a[0][0] * a[1][2] - a[0][2] * a[1][0];
        const T t03 = a[0][0] * a[1][3] - a[0][3] * a[1][0];
        const T t12 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
        const T t13 = a[0][1] * a[1][3] - a[0][3] * a[1][1];
        const T t23 = a[0][2] * a[1][3] - a[0][3] * a[1][2];
        const T b01 = a[2][0] * a[3][1] - a[2][1] * a[3][0];
        const T b02 = a[2][0] * a[3][2] - a[2][2] * a[3][0];
        const T b03 = a[2][0] * a[3][3] - a[2][3] * a[3][0];
        const T b12 = a[2][1] * a[3][2] - a[2][2] * a[3][1];
        const T b13 = a[2][1] * a[3][3] - a[2][3] * a[3][1];
        const T b23 = a[2][2] * a[3][3] - a[2][3] * a[3][2];
        return t01 * b23 - t02 * b13 + t03 * b12 + t12 * b03 - t13 * b02 + t23 * b01;
    }
}

// The m × m determinant itself (m = 1..4), for sums of determinants.
template <int N>
ZyFixedInt<N> det(int m, const ZyFixedInt<N> (&a)[4][4]) {
    typedef ZyFixedInt<N> T;
    switch (m) {
        case 1: return leadingDet<T, 1>(a);
        case 2: return leadingDet<T, 2>(a);
        case 3: return leadingDet<T, 3>(a);
        default: return leadingDet<T, 4>(a);
    }
}

// Sign of the m × m determinant (m = 1..4) of a.
template <int N>
int detSign(int m, const ZyFixedInt<N> (&a)[4][4]) {
    return det<N>(m, a).sign();
}

// ceil(log2(m!)) for m = 0..4.
inline int factorialBits(int m) {
    static const int bits[5] = {0, 0, 1, 3, 5};
    return bits[m];
}

// Sign of det_m(Y_r - Y_0), r = 1..m, with Y_r the d coordinates of row r
// followed, when lifted, by its lifted value (m = d or d + 1 accordingly).
template <int N>
int translatedSign(const Rows& in, int first, bool lifted) {
    typedef ZyFixedInt<N> T;
    const int d = in.d, m = lifted ? d + 1 : d;
    T y0[4], a[4][4];
    for (int c = 0; c < d; ++c) y0[c] = in.coordinate<N>(first, c);
    if (lifted) y0[d] = in.lifted<N>(first);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < d; ++c) a[r][c] = in.coordinate<N>(first + 1 + r, c) - y0[c];
        if (lifted) a[r][d] = in.lifted<N>(first + 1 + r) - y0[d];
    }
    return detSign<N>(m, a);
}

inline int translatedBits(const Rows& in, bool lifted) {
    const int m = lifted ? in.d + 1 : in.d;
    int bits = in.d * (in.coordBits + 1) + factorialBits(m);
    if (lifted) bits += in.liftedBits() + 1;
    return bits;
}

// k^e, exact while it fits (the caller's bound sees to it).
template <int N>
ZyFixedInt<N> power(int k, int e) {
    ZyFixedInt<N> v = ZyFixedInt<N>::fromInt(1);
    const ZyFixedInt<N> kk = ZyFixedInt<N>::fromInt(k);
    for (int i = 0; i < e; ++i) v = v * kk;
    return v;
}

// The kinds of perturbation of the last column of a power determinant.
enum class Lift { None, Linear, Quadratic };

// Sign of the lowest nonzero coefficient in ε of det_m(Y_r(ε) - Y_0(ε)), where
// row r's coordinates move by ε·2^s·(k_r, k_r², ..., k_r^d) and, with a lifted
// column, its lifted value moves by ε·2^(2s)·k_r^(d+1) (Linear) or is the
// lifted value of the moved point with weight moved by ε·k_r^(d+1)
// (Quadratic). 0 when every coefficient vanishes. Coefficients below
// firstOrder are taken as 0 (the caller knows the exact determinant is 0).
template <int N>
int perturbedSign(const Rows& in, const int* k, Lift lift, int firstOrder) {
    typedef ZyFixedInt<N> T;
    const int d = in.d, m = lift == Lift::None ? d : d + 1, rows = m + 1;
    const T scale = T::fromShifted(1, in.s, false), scale2 = scale * scale;
    // part[o][r][c]: the term of order o in ε of entry (r, c) before translation.
    T part[3][5][4];
    for (int r = 0; r < rows; ++r) {
        T kp[5];
        kp[0] = T::fromInt(1);
        for (int e = 1; e <= d + 1; ++e) kp[e] = kp[e - 1] * T::fromInt(k[r]);
        for (int c = 0; c < d; ++c) {
            part[0][r][c] = in.coordinate<N>(r, c);
            part[1][r][c] = kp[c + 1] * scale;
            part[2][r][c] = T::zero();
        }
        if (lift == Lift::None) continue;
        part[0][r][d] = in.lifted<N>(r);
        if (lift == Lift::Linear) {
            part[1][r][d] = kp[d + 1] * scale2;
            part[2][r][d] = T::zero();
        } else {
            T lin = T::zero(), quad = T::zero();
            for (int c = 0; c < d; ++c) {
                const T x = part[0][r][c] * kp[c + 1];
                lin += x + x;
                quad += kp[c + 1] * kp[c + 1];
            }
            lin = lin * scale;
            if (in.weighted) lin -= kp[d + 1] * scale2;
            part[1][r][d] = lin;
            part[2][r][d] = quad * scale2;
        }
    }
    for (int o = 0; o < 3; ++o)
        for (int r = 1; r < rows; ++r)
            for (int c = 0; c < m; ++c) part[o][r][c] -= part[o][0][c];
    const int lastOrders = lift == Lift::Quadratic ? 3 : 2;
    const int combos = (1 << (m - 1)) * (lift == Lift::None ? 2 : lastOrders);
    const int maxOrder = (m - 1) + (lift == Lift::None ? 1 : lastOrders - 1);
    T a[4][4];
    for (int j = firstOrder; j <= maxOrder; ++j) {
        T sum = T::zero();
        for (int code = 0; code < combos; ++code) {
            // Orders of columns 0..m-2 in the low bits; the last column's order above.
            int order[4], total = 0;
            for (int c = 0; c < m - 1; ++c) total += order[c] = (code >> c) & 1;
            total += order[m - 1] = code >> (m - 1);
            if (total != j) continue;
            for (int r = 0; r < m; ++r)
                for (int c = 0; c < m; ++c) a[r][c] = part[order[c]][r + 1][c];
            sum += det<N>(m, a);
        }
        const int sg = sum.sign();
        if (sg != 0) return sg;
    }
    return 0;
}

// Bound on the bits of every perturbed coefficient (see perturbedSign).
inline int perturbedBits(const Rows& in, const int* k, Lift lift) {
    const int d = in.d, m = lift == Lift::None ? d : d + 1;
    int kb = 0;
    for (int r = 0; r <= m; ++r) kb = std::max(kb, bitLength(static_cast<std::uint64_t>(k[r])));
    int bits = factorialBits(m) + 5;  // up to 24 determinants summed per order
    for (int c = 0; c < d; ++c) bits += std::max(in.coordBits, (c + 1) * kb + in.s) + 1;
    if (lift == Lift::Linear) bits += std::max(in.liftedBits(), (d + 1) * kb + 2 * in.s) + 1;
    if (lift == Lift::Quadratic) {
        const int lin = std::max(in.coordBits + d * kb + in.s + 3, (d + 1) * kb + 2 * in.s) + 1;
        const int quad = 2 * in.s + 2 * d * kb + 2;
        bits += std::max(in.liftedBits(), std::max(lin, quad)) + 1;
    }
    return bits;
}

// Floating evaluation of the perturbed coefficients, lowest order first:
// the same entries as perturbedSign in the original units (no scaling), in
// doubles. A coefficient is settled in one of three ways:
// - zero columns: the differences of a coordinate column are exactly 0 when
//   the coordinates are equal (a difference of doubles is 0 only then), and
//   so are those of any column computed exactly; a determinant with such a
//   column is 0, exactly and in floating point alike, and a coefficient
//   whose determinants all have one is 0 (points on an axis-parallel plane
//   or line, shared coordinates);
// - exact arithmetic: an integer computed from exact integers is exact when
//   the computed result is below 2^53 in magnitude (rounding is monotone, so
//   a larger exact result never rounds below 2^53). When every entry a
//   coefficient uses is such an integer and m!·(product of its columns'
//   largest entries), summed over its determinants, is at most 2^52, every
//   product and partial sum of the evaluation is an integer below 2^53 and
//   the computed coefficient is the exact one, 0 included (small lattices);
// - the bound of the predicate filter: every product term of the
//   coefficient goes through at most kPerturbedRoundings roundings (up to 7
//   in each of its four entries: powers of k, the entry's own sums and
//   products, the translation; up to 10 in a determinant by 2 × 2 minors; up
//   to 23 in the sum over the determinants of one order), so (K + 1)·u times
//   the computed permanent bounds the error (a determinant with a zero column
//   adds exactly 0 and is left out of both).
// Only a coefficient proven 0 lets the evaluation go on to the next order.
// Inputs outside the filter's ranges, and translated entries outside
// [1e-60, 1e70] (zero aside), leave it undecided: no product then underflows
// or overflows.
constexpr int kPerturbedRoundings = 64;

// The permanent of nonnegative a (the determinant with every sign +).
template <int m>
inline double permD(const double (&a)[4][4]) {
    if constexpr (m == 1) {
        return a[0][0];
    } else if constexpr (m == 2) {
        return a[0][0] * a[1][1] + a[0][1] * a[1][0];
    } else if constexpr (m == 3) {
        const double m0 = a[1][1] * a[2][2] + a[1][2] * a[2][1];
        const double m1 = a[1][0] * a[2][2] + a[1][2] * a[2][0];
        const double m2 = a[1][0] * a[2][1] + a[1][1] * a[2][0];
        return (a[0][0] * m0 + a[0][1] * m1) + a[0][2] * m2;
    } else {
        const double t01 = a[0][0] * a[1][1] + a[0][1] * a[1][0];
        const double t02 = a[0][0] * a[1][2] + a[0][2] * a[1][0];
        const double t03 = a[0][0] * a[1][3] + a[0][3] * a[1][0];
        const double t12 = a[0][1] * a[1][2] + a[0][2] * a[1][1];
        const double t13 = a[0][1] * a[1][3] + a[0][3] * a[1][1];
        const double t23 = a[0][2] * a[1][3] + a[0][3] * a[1][2];
        const double b01 = a[2][0] * a[3][1] + a[2][1] * a[3][0];
        const double b02 = a[2][0] * a[3][2] + a[2][2] * a[3][0];
        const double b03 = a[2][0] * a[3][3] + a[2][3] * a[3][0];
        const double b12 = a[2][1] * a[3][2] + a[2][2] * a[3][1];
        const double b13 = a[2][1] * a[3][3] + a[2][3] * a[3][1];
        const double b23 = a[2][2] * a[3][3] + a[2][3] * a[3][2];
        return t01 * b23 + t02 * b13 + t03 * b12 + t12 * b03 + t13 * b02 + t23 * b01;
    }
}

// Without branches: these run for every entry of every undecided test and
// their outcome hardly ever changes.
inline bool filterInputOk(double x, double lo, double hi) {
    const double a = std::fabs(x);
    return (x == 0.0) | ((a >= lo) & (a <= hi));
}

// filterInputOk(x[c], 1e-30, 1e30) for every coordinate of a point.
template <int d>
inline bool coordinatesInRange(const double* x) {
#ifdef __SSE2__
    const __m128d lo = _mm_set1_pd(1e-30), hi = _mm_set1_pd(1e30), zero = _mm_setzero_pd();
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    int ok = 3;
    for (int c = 0; c < d; c += 2) {
        // A lone last coordinate leaves a 0 in the upper lane, which passes.
        const __m128d v = c + 1 < d ? _mm_loadu_pd(x + c) : _mm_load_sd(x + c);
        const __m128d a = _mm_and_pd(v, magnitude);
        ok &= _mm_movemask_pd(
            _mm_or_pd(_mm_cmpeq_pd(v, zero), _mm_and_pd(_mm_cmpge_pd(a, lo), _mm_cmple_pd(a, hi))));
    }
    return ok == 3;
#else
    bool ok = true;
    for (int c = 0; c < d; ++c) ok &= filterInputOk(x[c], 1e-30, 1e30);
    return ok;
#endif
}

constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// x is an integer of magnitude below 2^53.
inline bool smallInteger(double x) {
    const bool small = std::fabs(x) < kExactLimit;
    // Only a value below the limit is converted (no other fits the integer).
    const double y = small ? x : 0.0;
    return small & (double(static_cast<std::int64_t>(y)) == x);
}

// What the floating evaluation found: the sign of the lowest nonzero
// coefficient and its order, or sign 0 (undecided) and the order of the
// lowest coefficient it could not settle; every coefficient below `order`
// is 0.
struct Lowest {
    int sign = 0;
    int order = 0;
};

// The coefficients of the determinant of perturbedSign from order first up
// to order last; below order boundFrom only zero columns and exact
// arithmetic settle a coefficient (the caller's own filter already failed
// there). rows: query first, d coordinates and (weighted) a weight each; k
// positive.
// The terms of each order of perturbedFilter's coefficients: every choice
// of one order per column (0 or 1 for the first m - 1 columns, below
// lastOrders for the last) whose orders add up to the coefficient's, in the
// order of the code (the first columns' orders in its low bits, the last
// column's above), which is the order the terms are summed in.
template <int m, int lastOrders>
struct TermOrders {
    int count[8] = {};
    int orders[8][24][4] = {};
    constexpr TermOrders() {
        for (int code = 0; code < (1 << (m - 1)) * lastOrders; ++code) {
            int total = 0, ord[4] = {};
            for (int c = 0; c < m - 1; ++c) total += ord[c] = (code >> c) & 1;
            total += ord[m - 1] = code >> (m - 1);
            for (int c = 0; c < 4; ++c) orders[total][count[total]][c] = ord[c];
            ++count[total];
        }
    }
};

// Bounds of the small-integer evaluation: every coordinate, lifted value
// and power of an index, and every difference of two, fits in 63 bits.
constexpr double kSmallCoordinate = 0x1p24;
constexpr double kSmallWeight = 0x1p48;

// The coefficients of the 4 × 4 det(A + εB) modulo 2^64: c[j] for ε^j.
// Unsigned arithmetic wraps, so each coefficient is exact wherever the
// caller bounds it below 2^63 in magnitude, however large the others or
// the partial results grow. One pass of 2 × 2 minors (Laplace along rows 0
// and 1 against rows 2 and 3, signed as in leadingDet) serves every order,
// where a sum of the determinants of each order's column choices repeats
// them per order: low() gives c[0] and c[1] (most ties end there), high()
// the others. Both stay out of line: inlined into their caller they ran
// about an eighth more instructions.
struct PerturbedDet4 {
    typedef std::uint64_t U;
    U c[5] = {};

    __attribute__((noinline)) void low(const std::int64_t (&a)[4][4],
                                       const std::int64_t (&b)[4][4]) {
        c[0] = c[1] = 0;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) {
            U t[2], u[2];
            lowMinor(a, b, 0, 1, kPairs[i][0], kPairs[i][1], t);
            lowMinor(a, b, 2, 3, kPairs[i][2], kPairs[i][3], u);
            const U s0 = t[0] * u[0], s1 = t[0] * u[1] + t[1] * u[0];
            c[0] = kPairs[i][4] > 0 ? c[0] + s0 : c[0] - s0;
            c[1] = kPairs[i][4] > 0 ? c[1] + s1 : c[1] - s1;
        }
    }

    __attribute__((noinline)) void high(const std::int64_t (&a)[4][4],
                                        const std::int64_t (&b)[4][4]) {
        c[2] = c[3] = c[4] = 0;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i) {
            U t[2], u[2];
            lowMinor(a, b, 0, 1, kPairs[i][0], kPairs[i][1], t);
            lowMinor(a, b, 2, 3, kPairs[i][2], kPairs[i][3], u);
            const U t2 = highMinor(b, 0, 1, kPairs[i][0], kPairs[i][1]);
            const U u2 = highMinor(b, 2, 3, kPairs[i][2], kPairs[i][3]);
            const U s2 = t[0] * u2 + t[1] * u[1] + t2 * u[0];
            const U s3 = t[1] * u2 + t2 * u[1], s4 = t2 * u2;
            c[2] = kPairs[i][4] > 0 ? c[2] + s2 : c[2] - s2;
            c[3] = kPairs[i][4] > 0 ? c[3] + s3 : c[3] - s3;
            c[4] = kPairs[i][4] > 0 ? c[4] + s4 : c[4] - s4;
        }
    }

private:
    // Columns of rows 0 and 1, the complementary ones of rows 2 and 3, and
    // the sign of the pair.
    static constexpr int kPairs[6][5] = {{0, 1, 2, 3, 1}, {0, 2, 1, 3, -1}, {0, 3, 1, 2, 1},
                                         {1, 2, 0, 3, 1}, {1, 3, 0, 2, -1}, {2, 3, 0, 1, 1}};

    // The 2 × 2 minor of rows r0, r1 and columns x, y: its coefficients of
    // 1 and ε; of ε² apart.
    __attribute__((always_inline)) static void lowMinor(const std::int64_t (&a)[4][4],
                                                        const std::int64_t (&b)[4][4], int r0,
                                                        int r1, int x, int y, U* out) {
        const U a0x = U(a[r0][x]), a0y = U(a[r0][y]), a1x = U(a[r1][x]), a1y = U(a[r1][y]);
        const U b0x = U(b[r0][x]), b0y = U(b[r0][y]), b1x = U(b[r1][x]), b1y = U(b[r1][y]);
        out[0] = a0x * a1y - a0y * a1x;
        out[1] = (a0x * b1y + b0x * a1y) - (a0y * b1x + b0y * a1x);
    }
    __attribute__((always_inline)) static U highMinor(const std::int64_t (&b)[4][4], int r0, int r1,
                                                      int x, int y) {
        return U(b[r0][x]) * U(b[r1][y]) - U(b[r0][y]) * U(b[r1][x]);
    }
};

// The same for the 3 × 3 det(A + εB), along row 0 against rows 1 and 2.
struct PerturbedDet3 {
    typedef std::uint64_t U;
    U c[4] = {};

    __attribute__((noinline)) void low(const std::int64_t (&a)[4][4],
                                       const std::int64_t (&b)[4][4]) {
        c[0] = c[1] = 0;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            const U t0 = minor(a, a, kRest[i][0], kRest[i][1]);
            const U t1 =
                minor(a, b, kRest[i][0], kRest[i][1]) + minor(b, a, kRest[i][0], kRest[i][1]);
            const U a0 = U(a[0][i]), b0 = U(b[0][i]);
            const U s0 = a0 * t0, s1 = a0 * t1 + b0 * t0;
            c[0] = i != 1 ? c[0] + s0 : c[0] - s0;
            c[1] = i != 1 ? c[1] + s1 : c[1] - s1;
        }
    }

    __attribute__((noinline)) void high(const std::int64_t (&a)[4][4],
                                        const std::int64_t (&b)[4][4]) {
        c[2] = c[3] = 0;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            const U t1 =
                minor(a, b, kRest[i][0], kRest[i][1]) + minor(b, a, kRest[i][0], kRest[i][1]);
            const U t2 = minor(b, b, kRest[i][0], kRest[i][1]);
            const U a0 = U(a[0][i]), b0 = U(b[0][i]);
            const U s2 = a0 * t2 + b0 * t1, s3 = b0 * t2;
            c[2] = i != 1 ? c[2] + s2 : c[2] - s2;
            c[3] = i != 1 ? c[3] + s3 : c[3] - s3;
        }
    }

private:
    // The columns left by column i of row 0.
    static constexpr int kRest[3][2] = {{1, 2}, {0, 2}, {0, 1}};

    // x[1][p] y[2][q] - x[1][q] y[2][p]: with x, y each A or B, the terms of
    // the 2 × 2 minor of rows 1 and 2 that take row 1 from x and row 2 from y.
    __attribute__((always_inline)) static U minor(const std::int64_t (&x)[4][4],
                                                  const std::int64_t (&y)[4][4], int p, int q) {
        return U(x[1][p]) * U(y[2][q]) - U(x[1][q]) * U(y[2][p]);
    }
};

// The coefficients of perturbedFilter, from order `from` up to order last,
// computed exactly in 64- or 128-bit integers when every coordinate, weight
// (where it is read) and index is a small integer: lattices and other round
// inputs, which produce most of the ties, skip the floating evaluation's
// bookkeeping. True with `out` as perturbedFilter would answer with every
// coefficient settled; false when the inputs are not such integers, or when
// a coefficient (from `from` on, which is then advanced past the ones proven
// 0) needs more than 127 bits; the floating evaluation goes on from there.
template <int D, Lift L>
bool smallIntegerLowest(const double* const* rows, const int* k, bool weighted, int& from, int last,
                        Lowest& out) {
    constexpr int d = D;
    constexpr int m = L == Lift::None ? d : d + 1, n = m + 1;
    constexpr int orders = L == Lift::Quadratic ? 3 : 2;
    // k^(d+1), and with the quadratic lift k^(2d), below 2^61.
    constexpr int kLimit =
        L == Lift::Quadratic ? (d == 3 ? 1 << 10 : 1 << 15) : (d == 4 ? 1 << 12 : 1 << 15);
    std::int64_t raw[orders][5][4];
    for (int r = 0; r < n; ++r) {
        const double* p = rows[r];
        if (k[r] <= 0 || k[r] >= kLimit) return false;
        std::int64_t l = 0;
#ifdef __SSE2__
        // Two coordinates at a time: at most 2^24 in magnitude (NaN fails)
        // and unchanged through a 32-bit integer.
        for (int c = 0; c < d; c += 2) {
            const __m128d v = c + 1 < d ? _mm_loadu_pd(p + c) : _mm_load_sd(p + c);
            const __m128i t = _mm_cvttpd_epi32(v);
            const __m128d magnitude =
                _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll)));
            const __m128d ok = _mm_and_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(kSmallCoordinate)),
                                          _mm_cmpeq_pd(_mm_cvtepi32_pd(t), v));
            if (_mm_movemask_pd(ok) != 3) return false;
            const std::int64_t i0 = _mm_cvtsi128_si32(t);
            raw[0][r][c] = i0;
            l += i0 * i0;
            if (c + 1 < d) {
                const std::int64_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 1));
                raw[0][r][c + 1] = i1;
                l += i1 * i1;
            }
        }
#else
        for (int c = 0; c < d; ++c) {
            const double v = p[c];
            if (!(std::fabs(v) <= kSmallCoordinate)) return false;  // NaN too
            const std::int64_t i = static_cast<std::int64_t>(v);
            if (double(i) != v) return false;
            raw[0][r][c] = i;
            l += i * i;
        }
#endif
        if constexpr (L != Lift::None) {
            if (weighted) {
                const double w = p[d];
                if (!(std::fabs(w) <= kSmallWeight)) return false;
                const std::int64_t i = static_cast<std::int64_t>(w);
                if (double(i) != w) return false;
                l -= i;
            }
            raw[0][r][d] = l;
        }
    }
    // part[o][r][c]: the term of order o in ε of entry (r, c), row r + 1
    // translated by row 0 (perturbedSign's entries in the original units);
    // bits[o][c]: every entry of the column below 2^bits (0: all are 0).
    std::int64_t part[orders][4][4];
    int bits[orders][4];
    auto translate = [&](int o) {
        int c = 0;
#ifdef __SSE2__
        // Two columns at a time (an even number of them: one left alone
        // costs more than it saves): the same differences, and the
        // magnitudes as (v ^ s) - s with s the sign of v in every bit.
        for (; m % 2 == 0 && c + 1 < m; c += 2) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&raw[o][0][c]));
            __m128i largest = _mm_setzero_si128();
            for (int r = 0; r < m; ++r) {
                const __m128i v = _mm_sub_epi64(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(&raw[o][r + 1][c])), r0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&part[o][r][c]), v);
                const __m128i sign =
                    _mm_shuffle_epi32(_mm_srai_epi32(v, 31), _MM_SHUFFLE(3, 3, 1, 1));
                largest = _mm_or_si128(largest, _mm_sub_epi64(_mm_xor_si128(v, sign), sign));
            }
            alignas(16) std::uint64_t most[2];
            _mm_store_si128(reinterpret_cast<__m128i*>(most), largest);
            bits[o][c] = bitLength(most[0]);
            bits[o][c + 1] = bitLength(most[1]);
        }
#endif
        for (; c < m; ++c) {
            std::uint64_t largest = 0;
            for (int r = 0; r < m; ++r) {
                const std::int64_t v = raw[o][r + 1][c] - raw[o][0][c];
                part[o][r][c] = v;
                const std::uint64_t a =
                    v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                largest |= a;  // the same bit length as the largest
            }
            bits[o][c] = bitLength(largest);
        }
    };
    // The perturbation's terms, made on first use (most inputs settle at
    // order 0).
    auto fillHigher = [&]() {
        for (int r = 0; r < n; ++r) {
            std::int64_t kp[2 * 3 + 1];
            kp[0] = 1;
            for (int e = 1; e <= (L == Lift::Quadratic ? 2 * d : d + 1); ++e)
                kp[e] = kp[e - 1] * k[r];
            for (int c = 0; c < d; ++c) raw[1][r][c] = kp[c + 1];
            if constexpr (L == Lift::Linear) {
                raw[1][r][d] = kp[d + 1];
            } else if constexpr (L == Lift::Quadratic) {
                std::int64_t lin = 0, quad = 0;
                for (int c = 0; c < d; ++c) {
                    lin += 2 * raw[0][r][c] * kp[c + 1];
                    quad += kp[2 * (c + 1)];
                }
                if (weighted) lin -= kp[d + 1];
                raw[1][r][d] = lin;
                for (int c = 0; c < d; ++c) raw[2][r][c] = 0;
                raw[2][r][d] = quad;
            }
        }
        for (int o = 1; o < orders; ++o) translate(o);
    };
    translate(0);
    bool higher = false, polyDone = false, highDone = false;
    typename std::conditional<m == 3, PerturbedDet3, PerturbedDet4>::type poly;
    int polyBits[m + 1];
    constexpr int maxOrder = (m - 1) + orders - 1;
    static constexpr TermOrders<m, orders> kTerms{};
    int j = from;
    for (; j <= maxOrder && j <= last; ++j) {
        // A linear perturbation in 3-D takes order 0 or 1 in each column:
        // the coefficients of det(A + εB), with the largest bits of a live
        // term per order (a subset of the columns moved; none live where the
        // sum stays below 0). Callers come here for ties, which order 0
        // seldom settles, so B is made for it too.
        constexpr bool kPoly = L != Lift::Quadratic && d == 3;
        if ((kPoly || j > 0) && !higher) {
            fillHigher();
            higher = true;
        }
        if constexpr (kPoly) {
            if (!polyDone) {
                poly.low(part[0], part[1]);
                constexpr int kDead = -1000;
                for (int i = 0; i <= m; ++i) polyBits[i] = i == 0 ? 0 : kDead;
                for (int c = 0; c < m; ++c) {
                    const int b0 = bits[0][c] != 0 ? bits[0][c] : kDead;
                    const int b1 = bits[1][c] != 0 ? bits[1][c] : kDead;
                    for (int i = c + 1; i >= 0; --i)
                        polyBits[i] = std::max(i <= c ? polyBits[i] + b0 : kDead,
                                               i > 0 ? polyBits[i - 1] + b1 : kDead);
                }
                polyDone = true;
            }
            // Each determinant is a sum of m! products below 2^(its columns'
            // bits), and at most 24 are summed: 10 bits above the largest
            // product bound the coefficient, which the wrapped sum then holds.
            if (polyBits[j] + 10 <= 63) {
                if (polyBits[j] < 0) continue;
                if (j >= 2 && !highDone) {
                    poly.high(part[0], part[1]);
                    highDone = true;
                }
                const std::int64_t v = static_cast<std::int64_t>(poly.c[j]);
                const int sign = (v > 0) - (v < 0);
                if (sign != 0) {
                    out = Lowest{sign, j};
                    return true;
                }
                continue;
            }
        }
        // The determinants of order j without a zero column, bounded alike.
        const int* live[24];
        int numLive = 0, largest = 0;
        for (int i = 0; i < kTerms.count[j]; ++i) {
            const int* ord = kTerms.orders[j][i];
            int b = 0;
            bool zero = false;
            for (int c = 0; c < m; ++c) {
                zero = zero || bits[ord[c]][c] == 0;
                b += bits[ord[c]][c];
            }
            if (zero) continue;
            largest = std::max(largest, b);
            live[numLive++] = ord;
        }
        if (numLive == 0) continue;
        int sign;
        if (largest + 10 <= 63) {
            std::int64_t a[4][4], sum = 0;
            for (int i = 0; i < numLive; ++i) {
                for (int r = 0; r < m; ++r)
                    for (int c = 0; c < m; ++c) a[r][c] = part[live[i][c]][r][c];
                sum += leadingDet<std::int64_t, m>(a);
            }
            sign = (sum > 0) - (sum < 0);
        } else if (largest + 10 <= 127) {
            __int128 a[4][4], sum = 0;
            for (int i = 0; i < numLive; ++i) {
                for (int r = 0; r < m; ++r)
                    for (int c = 0; c < m; ++c) a[r][c] = part[live[i][c]][r][c];
                sum += leadingDet<__int128, m>(a);
            }
            sign = (sum > 0) - (sum < 0);
        } else {
            from = j;
            return false;
        }
        if (sign != 0) {
            out = Lowest{sign, j};
            return true;
        }
    }
    out = Lowest{0, j};
    return true;
}

// k^(S + 1), multiplied left to right as perturbedFilterFixed's powers of
// an index are (without their loop, which cost more than the rest of a row).
template <int S>
inline double movedEntry(int k) {
    const double kk = double(k);
    if constexpr (S == 0) return kk;
    if constexpr (S == 1) return kk * kk;
    if constexpr (S == 2) return kk * kk * kk;
    return kk * kk * kk * kk;
}

// How exactly sharedColumnLowestAt's order-1 determinant is computed, from
// its entries worked out again by the same operations (the inputs' ranges
// are checked): -1 when its lifted or its moved column (zero as liftedZero
// and movedZero tell) is a column of exact zeros, which makes the
// coefficient 0; 1 when every entry is an integer computed exactly (its
// inputs, and their differences, below 2^53) and m! times the product of
// the columns' largest entries is at most 2^52, so that the computed
// determinant is the exact one; 0 otherwise.
template <int D, Lift L, int S>
int sharedColumnExactness(const double* const* rows, const int* k, bool weighted, bool liftedZero,
                          bool movedZero) {
    constexpr int d = D, m = L == Lift::None ? d : d + 1, n = m + 1;
    constexpr double factorial[5] = {1.0, 1.0, 2.0, 6.0, 24.0};
    double entry[5][4];  // per row: the untranslated entries
    bool inputExact[4] = {true, true, true, true};
    for (int r = 0; r < n; ++r) {
        const double* x = rows[r];
        double l = 0.0;
        bool integers = true;
        for (int c = 0; c < d; ++c) {
            entry[r][c] = c == S ? movedEntry<S>(k[r]) : x[c];
            inputExact[c] &= c == S ? entry[r][c] < kExactLimit : smallInteger(x[c]);
            integers &= smallInteger(x[c]);
            l = l + x[c] * x[c];
        }
        if constexpr (L != Lift::None) {
            bool ex = integers && l < kExactLimit;
            if (weighted) {
                l = l - x[d];
                ex = ex && smallInteger(x[d]) && std::fabs(l) < kExactLimit;
            }
            entry[r][d] = l;
            inputExact[d] &= ex;
        }
    }
    bool exact[4];
    double largest[4];
    for (int c = 0; c < m; ++c) {
        exact[c] = inputExact[c];
        largest[c] = 0.0;
        for (int r = 1; r < n; ++r) {
            const double v = std::fabs(entry[r][c] - entry[0][c]);
            exact[c] &= v < kExactLimit;
            largest[c] = std::max(largest[c], v);
        }
    }
    if (L != Lift::None && liftedZero && exact[d]) return -1;
    if (movedZero && exact[S]) return -1;
    double product = factorial[m];
    bool ex = true;
    for (int c = 0; c < m; ++c) {
        ex &= exact[c];
        product = product * largest[c];
    }
    return ex && 0.0 + product <= 0x1p52 ? 1 : 0;
}

// The perturbed coefficients of points sharing exactly one coordinate S (a
// facet and a query on one axis-parallel plane; layered inputs produce most
// of these ties), with S a template argument so that every loop has a known
// shape. Every determinant of order 0 has the zero column S, and of those of
// order 1 only the one that moves S has none: that one is the whole order-1
// coefficient. It is settled the way perturbedFilterFixed settles a
// coefficient (exact arithmetic, else its error bound), from the same
// entries by the same operations, row by row, without its general set-up.
// True with perturbedFilterFixed's answer; false where the shape holds no
// further (the lifted or the moved column is exactly 0 too) or where the
// coefficient is proven 0, and the general evaluation goes on from order
// first. Without Full, only answers the bound gives (the common case, in
// a form with little to keep across its calls), false for every other.
template <int D, Lift L, int S, bool Full>
bool sharedColumnLowestAt(const double* const* rows, const int* k, bool weighted, int first,
                          int boundFrom, Lowest& out) {
    constexpr int d = D, m = L == Lift::None ? d : d + 1, shared = S;
    // Inputs out of the filter's ranges leave it undecided at order first.
    auto refuse = [&]() {
        if constexpr (Full) out = Lowest{0, first};
        return Full;
    };
    const double* x0 = rows[0];
    if (!coordinatesInRange<d>(x0)) return refuse();
    // Per row: the lifted value and its bound, as perturbedFilterFixed
    // computes them.
    auto lift = [&](const double* x, double& l, double& la) {
        l = 0.0;
        for (int c = 0; c < d; ++c) l = l + x[c] * x[c];
        la = l;
        if (weighted) {
            if (!filterInputOk(x[d], 1e-60, 1e60)) return false;
            l = l - x[d];
            la = la + std::fabs(x[d]);
        }
        return true;
    };
    double l0 = 0.0, la0 = 0.0;
    if constexpr (L != Lift::None)
        if (!lift(x0, l0, la0)) return refuse();
    // The translated entries (a) and their bounds (b) of the order-1
    // determinant.
    const double k0 = movedEntry<shared>(k[0]);
    double a[4][4], b[4][4];
    bool liftedZero = true, movedZero = true;
    for (int r = 0; r < m; ++r) {
        const double* x = rows[r + 1];
        if (!coordinatesInRange<d>(x)) return refuse();
        for (int c = 0; c < d; ++c) {
            if (c == shared) continue;
            a[r][c] = x[c] - x0[c];
            b[r][c] = std::fabs(x[c]) + std::fabs(x0[c]);
        }
        const double kr = movedEntry<shared>(k[r + 1]);
        a[r][shared] = kr - k0;
        b[r][shared] = kr + k0;
        movedZero &= a[r][shared] == 0.0;
        if constexpr (L != Lift::None) {
            double l, la;
            if (!lift(x, l, la)) return refuse();
            const double v = l - l0;
            if (!filterInputOk(v, 1e-60, 1e70)) return refuse();
            a[r][d] = v;
            b[r][d] = la + la0;
            liftedZero &= v == 0.0;
        }
    }
    const double sum = 0.0 + leadingDet<double, m>(a);
    const double perm = 0.0 + permD<m>(b);
    const double bound = (kPerturbedRoundings + 1) * (1.0 / 9007199254740992.0) * perm;
    // Where the bound may settle the coefficient and does, the sum has its
    // sign whether or not it is exact.
    if (boundFrom <= 1 && bound < HUGE_VAL) {
        if (sum > bound) return out = Lowest{1, 1}, true;
        if (-sum > bound) return out = Lowest{-1, 1}, true;
    }
    if constexpr (!Full) return false;
    // Else the general evaluation's own ways: exact arithmetic, or a
    // column of exact zeros (the coefficient is 0 and it goes on).
    const int exactness = sharedColumnExactness<D, L, S>(rows, k, weighted, liftedZero, movedZero);
    if (exactness < 0) return false;
    if (exactness > 0) {
        if (sum == 0.0) return false;
        return out = Lowest{sum > 0.0 ? 1 : -1, 1}, true;
    }
    // Undecided: the bound did not settle the coefficient, or may not.
    return out = Lowest{0, 1}, true;
}

// sharedColumnLowestAt in full, out of line: seldom asked.
template <int D, Lift L, int S>
__attribute__((noinline)) bool sharedColumnLowestFull(const double* const* rows, const int* k,
                                                      bool weighted, int first, int boundFrom,
                                                      Lowest& out) {
    return sharedColumnLowestAt<D, L, S, true>(rows, k, weighted, first, boundFrom, out);
}

// sharedColumnLowestAt: the bound's answer, else the full evaluation.
template <int D, Lift L, int S>
__attribute__((always_inline)) inline bool sharedColumnLowestOf(const double* const* rows,
                                                                const int* k, bool weighted,
                                                                int first, int boundFrom,
                                                                Lowest& out) {
    return sharedColumnLowestAt<D, L, S, false>(rows, k, weighted, first, boundFrom, out) ||
           sharedColumnLowestFull<D, L, S>(rows, k, weighted, first, boundFrom, out);
}

// perturbedFilterFixed's case of points sharing exactly one coordinate
// (see sharedColumnLowestAt) when its evaluation includes order 1.
template <int D, Lift L>
__attribute__((always_inline)) inline bool sharedColumnLowest(const double* const* rows,
                                                              const int* k, bool weighted,
                                                              int first, int last, int boundFrom,
                                                              Lowest& out) {
    constexpr int d = D, m = L == Lift::None ? d : d + 1, n = m + 1;
    static_assert(L != Lift::Quadratic, "a quadratic lift moves every column");
    if (first > 1 || last < 1) return false;
    const double* x0 = rows[0];
    int shared = -1;
    for (int c = 0; c < d; ++c) {
        bool same = true;
        for (int r = 1; r < n; ++r) same &= rows[r][c] == x0[c];
        if (!same) continue;
        if (shared >= 0) return false;  // on a line: order 1 vanishes too
        shared = c;
    }
    switch (shared) {
        case 0: return sharedColumnLowestOf<D, L, 0>(rows, k, weighted, first, boundFrom, out);
        case 1:
            if constexpr (d > 1)
                return sharedColumnLowestOf<D, L, 1>(rows, k, weighted, first, boundFrom, out);
            break;
        case 2:
            if constexpr (d > 2)
                return sharedColumnLowestOf<D, L, 2>(rows, k, weighted, first, boundFrom, out);
            break;
        case 3:
            if constexpr (d > 3)
                return sharedColumnLowestOf<D, L, 3>(rows, k, weighted, first, boundFrom, out);
            break;
        default: break;
    }
    return false;
}

// The dimension and the kind of lift are template arguments so that every
// loop over rows, columns and terms has a known length (the lattices and
// planes run this hundreds of thousands of times); the arithmetic, and so
// every answer, is that of the run-time form it replaced.
template <int D, Lift L>
Lowest perturbedFilterFixed(const double* const* rows, const int* k, bool weighted, int first,
                            int last, int boundFrom) {
    {
        Lowest exact;
        if (smallIntegerLowest<D, L>(rows, k, weighted, first, last, exact)) return exact;
        if constexpr (L != Lift::Quadratic)
            if (sharedColumnLowest<D, L>(rows, k, weighted, first, last, boundFrom, exact))
                return exact;
    }
    constexpr int d = D;
    constexpr Lift lift = L;
    const Lowest undecided{0, first};
    constexpr int m = lift == Lift::None ? d : d + 1, n = m + 1;
    // part[o][r][c]: the term of order o in ε of entry (r, c), translated by
    // row 0 for r > 0; absPart: the same on absolute values, summed;
    // exact[o][c]: every entry of the column an integer computed exactly
    // (for order 0 worked out on first use: inputExact). Orders 1 and 2 are
    // filled on first use.
    double part[3][5][4], absPart[3][5][4];
    bool exact[3][4];
    double squares[n], lifted[n];  // per row: the sum of its squared coordinates, its lifted value
    for (int r = 0; r < n; ++r) {
        const double* x = rows[r];
        if (!coordinatesInRange<d>(x)) return undecided;
        for (int c = 0; c < d; ++c) {
            part[0][r][c] = x[c];
            absPart[0][r][c] = std::fabs(x[c]);
        }
        if constexpr (lift != Lift::None) {
            double l = 0.0, la = 0.0;
            for (int c = 0; c < d; ++c) {
                l = l + x[c] * x[c];
            }
            la = l;
            squares[r] = l;
            if (weighted) {
                if (!filterInputOk(x[d], 1e-60, 1e60)) return undecided;
                l = l - x[d];
                la = la + std::fabs(x[d]);
            }
            part[0][r][d] = lifted[r] = l;
            absPart[0][r][d] = la;
        }
    }
    // Whether every input entry of order-0 column c is an integer computed
    // exactly: coordinates below 2^53, and lifted values of such coordinates
    // (and weights) that stay below it. Most inputs that reach here are not
    // integers and show it at the first entry read.
    signed char inputExactOf[4] = {-1, -1, -1, -1};
    auto inputExact = [&](int c) {
        if (inputExactOf[c] < 0) {
            bool ex = true;
            for (int r = 0; r < n && ex; ++r) {
                const double* x = rows[r];
                if (c < d) {
                    ex = smallInteger(x[c]);
                    continue;
                }
                for (int i = 0; i < d && ex; ++i) ex = smallInteger(x[i]);
                ex = ex && squares[r] < kExactLimit;
                if (weighted) ex = ex && smallInteger(x[d]) && std::fabs(lifted[r]) < kExactLimit;
            }
            inputExactOf[c] = ex ? 1 : 0;
        }
        return inputExactOf[c] != 0;
    };
    // Per order of term and column: the largest translated entry, whether
    // all are exact integers (for order 0, with inputExact: colExact0),
    // whether all are exactly 0.
    double colMax[3][4];
    bool colExact[3][4], colZero[3][4];
    auto colExact0 = [&](int c) { return colExact[0][c] && inputExact(c); };
    // Only a lifted column's differences can leave the range: a nonzero
    // difference of two coordinates in range is a multiple of the smaller
    // one's unit in the last place (above 1e-46) and below 2e30, and the
    // perturbation's powers of k >= 1 are at least 1 apart and at most
    // k^4 <= 2^124; the quadratic lift's terms are not bounded so.
    auto translate = [&](int o) __attribute__((always_inline)) {
        bool ok = true;
        int c = 0;
#ifdef __SSE2__
        // Two columns at a time, lane by lane the operations below (no value
        // here is a NaN, and a maximum taken as max(a, largest) keeps
        // largest on a tie, as std::max(largest, a) does).
        for (; c + 1 < m; c += 2) {
            const __m128d p0 = _mm_loadu_pd(&part[o][0][c]), q0 = _mm_loadu_pd(&absPart[o][0][c]);
            const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
            const __m128d zeroV = _mm_setzero_pd(), limit = _mm_set1_pd(kExactLimit);
            const __m128d lo = _mm_set1_pd(1e-60), hi = _mm_set1_pd(1e70);
            __m128d largest = zeroV, small = _mm_cmpeq_pd(zeroV, zeroV), zero = small,
                    inRange = small;
            for (int r = 1; r < n; ++r) {
                const __m128d v = _mm_sub_pd(_mm_loadu_pd(&part[o][r][c]), p0);
                _mm_storeu_pd(&part[o][r][c], v);
                _mm_storeu_pd(&absPart[o][r][c], _mm_add_pd(_mm_loadu_pd(&absPart[o][r][c]), q0));
                const __m128d a = _mm_and_pd(v, magnitude);
                small = _mm_and_pd(small, _mm_cmplt_pd(a, limit));
                largest = _mm_max_pd(a, largest);
                const __m128d isZero = _mm_cmpeq_pd(v, zeroV);
                zero = _mm_and_pd(zero, isZero);
                inRange = _mm_and_pd(inRange, _mm_or_pd(isZero, _mm_and_pd(_mm_cmpge_pd(a, lo),
                                                                           _mm_cmple_pd(a, hi))));
            }
            const int smallBits = _mm_movemask_pd(small), zeroBits = _mm_movemask_pd(zero),
                      rangeBits = _mm_movemask_pd(inRange);
            alignas(16) double most[2];
            _mm_store_pd(most, largest);
            for (int h = 0; h < 2; ++h) {
                const int cc = c + h;
                if (cc == d && (o == 0 || lift == Lift::Quadratic))
                    ok &= ((rangeBits >> h) & 1) != 0;
                const bool ex = (o == 0 || exact[o][cc]) && ((smallBits >> h) & 1) != 0;
                const bool zeroColumn = ((zeroBits >> h) & 1) != 0;
                colMax[o][cc] = most[h];
                colExact[o][cc] = ex;
                colZero[o][cc] =
                    o == 0 ? zeroColumn && (cc < d || (ex && inputExact(cc))) : zeroColumn && ex;
            }
        }
#endif
        for (; c < m; ++c) {
            const bool check = c == d && (o == 0 || lift == Lift::Quadratic);
            double largest = 0.0;
            bool ex = o == 0 || exact[o][c], zero = true;
            for (int r = 1; r < n; ++r) {
                const double v = part[o][r][c] - part[o][0][c];
                if (check) ok &= filterInputOk(v, 1e-60, 1e70);
                part[o][r][c] = v;
                absPart[o][r][c] = absPart[o][r][c] + absPart[o][0][c];
                const double a = std::fabs(v);
                ex &= a < kExactLimit;
                largest = std::max(largest, a);
                zero &= v == 0.0;
            }
            colMax[o][c] = largest;
            colExact[o][c] = ex;
            // Equal coordinates differ by exactly 0; equal lifted values
            // only where they are computed exactly.
            colZero[o][c] = o == 0 ? zero && (c < d || (ex && inputExact(c))) : zero && ex;
        }
        return ok;
    };
    auto fillHigher = [&]() {
        for (int c = 0; c < m; ++c) exact[1][c] = exact[2][c] = true;
        for (int r = 0; r < n; ++r) {
            const double* x = rows[r];
            double kp[d + 2];
            kp[0] = 1.0;
            for (int e = 1; e <= d + 1; ++e) kp[e] = kp[e - 1] * double(k[r]);
            for (int c = 0; c < d; ++c) {
                part[1][r][c] = absPart[1][r][c] = kp[c + 1];
                exact[1][c] &= kp[c + 1] < kExactLimit;
                if constexpr (lift == Lift::Quadratic) part[2][r][c] = absPart[2][r][c] = 0.0;
            }
            if constexpr (lift == Lift::None) {
                continue;
            } else if constexpr (lift == Lift::Linear) {
                part[1][r][d] = absPart[1][r][d] = kp[d + 1];
                exact[1][d] &= kp[d + 1] < kExactLimit;
            } else {
                double lin = 0.0, linAbs = 0.0, quad = 0.0;
                for (int c = 0; c < d; ++c) {
                    const double t = 2.0 * x[c] * kp[c + 1];
                    lin = lin + t;
                    linAbs = linAbs + std::fabs(t);
                    quad = quad + kp[c + 1] * kp[c + 1];
                }
                if (weighted) {
                    lin = lin - kp[d + 1];
                    linAbs = linAbs + kp[d + 1];
                }
                part[1][r][d] = lin;
                absPart[1][r][d] = linAbs;
                part[2][r][d] = absPart[2][r][d] = quad;
                exact[1][d] = exact[2][d] = false;
            }
        }
        // Terms of order 2 occur in the quadratic lift alone (the last
        // column's order is at most 1 otherwise).
        if (!translate(1)) return false;
        return lift != Lift::Quadratic || translate(2);
    };
    if (!translate(0)) return undecided;
    static const double factorial[5] = {1.0, 1.0, 2.0, 6.0, 24.0};
    bool higher = false;
    constexpr int lastOrders = lift == Lift::Quadratic ? 3 : 2;
    constexpr int maxOrder = (m - 1) + (lift == Lift::None ? 1 : lastOrders - 1);
    static constexpr TermOrders<m, lastOrders> kTerms{};
    int j = first;
    for (; j <= maxOrder && j <= last; ++j) {
        if (j > 0 && !higher) {
            if (!fillHigher()) return Lowest{0, j};
            higher = true;
        }
        // The determinants of order j without a zero column.
        const int* live[24];
        int numLive = 0;
        bool allExact = true;
        double size = 0.0;
        for (int i = 0; i < kTerms.count[j]; ++i) {
            const int* ord = kTerms.orders[j][i];
            bool zero = false, ex = true;
            double product = factorial[m];
            for (int c = 0; c < m; ++c) {
                zero = zero || colZero[ord[c]][c];
                ex = ex && (ord[c] == 0 ? colExact0(c) : colExact[ord[c]][c]);
                product = product * colMax[ord[c]][c];
            }
            if (zero) continue;
            allExact = allExact && ex;
            size = size + product;
            live[numLive++] = ord;
        }
        if (numLive == 0) continue;
        const bool exactSum = allExact && size <= 0x1p52;
        if (!exactSum && j < boundFrom) return Lowest{0, j};
        double a[4][4], b[4][4], sum = 0.0, perm = 0.0;
        for (int i = 0; i < numLive; ++i) {
            const int* ord = live[i];
            for (int r = 0; r < m; ++r)
                for (int c = 0; c < m; ++c) a[r][c] = part[ord[c]][r + 1][c];
            sum = sum + leadingDet<double, m>(a);
            if (exactSum) continue;
            for (int r = 0; r < m; ++r)
                for (int c = 0; c < m; ++c) b[r][c] = absPart[ord[c]][r + 1][c];
            perm = perm + permD<m>(b);
        }
        if (exactSum) {
            if (sum != 0.0) return Lowest{sum > 0.0 ? 1 : -1, j};
            continue;
        }
        const double bound = (kPerturbedRoundings + 1) * (1.0 / 9007199254740992.0) * perm;
        if (!(bound < HUGE_VAL)) return Lowest{0, j};
        if (sum > bound) return Lowest{1, j};
        if (-sum > bound) return Lowest{-1, j};
        return Lowest{0, j};
    }
    return Lowest{0, j};
}

// The fixed form for the run-time dimension d of a lift L (four only
// unlifted).
template <Lift L>
Lowest perturbedFilterOfLift(int d, const double* const* rows, const int* k, bool weighted,
                             int first, int last, int boundFrom) {
    switch (d) {
        case 1: return perturbedFilterFixed<1, L>(rows, k, weighted, first, last, boundFrom);
        case 2: return perturbedFilterFixed<2, L>(rows, k, weighted, first, last, boundFrom);
        case 3: return perturbedFilterFixed<3, L>(rows, k, weighted, first, last, boundFrom);
        case 4:
            if constexpr (L == Lift::None)
                return perturbedFilterFixed<4, L>(rows, k, weighted, first, last, boundFrom);
            break;
        default: break;
    }
    return Lowest{0, first};
}

inline Lowest perturbedFilter(int d, const double* const* rows, const int* k, Lift lift,
                              bool weighted, int first, int last = 8, int boundFrom = 0) {
    switch (lift) {
        case Lift::None:
            return perturbedFilterOfLift<Lift::None>(d, rows, k, weighted, first, last, boundFrom);
        case Lift::Linear:
            return perturbedFilterOfLift<Lift::Linear>(d, rows, k, weighted, first, last,
                                                       boundFrom);
        case Lift::Quadratic:
            return perturbedFilterOfLift<Lift::Quadratic>(d, rows, k, weighted, first, last,
                                                          boundFrom);
    }
    return Lowest{0, first};
}

// Sign of the lowest nonzero coefficient from order first on in integers,
// without the floating evaluation; false when the inputs are refused (or
// every coefficient is 0).
inline bool integerLowest(int d, const double* const* rows, const int* k, Lift lift, bool weighted,
                          int first, int& sign) {
    Rows in;
    const int m = lift == Lift::None ? d : d + 1;
    if (!in.set(d, m + 1, rows, weighted && lift != Lift::None, true)) return false;
    int s = 0;
    const bool ok = withWidth(perturbedBits(in, k, lift), [&](auto n) {
        s = perturbedSign<decltype(n)::value>(in, k, lift, first);
    });
    if (!ok || s == 0) return false;
    sign = s;
    return true;
}

// Rows q, p[0..count-1] as one pointer list.
struct RowList {
    const double* rows[5];
    RowList(const double* q, const double* const* p, int count) {
        rows[0] = q;
        for (int i = 0; i < count; ++i) rows[i + 1] = p[i];
    }
};

}  // namespace zy::detail::integer

// Exact orientation of q against the facet p[0..d-1] (the convention of
// ExactOrientationSign): false when the inputs are refused.
inline bool IntegerOrientationSign(int d, const double* q, const double* const* p, int& sign) {
    zy::detail::integer::Rows in;
    const zy::detail::integer::RowList l(q, p, d);
    if (!in.set(d, d + 1, l.rows, false, false)) return false;
    return zy::detail::integer::withWidth(
        zy::detail::integer::translatedBits(in, false), [&](auto n) {
            sign = -zy::detail::integer::translatedSign<decltype(n)::value>(in, 0, false);
        });
}

namespace zy::detail::integer {

// The floating evaluation of the perturbed orientation of q against the
// facet p[0..d-1] (PerturbedOrientationSign's convention), orders first to
// last.
inline Lowest orientationLowest(int d, const double* q, int kq, const double* const* p,
                                const int* k, int first = 0, int last = 8, int boundFrom = 0) {
    const RowList l(q, p, d);
    int ks[5] = {kq};
    for (int i = 0; i < d; ++i) ks[i + 1] = k[i];
    Lowest f = perturbedFilter(d, l.rows, ks, Lift::None, false, first, last, boundFrom);
    f.sign = -f.sign;
    return f;
}

// The same for the orientation of the simplex p[0..d]
// (PerturbedSimplexOrientation's convention).
inline Lowest simplexOrientationLowest(int d, const double* const* p, const int* k, int first = 0,
                                       int last = 8, int boundFrom = 0) {
    Lowest f = orientationLowest(d, p[0], k[0], p + 1, k + 1, first, last, boundFrom);
    if (d % 2 == 0) f.sign = -f.sign;
    return f;
}

// Perturbed orientation (PerturbedOrientationSign's convention, never 0)
// from coefficient firstOrder on (the caller knows those below are 0);
// filter false skips the floating evaluation (the tests check both paths).
inline bool perturbedOrientation(int d, const double* q, int kq, const double* const* p,
                                 const int* k, int& sign, int firstOrder, bool filter) {
    Lowest f{0, firstOrder};
    if (filter) f = orientationLowest(d, q, kq, p, k, firstOrder);
    if (f.sign == 0) {
        const RowList l(q, p, d);
        int ks[5] = {kq};
        for (int i = 0; i < d; ++i) ks[i + 1] = k[i];
        int s;
        if (!integerLowest(d, l.rows, ks, Lift::None, false, f.order, s)) return false;
        f.sign = -s;
    }
    sign = f.sign;
    return true;
}

}  // namespace zy::detail::integer

// exactIsZero: the caller knows the exact sign is 0 (skips that coefficient).
inline bool IntegerPerturbedOrientationSign(int d, const double* q, int kq, const double* const* p,
                                            const int* k, int& sign, bool exactIsZero = false) {
    return zy::detail::integer::perturbedOrientation(d, q, kq, p, k, sign, exactIsZero ? 1 : 0,
                                                     true);
}

// Exact orientation of the simplex p[0..d] (sign of det[(p_r, 1)]).
inline bool IntegerSimplexOrientation(int d, const double* const* p, int& sign) {
    if (!IntegerOrientationSign(d, p[0], p + 1, sign)) return false;
    if (d % 2 == 0) sign = -sign;
    return true;
}

// Perturbed simplex orientation (PerturbedSimplexOrientation's convention).
inline bool IntegerPerturbedSimplexOrientation(int d, const double* const* p, const int* k,
                                               int& sign) {
    if (!IntegerPerturbedOrientationSign(d, p[0], k[0], p + 1, k + 1, sign)) return false;
    if (d % 2 == 0) sign = -sign;
    return true;
}

// Exact power sign (ExactPowerSign's convention, or the unweighted one): o
// receives the exact simplex orientation; 0 when o is 0 or q is on the sphere.
// knownO: o is already known (nonzero) and is not evaluated again.
inline bool IntegerPowerSign(int d, const double* q, const double* const* p, int& o, int& sign,
                             bool weighted = true, bool knownO = false) {
    zy::detail::integer::Rows in;
    const zy::detail::integer::RowList l(q, p, d + 1);
    if (!in.set(d, d + 2, l.rows, weighted, false)) return false;
    if (!knownO) {
        // Orientation of p_0..p_d: (-1)^d det_d(p_r - p_0), rows 1..d+1 of the list.
        const bool ok = zy::detail::integer::withWidth(
            zy::detail::integer::translatedBits(in, false), [&](auto n) {
                o = zy::detail::integer::translatedSign<decltype(n)::value>(in, 1, false);
            });
        if (!ok) return false;
        if (d % 2 == 1) o = -o;
    }
    if (o == 0) {
        sign = 0;
        return true;
    }
    int s = 0;
    if (!zy::detail::integer::withWidth(zy::detail::integer::translatedBits(in, true), [&](auto n) {
            s = zy::detail::integer::translatedSign<decltype(n)::value>(in, 0, true);
        }))
        return false;
    sign = o * s;
    return true;
}

namespace zy::detail::integer {

// The floating evaluation of the perturbed power determinant of q against
// the simplex p[0..d] (rows (p_r - q, l(p_r) - l(q)), each point moved by its
// index), orders first to last; its sign times the perturbed simplex
// orientation is the perturbed power sign.
inline Lowest powerLowest(int d, const double* q, int kq, const double* const* p, const int* k,
                          bool flat, bool weighted, int first = 0, int boundFrom = 0) {
    const RowList l(q, p, d + 1);
    int ks[5] = {kq};
    for (int i = 0; i <= d; ++i) ks[i + 1] = k[i];
    return perturbedFilter(d, l.rows, ks, flat ? Lift::Quadratic : Lift::Linear, weighted, first, 8,
                           boundFrom);
}

// orientationLowest and powerLowest (linear lift) for d = 3 where the
// points share one coordinate (a facet and a query on one axis-parallel
// plane): the shared-column evaluation that perturbedFilterFixed reaches
// once the small integers refuse, without the way there. False where it
// does not apply; the general evaluation then answers.
inline bool sharedColumnOrientationLowest(const double* q, int kq, const double* const* p,
                                          const int* k, Lowest& out) {
    const RowList l(q, p, 3);
    const int ks[4] = {kq, k[0], k[1], k[2]};
    if (!sharedColumnLowest<3, Lift::None>(l.rows, ks, false, 0, 8, 1, out)) return false;
    out.sign = -out.sign;
    return true;
}
inline bool sharedColumnPowerLowest(const double* q, int kq, const double* const* p, const int* k,
                                    int boundFrom, Lowest& out) {
    const RowList l(q, p, 4);
    const int ks[5] = {kq, k[0], k[1], k[2], k[3]};
    return sharedColumnLowest<3, Lift::Linear>(l.rows, ks, true, 0, 8, boundFrom, out);
}

// The perturbed power sign from the floating evaluations of the power
// determinant (pow) and, when o is 0, of the simplex orientation (ori),
// finished in integers from the orders they left undecided; false when the
// integers refuse.
inline bool perturbedPowerFrom(int d, const double* q, int kq, const double* const* p, const int* k,
                               int o, bool flat, bool weighted, const Lowest& pow,
                               const Lowest& ori, int& sign) {
    int s = pow.sign;
    if (s == 0) {
        const RowList l(q, p, d + 1);
        int ks[5] = {kq};
        for (int i = 0; i <= d; ++i) ks[i + 1] = k[i];
        if (!integerLowest(d, l.rows, ks, flat ? Lift::Quadratic : Lift::Linear, weighted,
                           pow.order, s))
            return false;
    }
    if (o == 0) {
        o = ori.sign;
        if (o == 0) {
            if (!perturbedOrientation(d, p[0], k[0], p + 1, k + 1, o, ori.order, false))
                return false;
            if (d % 2 == 0) o = -o;
        }
    }
    sign = o * s;
    return true;
}

inline bool perturbedPower(int d, const double* q, int kq, const double* const* p, const int* k,
                           int o, bool flat, int& sign, bool weighted, int firstOrder,
                           bool filter) {
    const Lowest pow =
        filter ? powerLowest(d, q, kq, p, k, flat, weighted, firstOrder) : Lowest{0, firstOrder};
    const Lowest ori = filter && o == 0 ? simplexOrientationLowest(d, p, k) : Lowest{0, 0};
    return perturbedPowerFrom(d, q, kq, p, k, o, flat, weighted, pow, ori, sign);
}

}  // namespace zy::detail::integer

// Perturbed power sign (PerturbedPowerSign's convention, or the unweighted
// one): o the simplex orientation when known (±1), 0 when not. exactIsZero
// as for the orientation; the flat evaluation's constant term is the exact
// determinant too.
inline bool IntegerPerturbedPowerSign(int d, const double* q, int kq, const double* const* p,
                                      const int* k, int o, bool flat, int& sign,
                                      bool weighted = true, bool exactIsZero = false) {
    return zy::detail::integer::perturbedPower(d, q, kq, p, k, o, flat, sign, weighted,
                                               exactIsZero ? 1 : 0, true);
}

namespace zy::detail::integer {

// The ties of lattices in 3-D, where most of the perturbed answers are
// settled at order 1, each in one straight pass: the coefficient of order 1
// of det(A + εB) is sum over the entries of B[r][c]·cof(A)[r][c] (Jacobi's
// formula), and the cofactors of small integers are small. The products
// with B (powers of the indices) are taken in wrapping 64-bit integers:
// exact wherever a bound computed beside them, in doubles rounded at most a
// few times (each rounding loses a factor 1 - 2^-53), keeps the exact value
// below 2^62 (so below 2^63 with room for those roundings). Either answer
// is the sign the general evaluation gives; they give up (the general one
// goes on) where the coefficient is 0 or the bound is exceeded.
constexpr double kWrapLimit = 0x1p62;

// powerLowest's answer for d = 3 (linear lift) of q against p[0..3] where
// its coefficient of order 0, the exact power determinant, is 0: the sign
// of the coefficient of order 1, or where that is 0 too, of order 2, with
// its order. Needs what power3SmallInteger checks (the caller has): q and
// the rows hold integers of magnitude below 2^31 (three coordinates, then
// the weight), with coordinate differences p[r] - q of at most 2^8 and
// weight differences of at most 2^16 in magnitude. Sign 0 where it gives
// up.
//
// The determinant's rows A are (p_r - q, l(p_r) - l(q)) with l(x) = |x|² -
// w(x), and A = A'·M for the rows A' = (p_r - q, |p_r - q|² - (w_r - w_q)),
// M adding 2·q_c times coordinate column c to the lifted column; so
// adj(A) = M⁻¹·adj(A'): cof(A)[r][c] = cof(A')[r][c] - 2·q_c·cof(A')[r][3]
// for c < 3, and the lifted column's cofactors are those of A'. Every entry
// of A' is an integer of at most 2^18 in magnitude and every cofactor of it
// one below 2^37, computed exactly in doubles. The coefficient of order 2
// is PerturbedDet4::high's, from A and B in 128-bit integers, bounded as
// smallIntegerLowest bounds it.
inline Lowest smallIntegerPowerTie(const double* q, int kq, const double* const* p, const int* k) {
    // cof[r][c] = (-1)^(r+c) times the 3 × 3 minor without row r and column
    // c, each expanded along its row nearest the pair of rows it keeps
    // whole (2 × 2 minors of rows 0 and 1, t, and of rows 2 and 3, s);
    // sum[c] = sum over r of |cof[r][c]|.
    double cof[4][4], sum[4];
#ifdef __SSE2__
    // Rows 0 and 2 in the lanes of even[c], rows 1 and 3 in those of odd[c].
    __m128d even[4], odd[4];
    {
        const __m128d qxy = _mm_loadu_pd(q), qzw = _mm_loadu_pd(q + 2);
        __m128d xy[4], zw[4];
        for (int r = 0; r < 4; ++r) {
            xy[r] = _mm_sub_pd(_mm_loadu_pd(p[r]), qxy);
            zw[r] = _mm_sub_pd(_mm_loadu_pd(p[r] + 2), qzw);
        }
        const __m128d uw = _mm_unpackhi_pd(zw[0], zw[2]), vw = _mm_unpackhi_pd(zw[1], zw[3]);
        even[0] = _mm_unpacklo_pd(xy[0], xy[2]);
        even[1] = _mm_unpackhi_pd(xy[0], xy[2]);
        even[2] = _mm_unpacklo_pd(zw[0], zw[2]);
        odd[0] = _mm_unpacklo_pd(xy[1], xy[3]);
        odd[1] = _mm_unpackhi_pd(xy[1], xy[3]);
        odd[2] = _mm_unpacklo_pd(zw[1], zw[3]);
        even[3] = _mm_sub_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(even[0], even[0]), _mm_mul_pd(even[1], even[1])),
                       _mm_mul_pd(even[2], even[2])),
            uw);
        odd[3] = _mm_sub_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(odd[0], odd[0]), _mm_mul_pd(odd[1], odd[1])),
                       _mm_mul_pd(odd[2], odd[2])),
            vw);
    }
    // (s, t) of columns x < y: t in the upper lane, s in the lower.
    __m128d st[4][4];
    for (int x = 0; x < 4; ++x)
        for (int y = x + 1; y < 4; ++y) {
            const __m128d ts = _mm_sub_pd(_mm_mul_pd(even[x], odd[y]), _mm_mul_pd(even[y], odd[x]));
            st[x][y] = _mm_shuffle_pd(ts, ts, 1);
        }
    const __m128d negative = _mm_set1_pd(-0.0);
    for (int c = 0; c < 4; ++c) {
        const int x = c == 0 ? 1 : 0, y = c <= 1 ? 2 : 1, z = c <= 2 ? 3 : 2;
        // (minor without row 1, without row 3) and (without row 0, without row 2).
        const __m128d mu =
            _mm_add_pd(_mm_sub_pd(_mm_mul_pd(even[x], st[y][z]), _mm_mul_pd(even[y], st[x][z])),
                       _mm_mul_pd(even[z], st[x][y]));
        const __m128d mv =
            _mm_add_pd(_mm_sub_pd(_mm_mul_pd(odd[x], st[y][z]), _mm_mul_pd(odd[y], st[x][z])),
                       _mm_mul_pd(odd[z], st[x][y]));
        const __m128d cu = (c & 1) ? mu : _mm_xor_pd(mu, negative);  // cof[1][c], cof[3][c]
        const __m128d cv = (c & 1) ? _mm_xor_pd(mv, negative) : mv;  // cof[0][c], cof[2][c]
        alignas(16) double lanes[4];
        _mm_store_pd(lanes, cv);
        _mm_store_pd(lanes + 2, cu);
        cof[0][c] = lanes[0];
        cof[2][c] = lanes[1];
        cof[1][c] = lanes[2];
        cof[3][c] = lanes[3];
        const __m128d both = _mm_add_pd(_mm_andnot_pd(negative, cv), _mm_andnot_pd(negative, cu));
        sum[c] = _mm_cvtsd_f64(_mm_add_sd(both, _mm_unpackhi_pd(both, both)));
    }
#else
    double a[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] = p[r][c] - q[c];
        a[r][3] = ((a[r][0] * a[r][0] + a[r][1] * a[r][1]) + a[r][2] * a[r][2]) - (p[r][3] - q[3]);
    }
    double t[4][4], s[4][4];
    for (int x = 0; x < 4; ++x)
        for (int y = x + 1; y < 4; ++y) {
            t[x][y] = a[0][x] * a[1][y] - a[0][y] * a[1][x];
            s[x][y] = a[2][x] * a[3][y] - a[2][y] * a[3][x];
        }
    for (int c = 0; c < 4; ++c) {
        const int x = c == 0 ? 1 : 0, y = c <= 1 ? 2 : 1, z = c <= 2 ? 3 : 2;
        const double m0 = (a[1][x] * s[y][z] - a[1][y] * s[x][z]) + a[1][z] * s[x][y];
        const double m1 = (a[0][x] * s[y][z] - a[0][y] * s[x][z]) + a[0][z] * s[x][y];
        const double m2 = (a[3][x] * t[y][z] - a[3][y] * t[x][z]) + a[3][z] * t[x][y];
        const double m3 = (a[2][x] * t[y][z] - a[2][y] * t[x][z]) + a[2][z] * t[x][y];
        cof[0][c] = (c & 1) ? -m0 : m0;
        cof[1][c] = (c & 1) ? m1 : -m1;
        cof[2][c] = (c & 1) ? -m2 : m2;
        cof[3][c] = (c & 1) ? m3 : -m3;
        sum[c] = ((std::fabs(cof[0][c]) + std::fabs(cof[1][c])) + std::fabs(cof[2][c])) +
                 std::fabs(cof[3][c]);
    }
#endif
    // The bound: |B[r][c]| = |k_r^(c+1) - k_q^(c+1)| < K^(c+1) for K the
    // largest index.
    const int ks[5] = {kq, k[0], k[1], k[2], k[3]};
    int largest = 0;
    for (int i = 0; i < 5; ++i) largest = std::max(largest, ks[i]);
    const double K1 = double(largest), K2 = K1 * K1, K3 = K2 * K1, K4 = K3 * K1;
    // The lifted column's cofactors come with B's lifted column and, times
    // 2·q_c, with its coordinate columns.
    const double liftedWeight = ((2.0 * std::fabs(q[0])) * K1 + (2.0 * std::fabs(q[1])) * K2) +
                                ((2.0 * std::fabs(q[2])) * K3 + K4);
    const double bound = ((sum[0] * K1 + sum[1] * K2) + sum[2] * K3) + sum[3] * liftedWeight;
    if (!(bound <= kWrapLimit)) return Lowest{0, 1};
    typedef std::uint64_t U;
    auto wrapped = [](double x) { return U(std::int64_t(x)); };
    U kp[5][5];
    for (int i = 0; i < 5; ++i) {
        kp[i][0] = 1;
        for (int e = 1; e <= 4; ++e) kp[i][e] = kp[i][e - 1] * U(ks[i]);
    }
    const U twoQ[3] = {2 * wrapped(q[0]), 2 * wrapped(q[1]), 2 * wrapped(q[2])};
    U c1 = 0;
    for (int r = 0; r < 4; ++r) {
        const U c3 = wrapped(cof[r][3]);
        for (int c = 0; c < 3; ++c)
            c1 += (kp[r + 1][c + 1] - kp[0][c + 1]) * (wrapped(cof[r][c]) - twoQ[c] * c3);
        c1 += (kp[r + 1][4] - kp[0][4]) * c3;
    }
    const std::int64_t v = std::int64_t(c1);
    if (v != 0) return Lowest{v > 0 ? 1 : -1, 1};
    // Order 2. Each of its six determinants (two columns of B, two of A)
    // is at most 4!·2^(bits of its columns) in magnitude: with 10 bits
    // above the largest, the sum fits in 128 bits. |B[r][c]| < K^(c+1) <
    // 2^(b·(c+1)) for b the bits of K; every entry of A and B fits in 63.
    const int kBits = bitLength(std::uint64_t(largest));
    if (4 * kBits > 62) return Lowest{0, 2};
    std::int64_t a2[4][4], b2[4][4];
    std::uint64_t most[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r) {
        std::int64_t lifted = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t dc = std::int64_t(p[r][c] - q[c]);
            a2[r][c] = dc;
            lifted += dc * (dc + 2 * std::int64_t(q[c]));
        }
        a2[r][3] = lifted - std::int64_t(p[r][3] - q[3]);
        for (int c = 0; c < 4; ++c) {
            const std::int64_t x = a2[r][c];
            most[c] |= x < 0 ? 0 - std::uint64_t(x) : std::uint64_t(x);
            b2[r][c] = std::int64_t(kp[r + 1][c + 1] - kp[0][c + 1]);
        }
    }
    int bitsA[4], widest = 0;
    for (int c = 0; c < 4; ++c) bitsA[c] = bitLength(most[c]);
    for (int c = 0; c < 4; ++c)
        for (int e = c + 1; e < 4; ++e)
            widest = std::max(widest, kBits * (c + e + 2) + bitsA[0] + bitsA[1] + bitsA[2] +
                                          bitsA[3] - bitsA[c] - bitsA[e]);
    if (widest + 10 > 127) return Lowest{0, 2};
    // PerturbedDet4::high's coefficient of ε² in 128 bits: Laplace along
    // rows 0 and 1 against rows 2 and 3, each 2 × 2 minor split by order.
    typedef __int128 W;
    static constexpr int kPairs[6][5] = {{0, 1, 2, 3, 1}, {0, 2, 1, 3, -1}, {0, 3, 1, 2, 1},
                                         {1, 2, 0, 3, 1}, {1, 3, 0, 2, -1}, {2, 3, 0, 1, 1}};
    auto minors = [&](int r0, int r1, int x, int y, W* out) {
        out[0] = W(a2[r0][x]) * a2[r1][y] - W(a2[r0][y]) * a2[r1][x];
        out[1] = (W(a2[r0][x]) * b2[r1][y] + W(b2[r0][x]) * a2[r1][y]) -
                 (W(a2[r0][y]) * b2[r1][x] + W(b2[r0][y]) * a2[r1][x]);
        out[2] = W(b2[r0][x]) * b2[r1][y] - W(b2[r0][y]) * b2[r1][x];
    };
    W c2 = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        W t[3], u[3];
        minors(0, 1, kPairs[i][0], kPairs[i][1], t);
        minors(2, 3, kPairs[i][2], kPairs[i][3], u);
        const W term = (t[0] * u[2] + t[1] * u[1]) + t[2] * u[0];
        c2 = kPairs[i][4] > 0 ? c2 + term : c2 - term;
    }
    return c2 != 0 ? Lowest{c2 > 0 ? 1 : -1, 2} : Lowest{0, 3};
}

#ifdef __SSE2__
// The three coordinates of row unchanged through a 32-bit integer (NaN and
// larger values are not), in lanes.
__attribute__((always_inline)) inline __m128d integralCoordinates(const double* row) {
    const __m128d xy = _mm_loadu_pd(row), z = _mm_load_sd(row + 2);
    return _mm_and_pd(_mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(xy)), xy),
                      _mm_cmpeq_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(z)), z));
}
#endif

// orientationLowest for d = 3 on integer coordinates of magnitude below
// 2^31 (q and p[0..2], three each) with differences p[r] - q of at most
// 2^16 in magnitude: its answer at the lowest nonzero order of 0, 1 and 2.
// False where it gives up (order 3, a bound exceeded) or the inputs are not
// such integers.
//
// The differences, the cofactors of A (below 2^33) and the exact
// orientation (below 2^51) are exact in doubles; so is the coefficient of
// order 1 while its bound stays below 2^52. That of order 2, sum over the
// entries of A[r][c]·cof(B)[r][c], takes wrapping integers.
__attribute__((noinline)) inline bool smallIntegerOrientationLowOf(const double* q, int kq,
                                                                   const double* const* p,
                                                                   const int* k, Lowest& out) {
#ifdef __SSE2__
    const __m128d same =
        _mm_and_pd(_mm_and_pd(integralCoordinates(p[0]), integralCoordinates(p[1])),
                   integralCoordinates(p[2]));
    if (_mm_movemask_pd(same) != 3) return false;
#else
    const double* rows[4] = {q, p[0], p[1], p[2]};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            const double v = rows[r][c];
            if (!(v > -0x1p31 && v < 0x1p31) || double(std::int64_t(v)) != v) return false;
        }
#endif
    double a[3][3], most = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            a[r][c] = p[r][c] - q[c];
            most = std::max(most, std::fabs(a[r][c]));
        }
    if (!(most <= 0x1p16)) return false;
    // cof[r][c] from the rows other than r and the columns other than c.
    double cof[3][3];
    cof[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    cof[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    cof[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    cof[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    cof[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    cof[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    cof[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    cof[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    cof[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double c0 = (a[0][0] * cof[0][0] + a[0][1] * cof[0][1]) + a[0][2] * cof[0][2];
    if (c0 != 0.0) {
        out = Lowest{c0 > 0.0 ? -1 : 1, 0};
        return true;
    }
    const int ks[4] = {kq, k[0], k[1], k[2]};
    const int largest = std::max(std::max(kq, k[0]), std::max(k[1], k[2]));
    // |B[r][c]| = |k_r^(c+1) - k_q^(c+1)| < K^(c+1), K the largest index;
    // each power below 2^53 (exact) where the bound passes. Differences of
    // at most 2^8 and indices of at most 2^10 (lattices) keep it below
    // 3·2^17·2^31 at once.
    const double K1 = double(largest), K2 = K1 * K1, K3 = K2 * K1;
    if (!(most <= 0x1p8 && largest <= 1 << 10)) {
        const double bound1 =
            ((std::fabs(cof[0][0]) + std::fabs(cof[1][0])) + std::fabs(cof[2][0])) * K1 +
            ((std::fabs(cof[0][1]) + std::fabs(cof[1][1])) + std::fabs(cof[2][1])) * K2 +
            ((std::fabs(cof[0][2]) + std::fabs(cof[1][2])) + std::fabs(cof[2][2])) * K3;
        if (!(bound1 <= 0x1p52)) return false;
    }
    double b[4][3];
    for (int i = 0; i < 4; ++i) {
        const double k1 = double(ks[i]);
        b[i][0] = k1;
        b[i][1] = k1 * k1;
        b[i][2] = k1 * k1 * k1;
    }
    double c1 = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) c1 += (b[r + 1][c] - b[0][c]) * cof[r][c];
    if (c1 != 0.0) {
        out = Lowest{c1 > 0.0 ? -1 : 1, 1};
        return true;
    }
    // Order 2: cof(B)[r][c] is below 2K^(5 - c) in magnitude.
    const double K4 = K3 * K1, K5 = K4 * K1;
    double amax[3] = {0.0, 0.0, 0.0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) amax[c] += std::fabs(a[r][c]);
    if (!(2.0 * ((amax[0] * K5 + amax[1] * K4) + amax[2] * K3) <= kWrapLimit)) return false;
    typedef std::uint64_t U;
    U kp[4][3], kb[3][3];
    for (int i = 0; i < 4; ++i) {
        kp[i][0] = U(ks[i]);
        kp[i][1] = kp[i][0] * kp[i][0];
        kp[i][2] = kp[i][1] * kp[i][0];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) kb[r][c] = kp[r + 1][c] - kp[0][c];
    static constexpr int kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    U c2 = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int i = kOther[r][0], j = kOther[r][1], u = kOther[c][0], v = kOther[c][1];
            const U m = kb[i][u] * kb[j][v] - kb[i][v] * kb[j][u];
            const U t = U(std::int64_t(a[r][c])) * m;
            c2 = ((r + c) & 1) ? c2 - t : c2 + t;
        }
    const std::int64_t v = std::int64_t(c2);
    if (v == 0) return false;
    out = Lowest{v > 0 ? -1 : 1, 2};
    return true;
}

// The same, the query's coordinates checked inline: other inputs seldom get
// past them, and they then cost no call.
__attribute__((always_inline)) inline bool smallIntegerOrientationLow(const double* q, int kq,
                                                                      const double* const* p,
                                                                      const int* k, Lowest& out) {
#ifdef __SSE2__
    if (_mm_movemask_pd(integralCoordinates(q)) != 3) return false;
#endif
    return smallIntegerOrientationLowOf(q, kq, p, k, out);
}

}  // namespace zy::detail::integer
