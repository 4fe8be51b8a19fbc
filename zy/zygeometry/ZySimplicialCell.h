#pragma once
// A simplex as a triangulation stores it: a ZySimplex with one neighbour value
// per facet (a simplex handle, or a negative code -(b + 1) for hull facet b;
// the complex fixes the meaning) and a valid-adjacency bit per facet.
#include <cstdint>
#include <ostream>

#include "zy/zycontainers/ZyBitField.h"
#include "zy/zygeometry/ZySimplex.h"

template <class P>
class ZySimplicialCell : public ZySimplex<P> {
public:
    static constexpr int N = P::Dim;
    using Simplex = ZySimplex<P>;
    using Rep = ZySimplexRep<N>;

    // As ZySimplex; no neighbour valid yet, neighbour slots -1.
    ZySimplicialCell() : validAdjacency_(false) { clearNeighbors(); }
    // A cell with the given vertices, no neighbour valid.
    explicit ZySimplicialCell(const Rep& r) : Simplex(r), validAdjacency_(false) {
        clearNeighbors();
    }
    ZySimplicialCell(const ZySimplicialCell&) = default;
    ZySimplicialCell& operator=(const ZySimplicialCell&) = default;

    // Exchanges vertices i and j and neighbour values i and j; the
    // valid-adjacency bits stay where they are.
    void swapVertices(int i, int j) override {
        Simplex::swapVertices(i, j);
        const std::int32_t t = neighbor_[i];
        neighbor_[i] = neighbor_[j];
        neighbor_[j] = t;
    }

    // The bit first: an index outside the slots stops there, before the
    // slot is written.
    ZY_ALWAYS_INLINE void setNeighbor(int i, long value) {
        validAdjacency_.set(i);
        neighbor_[i] = static_cast<std::int32_t>(value);
    }
    ZY_ALWAYS_INLINE long getNeighbor(int i) const {
        ZY_ASSERT(isValidAdjacency(i));
        return neighbor_[i];
    }
    ZY_ALWAYS_INLINE bool isValidAdjacency(int i) const { return validAdjacency_.isSet(i); }

    // Slot i written without its valid-adjacency bit, for a caller that
    // writes several slots and then sets their bits with setValidAdjacencies.
    ZY_ALWAYS_INLINE void writeNeighborSlot(int i, long value) {
        neighbor_[i] = static_cast<std::int32_t>(value);
    }
    // Sets the valid-adjacency bit of every slot i with bit i of mask.
    ZY_ALWAYS_INLINE void setValidAdjacencies(unsigned mask) { validAdjacency_.setAll(mask); }
    // Slot i as stored, valid or not: for prefetches, which only guess.
    ZY_ALWAYS_INLINE long neighborSlot(int i) const { return neighbor_[i]; }
    void clearAdjacency() { validAdjacency_ = ZyBitField<N + 1>(false); }

    // First facet i in 0..d whose neighbour equals value, -1 when none. All
    // slots are compared at once (no branch per slot to mispredict); the
    // lowest match within 0..d wins.
    ZY_ALWAYS_INLINE int indexOfNeighbor(long value) const {
        unsigned match = zy::matchSlots<N + 1>(neighbor_, value);
        match &= (1u << (this->dimension_ + 1)) - 1u;
        return match ? __builtin_ctz(match) : -1;
    }
    // indexOfNeighbor for a cell of dimension N, every slot of which counts.
    ZY_ALWAYS_INLINE int indexOfNeighborInFull(long value) const {
#ifndef NDEBUG
        ZY_ASSERT(this->dimension_ == N);
#endif
        const unsigned match = zy::matchSlots<N + 1>(neighbor_, value);
        return match ? __builtin_ctz(match) : -1;
    }

    // The facet of this cell that faces other (getCommonFace).
    int oppositeIndex(const Rep& other) const { return this->getCommonFace(other); }

    // A cell holding the facet opposite vertex i as a simplex of dimension one
    // less, with no neighbour valid.
    ZySimplicialCell facetCell(int i) const {
        Rep f;
        this->getFace(i, f);
        return ZySimplicialCell(f);
    }

    // The record form, then "{ ", each neighbour and a blank, "}" and a newline;
    // flushed. Every neighbour read checks its valid-adjacency bit.
    friend std::ostream& operator<<(std::ostream& out, const ZySimplicialCell& c) {
        out << static_cast<const Rep&>(c) << "{ ";
        for (int i = 0; i <= N; ++i) out << c.getNeighbor(i) << " ";
        out << "}\n";
        out.flush();
        return out;
    }

private:
    void clearNeighbors() {
        for (std::int32_t& n : neighbor_) n = -1;
    }

    ZyBitField<N + 1> validAdjacency_;
    std::int32_t neighbor_[N + 1];
};
