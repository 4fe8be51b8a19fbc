// ZyArrayList<T>: list container with stable handles. Every element lives in
// a cell of a ZyBaseArrayList and is named by its cell index for its whole
// life, whatever is added or removed elsewhere; element addresses are as
// stable as the handles. Elements can be put aside (not counted, not
// iterated, intact), then reclaimed (freed) or restored to the front.
// Each cell also carries 15 mark bits (1..15) for the owner's searches.
//
// With hint 0 (16 cells per block) the first append returns cell 15, the
// sixteenth cell 0, the seventeenth cell 31; a freed cell is reused first.
//
// Iterators: a list iterator must be advanced before its current cell is
// removed or put aside (the cell's `next` then belongs to another list).
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "zy/zycontainers/ZyBaseArrayList.h"
#include "zy/zycontainers/ZyContainer.h"
#include "zy/zycontainers/ZyIterators.h"

// True for an element type whose destructor does nothing the program relies
// on, so a list releasing all its cells at once need not call it (the
// default: trivially destructible types).
template <class T>
struct ZyTrivialRelease : std::is_trivially_destructible<T> {};

template <class T>
class ZyArrayList : public ZyContainer<T>, public ZyBaseArrayList {
public:
    using ConstIterator = typename ZyBaseContainer<T>::ConstIterator;
    using Iterator = typename ZyContainer<T>::Iterator;

    // Cursor value: (list, cell); -1 = no cell.
    class _Pointer {
    public:
        _Pointer() : list(nullptr), cell(-1) {}
        _Pointer(ZyArrayList* l, int c) : list(l), cell(c) {}

        bool isValid() const { return isIndexValid(cell); }
        T& current() const { return (*list)[cell]; }
        // The next cell of the list; this cursor while still valid, else null.
        _Pointer* advance() {
            if (!isValid()) return nullptr;
            cell = list->getNext(cell);
            return isValid() ? this : nullptr;
        }
        // The handle of the element the cursor stands on.
        int getCell() const { return cell; }
        int getIndex() const { return cell; }
        ZyArrayList* getList() const { return list; }
        bool operator==(const _Pointer& o) const { return list == o.list && cell == o.cell; }
        bool operator!=(const _Pointer& o) const { return !(*this == o); }

        ZyArrayList* list;
        int cell;
    };

    class _ZyConstPointer : public ConstIterator {
    public:
        explicit _ZyConstPointer(const _Pointer& p) : ptr(p) {}
        _ZyConstPointer(const _ZyConstPointer& o) : ConstIterator(o), ptr(o.ptr) {}
        bool isValid() const override { return ptr.isValid(); }
        const T& current() const override { return ptr.current(); }
        ConstIterator* clone() const override { return new _ZyConstPointer(*this); }
        ConstIterator* advance() override {
            ptr.advance();
            return this;
        }
        const _Pointer& position() const { return ptr; }

    private:
        _Pointer ptr;
    };

    class _ZyPointer : public Iterator {
    public:
        explicit _ZyPointer(const _Pointer& p) : ptr(p) {}
        _ZyPointer(const _ZyPointer& o) : Iterator(o), ptr(o.ptr) {}
        bool isValid() const override { return ptr.isValid(); }
        const T& current() const override { return ptr.current(); }
        Iterator* clone() const override { return new _ZyPointer(*this); }
        T& current() override { return ptr.current(); }
        Iterator* advance() override {
            ptr.advance();
            return this;
        }
        const _Pointer& position() const { return ptr; }

    private:
        _Pointer ptr;
    };

    // Cells per block from the hint (0: 16).
    explicit ZyArrayList(int hint = 0)
        : ZyBaseArrayList(static_cast<int>(sizeof(ListCell)), hint) {}
    // Same handles on the same lists as other.
    ZyArrayList(const ZyArrayList& other) : ZyArrayList(0) { *this = other; }
    ZyArrayList& operator=(const ZyArrayList& other) {
        if (this != &other) {
            removeAll();
            ZyBaseArrayList::assign(other);
            this->setNum(ZyBaseArrayList::getNum());
        }
        return *this;
    }
    ~ZyArrayList() override { removeAll(); }

    // Number of cells in the used list.
    int getNum() const { return ZyBaseArrayList::getNum(); }
    bool isEmpty() const { return getNum() == 0; }

    void newConstIterator(int start, ConstIterator*& out) const override {
        out = new _ZyConstPointer(const_cast<ZyArrayList*>(this)->getIterator(start));
    }
    void newIterator(int start, Iterator*& out) override {
        out = new _ZyPointer(getIterator(start));
    }

