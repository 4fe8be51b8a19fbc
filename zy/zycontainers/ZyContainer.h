// ZyContainer<T>: a ZyConstContainer with mutable iteration (Iterator and
// its owning holder Pointer).
#pragma once

#include "zy/zycontainers/ZyConstContainer.h"

// Adds write access to elements on top of the read-only interface. A concrete container implements
// newIterator, and getPointer wraps the heap iterator it yields in a Pointer, which deletes it at
// the end of its life. A loop tests isValid(), uses current() and calls advance(), which Pointer
// forwards to the held iterator without a null test, so an empty or moved-from Pointer must not be
// asked.
template <class T>
class ZyContainer : public ZyConstContainer<T> {
public:
    using BaseIterator = typename ZyBaseContainer<T>::BaseIterator;

    // Mutable iteration; a sibling of ConstIterator.
    class Iterator : public BaseIterator {
    public:
        using BaseIterator::current;
        virtual Iterator* clone() const = 0;
        virtual T& current() = 0;
        virtual Iterator* advance() = 0;
        virtual Iterator* postIncrement() {
            Iterator* t = clone();
            advance();
            return t;
        }
    };

    // Owns one Iterator, like ConstPointer.
    class Pointer : public ZyBaseContainer<T>::ZyBasePointer {
    public:
        explicit Pointer(Iterator* it = nullptr) : ZyBaseContainer<T>::ZyBasePointer(it) {}
        Pointer(Pointer&& o) noexcept : ZyBaseContainer<T>::ZyBasePointer(o.iter) {
            o.iter = nullptr;
        }
        Pointer& operator=(const Pointer& o) {
            if (this != &o) {
                // Cloned before the old iterator is deleted, so a clone() that throws leaves this
                // Pointer unchanged.
                Iterator* c = o.get() ? o.get()->clone() : nullptr;
                delete get();
                this->iter = c;
            }
            return *this;
        }
        Pointer& operator=(Pointer&& o) noexcept {
            if (this != &o) {
                delete get();
                this->iter = o.iter;
                // Otherwise both destructors would delete the same iterator.
                o.iter = nullptr;
            }
            return *this;
        }
        ~Pointer() override { delete get(); }

        // The downcast holds because the constructors and assignments store only an Iterator or
        // null.
        Iterator* get() const { return static_cast<Iterator*>(this->iter); }
        bool isValid() const { return get()->isValid(); }
        bool operator!() const { return !get()->isValid(); }
        // A const Pointer still gives write access: const covers the holder, not the element.
        T& current() const { return get()->current(); }
        T& operator*() const { return get()->current(); }
        T* operator->() const { return &get()->current(); }
        Pointer& advance() {
            get()->advance();
            return *this;
        }
        Pointer& operator++() { return advance(); }
    };

    // out = new mutable iterator at position `start`; the caller owns it.
    virtual void newIterator(int start, Iterator*& out) = 0;

    Pointer getPointer(int start = 0) {
        Iterator* it = nullptr;
        newIterator(start, it);
        return Pointer(it);
    }
};
