// ZyBaseContainer<T>: root of the polymorphic container interface: element
// count and read-only iteration through heap iterators.
//
// The interface has three levels over the element type T:
//   ZyBaseContainer<T>  element count and read-only iteration,
//   ZyConstContainer<T> adds add / removeAll / addAll,
//   ZyContainer<T>      adds mutable iteration.
// Iterators handed out by newConstIterator / newIterator / clone /
// postIncrement are heap objects owned by the caller, who deletes them or
// gives them to a holder (ConstPointer, Pointer) that deletes them.
// Concrete containers keep the count `num` equal to the number of elements
// they hold after every operation.
#pragma once

#include <climits>
#include <utility>

template <class T>
class ZyBaseContainer {
public:
    using value_type = T;

    // Read access to one element at a time.
    class BaseIterator {
    public:
        using value_type = T;
        BaseIterator() = default;
        BaseIterator(const BaseIterator&) {}
        BaseIterator& operator=(const BaseIterator&) { return *this; }
        virtual ~BaseIterator() = default;
        virtual bool isValid() const = 0;
        // The element the iterator stands on; only while isValid().
        virtual const T& current() const = 0;
    };

    class ConstIterator : public BaseIterator {
    public:
        // A new heap iterator standing where this one stands; the caller owns it.
        virtual ConstIterator* clone() const = 0;
        // Clones, advances this iterator and returns the clone (still on the
        // element before the step); the caller owns the clone.
        virtual ConstIterator* postIncrement() {
            ConstIterator* t = clone();
            advance();
            return t;
        }
        // Moves to the next element; returns this iterator.
        virtual ConstIterator* advance() = 0;
    };

    // Holder base: keeps the address of one heap iterator (null when none).
    class ZyBasePointer {
    public:
        ZyBasePointer() : iter(nullptr) {}
        explicit ZyBasePointer(BaseIterator* it) : iter(it) {}
        ZyBasePointer(const ZyBasePointer&) = delete;
        virtual ~ZyBasePointer() {}

    protected:
        BaseIterator* iter;
    };

    // Owns one ConstIterator and deletes it with itself. Not copyable; it can
    // be moved (factories return it by value) and assigned (the target then
    // holds a clone of the source's iterator).
    class ConstPointer : public ZyBasePointer {
    public:
        explicit ConstPointer(ConstIterator* it = nullptr) : ZyBasePointer(it) {}
        ConstPointer(ConstPointer&& o) noexcept : ZyBasePointer(o.iter) { o.iter = nullptr; }
        ConstPointer& operator=(const ConstPointer& o) {
            if (this != &o) {
                ConstIterator* c = o.get() ? o.get()->clone() : nullptr;
                delete get();
                this->iter = c;
            }
            return *this;
        }
        ConstPointer& operator=(ConstPointer&& o) noexcept {
            if (this != &o) {
                delete get();
                this->iter = o.iter;
                o.iter = nullptr;
            }
            return *this;
        }
        ~ConstPointer() override { delete get(); }

        ConstIterator* get() const { return static_cast<ConstIterator*>(this->iter); }
        bool isValid() const { return get()->isValid(); }
        bool operator!() const { return !get()->isValid(); }
        const T& current() const { return get()->current(); }
        const T& operator*() const { return get()->current(); }
        const T* operator->() const { return &get()->current(); }
        ConstPointer& advance() {
            get()->advance();
            return *this;
        }
        ConstPointer& operator++() { return advance(); }
    };

    ZyBaseContainer() : num(0) {}
    ZyBaseContainer(const ZyBaseContainer&) = default;
    ZyBaseContainer& operator=(const ZyBaseContainer&) = default;
    virtual ~ZyBaseContainer() = default;

    // Largest number of elements held without further growth.
    virtual int getMaxNum() const { return INT_MAX; }
    // out = new read-only iterator at position `start`; the caller owns it.
    virtual void newConstIterator(int start, ConstIterator*& out) const = 0;

    int getNum() const { return num; }
    bool isEmpty() const { return num == 0; }

    // Holder of an iterator from position `start` (0: the first element).
    ConstPointer getConstPointer(int start = 0) const {
        ConstIterator* it = nullptr;
        newConstIterator(start, it);
        return ConstPointer(it);
    }

    // Count bookkeeping for the concrete containers (and the containers that
    // keep an inner one); nothing is tested.
    ZyBaseContainer& setNum(int n) {
        num = n;
        return *this;
    }
    ZyBaseContainer& incNum() {
        ++num;
        return *this;
    }
    ZyBaseContainer& decNum() {
        --num;
        return *this;
    }
    ZyBaseContainer& incrementNum() { return incNum(); }
    ZyBaseContainer& decrementNum() { return decNum(); }

protected:
    int num;
};
