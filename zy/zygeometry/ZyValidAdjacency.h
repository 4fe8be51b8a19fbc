#pragma once
// The valid-adjacency flags of a simplicial cell: numBits bits in bytes, bit i
// in byte i >> 3 under mask 1 << (i & 7).
#include "zycontainers/ZyAssert.h"

template <int numBits>
class ZyValidAdjacency {
 public:
  explicit ZyValidAdjacency(bool value = false) {
    for (auto& b : bytes_) b = value ? 0xFF : 0x00;
  }
  bool isSet(int i) const {
    ZY_ASSERT(i<numBits);
    return (bytes_[i >> 3] & (1u << (i & 7))) != 0;
  }
  void set(int i) {
    ZY_ASSERT(i<numBits);
    bytes_[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
  }
  void clear(int i) {
    ZY_ASSERT(i<numBits);
    bytes_[i >> 3] &= static_cast<unsigned char>(~(1u << (i & 7)));
  }

 private:
  unsigned char bytes_[(numBits + 7) / 8];
};
