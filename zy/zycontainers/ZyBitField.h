// ZyBitField<numBits>: a fixed set of numBits bits stored in bytes; bit i is
// bit (i & 7) of byte i >> 3. A simplicial cell keeps its valid-adjacency
// flags (N + 1 bits in dimension N) in one.
#pragma once

#include "zy/zycontainers/ZyAssert.h"

template <int numBits>
class ZyBitField {
public:
    // Every bit set when on, else every bit clear.
    explicit ZyBitField(bool on = false) {
        for (unsigned char& b : bytes) b = on ? 0xFF : 0x00;
    }

    ZY_ALWAYS_INLINE bool isSet(int i) const {
        ZY_ASSERT(i < numBits);
        return (bytes[i >> 3] & (1u << (i & 7))) != 0;
    }
    ZY_ALWAYS_INLINE void set(int i) {
        ZY_ASSERT(i < numBits);
        bytes[i >> 3] = static_cast<unsigned char>(bytes[i >> 3] | (1u << (i & 7)));
    }
    // Sets every bit of mask at once (a field of at most 8 bits).
    ZY_ALWAYS_INLINE void setAll(unsigned mask) {
        static_assert(numBits <= 8, "one byte");
        bytes[0] = static_cast<unsigned char>(bytes[0] | mask);
    }
    ZY_ALWAYS_INLINE void clear(int i) {
        ZY_ASSERT(i < numBits);
        bytes[i >> 3] = static_cast<unsigned char>(bytes[i >> 3] & ~(1u << (i & 7)));
    }

private:
    unsigned char bytes[(numBits + 7) / 8];
};
