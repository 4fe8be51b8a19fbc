// Conversion between a BernPoly and its wire record (the interface's
// BernPolyInfo), written as templates over the record type so that this
// library needs neither the generated interface code nor the ORB; the servant
// instantiates them with ::BernPolyInfo from "Orvex.hh".
//
// Requirements on Info (met by the generated struct): integer members
// barydim, tensordim, barydegree, simplexLen, hypercubeLen, coeffLen; sequence
// members tensordegree (integers), coeff (floats), simplex (records with a
// float sequence vertex and an integer vertexLen) and hypercube (records with
// a float sequence knote and an integer order); every sequence has length()
// and length(n) and operator[].
#pragma once

#include <vector>

#include "numeric/bernpoly.h"

namespace orvex {

// Largest number of coefficients a wire record may describe: far above any
// patch of the fitting (degree 20 triangles have 231), far below what could
// exhaust memory.
constexpr long long kBernPolyMaxWireCoefs = 1LL << 20;

// Checks the counts of a wire record before anything is allocated from them.
// tensordegree holds the record's first tensordim degrees (the caller has
// checked that the sequence has them). Returns true, with the number of
// coefficients the degrees imply in *coefCount (when not null), or false with
// the reason in the library's error text.
bool BernPolyWireCountsValid(long barydim, long tensordim, long barydegree,
                             const long* tensordegree, unsigned long tensordegreeLength,
                             long coeffLen, unsigned long coeffLength,
                             unsigned long hypercubeLength, long* coefCount = nullptr);

// The polynomial a wire record describes, created without a simplex and with
// the record's intervals; null when the record is refused, the reason in the
// library's error text (BernPolyErrorMessage). Refused before anything is
// allocated: barydim or tensordim outside 0 ... 4 (what the evaluator
// handles), a tensordegree or hypercube sequence shorter than its dimension,
// an interval with fewer than 2 ends, coeffLen negative, beyond the coeff
// sequence or not 0 and below the count the degrees imply, or degrees
// implying more than kBernPolyMaxWireCoefs coefficients. coeffLen 0 gives all
// coefficients 0; a larger coeffLen gives the first coefficients the degrees
// need. The simplex, simplexLen and hypercubeLen are not read. The caller
// owns the result (BernPolyFree).
template <class Info>
BernPoly* BernPolyInfoToPoly(const Info& info) {
    const long d = info.barydim, m = info.tensordim;
    // Only the first tensordim degrees are read, and only when present.
    std::vector<long> degrees;
    if (m > 0 && m <= 4 && info.tensordegree.length() >= static_cast<unsigned long>(m))
        for (long i = 0; i < m; ++i) degrees.push_back(info.tensordegree[i]);
    long count = 0;
    if (!BernPolyWireCountsValid(d, m, info.barydegree, degrees.data(), info.tensordegree.length(),
                                 info.coeffLen, info.coeff.length(), info.hypercube.length(),
                                 &count))
        return nullptr;
    for (long i = 0; i < m; ++i)
        if (info.hypercube[i].knote.length() < 2) {
            BernPolySetError("Interval %ld of poly record has %lu ends", i,
                             static_cast<unsigned long>(info.hypercube[i].knote.length()));
            return nullptr;
        }
    std::vector<int> tensor(degrees.begin(), degrees.end());
    std::vector<float> coeff(info.coeffLen > 0 ? count : 0);
    for (long i = 0; i < static_cast<long>(coeff.size()); ++i) coeff[i] = info.coeff[i];
    std::vector<float> cube(2 * m);
    for (long i = 0; i < m; ++i) {
        cube[2 * i] = info.hypercube[i].knote[0];
        cube[2 * i + 1] = info.hypercube[i].knote[1];
    }
    return BernPolyCreate(static_cast<int>(d), static_cast<int>(m),
                          static_cast<int>(info.barydegree), m > 0 ? tensor.data() : nullptr,
                          info.coeffLen > 0 ? coeff.data() : nullptr, nullptr,
                          m > 0 ? cube.data() : nullptr);
}

// The reverse: fills a wire record from a polynomial as the client's reader
// does (tensordegree of m entries, coeff of BernPolyNumCoefs entries with
// coeffLen, simplex of d + 1 vertices of d coordinates with vertexLen d, or
// one vertex without coordinates when d = 0, hypercube of m intervals of order
// 2), with simplexLen and hypercubeLen set to the sequence lengths.
template <class Info>
void BernPolyToInfo(const BernPoly* p, Info& info) {
    const int d = p->barydim, m = p->tensordim;
    const int count = BernPolyNumCoefs(p);
    info.barydim = d;
    info.tensordim = m;
    info.barydegree = p->barydegree;
    info.tensordegree.length(m);
    for (int i = 0; i < m; ++i) info.tensordegree[i] = p->tensordegree[i];
    info.coeff.length(count);
    for (int i = 0; i < count; ++i) info.coeff[i] = p->coeff[i];
    info.coeffLen = count;
    info.simplex.length(d + 1);
    for (int v = 0; v <= d; ++v) {
        info.simplex[v].vertex.length(d);
        info.simplex[v].vertexLen = d;
        for (int j = 0; j < d; ++j) info.simplex[v].vertex[j] = p->simplex[v][j];
    }
    info.simplexLen = d + 1;
    info.hypercube.length(m);
    for (int i = 0; i < m; ++i) {
        info.hypercube[i].order = 2;
        info.hypercube[i].knote.length(2);
        info.hypercube[i].knote[0] = p->hypercube[i].knote[0];
        info.hypercube[i].knote[1] = p->hypercube[i].knote[1];
    }
    info.hypercubeLen = m;
}

}  // namespace orvex
