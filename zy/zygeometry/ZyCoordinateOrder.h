#pragma once
#include <utility>

// Lexicographic order of points by an axis priority list, and the library's
// quicksort shared by point arrays and simplex maps.

template <int N>
class ZyCoordinateOrder {
public:
    // Identity priority {0, 1, .., N-1}.
    ZyCoordinateOrder() {
        for (int i = 0; i < N; ++i) axis_[i] = i;
    }
    int& operator[](int i) { return axis_[i]; }
    int operator[](int i) const { return axis_[i]; }

    // Axes in list order, negative entries skipped; the first axis where the
    // coordinates differ decides; equal on every axis is not less.
    template <class Pt>
    bool less(const Pt& a, const Pt& b) const {
        for (int i = 0; i < N; ++i) {
            const int ax = axis_[i];
            if (ax < 0) continue;
            if (a[ax] != b[ax]) return a[ax] < b[ax];
        }
        return false;
    }

private:
    int axis_[N];
};

namespace zy::detail::coordinate_order {
template <class Array, class Order>
int partition(Array& a, int first, int last, const Order& order) {
    int p = first;
    bool flag = false;  // whether the element at `first` is below the pivot
    while (first != last) {
        const bool b = !order.less(a[last], a[p]);
        if (flag && b) {
            ++first;
            if (first != last) --last;
        } else if (!flag && !b) {
            if (p == first) p = last;
            using std::swap;
            swap(a[first], a[last]);
            ++first;
            if (first != last) --last;
        } else if (flag && !b) {
            ++first;
        } else {
            --last;
        }
        flag = order.less(a[first], a[p]);
    }
    if (flag) ++first;
    if (first != p) {
        using std::swap;
        swap(a[first], a[p]);
    }
    return first;
}
}  // namespace zy::detail::coordinate_order

// Recursive in-place quicksort of the inclusive positions first .. last of a
// random-access array (anything with operator[] returning a reference).
template <class Array, class Order>
void quickSortRange(Array& a, int first, int last, const Order& order) {
    if (first == last) return;
    const int mid = zy::detail::coordinate_order::partition(a, first, last, order);
    if (mid != last) quickSortRange(a, mid + 1, last, order);
    if (mid != first) quickSortRange(a, first, mid - 1, order);
}

// Sorts a whole container (getNum() and operator[]); empty and one-element
// containers are left alone.
template <class Container, class Order>
void quickSort(Container& c, const Order& order) {
    const int n = static_cast<int>(c.getNum());
    if (n < 2) return;
    quickSortRange(c, 0, n - 1, order);
}
