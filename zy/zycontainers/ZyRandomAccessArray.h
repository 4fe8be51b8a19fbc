// ZyRandomAccessArray<T>: a ZyArray that grows when indexed past its end,
// filling with copies of its default element.
#pragma once

#include "zy/zycontainers/ZyArray.h"

template <class T>
class ZyRandomAccessArray : public ZyArray<T> {
public:
    // The default element is value-initialised: 0 for numbers, an empty list
    // for lists, T() for classes.
    explicit ZyRandomAccessArray(int hint = 0) : ZyArray<T>(hint), defaultElement() {}
    // n copies of v; v is also the default element.
    ZyRandomAccessArray(int n, const T& v) : ZyArray<T>(n, v), defaultElement(v) {}

    // Element i (i >= 0); when i >= getNum(), copies of the default element are
    // first appended through add until i exists. Both forms grow.
    T& operator[](int i) {
        while (i >= this->getNum()) this->add(defaultElement);
        return ZyArray<T>::operator[](i);
    }
    const T& operator[](int i) const { return const_cast<ZyRandomAccessArray&>(*this)[i]; }

    const T& getDefaultElement() const { return defaultElement; }

private:
    T defaultElement;
};
