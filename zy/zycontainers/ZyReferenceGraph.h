// ZyReferenceGraph: a ZyGraph with a reference count per edge, so that every
// simplex containing an edge can insert it and the edge disappears only when
// the last of them removes it. An edge's count is kept at the identifier of
// its half-edge in the list of its lower endpoint, so that counting a
// reference touches one list only; the other half-edge is reached only when
// the edge comes or goes. The counts lie in an array of their own, beside
// the half-edges' records: most changes touch a count only, four bytes of a
// dense array.
//
// The counts can be put off (deferCounts) while a triangulation inserts many
// points at once: the lists stay exact, an edge still comes at its first
// reference, and the triangulation removes the edges its changes take away
// (applyDeferredRun), known from their shape rather than from the counts.
// With the counts put off, these changes can moreover be queued (see
// ZyGraph): they then need no look-up of their own.
// The first count asked for after that, or the first reference dropped one
// by one, has every count worked out again from the references' holders
// (recountReferences), and counting goes on as usual from there.
#pragma once

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyGraph.h"
#include "zy/zycontainers/ZyPodArray.h"

class ZyReferenceGraph : public ZyGraph {
public:
    explicit ZyReferenceGraph(int symmetric = 1) : ZyGraph(symmetric) {}

    // An existing edge gains a reference; a new edge starts with one. out is
    // the handle from pair.car()'s side.
    ZyTuple& insertEdge(ZyTuple& out, const ZyTuple& pair) override {
        const ZyTuple low = referenceEdge(pair);
        if (!isIndexValid(low.car()) || low.car() == pair.car())
            out = low;
        else
            out = getOppositeEdge(low);
        return out;
    }

    // Drops one reference; the edge goes (true) when none is left. False while
    // references remain; true also when there is no such edge.
    bool removeEdge(const ZyTuple& pair) override { return dropEdge(pair); }

    // removeEdge without the virtual call. Inlined into a caller's loop: the
    // edge's going, rare beside the dropped references, is kept out of line.
    ZY_ALWAYS_INLINE bool dropEdge(const ZyTuple& pair) {
        settleCounts();
        const long a = pair.car(), b = pair.cdr();
        const long lo = a < b ? a : b;
        const long id = findEdgeId(lo, a < b ? b : a);
        if (id < 0) return true;
        if (--countOfId(id) > 0) return false;
        removeEdgeOfId(a, lo, id);
        return true;
    }

    // As referenceEdge without the handle: the edge gains a reference, or
    // comes with one. With the counts put off, only the coming is done.
    void countEdge(const ZyTuple& pair) {
        const long a = pair.car(), b = pair.cdr();
        const long id = findEdgeId(a < b ? a : b, a < b ? b : a);
        if (id >= 0) {
            if (!countsDeferred) ++countOfId(id);
        } else {
            (void)newEdge(pair);
        }
    }

    // As insertEdge without computing the handle from pair.car()'s side:
    // the handle returned is the one from the lower endpoint (invalid when
    // the edge was refused).
    ZyTuple referenceEdge(const ZyTuple& pair) {
        settleCounts();
        const long a = pair.car(), b = pair.cdr();
        const long lo = a < b ? a : b;
        const long id = findEdgeId(lo, a < b ? b : a);
        if (id >= 0) {
            ++countOfId(id);
            return edgeOfId(lo, id);
        }
        return newEdge(pair);
    }

    void clear() override {
        ZyGraph::clear();
        counts.release();
    }

    void setSingleReference(const ZyTuple& e) {
        settleCounts();
        countOf(lowSide(e)) = 1;
    }
    void addReference(const ZyTuple& e) {
        settleCounts();
        ++countOf(lowSide(e));
    }
    long dropReference(const ZyTuple& e) {
        settleCounts();
        return --countOf(lowSide(e));
    }

    // The reference count of edge (a, b); 0 when there is no such edge.
    long getReferenceCount(const ZyTuple& pair) const {
        const_cast<ZyReferenceGraph*>(this)->settleCounts();
        const long a = pair.car(), b = pair.cdr();
        const ZyTuple low = findEdge(a < b ? pair : ZyTuple(b, a));
        return isIndexValid(low.car()) ? const_cast<ZyReferenceGraph*>(this)->countOf(low) : 0;
    }

    // One edge's share of a run of references gained and dropped in which
    // every gain comes before every drop (the new simplices of a flip, then
    // the old ones): its endpoints lo < hi, its gains and the first vertex
    // of the pair of its first gain, its drops and the first vertex and
    // position in the run of the pair of its last drop. id and left are
    // filled in by applyReferenceRun.
    struct RunEdge {
        int lo, hi;
        int gains, drops;
        int firstGainFrom, lastDropFrom;
        int lastDropAt;
        int id, left;
    };

