// Untyped cell store with stable indices beneath ZyArrayList.
//
// Fixed-size cells live in blocks of 2^k cells that never move, so a cell is
// named by one int index for as long as it is allocated; -1 means no cell.
// The blocks lie end to end in one range of address space that the store
// reserves at its first block, for the largest int index or as much of that
// as the process can use (zy::reservationFor), and makes usable piece by
// piece as it grows (ZyLargeMemory.h): cell i is at the range's
// start plus i cells, one multiplication and no table between a handle and
// its cell. The range starts on a large page, so a cell of 64 bytes (a
// stored 3-D simplex) fills exactly one cache line. Every cell of every
// block is on exactly one list:
//   - the used list (the container's elements, doubly linked, counted),
//   - the put-aside list (taken out of the container but intact; doubly
//     linked, last-in first-out, flag bit 0 set, not counted),
//   - the free chain (singly linked through `next`, reused last-in first-out).
// A cell linked at the back of the used list takes the next serial number, so
// until a cell is linked anywhere else the used list runs in increasing
// serials: the order of two used cells is then told without walking the list.
// A new block's cells are pushed on the free chain in increasing index order,
// so they are handed out from the block's highest index downwards: with 16
// cells per block the first cells are 15, 14, ..., 0, then 31, ..., 16.
// Constructing, destroying and copying a cell's element is delegated to the
// typed list. Operations that "act for a valid index" ignore negative ones;
// the others require an allocated cell on the list they name.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyIndex.h"
#include "zy/zycontainers/ZyLargeMemory.h"

class ZyBaseArrayList {
public:
    // Header at the start of every cell; the element follows it.
    struct Cell {
        int next;              // following cell of the cell's list, -1 at the end
        int prev;              // preceding cell of the used / put-aside list, -1 at the front
        unsigned short flags;  // bit 0: put aside; bits 1..15 free for the list's user
        unsigned serial;       // taken when last linked at the back of the used list
    };

    // Cells per block: 2^ceil(log2 h) with h = hint, or 10 when the hint is 0
    // (16 cells), and at least 2.
    ZyBaseArrayList(int cellSize, int hint)
        : m_count(0),
          m_cellSize(cellSize),
          m_blockSize(0),
          m_blockShift(0),
          m_blockMask(0),
          m_first(-1),
          m_last(-1),
          m_firstPutAside(-1),
          m_lastPutAside(-1),
          m_firstFree(-1),
          m_numBlocks(0) {
        const long h = hint > 0 ? hint : 10;
        m_blockShift = bitLength(h);
        if (m_blockShift == 0) m_blockShift = 1;
        m_blockSize = 1 << m_blockShift;
        m_blockMask = m_blockSize - 1;
    }
    ZyBaseArrayList(const ZyBaseArrayList&) = delete;
    ZyBaseArrayList& operator=(const ZyBaseArrayList&) = delete;

    // The typed list has cleared the store before; what is left is released
    // here as a safety net (no element is destroyed).
    virtual ~ZyBaseArrayList() { releaseBlocks(); }

    // Element operations supplied by the typed list.
    virtual void constructCell(const void* value, void* cell) = 0;
    virtual void destroyCell(void* cell) = 0;
    virtual void copyCell(const void* source, void* target) = 0;

    // The smallest k with 2^k >= h (h > 0).
    static int bitLength(long h) {
        int floorLog = 0;
        while ((2L << floorLog) <= h) ++floorLog;
        return (1L << floorLog) == h ? floorLog : floorLog + 1;
    }

    int getNum() const { return m_count; }
    int getCellSize() const { return m_cellSize; }
    int getBlockSize() const { return m_blockSize; }
    int getBlockShift() const { return m_blockShift; }
    int getNumBlocks() const { return m_numBlocks; }
    int getFirstFree() const { return m_firstFree; }
    int getFirstPutAside() const { return m_firstPutAside; }
    int getLastPutAside() const { return m_lastPutAside; }

