// Polymorphic container interface of the geometry template library.
//
// Three levels over the element type T:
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

#include "zycontainers/ZyAssert.h"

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

template <class T>
class ZyConstContainer : public ZyBaseContainer<T> {
 public:
  // Stores a copy of e; returns its position in iteration order.
  virtual int add(const T& e) = 0;
  // Destroys every element; the count becomes 0.
  virtual void removeAll() = 0;
  // Adds every element of c, in c's iteration order, through this
  // container's own add. Nothing is cleared first. c must not be this.
  virtual ZyConstContainer& addAll(const ZyConstContainer& c) {
    ZY_ASSERT(&c != this);
    typename ZyBaseContainer<T>::ConstPointer p = c.getConstPointer();
    while (p.isValid()) {
      add(p.current());
      p.advance();
    }
    return *this;
  }
};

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
    Pointer(Pointer&& o) noexcept : ZyBaseContainer<T>::ZyBasePointer(o.iter) { o.iter = nullptr; }
    Pointer& operator=(const Pointer& o) {
      if (this != &o) {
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
        o.iter = nullptr;
      }
      return *this;
    }
    ~Pointer() override { delete get(); }

    Iterator* get() const { return static_cast<Iterator*>(this->iter); }
    bool isValid() const { return get()->isValid(); }
    bool operator!() const { return !get()->isValid(); }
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
