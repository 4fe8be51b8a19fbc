// The predicates' entry points, compiled here once with -ffp-contract=off
// (see ZyFilteredPredicates.h for the stages and the filter's bound).
#include "zy/zycg/zysymbolicperturbation/ZyPredicates.h"

#include "zy/zycg/zysymbolicperturbation/ZyFilteredPredicates.h"

ZyPredicateStats& PredicateStats() {
    static ZyPredicateStats stats;
    return stats;
}
void ResetPredicateStats() { PredicateStats() = ZyPredicateStats(); }

// Orientation of q against the facet p[0..d-1] (d = 2 or 3): +1 when q lies
// strictly beyond the facet (the side away from the opposite vertex of a
// positively oriented simplex), -1 on the other side, never 0: ties are broken
// by symbolic perturbation with the indices kq and k[] (handle + 1, positive,
// pairwise distinct).
int FilteredOrientationSign(int d, const double* q, int kq, const double* const* p, const int* k) {
    const int f = OrientationFilterSign(d, q, p);
    return f != 0 ? f : UndecidedOrientationSign(d, q, kq, p, k);
}

int OrientationFilterSign(int d, const double* q, const double* const* p) {
    int f = zy::detail::filter::orientationUnscaled(d, q, p);
    if (f == zy::detail::filter::kOutOfRange) f = zy::detail::filter::orientation(d, q, p);
    if (f != 0) ++PredicateStats().filtered;
    return f;
}

int UndecidedOrientationSign(int d, const double* q, int kq, const double* const* p, const int* k) {
    return UndecidedOrientationCode(d, q, kq, p, k) > 0 ? 1 : -1;
}

int UndecidedOrientationCode(int d, const double* q, int kq, const double* const* p, const int* k) {
    ZyPredicateStats& st = PredicateStats();
    ++st.exact;
    // Integer points (lattices): orders 0 and 1 in one pass.
    if (d == 3) {
        zy::detail::integer::Lowest low;
        if (zy::detail::integer::smallIntegerOrientationLow(q, kq, p, k, low)) {
            if (low.order == 0) return low.sign;
            ++st.perturbed;
            return 2 * low.sign;
        }
    }
    zy::detail::filter::Converted& cv = zy::detail::filter::converted();
    int e;
    // The floating evaluation settles the exact sign, and often the perturbed
    // one with it, where it proves coefficients exactly (ZyIntegerPredicates.h);
    // points on one axis-parallel plane go to their own form at once.
    zy::detail::integer::Lowest low;
    if (!(d == 3 && zy::detail::integer::sharedColumnOrientationLowest(q, kq, p, k, low)))
        low = zy::detail::integer::orientationLowest(d, q, kq, p, k, 0, 8, 1);
    if (low.order == 0) {
        if (low.sign != 0) return low.sign;
        if (!IntegerOrientationSign(d, q, p, e)) {
            ++st.rational;
            cv.set(d, d, q, p);
            e = ExactOrientationSign(d, cv.q, cv.rowPtr);
        }
        if (e != 0) return e;
        ++st.perturbed;
        if (IntegerPerturbedOrientationSign(d, q, kq, p, k, e, true)) return 2 * e;
    } else {
        ++st.perturbed;
        if (low.sign != 0) return 2 * low.sign;
        if (zy::detail::integer::perturbedOrientation(d, q, kq, p, k, e, low.order, false))
            return 2 * e;
    }
    ++st.rational;
    cv.set(d, d, q, p);
    return 2 * PerturbedOrientationSign(d, cv.q, kq, cv.rowPtr, k);
}

// The same without perturbation: -1, 0 (q on the facet's hyperplane) or +1.
int FilteredExactOrientationSign(int d, const double* q, const double* const* p) {
    ZyPredicateStats& st = PredicateStats();
    int f = zy::detail::filter::orientationUnscaled(d, q, p);
    if (f == zy::detail::filter::kOutOfRange) f = zy::detail::filter::orientation(d, q, p);
    if (f != 0) {
        ++st.filtered;
        return f;
    }
    ++st.exact;
    // The floating evaluation of the determinant alone (the indices are not used).
    static const int unused[4] = {1, 2, 3, 4};
    const zy::detail::integer::Lowest low =
        zy::detail::integer::orientationLowest(d, q, 5, p, unused, 0, 0, 1);
    if (low.order > 0) return 0;
    if (low.sign != 0) return low.sign;
    int e;
    if (IntegerOrientationSign(d, q, p, e)) return e;
    ++st.rational;
    zy::detail::filter::Converted& cv = zy::detail::filter::converted();
    cv.set(d, d, q, p);
    return ExactOrientationSign(d, cv.q, cv.rowPtr);
}

