/*
 * Hands out equal-sized blocks from a free list that is refilled one chunk at a time; a released
 * block goes to the front and is the next handed out. Changing either size frees every chunk
 * first, so blocks still held then become invalid.
 */
#pragma once
// Fixed-size block pool for digit arrays: blocks are carved from chunks
// allocated many at a time and kept on a free list threaded through the
// blocks themselves; chunks are released only all together.
#include <cstdlib>
#include <cstring>

#include "zycontainers/ZyAssert.h"

class ZyDigitPool {
 public:
  ZyDigitPool(unsigned blockSize = 4, int blocksPerChunk = 16) {
    // A free block holds the list link in its own first bytes, so with 8-byte pointers a request
    // for 4 becomes 8.
    blockSize_ = blockSize < sizeof(void*) ? sizeof(void*) : blockSize;
    blocksPerChunk_ = blocksPerChunk == 0 ? 16 : blocksPerChunk;
  }
  ZyDigitPool(const ZyDigitPool&) = delete;
  ZyDigitPool& operator=(const ZyDigitPool&) = delete;
  ~ZyDigitPool() { releaseAll(); }

  void setBlockSize(unsigned n) {
    releaseAll();
    blockSize_ = n < sizeof(void*) ? sizeof(void*) : n;
  }
  void setBlocksPerChunk(int n) {
    releaseAll();
    blocksPerChunk_ = n == 0 ? 16 : n;
  }

  void* allocate(bool clear) {
    if (firstFree == nullptr) addChunk();
    ZY_ASSERT(NULL != firstFree);
    void* block = firstFree;
    std::memcpy(&firstFree, block, sizeof(void*));
    ++inUse_;
    // Must follow the read of the link, which it overwrites.
    if (clear) std::memset(block, 0, blockSize_);
    return block;
  }
  void release(void* block) {
    if (block == nullptr) return;
    std::memcpy(block, &firstFree, sizeof(void*));
    firstFree = block;
    --inUse_;
  }
  void releaseAll() {
    for (int i = 0; i < numChunks_; ++i) std::free(chunks_[i]);
    std::free(chunks_);
    chunks_ = nullptr;
    numChunks_ = 0;
    firstFree = nullptr;
    inUse_ = 0;
  }
  int inUse() const { return inUse_; }

 private:
  void addChunk() {
    void** grown = static_cast<void**>(std::realloc(chunks_, sizeof(void*) * (numChunks_ + 1)));
    if (grown == nullptr) return;
    // Stored before the malloc, because realloc may have moved the table; if malloc fails,
    // numChunks_ still matches it.
    chunks_ = grown;
    char* chunk = static_cast<char*>(std::malloc(std::size_t(blocksPerChunk_) * blockSize_));
    if (chunk == nullptr) return;
    chunks_[numChunks_++] = chunk;
    // release() lowers inUse_ for each block, so the increment cancels that: adding 16 free blocks
    // leaves the count unchanged.
    for (int i = 0; i < blocksPerChunk_; ++i) release(chunk + std::size_t(i) * blockSize_), ++inUse_;
  }

  int inUse_ = 0;
  unsigned blockSize_;
  int blocksPerChunk_;
  void* firstFree = nullptr;
  void** chunks_ = nullptr;
  int numChunks_ = 0;
};
