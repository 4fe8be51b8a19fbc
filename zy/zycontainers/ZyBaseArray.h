// Untyped contiguous element store beneath ZyArray.
//
// Elements of one fixed byte size live in one malloc'ed buffer, with free
// slots both behind the last element (appends) and in front of the first one
// (insertions at index 0, the "front slack"). The store knows nothing of the
// element type: constructing copies, destroying and relocating elements is
// delegated to the typed array through three virtual operations.
//
// Relocation: when the buffer moves or a gap closes, elements are moved with
// the typed array's relocateElement (move-construct at the target, destroy
// the source), never by a raw byte copy, unless the typed array declares its
// element type trivially copyable. Capacities and growth are unaffected.
//
// A "tracked address" is an optional caller-held element address: when an
// operation moves the elements and the address points at one of them, it is
// rewritten to that element's new place. This lets a caller append or insert
// a copy of one of the array's own elements.
//
// Growth: appends grow the capacity by count*25/100 + 1 slots, insertions at
// index 0 add count*75/100 + 1 slots of front slack (both in 64-bit
// arithmetic, capped at the int range); removal never shrinks the buffer. Indices are not checked:
// callers keep 0 <= index <= count.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zy/zycontainers/ZyAssert.h"

class ZyBaseArray {
public:
    ZyBaseArray(int elementSize, int sizeHint)
        : m_begin(nullptr),
          m_end(nullptr),
          m_frontSlack(0),
          m_capacity(0),
          m_count(0),
          m_elementSize(elementSize),
          m_buffer(nullptr),
          m_sizeHint(sizeHint),
          m_trivial(false) {}
    ZyBaseArray(const ZyBaseArray&) = delete;
    ZyBaseArray& operator=(const ZyBaseArray&) = delete;

    // Releases the buffer. Elements are not destroyed here: the typed array has
    // emptied itself before.
    virtual ~ZyBaseArray() { std::free(m_buffer); }

    // Element operations supplied by the typed array.
    virtual void destroyElement(void* element) = 0;
    virtual void copyElement(const void* source, void* target) = 0;
    // Move-constructs the element at source into the raw slot target and
    // destroys the source, leaving it raw.
    virtual void relocateElement(void* source, void* target) = 0;

    int getNum() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getFrontSlack() const { return m_frontSlack; }
    int getSizeHint() const { return m_sizeHint; }
    int getElementSize() const { return m_elementSize; }
    // True when this store and other share one buffer (or both have none).
    bool sharesBuffer(const ZyBaseArray& other) const { return m_buffer == other.m_buffer; }

    long byteOffset(int index) const { return static_cast<long>(index) * m_elementSize; }
    void* elementAddress(int index) const { return m_begin + byteOffset(index); }
    // The same for a typed array whose element size (elementSize, the size
    // it was made with) is known at compile time: no load of the size and
    // no multiplication by it.
    template <long elementSize>
    ZY_ALWAYS_INLINE void* elementAddressOf(int index) const {
        return m_begin + static_cast<long>(index) * elementSize;
    }

    // Opens a raw slot behind the last element; returns its index (the old
    // count). The caller constructs the element in it.
    int appendSlot(const void** tracked = nullptr) {
        growBack(25, tracked);
        m_end += m_elementSize;
        return m_count++;
    }

    // Opens one raw slot at index (0 <= index <= count); returns the index.
    int insertAt(int index, const void** tracked = nullptr) {
        if (index == 0) {
            growFront(75, tracked);
            --m_frontSlack;
            m_begin -= m_elementSize;
        } else {
            openGap(index, 1, tracked);
        }
        ++m_count;
        return index;
    }

    // Destroys the first element; its slot becomes front slack (nothing moves).
    void popFront() {
        destroyElement(m_begin);
        m_begin += m_elementSize;
        ++m_frontSlack;
        --m_count;
    }

    // Destroys the last element.
    void popBack() {
        m_end -= m_elementSize;
        destroyElement(m_end);
        --m_count;
    }

    // Removes the elements first..last inclusive; -1 stands for the last index
    // in either bound, and the bounds are exchanged when first > last.
    void removeAt(int first, int last) {
        if (first == -1) first = m_count - 1;
        if (last == -1) last = m_count - 1;
        if (first > last) {
            int t = first;
            first = last;
            last = t;
        }
        const int n = last - first + 1;
        const int oldCount = m_count;
        m_count -= n;
        for (int i = first; i <= last; ++i) destroyElement(elementAddress(i));
        if (first == 0) {
            m_begin += static_cast<long>(n) * m_elementSize;
            m_frontSlack += n;
        } else {
            // Close the gap front to back: every target slot is raw by then.
            for (int i = last + 1; i < oldCount; ++i) moveSlot(slot(i), slot(i - n));
            m_end -= static_cast<long>(n) * m_elementSize;
        }
    }