    // Appends e at the back; returns its position (getNum() - 1).
    int add(const T& e) override {
        append(e);
        return getNum() - 1;
    }
    // Appends e at the back; returns its cell index (the handle).
    int append(const T& e) {
        this->incNum();
        // newCell with the element built here, where its type is known.
        const int cell = takeFreeCell<kCellSize>();
        void* at = cellAddressOf<kCellSize>(cell);
        try {
            buildIn(&e, at);
        } catch (...) {
            returnFreeCell<kCellSize>(cell);
            throw;
        }
        return linkLast<kCellSize>(cell);
    }
    // Frees every cell (put aside or used) and releases all blocks; handles
    // from before must not be used afterwards.
    void removeAll() override {
        ZyBaseArrayList::clearCells(ZyTrivialRelease<T>::value ? nullptr : &destroyIn);
        this->setNum(0);
    }

    // Frees a used or put-aside cell; nothing for a negative cell.
    void remove(int cell) {
        deleteCell(cell);
        this->setNum(ZyBaseArrayList::getNum());
    }
    void remove(const _Pointer& p) { remove(p.getCell()); }
    // Moves a used cell to the put-aside list (nothing when already there).
    void putAside(int cell) {
        ZyBaseArrayList::putAside<kCellSize>(cell);
        this->setNum(ZyBaseArrayList::getNum());
    }
    // Frees every put-aside cell.
    void reclaim() { ZyBaseArrayList::deleteMarkedCells<kCellSize>(&destroyIn); }
    void deleteMarked() { reclaim(); }
    // Returns every put-aside cell to the front of the used list, in the order
    // in which they were put aside.
    void restoreAll() {
        unmarkAll();
        this->setNum(ZyBaseArrayList::getNum());
    }
    void removeFirst() {
        ZyBaseArrayList::removeFirst();
        this->setNum(ZyBaseArrayList::getNum());
    }

    // Mark bits 1..15; bit 0 is the put-aside flag and is never changed here.
    void setMark(int cell, int k) { setFlag(cell, k); }
    void clearMark(int cell, int k) { clearFlag(cell, k); }
    void setMarkTo(int cell, int k, bool on) { assignFlag(cell, k, on); }
    bool isMarked(int cell, int k) const { return testFlag(cell, k); }

    int first() const { return getFirst(); }
    int last() const { return getLast(); }
    int next(int cell) const { return getNext<kCellSize>(cell); }
    int prev(int cell) const { return getPrev<kCellSize>(cell); }
    ZY_ALWAYS_INLINE bool isPutAside(int cell) const {
        return ZyBaseArrayList::isPutAside<kCellSize>(cell);
    }
    // Starts fetching the cells before and after a used cell in its list,
    // which taking it out of the list rewrites.
    void prefetchListNeighbours(int cell) const {
        const int n = getNext<kCellSize>(cell), p = getPrev<kCellSize>(cell);
        if (n >= 0) __builtin_prefetch(cellAddressOf<kCellSize>(n), 1);
        if (p >= 0) __builtin_prefetch(cellAddressOf<kCellSize>(p), 1);
    }

    // The element of a cell; no check.
    ZY_ALWAYS_INLINE T& operator[](int cell) { return *element(cell); }
    ZY_ALWAYS_INLINE const T& operator[](int cell) const { return *element(cell); }

    // Cell of the k-th used element (k >= getNum() gives the last; -1 when empty).
    int getCellIndex(int k) const { return cellAt(k); }

    _Pointer begin() { return _Pointer(this, getFirst()); }
    _Pointer getIterator(int n) { return _Pointer(this, cellAt(n)); }
    _Pointer cursor(int cell) { return _Pointer(this, cell); }
    _Pointer firstCursor() { return _Pointer(this, getFirst()); }
    _Pointer lastCursor() { return _Pointer(this, getLast()); }

    void constructCell(const void* value, void* cell) override { buildIn(value, cell); }
    void destroyCell(void* cell) override { destroyIn(cell); }
    void copyCell(const void* source, void* target) override {
        *static_cast<Cell*>(target) = *static_cast<const Cell*>(source);
        ::new (static_cast<void*>(elementIn(target))) T(*elementIn(const_cast<void*>(source)));
    }

private:
    // The elements are of type T exactly: destroyed without a virtual call.
    static void destroyIn(void* cell) { elementIn(cell)->T::~T(); }

    static void buildIn(const void* value, void* cell) {
        static_cast<Cell*>(cell)->flags = 0;
        ::new (static_cast<void*>(elementIn(cell))) T(*static_cast<const T*>(value));
    }

    struct ListCell {
        Cell header;
        alignas(T) unsigned char element[sizeof(T)];
    };
    // The size of a cell, for the store's operations that take it at
    // compile time.
    static constexpr long kCellSize = static_cast<long>(sizeof(ListCell));

    ZY_ALWAYS_INLINE static T* elementIn(void* cell) {
        return std::launder(
            reinterpret_cast<T*>(static_cast<char*>(cell) + offsetof(ListCell, element)));
    }
    ZY_ALWAYS_INLINE T* element(int cell) const {
        return elementIn(cellAddressOf<kCellSize>(cell));
    }
};