    // The graph countEdge on every gained pair and then dropEdge on every
    // dropped pair leave, with one lookup and one change per distinct edge:
    // an edge comes at its first gain, as that pair, in the order of the
    // first gains (the order of edges, which must hold every edge with gains
    // in that order); an edge goes at its last drop, removed as that pair,
    // in the order of the last drops. False, with nothing changed, when an
    // edge would lose its last reference before its last drop (the graph
    // does not hold the references dropped) or would go without its last
    // drop given (lastDropFrom -1), or for more than 64 edges: the caller
    // then applies the pairs one by one.
    bool applyReferenceRun(RunEdge* edges, int n) {
        settleCounts();
        if (n > kFlipRunEdges) return false;
        // Every edge looked up before any count is read: the counts' records
        // lie apart in memory, and are fetched meanwhile.
        for (int k = 0; k < n; ++k) {
            RunEdge& e = edges[k];
            e.id = static_cast<int>(findEdgeId(e.lo, e.hi));
            if (e.id >= 0) __builtin_prefetch(&countOfId(e.id), 1);
        }
        for (int k = 0; k < n; ++k) {
            RunEdge& e = edges[k];
            const int gained = (e.id >= 0 ? countOfId(e.id) : 0) + e.gains;
            if (e.drops > 0 && (gained < e.drops || (gained == e.drops && e.lastDropFrom < 0)))
                return false;
            e.left = gained - e.drops;
        }
        int gone[kFlipRunEdges], numGone = 0;
        for (int k = 0; k < n; ++k) {
            RunEdge& e = edges[k];
            if (e.id < 0 && e.gains > 0) {
                const ZyTuple low = newEdge(firstGain(e));
                if (isIndexValid(low.car())) e.id = static_cast<int>(edgeId(low));
            }
            if (e.id < 0) continue;
            countOfId(e.id) = e.left;
            if (e.left > 0 || e.drops == 0) continue;
            goesAfterLastDrops(edges, gone, numGone, k);
        }
        removeGone(edges, gone, numGone);
        return true;
    }

    // A new edge (a, b) with one reference; the caller knows a and b are
    // not joined.
    void addAbsentEdge(const ZyTuple& pair) {
        if (queues())
            addQueued(pair.car(), pair.cdr());
        else
            (void)newEdge(pair);
    }

    // From now on the counts are not kept (see the top of the file); the
    // holder of the references must override recountReferences.
    void deferCounts() { countsDeferred = true; }
    bool areCountsDeferred() const { return countsDeferred; }

    // Every count worked out again when they were put off; kept from then.
    void settleCounts() {
        if (__builtin_expect(countsDeferred, 0)) recountAll();
    }

    // Changes are queued only with the counts put off: a queued edge comes
    // without a count.
    bool queues() const { return countsDeferred && isQueuing(); }

    // applyReferenceRun with the counts put off, for the run of a change
    // that replaces the references of a region by others over the same
    // region (a bistellar flip in a complex): an edge with gains only comes
    // at its first gain when it is not there yet (looked for in the list of
    // its end other than far, which every such edge has), an edge with
    // drops only goes at its last drop, in the order of the last drops, and
    // every other edge stays, as applyReferenceRun leaves the lists there.
    // The changes are queued when the graph queues (see ZyGraph).
    void applyDeferredRun(RunEdge* edges, int n, long far) {
        ZY_ASSERT(countsDeferred && n <= kFlipRunEdges);
        int gone[kFlipRunEdges], numGone = 0;
        for (int k = 0; k < n; ++k) {
            RunEdge& e = edges[k];
            if (e.drops == 0) {
                if (e.gains != 0) addGainedEdge(e.lo, e.hi, e.firstGainFrom, far);
                continue;
            }
            if (e.gains != 0) continue;
            ZY_ASSERT(e.lastDropFrom >= 0 && (isQueuing() || hasEdgeFrom(e.lo, e.hi)));
            if (e.lastDropFrom >= 0) goesAfterLastDrops(edges, gone, numGone, k);
        }
        for (int g = 0; g < numGone; ++g) {
            const RunEdge& e = edges[gone[g]];
            removeQueued(e.lastDropFrom, e.lastDropFrom == e.lo ? e.hi : e.lo);
        }
    }

    // With the counts put off: the edge lo < hi, which a change over a
    // region with far vertex far brings, comes as the pair with first
    // vertex `from` unless it is there (looked for in the list of its end
    // other than far, which every such edge has).
    void addGainedEdge(long lo, long hi, long from, long far) {
        ZY_ASSERT(countsDeferred);
        const long near = lo == far ? hi : lo;
        if (!isJoinedNow(near, near == lo ? hi : lo)) addQueued(from, from == lo ? hi : lo);
    }

