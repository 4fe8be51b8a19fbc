// ZyGraph: undirected vertex graph kept beside a triangulation. Vertices are
// non-negative integers; an edge joins two distinct vertices and is stored as
// two half-edges, one in each endpoint's adjacency list (in insertion order).
//
//   half-edge entry  (car = other endpoint, cdr = half-edge identifier)
//   edge handle      (car = vertex whose list holds it, cdr = position there)
//   vertex pair      (first vertex, second vertex)
// The invalid handle is (-1, -1). Removing an edge moves the last entry of
// each endpoint's list into the gap, so handles of other edges at those
// vertices change: hold vertex pairs, not handles, across removals.
// A vertex is marked the first time it becomes an endpoint and stays marked
// (even without edges) until clear.
#pragma once

#include "zy/zycontainers/ZyArray.h"
#include "zy/zycontainers/ZyBitArray.h"
#include "zy/zycontainers/ZyIdRecycler.h"
#include "zy/zycontainers/ZyIndex.h"
#include "zy/zycontainers/ZyRandomAccessArray.h"
#include "zy/zycontainers/ZyTuple.h"

class ZyGraph {
public:
    // symmetric 1: both half-edges of every edge are stored (every graph of the
    // system is built so).
    explicit ZyGraph(int symmetric = 1)
        : numEdges(0),
          symmetric(symmetric),
          adjacency(0),
          vertexMarks(0, false),
          inDegree(0),
          ids(-1) {}
    ZyGraph(const ZyGraph&) = default;
    ZyGraph& operator=(const ZyGraph&) = default;
    virtual ~ZyGraph() { ZyGraph::clear(); }

    static ZyTuple invalidHandle() { return ZyTuple(-1, -1); }

    // The existing edge's handle (from pair.car()'s side), else a new edge.
    virtual ZyTuple& insertEdge(ZyTuple& out, const ZyTuple& pair) {
        out = findEdge(pair);
        if (isIndexValid(out.car())) return out;
        return addEdge(out, pair);
    }

    // Removes the edge when present; true either way.
    virtual bool removeEdge(const ZyTuple& pair) {
        const ZyTuple e = findEdge(pair);
        if (isIndexValid(e.car())) removeEdgeAt(pair, e);
        return true;
    }

    virtual void clear() {
        numEdges = 0;
        symmetric = 1;
        adjacency.removeAll();
        vertexMarks.clear();
        inDegree.removeAll();
        ids.reset();
    }

    // Handle of the first half-edge a -> b; invalid when a or b is negative,
    // not marked, or not joined.
    ZyTuple findEdge(const ZyTuple& pair) const {
        const long a = pair.car(), b = pair.cdr();
        if (a < 0 || b < 0 || !vertexMarks.isSet(static_cast<int>(a)) ||
            !vertexMarks.isSet(static_cast<int>(b)))
            return invalidHandle();
        const ZyArray<ZyTuple>& list = adjacency[static_cast<int>(a)];
        for (int k = 0; k < list.getNum(); ++k)
            if (list[k].car() == b) return ZyTuple(a, k);
        return invalidHandle();
    }

    // New edge (a, b); the invalid handle (and no change) for a == b or a
    // negative vertex.
    ZyTuple& addEdge(ZyTuple& out, const ZyTuple& pair) {
        const long a = pair.car(), b = pair.cdr();
        if (a == b || a < 0 || b < 0) {
            out = invalidHandle();
            return out;
        }
        markVertex(a);
        markVertex(b);
        const int k = adjacency[static_cast<int>(a)].add(ZyTuple(b, ids.newId()));
        adjacency[static_cast<int>(b)].add(ZyTuple(a, ids.newId()));
        ++numEdges;
        out = ZyTuple(a, k);
        return out;
    }

    // Removes the edge with handle e (from pair's first vertex) and its
    // opposite half-edge, each replaced by its list's last entry.
    bool removeEdgeAt(const ZyTuple& pair, const ZyTuple& e) {
        (void)pair;
        const ZyTuple r = getOppositeEdge(e);
        if (isIndexValid(r.car())) removeEntry(r);
        removeEntry(e);
        --numEdges;
        return true;
    }

    // The far endpoint of half-edge e.
    long followEdge(const ZyTuple& e) const {
        return adjacency[static_cast<int>(e.car())][static_cast<int>(e.cdr())].car();
    }

    // The half-edge leading back from e's far endpoint; invalid when none.
    ZyTuple getOppositeEdge(const ZyTuple& e) const {
        const long b = followEdge(e);
        const ZyArray<ZyTuple>& list = adjacency[static_cast<int>(b)];
        for (int k = 0; k < list.getNum(); ++k)
            if (list[k].car() == e.car()) return ZyTuple(b, k);
        return invalidHandle();
    }

    long edgeId(const ZyTuple& e) const {
        return adjacency[static_cast<int>(e.car())][static_cast<int>(e.cdr())].cdr();
    }

    // Half-edges in v's list (v >= 0); creates empty lists up to v.
    int getDegree(long v) const { return adjacency[static_cast<int>(v)].getNum(); }
    // The half-edge entries of v (other endpoint, identifier), v >= 0.
    const ZyArray<ZyTuple>& getAdjacency(long v) const { return adjacency[static_cast<int>(v)]; }

    // v is marked and its list is not empty: v is an endpoint of an edge now.
    bool hasEdges(long v) const {
        return v >= 0 && vertexMarks.isSet(static_cast<int>(v)) &&
               adjacency[static_cast<int>(v)].getNum() > 0;
    }
    // v's mark: v has been an endpoint since the last clear.
    bool isVertexPresent(long v) const { return hasVertexEntry(v); }
    bool hasVertexEntry(long v) const { return v >= 0 && vertexMarks.isSet(static_cast<int>(v)); }
    bool isDirected() const { return symmetric == 0; }

    int getNumEdges() const { return numEdges; }
    // The largest half-edge identifier handed out since the last clear.
    int getLastEdgeId() const { return ids.getLastId(); }

protected:
    void markVertex(long v) {
        if (!vertexMarks.isSet(static_cast<int>(v))) {
            vertexMarks.set(static_cast<int>(v));
            inDegree[static_cast<int>(v)] = 0;
        }
    }

    // Removes a half-edge and releases its identifier: identifiers index
    // per-edge arrays (the reference counts), so they must stay as few as the
    // edges alive at once, however many edges come and go.
    void removeEntry(const ZyTuple& e) {
        ZyArray<ZyTuple>& list = adjacency[static_cast<int>(e.car())];
        const int k = static_cast<int>(e.cdr());
        ids.releaseId(list[k].cdr());
        const int lastIndex = list.getNum() - 1;
        if (k != lastIndex) list[k] = list[lastIndex];
        list.removeLast();
    }

    int numEdges;
    int symmetric;
    ZyRandomAccessArray<ZyArray<ZyTuple>> adjacency;
    ZyBitArray vertexMarks;
    ZyRandomAccessArray<long> inDegree;
    ZyIdRecycler ids;
};