// Exact orientation of the simplex p[0..d] (sign of det[(p_r, 1)]): -1, 0
// (affinely dependent: the simplex is flat) or +1.
int FilteredSimplexOrientation(int d, const double* const* p) {
    ZyPredicateStats& st = PredicateStats();
    const int f = zy::detail::filter::simplexOrientation(d, p);
    if (f != 0) {
        ++st.filtered;
        return f;
    }
    ++st.exact;
    static const int unused[4] = {1, 2, 3, 4};
    const zy::detail::integer::Lowest low =
        zy::detail::integer::simplexOrientationLowest(d, p, unused, 0, 0, 1);
    if (low.order > 0) return 0;
    if (low.sign != 0) return low.sign;
    int e;
    if (IntegerSimplexOrientation(d, p, e)) return e;
    ++st.rational;
    zy::detail::filter::Converted& cv = zy::detail::filter::converted();
    cv.set(d, d + 1, p[0], p);
    // det[(p_r, 1)] = (-1)^d · orientation convention of p_0 against p_1..p_d.
    e = ExactOrientationSign(d, cv.rows[0], cv.rowPtr + 1);
    return (d % 2 == 0) ? -e : e;
}

namespace {

// The simplex orientation of p[0..d] as simplexOrientationLowest finds it,
// from the caller's kept answers: the exact sign at order 0, or for a flat
// simplex the perturbed sign at order 1 (every coefficient below is 0).
zy::detail::integer::Lowest keptSimplexOrientation(int d, const double* const* p, const int* k,
                                                   ZyUndecidedOrientations& kept) {
    // det[(p_r, 1)] = (-1)^d times the orientation of p_0 against p_1..p_d.
    int c = kept.code(d, p[0], k[0], p + 1, k + 1);
    if (d % 2 == 0) c = -c;
    return c == 2 || c == -2 ? zy::detail::integer::Lowest{c / 2, 1}
                             : zy::detail::integer::Lowest{c, 0};
}

// FilteredPowerSign of a simplex not known to be flat, past the unscaled
// filter: unscaled is what that filter returned (0 or kOutOfRange) and
// filterO the simplex orientation it decided (0 when it did not), which is
// the exact orientation and is not evaluated again; kept, when given,
// answers an undecided one. filterPow is the sign of the power determinant
// where that filter decided it without the orientation (a flat simplex),
// else 0: the perturbation's coefficient of order 0, exactly.
// smallIntegers: the inputs passed power3SmallInteger, whose findings
// filterO and filterPow are, so a filterPow of 0 is the exact power
// determinant too, and its coefficients of order 1 and 2 are found in one pass.
int powerSignPastFilter(int d, const double* q, int kq, const double* const* p, const int* k,
                        bool& degenerate, int unscaled, int filterO, int filterPow,
                        ZyUndecidedOrientations* kept = nullptr, bool smallIntegers = false) {
    ZyPredicateStats& st = PredicateStats();
    int f = unscaled;
    if (f == zy::detail::filter::kOutOfRange) f = zy::detail::filter::power(d, q, p);
    if (f != 0) {
        ++st.filtered;
        return f;
    }
    ++st.exact;
    // The floating evaluations of the simplex orientation and of the power
    // determinant settle the exact sign where they prove coefficients
    // exactly, and the perturbation reuses them.
    const zy::detail::integer::Lowest ori =
        filterO != 0 ? zy::detail::integer::Lowest{filterO, 0}
        : kept       ? keptSimplexOrientation(d, p, k, *kept)
                     : zy::detail::integer::simplexOrientationLowest(d, p, k);
    zy::detail::integer::Lowest pow;
    int o = 0, e = 0;
    const bool knownO = ori.order > 0 || ori.sign != 0;
    bool known = knownO;
    if (knownO) {
        o = ori.order == 0 ? ori.sign : 0;
        const zy::detail::integer::Lowest tie =
            filterPow == 0 && smallIntegers ? zy::detail::integer::smallIntegerPowerTie(q, kq, p, k)
                                            : zy::detail::integer::Lowest{0, 0};
        const int boundFrom = o != 0 ? 1 : 0;
        if (filterPow != 0)
            pow = zy::detail::integer::Lowest{filterPow, 0};
        else if (tie.sign != 0)
            pow = tie;
        else if (!(d == 3 && !smallIntegers &&
                   zy::detail::integer::sharedColumnPowerLowest(q, kq, p, k, boundFrom, pow)))
            pow = zy::detail::integer::powerLowest(d, q, kq, p, k, false, true, 0, boundFrom);
        if (o != 0 && pow.order == 0) {
            known = pow.sign != 0;
            e = o * pow.sign;
        }
    }
    if (!known && !IntegerPowerSign(d, q, p, o, e, true, knownO)) {
        ++st.rational;
        zy::detail::filter::Converted& cv = zy::detail::filter::converted();
        cv.set(d + 1, d + 1, q, p);
        e = ExactPowerSign(d, cv.q, cv.rowPtr, o);
    }
    if (e != 0) return e;
    degenerate = (o == 0);
    ++st.perturbed;
    // A flat simplex makes the exact sign 0 whatever the power determinant.
    if (!known) return zy::detail::filter::perturbedPower(d, q, kq, p, k, o, false, o != 0);
    int sign;
    if (zy::detail::integer::perturbedPowerFrom(d, q, kq, p, k, o, false, true, pow, ori, sign))
        return sign;
    return zy::detail::filter::rationalPerturbedPower(d, q, kq, p, k, o, false);
}

}  // namespace