    // Capacity exactly count + n, no front slack (n >= 0).
    void reserveBack(int n) {
        if (m_count + n > 0) setCapacity(m_count + n, 0, nullptr);
    }
    // Capacity exactly count + n with n slots of front slack (n >= 0).
    void reserveFront(int n) {
        if (m_count + n > 0) setCapacity(m_count + n, n, nullptr);
    }

    // Reallocates to newCapacity slots with the elements after newSlack slots.
    // 0 does nothing; a negative capacity is a caller error. The caller keeps
    // newSlack + count <= newCapacity.
    void setCapacity(int newCapacity, int newSlack, const void** tracked = nullptr) {
        if (newCapacity == 0) return;
        ZY_ASSERT(newCapacity > 0);
        if (m_trivial && m_buffer && newSlack == m_frontSlack) {
            // Same layout, raw bytes: realloc may grow the buffer in place.
            long trackedOffset = -1;
            if (tracked && *tracked && m_count > 0) {
                const char* a = static_cast<const char*>(*tracked);
                if (a >= m_begin && a < m_end) trackedOffset = a - m_begin;
            }
            void* p = std::realloc(
                m_buffer, static_cast<size_t>(newCapacity) * static_cast<size_t>(m_elementSize));
            if (!p) throw std::bad_alloc();
            m_buffer = static_cast<char*>(p);
            m_begin = m_buffer + byteOffset(newSlack);
            m_end = m_begin + byteOffset(m_count);
            m_capacity = newCapacity;
            if (trackedOffset >= 0) *tracked = m_begin + trackedOffset;
            return;
        }
        char* buf = allocate(newCapacity);
        char* nb = buf + static_cast<long>(newSlack) * m_elementSize;
        if (m_count > 0) {
            retarget(tracked, nb, 0, 0);
            moveRange(m_begin, nb, m_count);
        }
        std::free(m_buffer);
        m_buffer = buf;
        m_begin = nb;
        m_end = nb + byteOffset(m_count);
        m_capacity = newCapacity;
        m_frontSlack = newSlack;
    }

    // capacity + count*percent/100 + 1, computed in 64 bits (count*75 leaves
    // the int range from 28.6M elements on) and limited to the largest int;
    // std::bad_alloc when the capacity cannot grow any more.
    static int grownCapacity(int capacity, int count, int percent) {
        if (capacity >= INT_MAX) throw std::bad_alloc();
        const long long grown =
            static_cast<long long>(capacity) + static_cast<long long>(count) * percent / 100 + 1;
        return grown > INT_MAX ? INT_MAX : static_cast<int>(grown);
    }

    // When no slot is free behind the last element: grownCapacity slots.
    void growBack(int percent, const void** tracked = nullptr) {
        if (m_capacity - m_frontSlack <= m_count)
            setCapacity(grownCapacity(m_capacity, m_count, percent), m_frontSlack, tracked);
    }

    // When no front slack is left: the slots grownCapacity adds all go in front.
    void growFront(int percent, const void** tracked = nullptr) {
        if (m_frontSlack == 0) {
            const int grown = grownCapacity(m_capacity, m_count, percent);
            const int s = grown - m_capacity;
            setCapacity(grown, s, tracked);
        }
    }

    // Reallocates to exactly count + n slots with n raw slots at index; front
    // slack 0. Does not change the count (the caller adds n).
    void openGap(int index, int n, const void** tracked = nullptr) {
        const int total = m_count + n;
        char* buf = allocate(total);
        retarget(tracked, buf, index, n);
        moveRange(m_begin, buf, index);
        moveRange(m_begin + byteOffset(index), buf + byteOffset(index + n), m_count - index);
        std::free(m_buffer);
        m_buffer = buf;
        m_begin = buf;
        m_end = buf + byteOffset(total);
        m_capacity = total;
        m_frontSlack = 0;
    }

