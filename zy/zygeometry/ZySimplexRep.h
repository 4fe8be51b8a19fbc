#pragma once
// Combinatorial simplex: a dimension d (-1 .. N) and d + 1 vertex handles
// (indices into a point container). No coordinates, no virtual operations.
#include <cstdint>
#include <iostream>
#include <ostream>

#include "zy/zycontainers/ZyAssert.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zy {

// Bit i set where slot i of the n slots equals v (a value outside the int32
// range equals none).
template <int n>
ZY_ALWAYS_INLINE unsigned matchSlots(const std::int32_t* slots, long v) {
#ifdef __SSE2__
    if constexpr (n == 4) {
        if (v != static_cast<std::int32_t>(v)) return 0;
        const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots));
        const __m128i eq = _mm_cmpeq_epi32(all, _mm_set1_epi32(static_cast<int>(v)));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
    }
#endif
    unsigned match = 0;
    for (int i = 0; i < n; ++i) match |= unsigned(slots[i] == v) << i;
    return match;
}

}  // namespace zy

template <int N>
class ZySimplexRep {
public:
    static constexpr int Dim = N;

    // Handles start as -1 (none) so that copies never read undefined values.
    ZySimplexRep() : flags_(0), dimension_(-1) {
        for (int i = 0; i <= N; ++i) vertex_[i] = -1;
    }
    // Member by member: the implicit copy moves the bytes up to the
    // dimension as one block of odd length, in pieces that overlap, and the
    // processor cannot forward the stores of such pieces to the loads after.
    ZySimplexRep(const ZySimplexRep& o) : flags_(o.flags_), dimension_(o.dimension_) {
        for (int i = 0; i <= N; ++i) vertex_[i] = o.vertex_[i];
    }
    ZySimplexRep& operator=(const ZySimplexRep& o) {
        flags_ = o.flags_;
        for (int i = 0; i <= N; ++i) vertex_[i] = o.vertex_[i];
        dimension_ = o.dimension_;
        return *this;
    }

    int getDimension() const { return dimension_; }
    void setDimension(int d) { dimension_ = static_cast<std::int8_t>(d); }
    int getNumVertices() const { return dimension_ + 1; }
    std::int32_t getVertex(int i) const { return vertex_[i]; }
    std::int32_t& vertex(int i) { return vertex_[i]; }
    std::int32_t& operator[](int i) { return vertex_[i]; }
    std::int32_t operator[](int i) const { return vertex_[i]; }

    // Bit 0 of the flags: the degenerate (flat) mark of the exact tests.
    bool isDegenerate() const { return (flags_ & 1u) != 0; }
    void setDegenerate() { flags_ |= 1u; }
    void clearDegenerate() { flags_ &= ~1u; }
    void setDegenerate(bool on) { on ? setDegenerate() : clearDegenerate(); }
    std::uint32_t getFlags() const { return flags_; }
    void setFlags(std::uint32_t f) { flags_ = f; }

    // First i in 0..d with vertex i = v, else -1. All positions are compared
    // at once (no branch per position to mispredict; in 3-D one SSE2
    // comparison of the four); the lowest match within 0..d wins.
    ZY_ALWAYS_INLINE int indexOf(long v) const {
        unsigned match = zy::matchSlots<N + 1>(vertex_, v);
        match &= (1u << (dimension_ + 1)) - 1u;
        return match ? __builtin_ctz(match) : -1;
    }
    // indexOf for a simplex of dimension N: the comparison gives one bit per
    // position 0..N and all of them count, so there is nothing to mask. For
    // the flip code's hottest searches, the dimension checked in debug
    // builds only (the check cost as much as the mask).
    ZY_ALWAYS_INLINE int indexOfInFull(long v) const {
#ifndef NDEBUG
        ZY_ASSERT(dimension_ == N);
#endif
        const unsigned match = zy::matchSlots<N + 1>(vertex_, v);
        return match ? __builtin_ctz(match) : -1;
    }

    // countShared of two simplices of dimension N. In 3-D each of the four
    // vertices is compared with all of other's at once (other's four turned
    // by zero to three places), and the matches counted by a table of the
    // sixteen masks.
    ZY_ALWAYS_INLINE int countSharedInFull(const ZySimplexRep& other) const {
#ifndef NDEBUG
        ZY_ASSERT(dimension_ == N && other.dimension_ == N);
#endif
#ifdef __SSE2__
        if constexpr (N == 3) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertex_));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other.vertex_));
            __m128i eq = _mm_cmpeq_epi32(a, b);
            eq =
                _mm_or_si128(eq, _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 3, 2, 1))));
            eq =
                _mm_or_si128(eq, _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2))));
            eq =
                _mm_or_si128(eq, _mm_cmpeq_epi32(a, _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 0, 3))));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
            return static_cast<int>((0x4332322132212110ull >> (4 * mask)) & 0xfu);
        }
