// ZyStack<T>: a stack kept in an inner ZyArray with the top at index 0.
// Pushing inserts at the front, served by the array's front slack, so push
// and pop are amortised constant time and never move the other elements.
// A stack built with n reserved slots takes n pushes without reallocating;
// then each exhausted front grows by count*75/100 + 1 slots. Iteration runs
// from the top down.
#pragma once

#include "zy/zycontainers/ZyArray.h"
#include "zy/zycontainers/ZyAssert.h"

template <class T>
class ZyStack : public ZyContainer<T> {
public:
    using ConstIterator = typename ZyBaseContainer<T>::ConstIterator;
    using Iterator = typename ZyContainer<T>::Iterator;

    explicit ZyStack(int n = 0) : stack(0) {
        this->setNum(stack.getNum());
        stack.reserveFront(n);
    }
    ~ZyStack() override {}

    void push(const T& e) {
        if (this->getNum() != 0 && &e != &stack[0]) {
            stack.insert(e, 0);
        } else {
            T copy(e);
            stack.insert(copy, 0);
        }
        this->incNum();
        ZY_ASSERT(getNum() == stack.getNum());
    }
    void pop() {
        ZY_ASSERT(getNum() > 0);
        stack.removeFirst();
        this->decNum();
        ZY_ASSERT(getNum() == stack.getNum());
    }
    T& top() {
        ZY_ASSERT(getNum() > 0);
        return stack[0];
    }
    const T& top() const {
        ZY_ASSERT(getNum() > 0);
        return stack[0];
    }

    int getNum() const { return this->num; }
    bool isEmpty() const { return this->num == 0; }
    int getMaxNum() const override { return stack.getMaxNum(); }

    void newConstIterator(int start, ConstIterator*& out) const override {
        using E = typename ZyArray<T>::IteratorElement;
        out = new ZyBaseContainerIterator<ZyConstRAIterator<E>, ConstIterator>(
            ZyConstRAIterator<E>(stack.getConstIterator(start)));
    }
    void newIterator(int start, Iterator*& out) override {
        using E = typename ZyArray<T>::IteratorElement;
        out = new ZyContainerIterator<ZyRAIterator<E>, Iterator>(
            ZyRAIterator<E>(stack.getIterator(start)));
    }

    // Pushes e; the result carries no information.
    int add(const T& e) override {
        push(e);
        return 0;
    }
    void removeAll() override {
        stack.removeAll();
        this->setNum(0);
    }

    // The inner array (top at index 0), for inspection.
    const ZyArray<T>& getArray() const { return stack; }

private:
    ZyArray<T> stack;
};
