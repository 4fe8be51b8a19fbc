// ZyPodArray: a growable array of trivially copyable values kept in one
// malloc'ed block that grows by realloc. A large block then grows by
// remapping its pages instead of copying them into new ones, so an array
// that grows to hundreds of megabytes a little at a time touches each page
// once (a fresh page costs a fault on first touch).
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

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
    ~ZyPodArray() { std::free(data); }

    size_t size() const { return count; }
    T& operator[](size_t i) { return data[i]; }
    const T& operator[](size_t i) const { return data[i]; }

    // Grows to n values, the new ones set to fill; never shrinks.
    void growTo(size_t n, const T& fill) {
        if (n <= count) return;
        if (n > capacity) {
            void* p = std::realloc(data, n * sizeof(T));
            if (!p) throw std::bad_alloc();
            data = static_cast<T*>(p);
            capacity = n;
            askForLargePages();
        }
        for (size_t i = count; i < n; ++i) data[i] = fill;
        count = n;
    }

    // Empty, its block released.
    void release() {
        std::free(data);
        data = nullptr;
        count = capacity = 0;
    }

private:
    // Large pages for the whole 2 MiB pieces of a large block, where the
    // system grants them on request: the values are read in scattered
    // order, and with small pages nearly every read missed the address
    // translation caches.
    void askForLargePages() {
#ifdef MADV_HUGEPAGE
        constexpr size_t kLarge = size_t(2) << 20;
        const size_t bytes = capacity * sizeof(T);
        if (bytes < 2 * kLarge) return;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    }

    void assign(const ZyPodArray& o) {
        release();
        if (o.count == 0) return;
        data = static_cast<T*>(std::malloc(o.count * sizeof(T)));
        if (!data) throw std::bad_alloc();
        std::memcpy(static_cast<void*>(data), o.data, o.count * sizeof(T));
        count = capacity = o.count;
    }

    T* data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};
