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
//
// The two half-edges of an edge have partner identifiers, firstId + 2i and
// firstId + 2i + 1: they are handed out together and released together, so
// the recycler (last released, first handed out again) keeps them paired.
// The opposite half-edge is found by scanning the far endpoint's list (in a
// triangulation about 15 entries of 8 bytes, the lines that removing it
// touches anyway). A small direct-mapped table remembers the identifiers of
// recently looked-up half-edges (findEdgeId), so the edges of a changing
// neighbourhood are found again without scanning. Removing a half-edge
// forgets it there.
//
// The lists are kept compactly, 16 bytes a vertex, their entries in blocks
// of one arena (ZyAdjacencyLists); a copy of the graph owns copies of them.
#pragma once

#include <climits>
#include <vector>

#include "zy/zycontainers/ZyAdjacencyLists.h"
#include "zy/zycontainers/ZyBitArray.h"
#include "zy/zycontainers/ZyIdRecycler.h"
#include "zy/zycontainers/ZyIndex.h"
#include "zy/zycontainers/ZyLargeMemory.h"
#include "zy/zycontainers/ZyRandomAccessArray.h"
#include "zy/zycontainers/ZyTuple.h"

class ZyGraph {
public:
    // symmetric 1: both half-edges of every edge are stored (every graph of the
    // system is built so).
    explicit ZyGraph(int symmetric = 1)
        : numEdges(0),
          symmetric(symmetric),
          adjacency(),
          vertexMarks(0, false),
          inDegree(0),
          ids(-1),
          recent() {}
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
        adjacency.clear();
        vertexMarks.clear();
        inDegree.removeAll();
        ids.reset();
        // The recycler hands out 1 next: the pairs are (1, 2), (3, 4), ...
        firstId = 1;
        std::vector<RecentEdge>().swap(recent);
        recentBits = 0;
    }

    // Handle of the first half-edge a -> b; invalid when a or b is negative,
    // not marked, or not joined.
    ZyTuple findEdge(const ZyTuple& pair) const {
        // A vertex that was never marked (or no vertex) has an empty list
        // and is in none.
        const long a = pair.car();
        const int k = positionIn(listOf(a), pair.cdr());
        return k >= 0 ? ZyTuple(a, k) : invalidHandle();
    }

    // Identifier of the half-edge a -> b, or -1 when a and b are not joined
    // (or the half-edge has no identifier). For graphs without repeated
    // edges (every graph built through insertEdge).
    __attribute__((always_inline)) long findEdgeId(long a, long b) const {
        if (a < 0 || b < 0 || a >= adjacency.getNum()) return -1;
        RecentEdge* r = recentSlot(a, b);
        if (r && r->from == a && r->to == b) return r->id;
        return scanForEdgeId(a, b);
    }

private:
    // findEdgeId past the table of recent edges.
    __attribute__((noinline)) long scanForEdgeId(long a, long b) const {
        // Most edges not found are made next, and b's list is appended to
        // then: its list object is fetched while a's list is scanned.
        prefetchList(b);
        const ZyAdjacencyList& list = adjacency[a];
        const int k = positionIn(list, b);
        if (k < 0) return -1;
        const long id = list[k].cdr();
        if (id >= 0) remember(a, b, id);
        return id;
    }

public:
    // Identifier of the other half-edge of half-edge id's edge (id alive).
    long partnerId(long id) const { return ((id - firstId) ^ 1) + firstId; }

    // Handle of half-edge id in owner's list; invalid when it is not there.
    ZyTuple edgeOfId(long owner, long id) const {
        const ZyAdjacencyList& list = listOf(owner);
        for (int k = 0; k < list.getNum(); ++k)
            if (list[k].cdr() == id) return ZyTuple(owner, k);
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
        const long ida = ids.newId();
        const int k = appendTo(a, ZyTuple(b, ida));
        const long idb = ids.newId();
        appendTo(b, ZyTuple(a, idb));
        ZY_ASSERT(ida < 0 || idb < 0 || partnerId(ida) == idb);
        ++numEdges;
        if (numEdges > (4 << recentBits) && recentBits < kMostRecentBits) growRecent();
        // A new edge is usually looked up again at once (its other simplices).
        if (ida >= 0 && idb >= 0) remember(a < b ? a : b, a < b ? b : a, a < b ? ida : idb);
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
        return listOf(e.car())[static_cast<int>(e.cdr())].car();
    }

    // The half-edge leading back from e's far endpoint; invalid when none.
    ZyTuple getOppositeEdge(const ZyTuple& e) const {
        const ZyTuple& entry = listOf(e.car())[static_cast<int>(e.cdr())];
        const long b = entry.car();
        const ZyAdjacencyList& list = listOf(b);
        for (int k = 0; k < list.getNum(); ++k)
            if (list[k].car() == e.car()) return ZyTuple(b, k);
        return invalidHandle();
    }

    long edgeId(const ZyTuple& e) const { return listOf(e.car())[static_cast<int>(e.cdr())].cdr(); }

    // Half-edges in v's list (0 for a vertex without one).
    int getDegree(long v) const { return listOf(v).getNum(); }
    // The half-edge entries of v (other endpoint, identifier); none for a
    // vertex without a list.
    const ZyAdjacencyList& getAdjacency(long v) const { return listOf(v); }

    // v's list object on its way to the cache, for a caller about to change
    // v's list (v a vertex with a list already).
    void prefetchList(long v) const {
        if (v >= 0 && v < adjacency.getNum()) adjacency.prefetch(v);
    }

    // a and b are joined, looked for in a's list only (the short or the
    // recently used one of the two).
    bool hasEdgeFrom(long a, long b) const { return positionIn(listOf(a), b) >= 0; }

    // v is marked and its list is not empty: v is an endpoint of an edge now.
    bool hasEdges(long v) const {
        return v >= 0 && vertexMarks.isSet(static_cast<int>(v)) && listOf(v).getNum() > 0;
    }
    // v's mark: v has been an endpoint since the last clear.
    bool isVertexPresent(long v) const { return hasVertexEntry(v); }
    bool hasVertexEntry(long v) const { return v >= 0 && vertexMarks.isSet(static_cast<int>(v)); }
    bool isDirected() const { return symmetric == 0; }

    int getNumEdges() const { return numEdges; }
    // Room of a vertex's list when it gets its first edge (8 unless set):
    // about the usual number of neighbours saves the list's first moves.
    void setFirstListRoom(int n) { adjacency.setFirstRoom(n); }
    // The largest half-edge identifier handed out since the last clear.
    int getLastEdgeId() const { return ids.getLastId(); }

