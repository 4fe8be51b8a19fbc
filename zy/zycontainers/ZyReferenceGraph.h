// ZyReferenceGraph: a ZyGraph with a reference count per edge, so that every
// simplex containing an edge can insert it and the edge disappears only when
// the last of them removes it. Counts are kept per half-edge identifier; the
// two half-edges of an edge always hold the same count.
#pragma once

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyGraph.h"

class ZyReferenceGraph : public ZyGraph {
public:
    explicit ZyReferenceGraph(int symmetric = 1) : ZyGraph(symmetric), references(0) {}
    ~ZyReferenceGraph() override { references.removeAll(); }

    // An existing edge gains a reference; a new edge starts with one.
    ZyTuple& insertEdge(ZyTuple& out, const ZyTuple& pair) override {
        out = findEdge(pair);
        if (isIndexValid(out.car())) {
            addReference(out);
            return out;
        }
        addEdge(out, pair);
        if (isIndexValid(out.car())) setSingleReference(out);
        return out;
    }

    // Drops one reference; the edge goes (true) when none is left. False while
    // references remain; true also when there is no such edge.
    bool removeEdge(const ZyTuple& pair) override {
        const ZyTuple ex = findEdge(pair);
        if (!isIndexValid(ex.car())) return true;
        ZY_ASSERT(followEdge(ex) == getOppositeEdge(ex).car());
        ZY_ASSERT(followEdge(getOppositeEdge(ex)) == ex.car());
        if (dropReference(ex) > 0) return false;
        return removeEdgeAt(pair, ex);
    }

    void clear() override {
        references.removeAll();
        ZyGraph::clear();
    }

    void setSingleReference(const ZyTuple& e) {
        references[static_cast<int>(edgeId(e))] = 1;
        references[static_cast<int>(edgeId(getOppositeEdge(e)))] = 1;
    }
    void addReference(const ZyTuple& e) {
        const long n = ++references[static_cast<int>(edgeId(e))];
        references[static_cast<int>(edgeId(getOppositeEdge(e)))] = n;
    }
    long dropReference(const ZyTuple& e) {
        const long n = --references[static_cast<int>(edgeId(e))];
        references[static_cast<int>(edgeId(getOppositeEdge(e)))] = n;
        return n;
    }

    // The reference count of edge (a, b); 0 when there is no such edge.
    long getReferenceCount(const ZyTuple& pair) const {
        const ZyTuple e = findEdge(pair);
        return isIndexValid(e.car()) ? references[static_cast<int>(edgeId(e))] : 0;
    }

private:
    ZyRandomAccessArray<long> references;
};