#endif
        return countShared(other);
    }

    // Number of this simplex's vertices that occur in other.
    int countShared(const ZySimplexRep& other) const {
        int n = 0;
        for (int i = 0; i <= dimension_; ++i)
            if (other.indexOf(vertex_[i]) >= 0) ++n;
        return n;
    }
    // True when the shared count equals other's vertex count.
    bool isContained(const ZySimplexRep& other) const {
        return countShared(other) == other.getNumVertices();
    }
    // True when exactly `dimension` of this simplex's vertices occur in other.
    bool sharesFacet(const ZySimplexRep& other) const { return countShared(other) == dimension_; }
    bool sharesRidge(const ZySimplexRep& other) const { return sharesFacet(other); }

    // Index of the first vertex of this simplex that other lacks: the facet of
    // this simplex shared with other. Two simplices with the same vertex set are
    // an internal invariant failure: reported and the process stops.
    int getCommonFace(const ZySimplexRep& other) const {
        for (int i = 0; i <= dimension_; ++i)
            if (other.indexOf(vertex_[i]) < 0) return i;
        std::cerr << "****************************************\n";
        std::cerr << "***** WARNING: getCommonFace ***********\n";
        std::cerr << "Simplex1: " << other << "\n";
        std::cerr << "Simplex2: " << *this << "\n";
        std::cerr << "****************************************\n";
        std::cerr << "This error is not recoverable!!!!! Producing a SIGSEGV exception....\n";
        std::cerr.flush();
        ZY_ASSERT(0);
        return -1;
    }
    // getCommonFace when the two share a facet, else -1.
    int commonFaceOrNone(const ZySimplexRep& other) const {
        return sharesFacet(other) ? getCommonFace(other) : -1;
    }

    // The face opposite vertex i: dimension d - 1, the other vertices in order,
    // the first two exchanged when i is odd and the face has dimension >= 1 (so
    // faces keep an orientation consistent with the simplex).
    void getFace(int i, ZySimplexRep& out) const {
        ZySimplexRep f;
        f.dimension_ = static_cast<std::int8_t>(dimension_ - 1);
        f.flags_ = 0;
        int k = 0;
        for (int j = 0; j <= dimension_; ++j)
            if (j != i) f.vertex_[k++] = vertex_[j];
        if ((i & 1) && f.dimension_ >= 1) {
            const std::int32_t t = f.vertex_[0];
            f.vertex_[0] = f.vertex_[1];
            f.vertex_[1] = t;
        }
        out = f;
    }

    // +1 when b's vertices are an even permutation of this rep's, -1 when odd,
    // 0 when the vertex sets differ.
    int getPermutation(const ZySimplexRep& b) const {
        const int k = dimension_ + 1;
        if (k == 1) return vertex_[0] == b.vertex_[0] ? 1 : 0;
        std::int32_t c[N + 1];
        for (int i = 0; i < k; ++i) c[i] = b.vertex_[i];
        for (int i = 0; i + 2 < k; ++i) {
            if (c[i] == vertex_[i]) continue;
            int j = i + 1;
            while (j < k && c[j] != vertex_[i]) ++j;
            if (j == k) return 0;
            // Two transpositions: the parity of c does not change.
            std::int32_t t = c[i];
            c[i] = c[j];
            c[j] = t;
            t = c[i + 1];
            c[i + 1] = c[k - 1];
            c[k - 1] = t;
        }
        if (c[k - 2] == vertex_[k - 2] && c[k - 1] == vertex_[k - 1]) return 1;
        if (c[k - 2] == vertex_[k - 1] && c[k - 1] == vertex_[k - 2]) return -1;
        return 0;
    }

    // First position i of this rep whose handle is not among f's first d
    // handles (d = this rep's dimension); -1 when all are present.
    int missingVertex(const ZySimplexRep& f) const {
        for (int i = 0; i <= dimension_; ++i) {
            bool found = false;
            for (int j = 0; j < dimension_; ++j)
                if (f.vertex_[j] == vertex_[i]) {
                    found = true;
                    break;
                }
            if (!found) return i;
        }
        return -1;
    }

    // Ascending handles (exchange sort); the parity is not kept.
    void sortVertices() {
        for (int i = 0; i < dimension_; ++i)
            for (int j = i + 1; j <= dimension_; ++j)
                if (vertex_[i] > vertex_[j]) {
                    const std::int32_t t = vertex_[i];
                    vertex_[i] = vertex_[j];
                    vertex_[j] = t;
                }
    }

    // d + 1, then the handle goes to position d.
    void addVertex(long h) {
        ++dimension_;
        vertex_[dimension_] = static_cast<std::int32_t>(h);
    }

    // "(" d ") { " each vertex and a blank "} " (no newline).
    friend std::ostream& operator<<(std::ostream& out, const ZySimplexRep& s) {
        out << "(" << static_cast<int>(s.dimension_) << ") { ";
        for (int i = 0; i <= s.dimension_; ++i) out << s.vertex_[i] << " ";
        out << "} ";
        return out;
    }

protected:
    // The dimension last: a cell derived from this puts its small members in
    // the tail padding (a stored 3-D cell then fills one cache line).
    std::uint32_t flags_;
    std::int32_t vertex_[N + 1];
    std::int8_t dimension_;
};
