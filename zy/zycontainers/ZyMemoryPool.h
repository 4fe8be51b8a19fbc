// ZyMemoryPool: fixed-size blocks handed out from chunks allocated many at a
// time (the exact integers take their short digit arrays from such pools).
// A free block stores the address of the next free block in its first bytes.
// Blocks of a new chunk are handed out from the chunk's last block towards
// its first; a released block is the next one handed out. Chunks are only
// released all together (releaseAll, setBlockSize, setBlocksPerChunk,
// destruction). Releasing a block twice or a foreign block is not detected.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "zy/zycontainers/ZyAssert.h"

class ZyMemoryPool {
public:
    // Block size at least 4 bytes; blocks per chunk 16 when 0 is given.
    explicit ZyMemoryPool(unsigned blockSize = 4, int blocksPerChunk = 0)
        : inUse(0),
          blockSize(blockSize < 4 ? 4 : blockSize),
          blocksPerChunk(blocksPerChunk == 0 ? 16 : blocksPerChunk),
          firstFree(nullptr),
          chunks(nullptr),
          numChunks(0) {}
    ZyMemoryPool(const ZyMemoryPool&) = delete;
    ZyMemoryPool& operator=(const ZyMemoryPool&) = delete;
    ~ZyMemoryPool() { releaseAll(); }

    void setBlocksPerChunk(int n) {
        releaseAll();
        blocksPerChunk = n == 0 ? 16 : n;
    }
    void setBlockSize(unsigned n) {
        releaseAll();
        blockSize = n < 4 ? 4 : n;
    }

    // A block of getBlockSize() bytes, zero-filled when clear is set.
    void* allocate(bool clear = false) {
        if (firstFree == nullptr) addChunk();
        ZY_ASSERT(NULL != firstFree);
        char* block = firstFree;
        firstFree = nextOf(block);
        ++inUse;
        if (clear) std::memset(block, 0, blockSize);
        return block;
    }

    // The block becomes the first of the free list; null is ignored.
    void release(void* block) {
        if (!block) return;
        setNext(static_cast<char*>(block), firstFree);
        firstFree = static_cast<char*>(block);
        --inUse;
    }

    void releaseAll() {
        firstFree = nullptr;
        inUse = 0;
        for (int c = 0; c < numChunks; ++c) std::free(chunks[c]);
        std::free(chunks);
        chunks = nullptr;
        numChunks = 0;
    }

    // Exchanges everything except the block size.
    void swap(ZyMemoryPool& o) {
        std::swap(inUse, o.inUse);
        std::swap(blocksPerChunk, o.blocksPerChunk);
        std::swap(firstFree, o.firstFree);
        std::swap(chunks, o.chunks);
        std::swap(numChunks, o.numChunks);
    }

    int getInUse() const { return inUse; }
    unsigned getBlockSize() const { return blockSize; }
    int getBlocksPerChunk() const { return blocksPerChunk; }
    int getNumChunks() const { return numChunks; }
    const void* getChunk(int c) const { return chunks[c]; }
    // Distance in bytes between neighbouring blocks of a chunk: the block size,
    // raised so that every block can hold the free-list address and stays
    // aligned for it.
    size_t getStride() const {
        size_t s = blockSize < sizeof(char*) ? sizeof(char*) : blockSize;
        return (s + alignof(char*) - 1) / alignof(char*) * alignof(char*);
    }

private:
    static char* nextOf(const char* block) {
        char* n;
        std::memcpy(&n, block, sizeof n);
        return n;
    }
    static void setNext(char* block, char* next) { std::memcpy(block, &next, sizeof next); }

    void addChunk() {
        char** table = static_cast<char**>(
            std::realloc(chunks, sizeof(char*) * static_cast<size_t>(numChunks + 1)));
        if (!table) throw std::bad_alloc();
        chunks = table;
        const size_t stride = getStride();
        char* chunk = static_cast<char*>(std::malloc(stride * static_cast<size_t>(blocksPerChunk)));
        if (!chunk) throw std::bad_alloc();
        chunks[numChunks++] = chunk;
        for (int b = 0; b < blocksPerChunk; ++b) {
            char* block = chunk + stride * static_cast<size_t>(b);
            setNext(block, firstFree);
            firstFree = block;
        }
    }

    int inUse;
    unsigned blockSize;
    int blocksPerChunk;
    char* firstFree;
    char** chunks;
    int numChunks;
};
