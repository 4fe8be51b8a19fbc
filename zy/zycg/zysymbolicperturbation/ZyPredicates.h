#pragma once
// Orientation and power predicates on double coordinates: a floating filter,
// an exact stage and symbolic perturbation (ZyFilteredPredicates.h tells how).
// Compiled once in ZyPredicates.cpp, where -ffp-contract=off applies, so no
// consumer of the library needs that flag.

#include "zy/zycg/zysymbolicperturbation/ZyExactPredicates.h"

// How often each stage of the predicates ran since the last reset.
struct ZyPredicateStats {
    unsigned long long filtered = 0;   // decided by the floating-point filter
    unsigned long long exact = 0;      // exact evaluation made (integer or rational)
    unsigned long long rational = 0;   // of those, by the rational fallback
    unsigned long long perturbed = 0;  // symbolic perturbation needed (exact sign 0)
};
ZyPredicateStats& PredicateStats();
void ResetPredicateStats();

// Orientation of q against the facet p[0..d-1] (d = 2 or 3): +1 when q lies
// strictly beyond the facet (the side away from the opposite vertex of a
// positively oriented simplex), -1 on the other side, never 0: ties are broken
// by symbolic perturbation with the indices kq and k[] (handle + 1, positive,
// pairwise distinct).
int FilteredOrientationSign(int d, const double* q, int kq, const double* const* p, const int* k);

// FilteredOrientationSign in its two steps, for a caller that keeps the
// answers of the tests the filter leaves undecided: the floating filter alone
// (the exact sign, or 0 when it cannot decide), then the exact and perturbed
// stages for a test it left undecided.
int OrientationFilterSign(int d, const double* q, const double* const* p);
int UndecidedOrientationSign(int d, const double* q, int kq, const double* const* p, const int* k);

// UndecidedOrientationSign, twice over when the exact orientation is 0 (q on
// the facet's hyperplane, the sign the perturbation's): -2, -1, +1 or +2.
int UndecidedOrientationCode(int d, const double* q, int kq, const double* const* p, const int* k);

// Where a caller keeps the answers of undecided orientation tests (while its
// points stay put), the power test asks it for a simplex orientation its
// filter left undecided instead of evaluating it again: code() answers as
// UndecidedOrientationCode does.
class ZyUndecidedOrientations {
public:
    virtual int code(int d, const double* q, int kq, const double* const* p, const int* k) = 0;

protected:
    ~ZyUndecidedOrientations() = default;
};

// The same without perturbation: -1, 0 (q on the facet's hyperplane) or +1.
int FilteredExactOrientationSign(int d, const double* q, const double* const* p);

// Exact orientation of the simplex p[0..d] (sign of det[(p_r, 1)]): -1, 0
// (affinely dependent: the simplex is flat) or +1.
int FilteredSimplexOrientation(int d, const double* const* p);

// Power sign of weighted q (d coordinates, then weight) against the simplex
// rows p[0..d] (each d coordinates, then weight): +1 when q lies strictly
// inside the orthogonal sphere, -1 outside, never 0 (ties broken by symbolic
// perturbation with kq and k[]).
// degenerate: in/out. When set on entry the simplex is known to be flat and the
// flat-simplex perturbation answers at once. Otherwise it is set when the
// exact evaluation found the simplex flat, and cleared when the filter or the
// exact sign decided.
int FilteredPowerSign(int d, const double* q, int kq, const double* const* p, const int* k,
                      bool& degenerate);

// The power test's static thresholds for the weighted points of a box in
// 3-D (ZyFilteredPredicates.h proves them): a first filter stage without a
// per-call error bound, valid for tests among points of the box only.
struct ZyStaticPowerBounds {
    double facet, orientation, power;
};
// From the least and the largest x, y, z and weight (lo[0..3], hi[0..3]) of
// the points; thresholds that decide nothing (infinite) when a range is not
// finite or too wide for the proof.
ZyStaticPowerBounds StaticPowerBounds(const double* lo, const double* hi);

// FilteredPowerSign, and besides it what the floating filter tells of the
// orientation of q against each facet of the simplex, read off the minors of
// the power determinant: facetSign[r] (r = 0..d) is the sign
// FilteredOrientationSign gives for q against the facet opposite row r (its
// rows in the order a simplex's facet lists them) when the filter decided it,
// else 0, or kOnFacetPlane where the evaluation proved q to lie exactly on
// that facet's hyperplane (the perturbed orientation then decides, and no
// filter can). filtered is set when the floating filter decided the power
// sign.
// kept, when given, answers the simplex orientations the filter leaves
// undecided.
constexpr int kOnFacetPlane = 2;
// bounds, when given (d = 3), are the static thresholds of a box that holds
// q and every row: tried before the per-call filter.
int FilteredPowerSignAndFacets(int d, const double* q, int kq, const double* const* p, const int* k,
                               bool& degenerate, bool& filtered, int* facetSign,
                               ZyUndecidedOrientations* kept = nullptr,
                               const ZyStaticPowerBounds* bounds = nullptr);

// The static stage alone, for the tests: the exact power sign of q against
// the rows (3-D) where the thresholds decide it, else 0 (facetSign then
// untouched); given, facetSign receives the facet signs they decide, 0 for
// the others.
int StaticPowerFilterSign(const double* q, const double* const* p,
                          const ZyStaticPowerBounds& bounds, int* facetSign);

// What the floating filter alone tells of the orientation of q against every
// facet of the simplex p[0..d] (rows of d coordinates): facetSign[r] as in
// FilteredPowerSignAndFacets, 0 where undecided (FilteredOrientationSign
// then decides).
// bounds, when given (d = 3), are static thresholds of a box that holds q
// and every row (see FilteredPowerSignAndFacets).
void FilteredFacetOrientations(int d, const double* q, const double* const* p, int* facetSign,
                               const ZyStaticPowerBounds* bounds = nullptr);

// Whether the simplex p[0..d] (d = 2 or 3) has no volume:
// FilteredSimplexOrientation(d, p) == 0, most often without its scaling pass.
bool SimplexIsFlat(int d, const double* const* p);

// Whether q lies exactly on the orthogonal sphere of p[0..d] (rows as for
// FilteredPowerSign): the unperturbed power determinant is 0.
bool PowerSignIsZero(int d, const double* q, const double* const* p);

inline int FilteredPowerSign(int d, const double* q, int kq, const double* const* p, const int* k) {
    bool degenerate = false;
    return FilteredPowerSign(d, q, kq, p, k, degenerate);
}
