// Small iterator values and the adaptors that show them through the
// polymorphic iterator interfaces of ZyContainer.h.
//
// Iterator values (copied freely):
//   ZyConstRAIterator<E>, ZyRAIterator<E>  over an (array, index) position E
//                                          (ZyArray<T>::IteratorElement);
//   ZyConstBiIterator<P>, ZyBiIterator<P>  over a cursor P: a list cursor
//                                          (ZyArrayList<T>::_Pointer) or the
//                                          triangulation's simplex iterator.
// A wrapped position/cursor type must offer isValid(), current() (a
// reference to the element) and advance(). E must also name its element type
// as value_type.
//
// Adaptors (heap objects owned by whoever receives them):
//   ZyBaseContainerIterator<I, B>  B = ZyBaseContainer<T>::ConstIterator
//   ZyContainerIterator<I, B>      B = ZyContainer<T>::Iterator
#pragma once

#include <type_traits>
#include <utility>

template <class E>
class ZyConstRAIterator {
public:
    using value_type = typename E::value_type;
    ZyConstRAIterator() = default;
    explicit ZyConstRAIterator(const E& e) : elem(e) {}

    bool isValid() const { return elem.isValid(); }
    const value_type& current() const { return elem.current(); }
    // Next index; null once the index reaches the count.
    ZyConstRAIterator* advance() { return elem.advance() ? this : nullptr; }
    const E& position() const { return elem; }

private:
    E elem;
};

template <class E>
class ZyRAIterator {
public:
    using value_type = typename E::value_type;
    ZyRAIterator() = default;
    explicit ZyRAIterator(const E& e) : elem(e) {}

    bool isValid() const { return elem.isValid(); }
    value_type& current() const { return elem.current(); }
    ZyRAIterator* advance() { return elem.advance() ? this : nullptr; }
    const E& position() const { return elem; }

private:
    E elem;
};

template <class P>
class ZyConstBiIterator {
public:
    using value_type =
        std::remove_cv_t<std::remove_reference_t<decltype(std::declval<P&>().current())>>;
    ZyConstBiIterator() = default;
    explicit ZyConstBiIterator(const P& p) : cursor(p) {}

    bool isValid() const { return cursor.isValid(); }
    const value_type& current() const { return cursor.current(); }
    // The next element; null when the cursor has run off the end.
    ZyConstBiIterator* advance() {
        if (!cursor.isValid()) return nullptr;
        cursor.advance();
        return cursor.isValid() ? this : nullptr;
    }
    const P& position() const { return cursor; }

private:
    // Mutable so that a cursor whose current() is not const can still be read
    // through the const interface.
    mutable P cursor;
};

template <class P>
class ZyBiIterator {
public:
    using value_type =
        std::remove_cv_t<std::remove_reference_t<decltype(std::declval<P&>().current())>>;
    ZyBiIterator() = default;
    explicit ZyBiIterator(const P& p) : cursor(p) {}

    bool isValid() const { return cursor.isValid(); }
    value_type& current() const { return cursor.current(); }
    ZyBiIterator* advance() {
        if (!cursor.isValid()) return nullptr;
        cursor.advance();
        return cursor.isValid() ? this : nullptr;
    }
    const P& position() const { return cursor; }

private:
    mutable P cursor;
};

// A concrete iterator value I seen through ConstIterator B.
template <class I, class B>
class ZyBaseContainerIterator : public B {
public:
    using T = typename B::value_type;
    explicit ZyBaseContainerIterator(const I& i) : it(i) {}
    ZyBaseContainerIterator(const ZyBaseContainerIterator& o) : B(o), it(o.it) {}

    bool isValid() const override { return it.isValid(); }
    const T& current() const override { return it.current(); }
    B* clone() const override { return new ZyBaseContainerIterator(*this); }
    // The wrapped value's own result (null at the end) is not passed on.
    B* advance() override {
        it.advance();
        return this;
    }
    const I& value() const { return it; }

private:
    I it;
};

// A concrete iterator value I seen through the mutable Iterator B.
template <class I, class B>
class ZyContainerIterator : public B {
public:
    using T = typename B::value_type;
    explicit ZyContainerIterator(const I& i) : it(i) {}
    ZyContainerIterator(const ZyContainerIterator& o) : B(o), it(o.it) {}

    bool isValid() const override { return it.isValid(); }
    const T& current() const override { return it.current(); }
    B* clone() const override { return new ZyContainerIterator(*this); }
    T& current() override { return it.current(); }
    B* advance() override {
        it.advance();
        return this;
    }
    const I& value() const { return it; }

private:
    I it;
};