    // Destroys the elements when asked and releases the buffer.
    void clear(bool destroy) {
        if (!m_buffer) return;
        if (destroy)
            for (int i = 0; i < m_count; ++i) destroyElement(elementAddress(i));
        std::free(m_buffer);
        m_buffer = m_begin = m_end = nullptr;
        m_frontSlack = m_capacity = m_count = 0;
    }

    // This store becomes a copy of other (elements copied with copyElement into
    // a buffer of exactly other's count slots). Nothing when both share a
    // buffer (the same store, or neither has one).
    ZyBaseArray& assign(const ZyBaseArray& other) {
        if (sharesBuffer(other)) return *this;
        clear(true);
        m_sizeHint = other.m_sizeHint;
        insertAll(other, 0);
        return *this;
    }

    // Inserts copies of all of other's elements at index.
    void insertAll(const ZyBaseArray& other, int index) {
        const int n = other.m_count;
        if (n == 0) return;
        if (index == 0) {
            reserveFront(n);
            // Read the sources only now: other may be this store.
            const char* src = other.m_begin;
            if (&other == this) src = m_begin;
            for (int i = n - 1; i >= 0; --i) {
                m_begin -= m_elementSize;
                copyElement(src + byteOffset(i), m_begin);
                --m_frontSlack;
                ++m_count;
            }
            m_frontSlack = 0;
            return;
        }
        if (index >= m_count) {
            reserveBack(n);
            const char* src = other.m_begin;
            for (int i = 0; i < n; ++i) {
                copyElement(src + byteOffset(i), m_end);
                m_end += m_elementSize;
                ++m_count;
            }
            return;
        }
        if (&other == this) {
            // Old elements 0..index-1, then all old elements, then index..count-1.
            openGap(index, n);
            for (int i = 0; i < index; ++i)
                copyElement(elementAddress(i), elementAddress(index + i));
            for (int i = index; i < n; ++i)
                copyElement(elementAddress(i + n), elementAddress(index + i));
        } else {
            openGap(index, n);
            for (int i = 0; i < n; ++i)
                copyElement(other.elementAddress(i), elementAddress(index + i));
        }
        m_count += n;
    }

    // Exchanges the contents; element size and size hint stay.
    void swap(ZyBaseArray& other) {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_frontSlack, other.m_frontSlack);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_count, other.m_count);
        std::swap(m_buffer, other.m_buffer);
    }

    // Other is emptied (its elements destroyed) and then takes over this
    // store's contents; this store becomes empty.
    void transfer(ZyBaseArray& other) {
        if (sharesBuffer(other)) return;
        other.clear(true);
        swap(other);
    }

protected:
    // Declared by the typed array when its elements may be moved by a raw byte
    // copy (trivially copyable types); otherwise relocateElement is used.
    void setTrivialRelocation(bool trivial) { m_trivial = trivial; }

private:
    char* allocate(int slots) {
        void* p = std::malloc(static_cast<size_t>(slots) * static_cast<size_t>(m_elementSize));
        if (!p) throw std::bad_alloc();
        return static_cast<char*>(p);
    }

    char* slot(int index) const { return m_begin + byteOffset(index); }

    void moveSlot(char* source, char* target) {
        if (m_trivial)
            std::memmove(target, source, static_cast<size_t>(m_elementSize));
        else
            relocateElement(source, target);
    }

    // Relocates n elements from source to a separate raw area at target.
    void moveRange(char* source, char* target, int n) {
        if (n <= 0) return;
        if (m_trivial) {
            std::memcpy(target, source, static_cast<size_t>(byteOffset(n)));
            return;
        }
        for (int i = 0; i < n; ++i) relocateElement(source + byteOffset(i), target + byteOffset(i));
    }

    // Rewrites a tracked address that points at an element of the current
    // buffer to the same element's place in a new buffer starting at newBegin;
    // elements at or after gapIndex move gapSize slots further on.
    void retarget(const void** tracked, char* newBegin, int gapIndex, int gapSize) {
        if (!tracked || !*tracked || m_count == 0) return;
        const char* a = static_cast<const char*>(*tracked);
        if (a < m_begin || a >= m_end) return;
        const long off = a - m_begin;
        int index = static_cast<int>(off / m_elementSize);
        if (gapSize > 0 && index >= gapIndex) index += gapSize;
        *tracked = newBegin + byteOffset(index) + off % m_elementSize;
    }

    char* m_begin;
    char* m_end;
    int m_frontSlack;
    int m_capacity;
    int m_count;
    int m_elementSize;
    char* m_buffer;
    int m_sizeHint;
    bool m_trivial;
};
