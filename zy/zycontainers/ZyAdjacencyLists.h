// ZyAdjacencyLists: the half-edge lists of a graph's vertices, one per
// vertex number from 0 up to the largest vertex given a list.
//
// A list is 16 bytes (where its entries are, how many, room for how many),
// four to a cache line: the lists of a million vertices take 16 MB, which a
// large last-level cache holds, and the list of a vertex about to be changed
// is one line away from its entries. The entries of a list are a block of
// the store's own arena (ZyBlockArena), or, past the arena's largest block,
// a heap buffer of the list's own. A full list grows by half (at least 8
// entries), so a vertex's list moves a few times rather than once every few
// entries; the block it leaves goes back to the arena for the next list
// that grows. Removal moves the last entry into the gap and never moves the
// list. The store gives its memory back in one go on clear and destruction,
// and a copy owns copies of the lists.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyBlockArena.h"
#include "zy/zycontainers/ZyPodArray.h"
#include "zy/zycontainers/ZyTuple.h"

// One vertex's entries, read-only to everyone but the store.
class ZyAdjacencyList {
public:
    int getNum() const { return count; }
    bool isEmpty() const { return count == 0; }
    const ZyTuple& operator[](int k) const { return entries[k]; }
    const ZyTuple* begin() const { return entries; }
    const ZyTuple* end() const { return entries + count; }

private:
    friend class ZyAdjacencyLists;
    ZyTuple* entries = nullptr;
    int count = 0;
    int capacity = 0;  // past ZyBlockArena::kLargestBlock: a heap buffer
};

class ZyAdjacencyLists {
public:
    ZyAdjacencyLists() : memory(static_cast<int>(sizeof(ZyTuple))) {}
    ZyAdjacencyLists(const ZyAdjacencyLists& o)
        : memory(static_cast<int>(sizeof(ZyTuple))), firstRoom(o.firstRoom) {
        copyFrom(o);
    }
    ZyAdjacencyLists& operator=(const ZyAdjacencyLists& o) {
        if (this != &o) {
            clear();
            firstRoom = o.firstRoom;
            copyFrom(o);
        }
        return *this;
    }
    ~ZyAdjacencyLists() { clear(); }

    // Vertices 0 .. getNum() - 1 have a list (maybe empty).
    long getNum() const { return static_cast<long>(lists.size()); }

    // v's list; empty for a v past getNum() (or negative).
    const ZyAdjacencyList& operator[](long v) const {
        if (__builtin_expect(static_cast<size_t>(v) < lists.size(), 1))
            return lists[static_cast<size_t>(v)];
        return emptyList();
    }

    // Lists up to v, the new ones empty.
    void makeUpTo(long v) {
        if (v >= getNum()) lists.growTo(static_cast<size_t>(v) + 1, ZyAdjacencyList());
    }

    // Appends to v's list (v < getNum()); the entry's position.
    int append(long v, const ZyTuple& entry) {
        ZY_ASSERT(v >= 0 && v < getNum());
        ZyAdjacencyList& list = lists[static_cast<size_t>(v)];
        if (__builtin_expect(list.count == list.capacity, 0)) grow(list);
        list.entries[list.count] = entry;
        return list.count++;
    }

    // Removes entry k of v's list; the last entry takes its place.
    void remove(long v, int k) {
        ZyAdjacencyList& list = lists[static_cast<size_t>(v)];
        ZY_ASSERT(k >= 0 && k < list.count);
        list.entries[k] = list.entries[--list.count];
    }

    // v's list on its way to the cache (v < getNum()).
    void prefetch(long v) const { __builtin_prefetch(&lists[static_cast<size_t>(v)], 1); }

    // Room of a list when it gets its first entry (8 unless set).
    void setFirstRoom(int n) { firstRoom = n > 0 ? n : 8; }

    // No lists; their memory given back.
    void clear() {
        for (size_t v = 0; v < lists.size(); ++v)
            if (lists[v].capacity > ZyBlockArena::kLargestBlock) std::free(lists[v].entries);
        lists.release();
        memory.release();
    }

private:
    static const ZyAdjacencyList& emptyList() {
        static const ZyAdjacencyList none;
        return none;
    }

    // Room for more entries in a full list.
    __attribute__((noinline)) void grow(ZyAdjacencyList& list) {
        const int n = list.count;
        const int room = n + (n == 0 ? firstRoom : n < 16 ? 8 : n / 2);
        moveTo(list, room);
    }

    // The list's entries moved to a buffer with room for at least `room`.
    void moveTo(ZyAdjacencyList& list, int room) {
        const bool onHeap = list.capacity > ZyBlockArena::kLargestBlock;
        ZyTuple* entries;
        int capacity = room;
        if (room <= ZyBlockArena::kLargestBlock) {
            entries = static_cast<ZyTuple*>(memory.take(room, capacity));
        } else if (onHeap) {
            // A long list (a vertex joined to very many) keeps a heap buffer.
            void* p = std::realloc(list.entries, static_cast<size_t>(room) * sizeof(ZyTuple));
            if (!p) throw std::bad_alloc();
            list.entries = static_cast<ZyTuple*>(p);
            list.capacity = room;
            return;
        } else {
            entries =
                static_cast<ZyTuple*>(std::malloc(static_cast<size_t>(room) * sizeof(ZyTuple)));
            if (!entries) throw std::bad_alloc();
        }
        if (list.count > 0)
            std::memcpy(static_cast<void*>(entries), list.entries,
                        static_cast<size_t>(list.count) * sizeof(ZyTuple));
        if (list.capacity > 0) memory.give(list.entries, list.capacity);
        list.entries = entries;
        list.capacity = capacity;
    }

    void copyFrom(const ZyAdjacencyLists& o) {
        if (o.getNum() == 0) return;
        lists.growTo(o.lists.size(), ZyAdjacencyList());
        for (size_t v = 0; v < o.lists.size(); ++v) {
            const ZyAdjacencyList& from = o.lists[v];
            if (from.count == 0) continue;
            ZyAdjacencyList& to = lists[v];
            moveTo(to, from.count);
            std::memcpy(static_cast<void*>(to.entries), from.entries,
                        static_cast<size_t>(from.count) * sizeof(ZyTuple));
            to.count = from.count;
        }
    }

    ZyPodArray<ZyAdjacencyList> lists;
    ZyBlockArena memory;
    int firstRoom = 8;
};
