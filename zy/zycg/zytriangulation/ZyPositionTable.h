#pragma once
// ZyPositionTable: a map from a position (N coordinates, -0.0 and 0.0 one
// position) to the handle of the point there, as open addressing in one
// array. A slot holds the handle and 32 bits of its position's hash, 8 bytes
// in all: the coordinates stay with the points, read through the caller's
// `at` (a handle's coordinates, as a pointer to N doubles) only when the hash
// bits agree, so the table of 10^6 points is 16 MB instead of the 64 MB a
// copy of the coordinates takes, and a lookup reads one slot. A handle is
// found at the position its point has when asked: one whose point moved is
// found at its new position (should the new one hash to the old slot) and
// never at the old. Entries are only added or overwritten; the table doubles
// when three quarters full. Handles are ints (as a simplex's vertices are).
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
    template <class At>
    long find(const double* c, long none, const At& at) const {
        if (count == 0) return none;
        double key[N];
        normalize(c, key);
        const std::uint64_t h = hash(key);
        const std::uint32_t t = tag(h);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (s.tag == 0) return none;
            if (s.tag == t && equal(at(s.handle), key)) return s.handle;
        }
    }

    // Starts fetching the slot where a lookup of position c begins.
    void prefetch(const double* c) const {
        if (count == 0) return;
        double key[N];
        normalize(c, key);
        __builtin_prefetch(&slots[hash(key) & mask]);
    }

    // Makes v the handle at the position of its point, at(v), over any
    // handle stored for that position before.
    template <class At>
    void assign(long v, const At& at) {
        if (4 * (count + 1) > 3 * capacity) grow(capacity < 16 ? 32 : 2 * capacity, at);
        double key[N];
        normalize(at(v), key);
        const std::uint64_t h = hash(key);
        const std::uint32_t t = tag(h);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.tag == 0) {
                s.tag = t;
                s.handle = int(v);
                ++count;
                return;
            }
            if (s.tag == t && equal(at(s.handle), key)) {
                s.handle = int(v);
                return;
            }
        }
    }

    // Room for n entries without growing.
    template <class At>
    void reserve(size_t n, const At& at) {
        size_t want = 32;
        while (3 * want < 4 * n) want *= 2;
        if (want > capacity) grow(want, at);
    }

    void clear() { release(); }

private:
    // tag is never 0 in a used slot, so that a slot of zero bytes (fresh
    // memory) is empty and no pass fills the table.
    struct Slot {
        std::uint32_t tag;
        int handle;
    };

    static void normalize(const double* c, double* key) {
        for (int k = 0; k < N; ++k) key[k] = c[k] == 0.0 ? 0.0 : c[k];
    }
    // -0.0 equals 0.0 here; NaN equals nothing.
    static bool equal(const double* a, const double* b) {
        bool same = true;
        for (int k = 0; k < N; ++k) same &= a[k] == b[k];
        return same;
    }
    static std::uint64_t hash(const double* key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int k = 0; k < N; ++k) {
            std::uint64_t b;
            std::memcpy(&b, &key[k], sizeof b);
            h = (h ^ b) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }
    static std::uint32_t tag(std::uint64_t h) { return std::uint32_t(h >> 32) | 1u; }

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

    // The slots move by their positions' hashes as they are now.
    template <class At>
    void grow(size_t n, const At& at) {
        Slot* old = slots;
        const size_t oldCapacity = capacity;
        slots = allocate(n);
        capacity = n;
        mask = n - 1;
        count = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].tag != 0) moveIn(old[i].handle, at);
        deallocate(old, oldCapacity);
    }

    // Puts a handle of the old table into a free slot (no two handles of the
    // table share a position).
    template <class At>
    void moveIn(int v, const At& at) {
        double key[N];
        normalize(at(v), key);
        const std::uint64_t h = hash(key);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.tag == 0) {
                s.tag = tag(h);
                s.handle = v;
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