    // No check of the index.
    ZY_ALWAYS_INLINE void* cellAddress(int i) const {
        return m_base + static_cast<long>(i) * m_cellSize;
    }
    // The same for a typed list that knows its cell size at compile time.
    // (cellSize 0: the size the store was made with.)
    template <long cellSize>
    ZY_ALWAYS_INLINE void* cellAddressOf(int i) const {
        if constexpr (cellSize == 0)
            return cellAddress(i);
        else
            return m_base + static_cast<long>(i) * cellSize;
    }

    // Takes the first free cell (adding a block when none is free) and builds
    // its element from value; the cell is on no list until the caller links it.
    int newCell(const void* value) {
        const int cell = takeFreeCell();
        try {
            constructCell(value, cellAddress(cell));
        } catch (...) {
            returnFreeCell(cell);
            throw;
        }
        return cell;
    }

    // The allocation of newCell without building the element: the typed list
    // builds it in place (no virtual call) or gives the cell back.
    template <long S = 0>
    int takeFreeCell() {
        if (m_firstFree == -1) addBlock();
        const int cell = m_firstFree;
        ZY_ASSERT(isIndexValid(cell));
        m_firstFree = header<S>(cell)->next;
        // The next cell handed out is read soon; fetch its line meanwhile.
        if (m_firstFree >= 0) __builtin_prefetch(cellAddressOf<S>(m_firstFree), 1);
        return cell;
    }
    // Puts a cell just taken back at the head of the free chain.
    template <long S = 0>
    void returnFreeCell(int cell) {
        header<S>(cell)->next = m_firstFree;
        m_firstFree = cell;
    }

    // Destroys the element; the cell becomes the head of the free chain.
    void freeCell(int i) {
        if (!isIndexValid(i)) return;
        destroyCell(cellAddress(i));
        header(i)->next = m_firstFree;
        m_firstFree = i;
    }

    int addLast(const void* value) { return linkLast(newCell(value)); }

    int linkFirst(int i) {
        if (m_first == -1) return linkLast(i);
        m_orderedBySerial = false;
        Cell* c = header(i);
        c->prev = -1;
        c->next = m_first;
        if (m_first != -1)
            header(m_first)->prev = i;
        else
            m_last = i;
        m_first = i;
        ++m_count;
        return i;
    }

    template <long S = 0>
    int linkLast(int i) {
        Cell* c = header<S>(i);
        c->serial = ++m_lastSerial;
        // Past 2^32 links the serials start again from 0 and no longer tell.
        if (__builtin_expect(m_lastSerial == 0, 0)) m_orderedBySerial = false;
        c->next = -1;
        c->prev = m_last;
        if (m_last != -1)
            header<S>(m_last)->next = i;
        else
            m_first = i;
        m_last = i;
        ++m_count;
        return i;
    }

    // Links i just before the used cell `other` (at the front when the list is
    // empty, other is invalid or other is the first cell).
    int insertBefore(int i, int other) {
        if (m_count == 0 || !isIndexValid(other) || other == m_first) return linkFirst(i);
        m_orderedBySerial = false;
        Cell* c = header(i);
        Cell* o = header(other);
        c->prev = o->prev;
        c->next = other;
        header(o->prev)->next = i;
        o->prev = i;
        ++m_count;
        return i;
    }

    template <long S = 0>
    int unlinkFirst() {
        if (m_first == -1) return -1;
        const int c = m_first;
        if (c == m_last) {
            m_first = m_last = -1;
        } else {
            m_first = header<S>(c)->next;
            header<S>(m_first)->prev = -1;
        }
        --m_count;
        return c;
    }

    template <long S = 0>
    int unlinkLast() {
        if (m_last == -1) return -1;
        const int c = m_last;
        if (c == m_first) {
            m_first = m_last = -1;
        } else {
            m_last = header<S>(c)->prev;
            header<S>(m_last)->next = -1;
        }
        --m_count;
        return c;
    }

    // Removes the used cell i from the used list; its own links stay stale.
    template <long S = 0>
    void unlink(int i) {
        if (m_first == -1) return;
        if (i == m_first) {
            unlinkFirst<S>();
        } else if (i == m_last) {
            unlinkLast<S>();
        } else {
            Cell* c = header<S>(i);
            header<S>(c->prev)->next = c->next;
            header<S>(c->next)->prev = c->prev;
            --m_count;
        }
    }

