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
//
// Changes can be queued (queueChanges) while a triangulation inserts many
// points at once: the edges its changes add and remove are noted, and
// applied in batches, in the order noted. The lists, identifiers and edge
// count come out exactly as if each change had been applied at once; what
// differs is that a batch fetches the lists it will touch ahead of use,
// many at a time, where single changes each wait for a cold list in the
// middle of the triangulation's own work. Every read applies the queue
// first, so no one sees a queued state, with one exception that keeps the
// batches whole: the vertex being inserted (beginVertexChanges), whose
// edges are all recent, is asked about through isJoinedNow and
// hasNoEdgesNow, which read the queue too.
#pragma once

#include <climits>
#include <cstdint>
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
        // Queued changes go with the edges; queuing goes on.
        queue.clear();
        newVertex = -1;
        newVertexEdges.clear();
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
        applyQueue();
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
        applyQueue();
        return v >= 0 && vertexMarks.isSet(static_cast<int>(v)) && listOf(v).getNum() > 0;
    }
    // v's mark: v has been an endpoint since the last clear.
    bool isVertexPresent(long v) const { return hasVertexEntry(v); }
    bool hasVertexEntry(long v) const {
        applyQueue();
        return v >= 0 && vertexMarks.isSet(static_cast<int>(v));
    }
    bool isDirected() const { return symmetric == 0; }

    int getNumEdges() const {
        applyQueue();
        return numEdges;
    }
    // Room of a vertex's list when it gets its first edge (8 unless set):
    // about the usual number of neighbours saves the list's first moves.
    void setFirstListRoom(int n) { adjacency.setFirstRoom(n); }
    // The largest half-edge identifier handed out since the last clear.
    int getLastEdgeId() const {
        applyQueue();
        return ids.getLastId();
    }

    // ---- queued changes (see the top of the file) ----

    // From now on addQueued and removeQueued note their changes.
    void queueChanges() { queuing = true; }
    bool isQueuing() const { return queuing; }
    // The queue applied; changes are applied at once from now on.
    void stopQueuing() {
        applyQueue();
        queuing = false;
        newVertex = -1;
    }
    // The changes noted so far applied, in their order.
    void applyQueue() const {
        if (__builtin_expect(!queue.empty(), 0)) const_cast<ZyGraph*>(this)->applyQueued();
    }
    // v is the vertex being inserted from now on; hasNone tells that it has
    // no edge, applied or queued (else the queue is applied). A long queue
    // is applied here, between two vertices.
    void beginVertexChanges(long v, bool hasNone) {
        if (!hasNone || queue.size() >= queueBatch) applyQueue();
        newVertex = v;
        newVertexInLists = !hasNone;
        newVertexEdges.clear();
    }

    // a and b are joined (as hasEdgeFrom), the queue not applied when a is
    // the vertex being inserted.
    bool isJoinedNow(long a, long b) const {
        if (queue.empty() || a != newVertex) return hasEdgeFrom(a, b);
        for (const int w : newVertexEdges)
            if (w == b) return true;
        return newVertexInLists && positionIn(adjacency[a], b) >= 0;
    }
    // v has no edge (as getDegree(v) == 0), the queue not applied when v is
    // the vertex being inserted.
    bool hasNoEdgesNow(long v) const {
        if (queue.empty() || v != newVertex) return getDegree(v) == 0;
        return newVertexEdges.empty() && (!newVertexInLists || adjacency[v].getNum() == 0);
    }

