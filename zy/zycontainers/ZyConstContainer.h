// ZyConstContainer<T>: a ZyBaseContainer that elements can be added to.
#pragma once

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyBaseContainer.h"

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