    // Unlinks and frees the first used cell; nothing on an empty list.
    void removeFirst() {
        const int c = unlinkFirst();
        if (c != -1) freeCell(c);
    }

    // Frees cell i, from whichever of the two lists holds it.
    void deleteCell(int i) {
        if (!isIndexValid(i)) return;
        if (isPutAside(i))
            unlinkPutAside(i);
        else
            unlink(i);
        freeCell(i);
    }

    // Moves the used cell i to the head of the put-aside list.
    template <long S = 0>
    void putAside(int i) {
        if (isPutAside<S>(i)) return;
        unlink<S>(i);
        markCell<S>(i);
    }

    // Links i at the head of the put-aside list and sets flag bit 0.
    template <long S = 0>
    void markCell(int i) {
        if (!isIndexValid(i)) return;
        Cell* c = header<S>(i);
        c->next = m_firstPutAside;
        if (m_firstPutAside == -1)
            m_lastPutAside = i;
        else
            header<S>(m_firstPutAside)->prev = i;
        m_firstPutAside = i;
        c->prev = -1;
        c->flags |= 1u;
    }

    // Removes the put-aside cell i from the put-aside list; clears flag bit 0.
    template <long S = 0>
    void unlinkPutAside(int i) {
        if (m_firstPutAside == -1) return;
        Cell* c = header<S>(i);
        const int p = c->prev, n = c->next;
        if (i == m_firstPutAside)
            m_firstPutAside = n;
        else
            header<S>(p)->next = n;
        if (i == m_lastPutAside)
            m_lastPutAside = p;
        else
            header<S>(n)->prev = p;
        c->flags &= static_cast<unsigned short>(~1u);
    }

    void deleteMarkedCell(int i) {
        if (!isIndexValid(i) || !isPutAside(i)) return;
        unlinkPutAside(i);
        freeCell(i);
    }

    // Frees every put-aside cell, the most recently put aside first.
    void deleteMarked() {
        while (m_firstPutAside != -1) deleteMarkedCell(m_firstPutAside);
    }

    // Returns the put-aside cell i to the front of the used list.
    void unmarkCell(int i) {
        if (!isIndexValid(i) || !isPutAside(i)) return;
        unlinkPutAside(i);
        linkFirst(i);
    }

    // Returns every put-aside cell to the front of the used list: cells put
    // aside as a, b, c come back as a, b, c, followed by the old used list.
    void unmarkAll() {
        while (m_firstPutAside != -1) {
            const int c = m_firstPutAside;
            unlinkPutAside(c);
            linkFirst(c);
        }
    }

    // Frees every cell and releases all blocks.
    void clear() {
        deleteMarked();
        while (m_first != -1) removeFirst();
        releaseBlocks();
    }

    // clear() for a typed list that destroys its elements itself: destroy
    // gets every put-aside cell, then every used cell, in the order clear()
    // frees them (none when destroy is null: elements that need no
    // destructor call), then the blocks are released.
    template <class Destroy>
    void clearCells(Destroy destroy) {
        if (destroy) {
            for (int c = m_firstPutAside; c != -1; c = header(c)->next) destroy(cellAddress(c));
            for (int c = m_first; c != -1; c = header(c)->next) destroy(cellAddress(c));
        }
        releaseBlocks();
    }

    // deleteMarked() for a typed list that destroys its elements itself.
    template <long S = 0, class Destroy>
    void deleteMarkedCells(Destroy destroy) {
        while (m_firstPutAside != -1) {
            const int c = m_firstPutAside;
            unlinkPutAside<S>(c);
            destroy(cellAddressOf<S>(c));
            returnFreeCell<S>(c);
        }
    }

    // The n-th used cell (0-based), walking from the nearer end; n at or past
    // the end gives the last cell; -1 on an empty list.
    int cellAt(int n) const {
        if (m_first == -1) return -1;
        const int half = m_count / 2;
        int c;
        if (n <= half) {
            c = m_first;
            for (int k = 0; k < n; ++k) c = header(c)->next;
        } else {
            c = m_last;
            for (int k = m_count - n - 1; k > 0; --k) c = header(c)->prev;
        }
        return c;
    }

