#pragma once
// Sorted maps from simplex vertex sets to integers: entries (key rep with its
// handles sorted ascending, value) kept in an array ordered by
// ZySimplexRepOrder and searched by bisection. Vertex-star replacement builds
// one for the facets of a set of simplices and one for hull ridges.
#include "zy/zygeometry/ZyCoordinateOrder.h"
#include "zy/zygeometry/ZySimplexRep.h"

template <class Rep>
struct ZySimplexMap {
    Rep key;
    int value;

    ZySimplexMap() : value(-1) {}
    ZySimplexMap(const Rep& k, int v) : key(k), value(v) {}
};

// Order over the first d + 1 handles, d being the first rep's dimension.
struct ZySimplexRepOrder {
    template <class Rep>
    static bool equal(const Rep& a, const Rep& b) {
        for (int k = 0; k <= a.getDimension(); ++k)
            if (a.getVertex(k) != b.getVertex(k)) return false;
        return true;
    }
    template <class Rep>
    static bool less(const Rep& a, const Rep& b) {
        for (int k = 0; k <= a.getDimension(); ++k)
            if (a.getVertex(k) != b.getVertex(k)) return a.getVertex(k) < b.getVertex(k);
        return false;
    }
    // Map entries compare by key.
    template <class Rep>
    static bool less(const ZySimplexMap<Rep>& a, const ZySimplexMap<Rep>& b) {
        return less(a.key, b.key);
    }
};

// Sorts the whole map array (nothing for an empty one).
template <class MapArray, class Order>
void sortSimplexMaps(MapArray& map, const Order& order) {
    const int n = static_cast<int>(map.getNum());
    if (n == 0) return;
    quickSortRange(map, 0, n - 1, order);
}
template <class MapArray>
void sortSimplexMaps(MapArray& map) {
    sortSimplexMaps(map, ZySimplexRepOrder());
}

// Lower-bound bisection: the index of the first entry whose key equals the
// key entry's, or -1.
template <class MapArray, class Entry, class Order>
int findSimplexMap(const MapArray& map, const Entry& key, const Order&) {
    const int n = static_cast<int>(map.getNum());
    if (n == 0) return -1;
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Order::less(map[mid].key, key.key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return Order::equal(map[lo].key, key.key) ? lo : -1;
}
template <class MapArray, class Entry>
int findSimplexMap(const MapArray& map, const Entry& key) {
    return findSimplexMap(map, key, ZySimplexRepOrder());
}

// The value stored for rep's vertex set, or -1.
template <class Rep, class MapArray>
int lookupFace(const Rep& rep, const MapArray& map) {
    ZySimplexMap<Rep> e(rep, -1);
    e.key.sortVertices();
    const int i = findSimplexMap(map, e);
    return i < 0 ? -1 : map[i].value;
}

// The value stored for the face of rep opposite position k, or -1.
template <class Rep, class MapArray>
int lookupRidge(const Rep& rep, int k, const MapArray& map) {
    ZySimplexMap<Rep> e;
    rep.getFace(k, e.key);
    e.key.sortVertices();
    const int i = findSimplexMap(map, e);
    return i < 0 ? -1 : map[i].value;
}
