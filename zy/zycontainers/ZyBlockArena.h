// ZyBlockArena: blocks of fixed-size elements carved from a few large
// chunks, for many small arrays that grow now and then (a graph's adjacency
// lists, ZyAdjacencyLists).
//
// A request is rounded up to a size class (4, 6, 8, 12, 16, 24, ... slots,
// up to kLargestBlock). A block given back goes on its class's free list
// and is the next one handed out for that class, so an array that grows
// leaves memory that the next growing array takes while it is still in the
// cache. Chunks double from 16 kB to 32 MB; from 4 MB on they are mapped on
// large pages, so hundreds of megabytes of blocks cost a few hundred page
// faults instead of one per 4 kB page. Nothing is freed block by block:
// release (and destruction) gives every chunk back at once, after the
// arrays have let their blocks go.
//
// A copy starts empty: its blocks would belong to another owner's arrays.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyLargeMemory.h"

class ZyBlockArena {
public:
    static constexpr int kClasses = 17;
    // Slots of the largest class (classSlots(kClasses - 1)).
    static constexpr int kLargestBlock = 1024;

    explicit ZyBlockArena(int elementSize) : elementSize(static_cast<size_t>(elementSize)) {
        // A free block holds the link to the next one.
        ZY_ASSERT(elementSize * classSlots(0) >= static_cast<int>(sizeof(void*)));
        for (void*& f : freeBlocks) f = nullptr;
    }
    ZyBlockArena(const ZyBlockArena& o) : ZyBlockArena(static_cast<int>(o.elementSize)) {}
    // Keeps this arena's element size; its own chunks are released (the
    // arrays that used them must have let them go before).
    ZyBlockArena& operator=(const ZyBlockArena& o) {
        if (this != &o) release();
        return *this;
    }
    ~ZyBlockArena() { release(); }

    // Slots of size class c: 4, 6, 8, 12, 16, 24, ...
    static constexpr int classSlots(int c) { return (c % 2 == 0 ? 4 : 6) << (c / 2); }
    // The smallest class with at least `slots` slots (slots <= kLargestBlock).
    static int classOf(int slots) {
        int c = 0;
        while (classSlots(c) < slots) ++c;
        return c;
    }

    // A block of at least `slots` slots (1 <= slots <= kLargestBlock);
    // capacity is set to its slots.
    void* take(int slots, int& capacity) {
        ZY_ASSERT(slots >= 1 && slots <= kLargestBlock);
        const int c = classOf(slots);
        capacity = classSlots(c);
        if (void* b = freeBlocks[c]) {
            freeBlocks[c] = *static_cast<void**>(b);
            return b;
        }
        const size_t bytes = static_cast<size_t>(capacity) * elementSize;
        if (static_cast<size_t>(end - next) < bytes) newChunk(bytes);
        char* b = next;
        next += bytes;
        return b;
    }

    // Takes back a block of take's with the capacity take gave it.
    void give(void* block, int capacity) {
        const int c = classOf(capacity);
        ZY_ASSERT(classSlots(c) == capacity);
        *static_cast<void**>(block) = freeBlocks[c];
        freeBlocks[c] = block;
    }

    // Gives every chunk back; every block is invalid from here on.
    void release() {
        for (const Chunk& k : chunks) {
            if (k.mapped)
                zy::unmapLargeMemory(k.base, k.bytes);
            else
                std::free(k.base);
        }
        std::vector<Chunk>().swap(chunks);
        for (void*& f : freeBlocks) f = nullptr;
        next = end = nullptr;
        chunkBytes = 0;
    }

private:
    static constexpr size_t kFirstChunk = size_t(16) << 10;
    static constexpr size_t kLargestChunk = size_t(32) << 20;
    static constexpr size_t kMappedChunk = size_t(4) << 20;

    struct Chunk {
        char* base;
        size_t bytes;
        bool mapped;
    };

    // A fresh chunk with room for at least `bytes`; the rest of the current
    // one is left unused.
    __attribute__((noinline)) void newChunk(size_t bytes) {
        size_t size = chunkBytes == 0 ? kFirstChunk : chunkBytes * 2;
        if (size > kLargestChunk) size = kLargestChunk;
        while (size < bytes) size *= 2;
        chunks.reserve(chunks.size() + 1);
        Chunk k{nullptr, size, size >= kMappedChunk};
        // Blocks of whole cache lines start on one (size is a multiple of 64).
        k.base =
            static_cast<char*>(k.mapped ? zy::mapLargeMemory(size) : std::aligned_alloc(64, size));
        if (!k.base) throw std::bad_alloc();
        chunks.push_back(k);
        chunkBytes = size;
        next = k.base;
        end = k.base + size;
    }

    size_t elementSize;
    char* next = nullptr;  // the current chunk's unused part
    char* end = nullptr;
    size_t chunkBytes = 0;  // size of the latest chunk
    std::vector<Chunk> chunks;
    void* freeBlocks[kClasses];
};