    int getFirst() const { return m_first; }
    int getLast() const { return m_last; }
    // True while every cell of the used list was linked at its back (since
    // the store was new or last cleared): the used list then runs in
    // increasing serials.
    bool isOrderedBySerial() const { return m_orderedBySerial; }
    // Serial of the used cell i (see isOrderedBySerial).
    unsigned getSerial(int i) const { return header(i)->serial; }
    template <long S = 0>
    int getNext(int i) const {
        return header<S>(i)->next;
    }
    template <long S = 0>
    int getPrev(int i) const {
        return header<S>(i)->prev;
    }
    void setNext(int i, int v) {
        if (isIndexValid(i)) header(i)->next = v;
    }
    void setPrev(int i, int v) {
        if (isIndexValid(i)) header(i)->prev = v;
    }

    template <long S = 0>
    ZY_ALWAYS_INLINE bool isPutAside(int i) const {
        return (header<S>(i)->flags & 1u) != 0;
    }
    bool testFlag(int i, int bit) const { return ((header(i)->flags >> bit) & 1u) != 0; }
    // Bit 0 belongs to the put-aside list: these act only for bit > 0.
    void setFlag(int i, int bit) {
        if (bit > 0) header(i)->flags |= static_cast<unsigned short>(1u << bit);
    }
    void clearFlag(int i, int bit) {
        if (bit > 0) header(i)->flags &= static_cast<unsigned short>(~(1u << bit));
    }
    void assignFlag(int i, int bit, bool value) {
        if (value)
            setFlag(i, bit);
        else
            clearFlag(i, bit);
    }

    // This store becomes a copy of other with the same indices on the same
    // lists. Every element, used or put aside, is copied with copyCell.
    ZyBaseArrayList& assign(const ZyBaseArrayList& other) {
        if (this == &other) return *this;
        clear();
        m_blockSize = other.m_blockSize;
        m_blockShift = other.m_blockShift;
        m_blockMask = other.m_blockMask;
        if (other.m_numBlocks > 0) {
            try {
                makeUsable(static_cast<size_t>(other.m_numBlocks) * blockBytes());
            } catch (...) {
                releaseBlocks();
                throw;
            }
            // Headers (and the links of free cells) come across as they are;
            // elements are built below.
            const int cells = other.m_numBlocks * m_blockSize;
            for (int i = 0; i < cells; ++i)
                std::memcpy(cellAddress(i), other.cellAddress(i), sizeof(Cell));
        }
        m_numBlocks = other.m_numBlocks;
        m_first = other.m_first;
        m_last = other.m_last;
        m_firstPutAside = other.m_firstPutAside;
        m_lastPutAside = other.m_lastPutAside;
        m_firstFree = other.m_firstFree;
        m_count = other.m_count;
        m_lastSerial = other.m_lastSerial;
        m_orderedBySerial = other.m_orderedBySerial;
        for (int c = other.m_first; c != -1; c = other.header(c)->next)
            copyCell(other.cellAddress(c), cellAddress(c));
        for (int c = other.m_firstPutAside; c != -1; c = other.header(c)->next)
            copyCell(other.cellAddress(c), cellAddress(c));
        return *this;
    }

