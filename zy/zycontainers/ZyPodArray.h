// ZyPodArray: a growable array of trivially copyable values kept in one
// block. A small block is malloc'ed and grows by realloc. A large one is
// mapped from the system on large pages, and grows by moving its pages into
// a larger mapping instead of copying them: an array that grows to hundreds
// of megabytes a quarter at a time would otherwise copy itself many times
// over (the allocator serves such sizes from its heap once it has given
// large mappings back) and touch every copy's fresh pages.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "zy/zycontainers/ZyLargeMemory.h"

template <class T>
class ZyPodArray {
    static_assert(std::is_trivially_copyable<T>::value, "values are moved as bytes");

public:
    ZyPodArray() = default;
    ZyPodArray(const ZyPodArray& o) { assign(o); }
    ZyPodArray& operator=(const ZyPodArray& o) {
        if (this != &o) assign(o);
        return *this;
    }
    ~ZyPodArray() { release(); }

    size_t size() const { return count; }
    T& operator[](size_t i) { return data[i]; }
    const T& operator[](size_t i) const { return data[i]; }

    // Grows to n values, the new ones set to fill; never shrinks. The block
    // grows by a quarter at least, and only the values up to n are written:
    // room not used yet costs no memory.
    void growTo(size_t n, const T& fill) {
        if (n <= count) return;
        if (n > capacity) reallocate(n > capacity + capacity / 4 ? n : capacity + capacity / 4);
        for (size_t i = count; i < n; ++i) data[i] = fill;
        count = n;
    }

    // Empty, its block released.
    void release() {
        if (mapped)
            zy::unmapLargeMemory(data, capacity * sizeof(T));
        else
            std::free(data);
        data = nullptr;
        count = capacity = 0;
        mapped = false;
    }

private:
    // Blocks of at least this many bytes are mapped.
    static constexpr size_t kMappedBytes = 2 * zy::kLargePage;

    // Room for at least n values; the values kept.
    void reallocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes) {
            void* p = std::realloc(data, bytes);
            if (!p) throw std::bad_alloc();
            data = static_cast<T*>(p);
            capacity = n;
            return;
        }
        // The whole large pages of the new mapping, all of them usable.
        const size_t size = zy::largeMemoryBytes(bytes);
        void* p = zy::mapLargeMemory(size);
        if (!p) throw std::bad_alloc();
        if (mapped) {
            // The old pages move to the start of the new mapping (both start
            // on a large page), replacing the fresh pages there.
            const size_t old = zy::largeMemoryBytes(capacity * sizeof(T));
            void* q = mremap(data, old, old, MREMAP_MAYMOVE | MREMAP_FIXED, p);
            if (q == MAP_FAILED) {
                std::memcpy(p, static_cast<const void*>(data), count * sizeof(T));
                zy::unmapLargeMemory(data, old);
            }
        } else if (data) {
            std::memcpy(p, static_cast<const void*>(data), count * sizeof(T));
            std::free(data);
        }
        data = static_cast<T*>(p);
        capacity = size / sizeof(T);
        mapped = true;
    }

    void assign(const ZyPodArray& o) {
        release();
        if (o.count == 0) return;
        reallocate(o.count);
        std::memcpy(static_cast<void*>(data), o.data, o.count * sizeof(T));
        count = o.count;
    }

    T* data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool mapped = false;
};
