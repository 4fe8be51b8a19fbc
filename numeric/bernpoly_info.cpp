/*
 * Vets the sizes claimed by a wire record using plain numbers only, so it needs no record type and
 * allocates nothing. Tests run from dimensions to sequence lengths to degrees to coefficient
 * count, each relying on the ones before it. The first failure writes the shared error text and
 * ends the check.
 */
#include "numeric/bernpoly_info.h"

namespace orvex {

bool BernPolyWireCountsValid(long barydim, long tensordim, long barydegree,
                             const long* tensordegree, unsigned long tensordegreeLength,
                             long coeffLen, unsigned long coeffLength,
                             unsigned long hypercubeLength, long* coefCount) {
    if (barydim < 0 || tensordim < 0 || barydim + tensordim < 1) {
        BernPolySetError("Dimension error in creating poly");
        return false;
    }
    if (barydim > 4 || tensordim > 4) {
        BernPolySetError("Poly record dimensions %ld and %ld exceed 4", barydim, tensordim);
        return false;
    }
    // Negative dimensions are already refused, so the casts keep their value. This must precede
    // the degree loop, because BernPolyInfoToPoly passes an empty array when the sequence is too
    // short.
    if (tensordegreeLength < static_cast<unsigned long>(tensordim) ||
        hypercubeLength < static_cast<unsigned long>(tensordim)) {
        BernPolySetError("Poly record has %lu degrees and %lu intervals for %ld variables",
                         tensordegreeLength, hypercubeLength, tensordim);
        return false;
    }
    if (barydim > 0 && barydegree < 0) {
        BernPolySetError("Barycentric degree error in creating poly");
        return false;
    }
    // The implied count, stopping as soon as it passes the limit (each factor
    // is checked before it multiplies, so nothing overflows).
    long long count = 1;
    if (barydim > 0) {
        if (barydegree > kBernPolyMaxWireCoefs) {
            BernPolySetError("Poly record degree %ld is too large", barydegree);
            return false;
        }
        // Each division is exact, since count becomes C(barydegree + k, k): degree 2 on a triangle
        // gives 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6.
        for (long k = 1; k <= barydim && count <= kBernPolyMaxWireCoefs; ++k)
            count = count * (barydegree + k) / k;
    }
    for (long i = 0; i < tensordim; ++i) {
        if (tensordegree[i] < 0) {
            BernPolySetError("Tensor degree error in creating poly");
            return false;
        }
        // Either case already exceeds the limit, so one past it stands in for the true product and
        // later degrees go unread.
        if (tensordegree[i] >= kBernPolyMaxWireCoefs || count > kBernPolyMaxWireCoefs) {
            count = kBernPolyMaxWireCoefs + 1;
            break;
        }
        count *= tensordegree[i] + 1;
    }
    if (count > kBernPolyMaxWireCoefs) {
        BernPolySetError("Poly record degrees imply more than %lld coefficients",
                         kBernPolyMaxWireCoefs);
        return false;
    }
    // More coefficients than the degrees need are accepted (the first ones
    // are taken); fewer would leave the polynomial reading past them.
    if (coeffLen < 0 || static_cast<unsigned long>(coeffLen) > coeffLength ||
        (coeffLen != 0 && coeffLen < count)) {
        BernPolySetError("Poly record coeffLen %ld: %lu sent, %lld needed", coeffLen, coeffLength,
                         count);
        return false;
    }
    // Written only on success, when count is at most the limit and fits a long.
    if (coefCount) *coefCount = static_cast<long>(count);
    return true;
}

}  // namespace orvex