    // With the counts put off: removes the edge lo < hi, which is there,
    // as the pair with first vertex a (as applyDeferredRun removes an edge
    // that only loses references).
    void removeLastDroppedEdge(long a, long lo, long hi) {
        ZY_ASSERT(countsDeferred && (isQueuing() || hasEdgeFrom(lo, hi)));
        removeQueued(a, a == lo ? hi : lo);
    }

protected:
    // Works out every count again from the holders of the references,
    // through clearCounts and countEdge; a graph that puts its counts off
    // is held by something that knows them.
    virtual void recountReferences() { ZY_ASSERT(!"a graph with counts put off has a holder"); }

    // Counting goes on from here; the caller works the counts out.
    void stopDeferring() { countsDeferred = false; }

    // Every count 0 (for recountReferences, which then counts each
    // reference with countEdge).
    void clearCounts() {
        for (size_t i = 0; i < counts.size(); ++i) counts[i] = 0;
    }

private:
    static constexpr int kFlipRunEdges = 64;

    __attribute__((noinline)) void recountAll() {
        countsDeferred = false;
        recountReferences();
    }

    // The pair of e's first gain.
    static ZyTuple firstGain(const RunEdge& e) {
        return ZyTuple(e.firstGainFrom, e.firstGainFrom == e.lo ? e.hi : e.lo);
    }
    // Edge k joins the numGone edges in gone, kept in the order of their
    // last drops (a few edges at most).
    static void goesAfterLastDrops(const RunEdge* edges, int* gone, int& numGone, int k) {
        int at = numGone++;
        for (; at > 0 && edges[gone[at - 1]].lastDropAt > edges[k].lastDropAt; --at)
            gone[at] = gone[at - 1];
        gone[at] = k;
    }
    // Removes the edges in gone, in that order, each as the pair of its last
    // drop.
    void removeGone(const RunEdge* edges, const int* gone, int numGone) {
        for (int g = 0; g < numGone; ++g) {
            const RunEdge& e = edges[gone[g]];
            removeEdgeOfId(e.lastDropFrom, e.lo, e.id);
        }
    }

    // Removes the edge whose half-edge from its lower endpoint lo has
    // identifier id; a is the first vertex of the pair it was dropped as:
    // the half-edge from a's side goes last, as ZyGraph::removeEdgeAt does.
    __attribute__((noinline)) void removeEdgeOfId(long a, long lo, long id) {
        removeBothHalves(a, edgeOfId(lo, id));
    }
    // The same for the half-edge low from the lower endpoint.
    void removeBothHalves(long a, const ZyTuple& low) {
        const ZyTuple high = getOppositeEdge(low);
        ZY_ASSERT(followEdge(low) == high.car());
        ZY_ASSERT(followEdge(high) == low.car());
        const bool lowFirst = low.car() != a;
        removeEntry(lowFirst ? low : high);
        // Removing from one list leaves the handle into the other valid.
        removeEntry(lowFirst ? high : low);
        --numEdges;
    }

    // A new edge (a, b) with one reference; its handle from the lower
    // endpoint (invalid when the pair is refused).
    ZyTuple newEdge(const ZyTuple& pair) {
        const long a = pair.car(), b = pair.cdr();
        ZyTuple e;
        addEdge(e, pair);
        if (!isIndexValid(e.car())) return e;
        // The new half-edges are the last entries of both lists.
        const ZyTuple l = a < b ? e : ZyTuple(b, getDegree(b) - 1);
        if (!countsDeferred) countOf(l) = 1;
        return l;
    }

    // The half-edge of e's edge in the list of its lower endpoint.
    ZyTuple lowSide(const ZyTuple& e) const {
        return e.car() < followEdge(e) ? e : getOppositeEdge(e);
    }

    int& countOf(const ZyTuple& low) { return countOfId(edgeId(low)); }
    int& countOfId(long edge) {
        ZY_ASSERT(edge >= 0);
        const size_t id = static_cast<size_t>(edge);
        if (__builtin_expect(id >= counts.size(), 0)) growCounts(id);
        return counts[id];
    }
    // Counts up to id, the new ones 0.
    __attribute__((noinline)) void growCounts(size_t id) { counts.growTo(id + 1, 0); }

    // By half-edge identifier (that of the lower endpoint's half-edge);
    // none while the counts are put off.
    ZyPodArray<int> counts;
    bool countsDeferred = false;
};