    // Exchanges everything except the cell size.
    void swap(ZyBaseArrayList& o) {
        std::swap(m_count, o.m_count);
        std::swap(m_blockSize, o.m_blockSize);
        std::swap(m_blockShift, o.m_blockShift);
        std::swap(m_blockMask, o.m_blockMask);
        std::swap(m_first, o.m_first);
        std::swap(m_last, o.m_last);
        std::swap(m_firstPutAside, o.m_firstPutAside);
        std::swap(m_lastPutAside, o.m_lastPutAside);
        std::swap(m_firstFree, o.m_firstFree);
        std::swap(m_numBlocks, o.m_numBlocks);
        std::swap(m_lastSerial, o.m_lastSerial);
        std::swap(m_orderedBySerial, o.m_orderedBySerial);
        std::swap(m_base, o.m_base);
        std::swap(m_reserved, o.m_reserved);
        std::swap(m_usable, o.m_usable);
    }

protected:
    // S, when not 0, is the cell size known to the typed list at compile
    // time (a shift instead of a multiplication by the stored size); the
    // operations taking S act the same for every S.
    template <long S = 0>
    ZY_ALWAYS_INLINE Cell* header(int i) const {
        return static_cast<Cell*>(cellAddressOf<S>(i));
    }

private:
    // Adds one block and pushes its cells on the free chain in increasing
    // index order, so the chain then runs from the block's highest index down.
    void addBlock() {
        // Cell indices are ints: a block that would name a cell past the int
        // range is refused like any failed allocation.
        if (static_cast<long long>(m_numBlocks + 1) * m_blockSize > INT_MAX) throw std::bad_alloc();
        makeUsable(static_cast<size_t>(m_numBlocks + 1) * blockBytes());
        char* block = static_cast<char*>(cellAddress(m_numBlocks * m_blockSize));
        const int base = m_numBlocks * m_blockSize;
        ++m_numBlocks;
        for (int j = 0; j < m_blockSize; ++j) {
            Cell* c = ::new (block + static_cast<long>(j) * m_cellSize) Cell;
            // A fresh cell's links and flags are defined, so testing a free cell
            // never reads garbage.
            c->prev = -1;
            c->flags = 0;
            c->serial = 0;
            c->next = m_firstFree;
            m_firstFree = base + j;
        }
    }

    size_t blockBytes() const {
        return static_cast<size_t>(m_blockSize) * static_cast<size_t>(m_cellSize);
    }

    // Address space for every cell an int can name, rounded to large pages;
    // takeAddressRange reserves what of it the process can use.
    size_t wantedReserve() const {
        return zy::largeMemoryBytes((static_cast<size_t>(INT_MAX) + 1) *
                                    static_cast<size_t>(m_cellSize));
    }

    // The first bytes of the range usable (bytes <= the reserved range):
    // usable memory grows by as much as it has (at least a block, at most
    // kMaxStep at a time), so a large store takes few steps and a small one
    // little memory. The range is reserved at the first call.
    void makeUsable(size_t bytes) {
        if (bytes <= m_usable) return;
        if (!m_base) {
            zy::AddressRange r = zy::takeAddressRange(wantedReserve());
            if (!r.base) throw std::bad_alloc();
            m_base = r.base;
            m_reserved = r.reserved;
            m_usable = r.usable;
            if (bytes <= m_usable) return;
        }
        if (bytes > m_reserved) throw std::bad_alloc();
        size_t step = m_usable < kMaxStep ? m_usable : kMaxStep;
        if (step < bytes - m_usable) step = bytes - m_usable;
        size_t target = zy::usableBytes(m_usable + step);
        if (target > m_reserved) target = m_reserved;
        if (!zy::makeAddressRangeUsable(m_base, m_usable, target)) throw std::bad_alloc();
        m_usable = target;
    }

    void releaseBlocks() {
        if (m_base) zy::giveAddressRange(zy::AddressRange{m_base, m_reserved, m_usable});
        m_base = nullptr;
        m_reserved = m_usable = 0;
        m_numBlocks = 0;
        m_firstFree = -1;
        m_first = m_last = m_firstPutAside = m_lastPutAside = -1;
        m_count = 0;
        m_lastSerial = 0;
        m_orderedBySerial = true;
    }

    static constexpr size_t kMaxStep = size_t(64) << 20;

    int m_count;
    int m_cellSize;
    int m_blockSize;
    int m_blockShift;
    int m_blockMask;
    int m_first;
    int m_last;
    int m_firstPutAside;
    int m_lastPutAside;
    int m_firstFree;
    int m_numBlocks;
    unsigned m_lastSerial = 0;
    bool m_orderedBySerial = true;
    // The reserved range, its size and its usable first bytes.
    char* m_base = nullptr;
    size_t m_reserved = 0;
    size_t m_usable = 0;
};
