#ifndef ZYFACET_H
#define ZYFACET_H
#include <ostream>

#include "zy/zycontainers/ZyIndex.h"

// A facet of a simplex: facet i lies opposite vertex i; facet -1 in a location
// result means "strictly inside the simplex".
struct ZyFacet {
    long simplex;
    long facet;
    ZyFacet() : simplex(-1), facet(-1) {}
    ZyFacet(long s, long f) : simplex(s), facet(f) {}
    bool operator==(const ZyFacet& o) const { return simplex == o.simplex && facet == o.facet; }
    bool operator!=(const ZyFacet& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& o, const ZyFacet& f) {
    o << "< ";
    printIndex(o, f.simplex);
    o << " ";
    printIndex(o, f.facet);
    o << " > ";
    o.flush();
    return o;
}

// One hull facet: the facet of its owning simplex, and for each of its N
// ridges the boundary facet on the other side. adjacent[p] lies across the
// ridge that leaves out vertex p of the facet's vertex list.
template <int N>
struct ZyBoundaryFacet : public ZyFacet {
    long adjacent[N];
    ZyBoundaryFacet() : ZyFacet() {
        for (int p = 0; p < N; ++p) adjacent[p] = -1;
    }
    explicit ZyBoundaryFacet(const ZyFacet& f) : ZyFacet(f) {
        for (int p = 0; p < N; ++p) adjacent[p] = -1;
    }
    ZyBoundaryFacet(long s, long f) : ZyFacet(s, f) {
        for (int p = 0; p < N; ++p) adjacent[p] = -1;
    }
    long getAdjacent(int p) const { return adjacent[p]; }
    void setAdjacent(int p, long b) { adjacent[p] = b; }
    // First position holding b; the search stops with -1 at a negative entry.
    int indexOfAdjacent(long b) const {
        for (int p = 0; p < N; ++p) {
            if (adjacent[p] < 0) return -1;
            if (adjacent[p] == b) return p;
        }
        return -1;
    }
    void swapAdjacent(int p, int q) {
        long t = adjacent[p];
        adjacent[p] = adjacent[q];
        adjacent[q] = t;
    }
};

template <int N>
std::ostream& operator<<(std::ostream& o, const ZyBoundaryFacet<N>& b) {
    o << static_cast<const ZyFacet&>(b) << "[ ";
    for (int p = 0; p < N; ++p) o << b.adjacent[p] << " ";
    return o << "] ";
}
#endif