// Power sign of weighted q (d coordinates, then weight) against the simplex
// rows p[0..d] (each d coordinates, then weight): +1 when q lies strictly
// inside the orthogonal sphere, -1 outside, never 0 (ties broken by symbolic
// perturbation with kq and k[]).
// degenerate: in/out. When set on entry the simplex is known to be flat and the
// flat-simplex perturbation answers at once. Otherwise it is set when the
// exact evaluation found the simplex flat, and cleared when the filter or the
// exact sign decided.
int FilteredPowerSign(int d, const double* q, int kq, const double* const* p, const int* k,
                      bool& degenerate) {
    if (degenerate) {
        ++PredicateStats().perturbed;
        return zy::detail::filter::perturbedPower(d, q, kq, p, k, 0, true, false);
    }
    int o = 0, pow = 0;
    const int f = zy::detail::filter::powerUnscaled(d, q, p, nullptr, &o, &pow);
    return powerSignPastFilter(d, q, kq, p, k, degenerate, f, o, pow);
}

namespace {

// Whether q and p[0..3] have one coordinate all equal (NaN never is): the
// differences of that coordinate are then exactly 0.
inline bool shareCoordinate3(const double* q, const double* const* p) {
    for (int c = 0; c < 3; ++c)
        if (p[0][c] == q[c] && p[1][c] == q[c] && p[2][c] == q[c] && p[3][c] == q[c]) return true;
    return false;
}

// FilteredPowerSignAndFacets from the full filter on, kept out of line so
// that the quick path before it stays a leaf.
__attribute__((noinline)) int powerSignAndFacetsFull(int d, const double* q, int kq,
                                                     const double* const* p, const int* k,
                                                     bool& degenerate, bool& filtered,
                                                     int* facetSign,
                                                     ZyUndecidedOrientations* kept) {
    for (int r = 0; r <= d; ++r) facetSign[r] = 0;
    ZyPredicateStats& st = PredicateStats();
    const unsigned long long before = st.filtered;
    int sign;
    if (degenerate) {
        sign = FilteredPowerSign(d, q, kq, p, k, degenerate);
    } else {
        // Undecided, the later stages go on from this filter's findings;
        // on small integers they are the exact signs, found without it.
        int o = 0, pow = 0, f;
        bool smallIntegers = false;
#ifdef __SSE2__
        smallIntegers =
            d == 3 && zy::detail::filter::sse::power3SmallInteger(q, p, facetSign, &o, &pow);
#endif
        if (smallIntegers) {
            f = o * pow;
        } else if (d == 3 && shareCoordinate3(q, p)) {
            // Five points on one axis-parallel plane (parallel planes): a
            // column of zero differences makes every determinant the filter
            // would try exactly 0, q on every facet's plane included.
            for (int r = 0; r <= 3; ++r) facetSign[r] = kOnFacetPlane;
            f = 0;
        } else {
            f = zy::detail::filter::powerUnscaled(d, q, p, facetSign, &o, &pow);
        }
        sign = powerSignPastFilter(d, q, kq, p, k, degenerate, f, o, pow, kept, smallIntegers);
    }
    filtered = st.filtered != before;
    return sign;
}

}  // namespace

ZyStaticPowerBounds StaticPowerBounds(const double* lo, const double* hi) {
#ifdef __SSE2__
    return zy::detail::filter::sse::staticPowerBounds(lo, hi);
#else
    (void)lo;
    (void)hi;
    return ZyStaticPowerBounds{HUGE_VAL, HUGE_VAL, HUGE_VAL};
#endif
}

int StaticPowerFilterSign(const double* q, const double* const* p,
                          const ZyStaticPowerBounds& bounds, int* facetSign) {
#ifdef __SSE2__
    return zy::detail::filter::sse::power3Static(q, p, facetSign, bounds);
#else
    (void)q;
    (void)p;
    (void)bounds;
    (void)facetSign;
    return 0;
#endif
}

