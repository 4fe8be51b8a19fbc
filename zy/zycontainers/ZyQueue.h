// ZyQueue<T>: first-in first-out queue kept in an inner ZyArrayList; front is
// the head of the inner list. Drives breadth-first searches: push unvisited
// neighbours, read front, pop until empty. Iteration runs from the front.
#pragma once

#include "zy/zycontainers/ZyArrayList.h"
#include "zy/zycontainers/ZyAssert.h"

template <class T>
class ZyQueue : public ZyContainer<T> {
public:
    using ConstIterator = typename ZyBaseContainer<T>::ConstIterator;
    using Iterator = typename ZyContainer<T>::Iterator;
    using Cursor = typename ZyArrayList<T>::_Pointer;

    explicit ZyQueue(int hint = 0) : queue(hint) { this->setNum(queue.getNum()); }
    ~ZyQueue() override {}

    // Appends e at the back; returns the new element's cell index.
    int push(const T& e) {
        const int cell = queue.append(e);
        this->incNum();
        ZY_ASSERT(getNum() == queue.getNum());
        return cell;
    }
    int enqueue(const T& e) { return push(e); }

    // Removes the front element; an empty queue is left unchanged.
    void pop() {
        if (this->getNum() > 0) {
            queue.removeFirst();
            this->decNum();
            ZY_ASSERT(getNum() == queue.getNum());
        }
    }
    void dequeue() { pop(); }

    // The oldest element still queued; the queue must not be empty.
    T& front() { return queue[queue.first()]; }
    const T& front() const { return queue[queue.first()]; }

    int getNum() const { return this->num; }
    bool isEmpty() const { return this->num == 0; }
    int getMaxNum() const override { return queue.getMaxNum(); }

    void newConstIterator(int start, ConstIterator*& out) const override {
        Cursor c = const_cast<ZyArrayList<T>&>(queue).getIterator(start);
        out = new ZyBaseContainerIterator<ZyConstBiIterator<Cursor>, ConstIterator>(
            ZyConstBiIterator<Cursor>(c));
    }
    void newIterator(int start, Iterator*& out) override {
        out = new ZyContainerIterator<ZyBiIterator<Cursor>, Iterator>(
            ZyBiIterator<Cursor>(queue.getIterator(start)));
    }

    int add(const T& e) override { return push(e); }
    void removeAll() override {
        queue.removeAll();
        this->setNum(0);
    }

    const ZyArrayList<T>& getList() const { return queue; }

private:
    ZyArrayList<T> queue;
};
