#pragma once
// ZyPositionTable: a map from a point's position (N coordinates, -0.0 and
// 0.0 one position) to a vertex handle, as open addressing in one array: a
// lookup reads one slot (one cache line, mostly) instead of a bucket and a
// node, and an entry costs no allocation of its own. Entries are only added
// or overwritten; the table doubles when three quarters full.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zy/zycontainers/ZyLargeMemory.h"

template <int N>
class ZyPositionTable {
public:
    ZyPositionTable() = default;
    ZyPositionTable(const ZyPositionTable&) = delete;
    ZyPositionTable& operator=(const ZyPositionTable&) = delete;
    ~ZyPositionTable() { release(); }

    // The handle stored for position c, or `none` when there is none.
    long find(const double* c, long none) const {
        if (count == 0) return none;
        double key[N];
        normalize(c, key);
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (s.value == kEmpty) return none;
            if (equal(s.c, key)) return s.value ^ kCode;
        }
    }

    // Stores v for position c, over any handle stored for it before.
    void assign(const double* c, long v) {
        if (4 * (count + 1) > 3 * capacity) grow(capacity < 16 ? 32 : 2 * capacity);
        double key[N];
        normalize(c, key);
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.value == kEmpty) {
                std::memcpy(s.c, key, sizeof key);
                s.value = v ^ kCode;
                ++count;
                return;
            }
            if (equal(s.c, key)) {
                s.value = v ^ kCode;
                return;
            }
        }
    }

    // Room for n entries without growing.
    void reserve(size_t n) {
        size_t want = 32;
        while (3 * want < 4 * n) want *= 2;
        if (want > capacity) grow(want);
    }

    void clear() { release(); }

private:
    // value holds the handle XOR kCode, so that a slot of zero bytes (fresh
    // memory) is empty and no pass fills the table; the one handle the table
    // cannot hold, the least long, is no vertex handle.
    struct Slot {
        double c[N];
        long value;
    };
    static constexpr long kCode = INT64_MIN;
    static constexpr long kEmpty = 0;

    static void normalize(const double* c, double* key) {
        for (int k = 0; k < N; ++k) key[k] = c[k] == 0.0 ? 0.0 : c[k];
    }
    static bool equal(const double* a, const double* b) {
        bool same = true;
        for (int k = 0; k < N; ++k) same &= a[k] == b[k];
        return same;
    }
    static size_t hash(const double* key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int k = 0; k < N; ++k) {
            std::uint64_t b;
            std::memcpy(&b, &key[k], sizeof b);
            h = (h ^ b) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        h *= 0xC4CEB9FE1A85EC53ull;
        return size_t(h ^ (h >> 29));
    }

    // Tables of a large page or more are mapped (ZyLargeMemory.h), smaller
    // ones allocated.
    static bool isLarge(size_t n) { return n * sizeof(Slot) >= zy::kLargePage; }
    static Slot* allocate(size_t n) {
        void* p = isLarge(n) ? zy::mapLargeMemory(n * sizeof(Slot)) : std::calloc(n, sizeof(Slot));
        if (!p) throw std::bad_alloc();
        return static_cast<Slot*>(p);
    }
    static void deallocate(Slot* s, size_t n) {
        if (isLarge(n))
            zy::unmapLargeMemory(s, n * sizeof(Slot));
        else
            std::free(s);
    }

    void grow(size_t n) {
        Slot* old = slots;
        const size_t oldCapacity = capacity;
        slots = allocate(n);
        capacity = n;
        mask = n - 1;
        count = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].value != kEmpty) assignNormalized(old[i].c, old[i].value);
        deallocate(old, oldCapacity);
    }

    // Moves a slot (its key normalised, its value coded) into the table.
    void assignNormalized(const double* key, long code) {
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.value == kEmpty) {
                std::memcpy(s.c, key, sizeof(double) * N);
                s.value = code;
                ++count;
                return;
            }
        }
    }

    void release() {
        if (slots) deallocate(slots, capacity);
        slots = nullptr;
        capacity = mask = count = 0;
    }

    Slot* slots = nullptr;
    size_t capacity = 0, mask = 0, count = 0;
};