protected:
    // The list of v (empty when v has none yet).
    const ZyAdjacencyList& listOf(long v) const {
        applyQueue();
        return adjacency[v];
    }

    // Notes the new edge (a, b), or applies it at once when not queuing (a
    // and b are not joined, neither negative, a != b).
    void addQueued(long a, long b) {
        if (queuing) {
            if (a == b || a < 0 || b < 0) return;  // refused, as addEdge refuses
            queue.push_back(QueuedChange(a, b));
            if (a == newVertex || b == newVertex)
                newVertexEdges.push_back(static_cast<int>(a == newVertex ? b : a));
            return;
        }
        ZyTuple e;
        addEdge(e, ZyTuple(a, b));
    }
    // Notes the removal of the edge (a, b) as that pair (the half-edge at b
    // goes first, as removeEdgeAt does); at once when not queuing.
    void removeQueued(long a, long b) {
        if (queuing) {
            if (a == b || a < 0 || b < 0) return;  // no such edge
            queue.push_back(QueuedChange(a, ~b));
            // An edge of the vertex being inserted goes (rare: a vertex
            // it hides): applied at once, newVertexEdges holding additions
            // only.
            if (a == newVertex || b == newVertex) applyQueue();
            return;
        }
        ZyGraph::removeEdge(ZyTuple(a, b));
    }
    // Batches are applied at this length (a test may shorten them).
    size_t queueBatch = size_t(1) << 15;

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
            orvex::AdviseWholeHugePages(inDegree.elementAddress(0),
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

    // A change noted: the edge (first, b) added, or removed as that pair
    // when `second` is ~b.
    struct QueuedChange {
        // One word, so that noting a change is one store.
        QueuedChange(long a, long b) : bits(uint64_t(uint32_t(a)) | uint64_t(uint32_t(b)) << 32) {}
        long first() const { return int32_t(uint32_t(bits)); }
        bool isRemoval() const { return int32_t(bits >> 32) < 0; }
        long other() const {
            const int32_t b = int32_t(bits >> 32);
            return b < 0 ? ~b : b;
        }
        uint64_t bits;
    };

    // Applies the queue in its order. The lists of the change kAhead on
    // are fetched, and the entries of those kAhead / 2 on, whose list
    // objects are in the cache by then: the end of a list to append to,
    // the first lines of one to search.
    __attribute__((noinline)) void applyQueued() {
        std::vector<QueuedChange> changes;
        changes.swap(queue);  // the reads below see an empty queue
        constexpr size_t kAhead = 16;
        const size_t n = changes.size();
        // No look-up comes while a queue is applied: a long one leaves the
        // table of recent edges empty rather than keeping it up to date.
        recentOff = 4 * n >= recent.size();
        if (recentOff)
            for (RecentEdge& r : recent) r.from = -1;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) {
                const QueuedChange& c = changes[i + kAhead];
                prefetchList(c.first());
                prefetchList(c.other());
            }
            if (i + kAhead / 2 < n) {
                const QueuedChange& c = changes[i + kAhead / 2];
                const ZyAdjacencyList& a = adjacency[c.first()];
                const ZyAdjacencyList& b = adjacency[c.other()];
                if (c.isRemoval()) {
                    __builtin_prefetch(a.begin());
                    __builtin_prefetch(a.begin() + 8);
                    __builtin_prefetch(b.begin());
                    __builtin_prefetch(b.begin() + 8);
                } else {
                    __builtin_prefetch(a.end(), 1);
                    __builtin_prefetch(b.end(), 1);
                }
            }
            const QueuedChange& c = changes[i];
            if (c.isRemoval()) {
                ZyGraph::removeEdge(ZyTuple(c.first(), c.other()));
            } else {
                ZyTuple e;
                addEdge(e, ZyTuple(c.first(), c.other()));
            }
        }
        recentOff = false;
        changes.clear();
        queue.swap(changes);  // its room kept for the next batch
        newVertexInLists = true;
        newVertexEdges.clear();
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
        if (recentOff) return;
        RecentEdge* r = recentSlot(a, b);
        if (!r) return;
        r->from = static_cast<int>(a);
        r->to = static_cast<int>(b);
        r->id = static_cast<int>(id);
    }
    void forgetRecent(long a, long b) {
        if (recentOff) return;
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
    // The table is left alone (emptied) while a long queue is applied.
    bool recentOff = false;
    std::vector<QueuedChange> queue;
    bool queuing = false;
    // The vertex being inserted, the other ends of its queued edges, and
    // whether its list may hold edges (else it is not read: a new vertex's
    // list is cold).
    long newVertex = -1;
    std::vector<int> newVertexEdges;
    bool newVertexInLists = false;
};
