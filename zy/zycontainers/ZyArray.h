// ZyArray<T>: the library's contiguous growable array, a ZyContainer<T>
// whose elements live in a ZyBaseArray.
//
// Capacity from empty, appending one by one: 1, 2, 3, 4, 6, 8, 11, 14, 18,
// 23, 29, 37, 47, ... (previous + count*25/100 + 1). Only removeAll (which
// releases the buffer), reserve and reserveFront (exactly count + n) shrink
// it. References to elements last until the next operation that can
// reallocate (add, insert, reserve, reserveFront, assignment, removeAll);
// iterator values keep an index and survive reallocation.
//
// Requirements on T: copy constructible and destructible; moved with its move
// (or copy) constructor when the buffer moves, so T may own memory.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "zy/zycontainers/ZyBaseArray.h"
#include "zy/zycontainers/ZyContainer.h"
#include "zy/zycontainers/ZyIterators.h"

template <class T>
class ZyArray : public ZyContainer<T>, public ZyBaseArray {
public:
    using ConstIterator = typename ZyBaseContainer<T>::ConstIterator;
    using Iterator = typename ZyContainer<T>::Iterator;

    // (array, index) position. The empty position is (null, -1). Two positions
    // are equal when their indices are equal (containers are not compared).
    class IteratorElement {
    public:
        using value_type = T;
        IteratorElement() : container(nullptr), index(-1) {}
        IteratorElement(ZyArray* c, int i) : container(c), index(i) {}

        bool isValid() const { return index != -1 && container && index < container->getNum(); }
        T& current() const { return (*container)[index]; }
        // Next index; this position while still inside the array, else null.
        IteratorElement* advance() {
            ++index;
            return index < container->getNum() ? this : nullptr;
        }
        ZyArray* getContainer() const { return container; }
        int getIndex() const { return index; }

        T& operator*() const { return current(); }
        T* operator->() const { return &current(); }
        IteratorElement& operator++() {
            ++index;
            return *this;
        }
        // Stepping back from index 0 (or below) gives index -1: no position.
        IteratorElement& operator--() {
            index = index > 0 ? index - 1 : -1;
            return *this;
        }
        bool operator==(const IteratorElement& o) const { return index == o.index; }
        bool operator!=(const IteratorElement& o) const { return index != o.index; }

        ZyArray* container;
        int index;
    };

    explicit ZyArray(int hint = 0) : ZyBaseArray(static_cast<int>(sizeof(T)), hint) {
        setTrivialRelocation(std::is_trivially_copyable<T>::value);
    }
    // Hint n, then n copies of v.
    ZyArray(int n, const T& v) : ZyArray(n) {
        for (int i = 0; i < n; ++i) add(v);
    }
    ZyArray(const ZyArray& other) : ZyArray(0) { *this = other; }
    // Takes over other's buffer; other is left empty.
    ZyArray(ZyArray&& other) noexcept : ZyArray(other.getSizeHint()) {
        ZyBaseArray::swap(other);
        this->setNum(ZyBaseArray::getNum());
        other.setNum(0);
    }
    ZyArray& operator=(const ZyArray& other) {
        if (this != &other) {
            ZyBaseArray::assign(other);
            this->setNum(ZyBaseArray::getNum());
        }
        return *this;
    }
    ZyArray& operator=(ZyArray&& other) noexcept {
        if (this != &other) {
            removeAll();
            ZyBaseArray::swap(other);
            this->setNum(ZyBaseArray::getNum());
            other.setNum(0);
        }
        return *this;
    }
    ~ZyArray() override { removeAll(); }

    int getNum() const { return ZyBaseArray::getNum(); }
    bool isEmpty() const { return getNum() == 0; }
    // The capacity in elements, front slack included.
    int getMaxNum() const override { return ZyBaseArray::getCapacity(); }

    void newConstIterator(int start, ConstIterator*& out) const override {
        out = new ZyBaseContainerIterator<ZyConstRAIterator<IteratorElement>, ConstIterator>(
            ZyConstRAIterator<IteratorElement>(getConstIterator(start)));
    }
    void newIterator(int start, Iterator*& out) override {
        out = new ZyContainerIterator<ZyRAIterator<IteratorElement>, Iterator>(
            ZyRAIterator<IteratorElement>(getIterator(start)));
    }

    // Appends a copy of e (which may be an element of this array); returns its
    // index.
    int add(const T& e) override {
        const void* src = &e;
        const int i = appendSlot(&src);
        ::new (elementAddress(i)) T(*static_cast<const T*>(src));
        this->incNum();
        return i;
    }
    void removeAll() override {
        ZyBaseArray::clear(true);
        this->setNum(0);
    }
    ZyArray& addAll(const ZyConstContainer<T>& c) override {
        ZyConstContainer<T>::addAll(c);
        return *this;
    }

    // No range check: 0 <= i < getNum().
    T& operator[](int i) { return *static_cast<T*>(elementAddressOf<long(sizeof(T))>(i)); }
    const T& operator[](int i) const {
        return *static_cast<const T*>(elementAddressOf<long(sizeof(T))>(i));
    }

    // A copy of e at index i (0 <= i <= getNum()); e may be an element of this
    // array.
    void insert(const T& e, int i) {
        const void* src = &e;
        insertAt(i, &src);
        ::new (elementAddress(i)) T(*static_cast<const T*>(src));
        this->incNum();
    }

    // Position i; the empty position when the array has no element.
    IteratorElement getIterator(int i) {
        return getNum() == 0 ? IteratorElement() : IteratorElement(this, i);
    }
    IteratorElement getConstIterator(int i) const {
        return const_cast<ZyArray*>(this)->getIterator(i);
    }
    IteratorElement begin() { return getIterator(0); }
    IteratorElement lastIterator() { return getIterator(getNum() - 1); }

    void reserve(int n) { ZyBaseArray::reserveBack(n); }
    void reserveFront(int n) { ZyBaseArray::reserveFront(n); }

    // The first element; its slot becomes front slack.
    void removeFirst() {
        ZyBaseArray::popFront();
        this->decNum();
    }
    void removeLast() {
        ZyBaseArray::popBack();
        this->decNum();
    }
    void remove(int i) { removeRange(i, i); }
    // Elements a..b inclusive; -1 stands for the last index, a > b exchanged.
    void removeRange(int a, int b) {
        ZyBaseArray::removeAt(a, b);
        this->setNum(ZyBaseArray::getNum());
    }

    void swap(ZyArray& other) {
        ZyBaseArray::swap(other);
        this->setNum(ZyBaseArray::getNum());
        other.setNum(other.ZyBaseArray::getNum());
    }

    void destroyElement(void* element) override { static_cast<T*>(element)->~T(); }
    void copyElement(const void* source, void* target) override {
        ::new (target) T(*static_cast<const T*>(source));
    }
    void relocateElement(void* source, void* target) override {
        T* s = static_cast<T*>(source);
        ::new (target) T(std::move_if_noexcept(*s));
        s->~T();
    }
};
