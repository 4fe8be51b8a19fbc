// ZyBitField<numBits>: a fixed set of numBits bits stored in bytes; bit i is
// bit (i & 7) of byte i >> 3. A simplicial cell keeps its valid-adjacency
// flags (N + 1 bits in dimension N) in one. The bytes are of a type of
// their own, not char: a store to them cannot change any other object, so
// the compiler keeps what it loaded before it (the cell store's base, other
// cells' slots) in registers instead of loading it again.
#pragma once

#include "zy/zycontainers/ZyAssert.h"

// An index past the field stops the process (ZY_ASSERT); set and clear stop
// on a negative index too, before they write the byte before the field.
template <int numBits>
class ZyBitField {
public:
    // Every bit set when on, else every bit clear.
    explicit ZyBitField(bool on = false) {
        for (Byte& b : bytes) b = on ? Byte(0xFF) : Byte(0x00);
    }

    ZY_ALWAYS_INLINE bool isSet(int i) const {
        ZY_ASSERT(i < numBits);
        return (unsigned(bytes[i >> 3]) & (1u << (i & 7))) != 0;
    }
    ZY_ALWAYS_INLINE void set(int i) {
        ZY_ASSERT(unsigned(i) < numBits);
        bytes[i >> 3] = Byte(unsigned(bytes[i >> 3]) | (1u << (i & 7)));
    }
    // Sets every bit of mask at once (a field of at most 8 bits).
    ZY_ALWAYS_INLINE void setAll(unsigned mask) {
        static_assert(numBits <= 8, "one byte");
        bytes[0] = Byte(unsigned(bytes[0]) | (mask & 0xFFu));
    }
    ZY_ALWAYS_INLINE void clear(int i) {
        ZY_ASSERT(unsigned(i) < numBits);
        bytes[i >> 3] = Byte(unsigned(bytes[i >> 3]) & ~(1u << (i & 7)) & 0xFFu);
    }

private:
    enum class Byte : unsigned char {};
    Byte bytes[(numBits + 7) / 8];
};