namespace {

// FilteredPowerSignAndFacets past the static stage, kept out of line so
// that the static stage before it stays a leaf with few registers to save.
__attribute__((noinline)) int powerSignAndFacetsPerCall(int d, const double* q, int kq,
                                                        const double* const* p, const int* k,
                                                        bool& degenerate, bool& filtered,
                                                        int* facetSign,
                                                        ZyUndecidedOrientations* kept) {
    // The planar filter inlined; undecided, the full path evaluates it again.
    if (d == 2 && !degenerate) {
        const int f = zy::detail::filter::power2(q, p, facetSign);
        if (f == 1 || f == -1) {
            ++PredicateStats().filtered;
            filtered = true;
            return f;
        }
    }
#ifdef __SSE2__
    // Most tests the static stage leaves end in the quick form; it decides
    // nothing the full filter would not, and alike.
    if (d == 3 && !degenerate) {
        const int f = zy::detail::filter::sse::power3Quick(q, p, facetSign);
        if (f != 0) {
            ++PredicateStats().filtered;
            filtered = true;
            return f;
        }
    }
#endif
    return powerSignAndFacetsFull(d, q, kq, p, k, degenerate, filtered, facetSign, kept);
}

}  // namespace

int FilteredPowerSignAndFacets(int d, const double* q, int kq, const double* const* p, const int* k,
                               bool& degenerate, bool& filtered, int* facetSign,
                               ZyUndecidedOrientations* kept, const ZyStaticPowerBounds* bounds) {
#ifdef __SSE2__
    // Most tests end here where the caller has static thresholds; the sign
    // is exact.
    if (d == 3 && !degenerate && bounds) {
        const int f = zy::detail::filter::sse::power3Static(q, p, facetSign, *bounds);
        if (f != 0) {
            ++PredicateStats().filtered;
            filtered = true;
            return f;
        }
    }
#else
    (void)bounds;
#endif
    return powerSignAndFacetsPerCall(d, q, kq, p, k, degenerate, filtered, facetSign, kept);
}

void FilteredFacetOrientations(int d, const double* q, const double* const* p, int* facetSign,
                               const ZyStaticPowerBounds* bounds) {
#ifndef __SSE2__
    (void)bounds;
#endif
    if (d == 2) {
        zy::detail::filter::facetOrientations2(q, p, facetSign);
        return;
    }
#ifdef __SSE2__
    if (d == 3 && bounds &&
        zy::detail::filter::sse::facetOrientations3Static(q, p, facetSign, *bounds))
        return;
    if (d == 3 && zy::detail::filter::sse::facetOrientations3Quick(q, p, facetSign)) return;
#endif
    zy::detail::filter::facetOrientationsUnscaled(d, q, p, facetSign);
}

bool SimplexIsFlat(int d, const double* const* p) {
    // A sign the unscaled filter decides is the exact sign, so not 0.
    const int u = zy::detail::filter::orientationUnscaled(d, p[0], p + 1);
    if (u == 1 || u == -1) return false;
    return FilteredSimplexOrientation(d, p) == 0;
}

bool PowerSignIsZero(int d, const double* q, const double* const* p) {
    // A sign either filter decides is the exact sign, so never zero; the
    // unscaled one first (most calls end there), the scaled one only where
    // the inputs are out of the unscaled one's range, as for the power sign.
    const int u = zy::detail::filter::powerUnscaled(d, q, p);
    if (u == 1 || u == -1) return false;
    if (u == zy::detail::filter::kOutOfRange && zy::detail::filter::power(d, q, p) != 0)
        return false;
    // Undecided: the exact determinants, in fixed-width integers where the
    // inputs' sizes allow (lattices and other round inputs end here, often by
    // the thousand per cell), else in rationals. The power determinant first:
    // 0 answers without the simplex's orientation.
    {
        namespace zi = zy::detail::integer;
        zi::Rows in;
        const zi::RowList l(q, p, d + 1);
        int power = 0, orientation = 0;
        if (in.set(d, d + 2, l.rows, true, false) &&
            zi::withWidth(
                zi::translatedBits(in, true),
                [&](auto n) { power = zi::translatedSign<decltype(n)::value>(in, 0, true); }) &&
            (power == 0 || zi::withWidth(zi::translatedBits(in, false), [&](auto n) {
                 orientation = zi::translatedSign<decltype(n)::value>(in, 1, false);
             })))
            return power == 0 || orientation == 0;
    }
    int o = 0;
    zy::detail::filter::Converted& cv = zy::detail::filter::converted();
    cv.set(d + 1, d + 1, q, p);
    return ExactPowerSign(d, cv.q, cv.rowPtr, o) == 0;
}