protected:
    // The list of v (empty when v has none yet).
    const ZyAdjacencyList& listOf(long v) const { return adjacency[v]; }

    // Position of the first entry towards b in list, or -1.
    static int positionIn(const ZyAdjacencyList& list, long b) {
        const int n = list.getNum();
        const ZyTuple* entry = list.begin();
        for (int k = 0; k < n; ++k)
            if (entry[k].car() == b) return k;
        return -1;
    }

    // Appends to the list of v, which is marked.
    int appendTo(long v, const ZyTuple& entry) { return adjacency.append(v, entry); }

    void markVertex(long v) {
        // A vertex with edges is marked: its list, about to be appended to,
        // tells so without a read of the marks.
        if (listOf(v).getNum() > 0) return;
        // Only a one-way graph counts incoming edges (none is built so).
        if (symmetric == 0 && v >= inDegree.getMaxNum()) {
            // Room for the in-degrees up to v and three times as many again:
            // vertices come in no order of their numbers, and each move
            // touches every one of them, while room not reached yet costs
            // address space only.
            const long room = 4 * (v + 1) < INT_MAX ? 4 * (v + 1) : INT_MAX;
            inDegree.reserve(static_cast<int>(room) - inDegree.getNum());
            zy::adviseLargePages(inDegree.elementAddress(0),
                                 static_cast<size_t>(inDegree.getMaxNum()) * sizeof(long));
        }
        if (!vertexMarks.isSet(static_cast<int>(v))) {
            vertexMarks.set(static_cast<int>(v));
            if (symmetric == 0) inDegree[static_cast<int>(v)] = 0;
            // A marked vertex has its list (appendTo relies on it).
            adjacency.makeUpTo(v);
        }
    }

    // Removes a half-edge and releases its identifier: identifiers index
    // per-edge arrays (the reference counts), so they must stay as few as the
    // edges alive at once, however many edges come and go.
    void removeEntry(const ZyTuple& e) {
        const int k = static_cast<int>(e.cdr());
        const ZyTuple& entry = listOf(e.car())[k];
        forgetRecent(e.car(), entry.car());
        ids.releaseId(entry.cdr());
        adjacency.remove(e.car(), k);
    }

    // A remembered half-edge from -> to and its identifier; from -1: empty.
    struct RecentEdge {
        int from = -1;
        int to = -1;
        int id = -1;
    };
    static constexpr int kMostRecentBits = 14;

    RecentEdge* recentSlot(long a, long b) const {
        if (recentBits == 0) return nullptr;
        const unsigned h =
            static_cast<unsigned>(a) * 0x9E3779B1u ^ static_cast<unsigned>(b) * 0x85EBCA77u;
        return &recent[h >> (32 - recentBits)];
    }
    void remember(long a, long b, long id) const {
        RecentEdge* r = recentSlot(a, b);
        if (!r) return;
        r->from = static_cast<int>(a);
        r->to = static_cast<int>(b);
        r->id = static_cast<int>(id);
    }
    void forgetRecent(long a, long b) {
        RecentEdge* r = recentSlot(a, b);
        if (r && r->from == a && r->to == b) r->from = -1;
    }
    // A larger table, empty: what it held is found again by scanning.
    void growRecent() {
        recentBits = recentBits == 0 ? 8 : recentBits + 2;
        if (recentBits > kMostRecentBits) recentBits = kMostRecentBits;
        std::vector<RecentEdge>(size_t(1) << recentBits).swap(recent);
    }

    int numEdges;
    int symmetric;
    ZyAdjacencyLists adjacency;
    ZyBitArray vertexMarks;
    ZyRandomAccessArray<long> inDegree;
    ZyIdRecycler ids;
    // The first identifier the recycler hands out (0 when new, 1 after a
    // reset): see partnerId.
    long firstId = 0;
    mutable std::vector<RecentEdge> recent;
    int recentBits = 0;
};
