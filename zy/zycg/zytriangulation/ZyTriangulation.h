#ifndef ZYTRIANGULATION_H
#define ZYTRIANGULATION_H
// ZyTriangulation: a store of simplices over a point set, with stable integer
// handles, an optional vertex adjacency graph (the base ZyReferenceGraph),
// incremental vertex insertion and the virtual interface the derived
// triangulations refine. P is the weighted point type, N the dimension of the
// space; a full simplex has N + 1 vertices.
//
// Handles: a simplex is the index of its cell in the store, a vertex the index
// of its point in the point set; -1 names nothing.
#include "zy/zycg/zytriangulation/ZyFacet.h"
#include "zy/zycg/zytriangulation/ZyOrientationMemo.h"
#include "zy/zycg/zytriangulation/ZyPositionTable.h"
#include "zy/zycg/zytriangulation/ZySpatialSort.h"
#include "zy/zycg/zytriangulation/ZyTriangulationDeps.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <type_traits>
#include <utility>
#include <vector>

// A stored simplex holds plain integers and flags only (its destructor is
// virtual but does nothing): the store releases its cells without calling it.
template <class P>
struct ZyTrivialRelease<ZySimplicialCell<P>> : std::true_type {};

// Dimension of the space of a weighted point type.
template <class P>
struct ZyPointDimension {
    enum { value = P::Dim };
};

template <class P, int N>
class ZyTriangulation : public ZyReferenceGraph, public ZyBaseContainer<ZySimplexRep<N>> {
public:
    typedef ZySimplicialCell<P> Cell;
    static_assert(P::Dim == N, "point type and dimension agree");
    typedef ZySimplexRep<N> Rep;
    typedef ZyArray<P> PointSet;
    typedef P Point;
    enum { Dim = N };

    // Walks the simplex store in order of creation; skips degenerate
    // simplices when asked to.
    class Iterator {
    public:
        Iterator() : tri(0), handle(-1), skipDegenerate(false) {}
        Iterator(const ZyTriangulation* t, bool skip, bool fromLast = false)
            : tri(t),
              handle(fromLast ? t->simplices.last() : t->simplices.first()),
              skipDegenerate(skip) {
            if (!fromLast) skipFlat();
        }
        bool isValid() const { return handle >= 0; }
        long getHandle() const { return handle; }
        const Cell& operator*() const { return tri->simplices[handle]; }
        Iterator& operator++() {
            if (handle >= 0) {
                handle = tri->simplices.next(handle);
                skipFlat();
            }
            return *this;
        }
        // Cursor form, for the container view.
        const Cell& current() const { return **this; }
        void advance() { ++*this; }

    private:
        void skipFlat() {
            while (skipDegenerate && handle >= 0 && tri->simplices[handle].isDegenerate())
                handle = tri->simplices.next(handle);
        }
        const ZyTriangulation* tri;
        int handle;
        bool skipDegenerate;
    };

    ZyTriangulation()
        : numInitialVertices(0),
          simplices(512),
          mutablePointSet(0),
          pointSet(0),
          ownsPointSet(false),
          maintainsGraphFlag(false),
          dimension(0),
          status(1) {
        initialSimplex.setDimension(-1);
        createOwnedPointSet(0);
    }

    virtual ~ZyTriangulation() {
        if (ownsPointSet && mutablePointSet) delete mutablePointSet;
        mutablePointSet = 0;
        pointSet = 0;
    }

    // ---- virtual interface (slot order) ----
    virtual int getMaxNum() const { return INT_MAX; }

    // True while no unrecoverable inconsistency was met.
    virtual bool isValid() { return status == 1; }

    // Makes c the point set and remembers it as writable; c stays the caller's.
    virtual void attachPointSet(PointSet& c) {
        setPointSet(c);
        mutablePointSet = &c;
    }

    // Empties the triangulation and makes c (read only) the point set.
    virtual void setPointSet(const PointSet& c) {
        ZyTriangulation::clearAll();
        if (ownsPointSet && mutablePointSet) delete mutablePointSet;
        ownsPointSet = false;
        pointSet = &c;
        mutablePointSet = 0;
    }

    virtual bool insertVertexAt(const ZyFacet& location, long v) {
        if (isIndexValid(location.facet)) return false;
        long out[N + 1];
        return splitSimplex(location.simplex, v, out) > 0;
    }

    virtual bool triangulate(const PointSet& c) {
        setPointSet(c);
        return insertAllVertices();
    }

    virtual bool triangulate(PointSet& c) {
        std::cerr << "Setting point set\n";
        attachPointSet(c);
        return insertAllVertices();
    }

    // First simplex in store order (degenerate ones included) with vertex v.
    virtual long findSimplexOfVertex(long v) {
        if (!isIndexValid(v)) return -1;
        for (int h = simplices.first(); h >= 0; h = simplices.next(h))
            if (simplices[h].indexOf(int(v)) >= 0) return h;
        return -1;
    }

    // Exhaustive location by distance to every simplex.
    virtual void locate(ZyFacet& out, const P& point) { locateByDistance(out, point, false); }

    virtual long addSimplex(const Cell& cell) { return storeNewSimplex(cell); }

    // addSimplex, with CountEdges false leaving the new simplex's edges to
    // the caller.
    template <bool CountEdges = true>
    long storeNewSimplex(const Cell& cell) {
        // Each vertex counted once more; one that was in no stored simplex is
        // the vertex at its position from now on.
        for (int i = 0; i <= cell.getDimension(); ++i) {
            const long w = cell.getVertex(i);
            if (isVertex(w)) {
                ++vertexUse[size_t(w)];
                continue;
            }
            vertexAt.assign(w, pointCoordinates());
            if (w < 0) continue;
            if (w >= long(vertexUse.size())) vertexUse.resize(size_t(w) + 1, 0);
            ++vertexUse[size_t(w)];
        }
        ++changes;
        return takeAppended<CountEdges>(simplices.append(cell));
    }

    // addSimplex for simplex `model` with vertex x replaced by v, all of
    // whose vertices are vertices of stored simplices already (a flip's):
    // the vertex counts are left to the caller, and with CountEdges false
    // the new simplex's edges too (a caller that counts a whole flip's edges
    // at once). The vertex is replaced in the store, not in a copy about to
    // be copied again.
    template <bool CountEdges = true>
    long storeSimplexWithVertex(const Cell& model, int x, long v) {
        ++changes;
        const int h = simplices.append(model);
        simplices[h][x] = int(v);
        return takeAppended<CountEdges>(h);
    }

    virtual void initialize(const Cell& cell) {
        clear();
        const long h = addSimplex(cell);
        if (cell.getDimension() == N) {
            // The filtered predicate: the exact, perturbed sign without rationals
            // (a flat first simplex made those cost as much as thousands of tests).
            if (orientation(simplices[h], 0, simplices[h].getVertex(0)) > 0)
                simplices[h].swapVertices(0, 1);
            cellOrientation(simplices[h]);
        }
        dimension = cell.getDimension();
    }

    virtual void deleteSimplex(long h) {
        if (!isIndexValid(h)) return;
        if (!simplices.isPutAside(int(h))) {
            if (maintainsGraphFlag) removeSimplexEdges(simplices[h]);
            countVertices(simplices[h], -1);
            ++changes;
        }
        simplices.remove(int(h));
        this->setNum(simplices.getNum());
    }

    virtual void putAsideSimplex(long h) {
        if (simplices.isPutAside(int(h))) return;
        countVertices(simplices[h], -1);
        putAsideSimplexUncounted(h);
    }

    // putAsideSimplex without the vertex counts, left to the caller; false
    // when h was put aside already (nothing done).
    bool putAsideSimplexUncounted(long h) {
        if (simplices.isPutAside(int(h))) return false;
        if (maintainsGraphFlag) removeSimplexEdges(simplices[h]);
        return putAsideSimplexEdgesUncounted(h);
    }

    // putAsideSimplexUncounted leaving h's edges in the graph, for a caller
    // that counts a whole flip's edges at once.
    bool putAsideSimplexEdgesUncounted(long h) {
        if (simplices.isPutAside(int(h))) return false;
        ++changes;
        simplices.putAside(int(h));
        this->setNum(simplices.getNum());
        return true;
    }

    virtual void reclaimSimplices() { simplices.reclaim(); }

    // First simplex whose vertex set contains every vertex of rep.
    virtual long findSimplex(const Rep& rep) {
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            const Cell& c = simplices[h];
            int found = 0;
            for (int i = 0; i <= rep.getDimension(); ++i)
                if (c.indexOf(rep.getVertex(i)) >= 0) ++found;
            if (found == rep.getDimension() + 1) return h;
        }
        return -1;
    }

    virtual bool containsSimplex(const Rep& rep) { return isIndexValid(findSimplex(rep)); }

    // Reads weighted points (N coordinates, then the weight unless the stream
    // ends) into a new owned point set, jitters and scales them and inserts
    // each one as it is read.
    virtual bool readPoints(std::istream& in, double jitter, double scale) {
        createOwnedPointSet(0);
        for (;;) {
            P p;
            for (int k = 0; k < N; ++k) in >> p[k];
            if (in.eof() || !in.good()) break;
            double w = 0.0;
            in >> w;
            if (in.fail()) w = 0.0;
            p.setWeight(w);
            for (int k = 0; k < N; ++k) {
                double d = unitRandom() * jitter;
                if (unitRandom() > 0.5) d = -d;
                p[k] += d;
                p[k] *= scale;
            }
            p.setWeight(p.weight() * scale);
            const int count = mutablePointSet->getNum();
            if (count % 50 == 0) std::cerr << "Processing vertex " << count << "\n";
            const int idx = mutablePointSet->add(p);
            if (!insertVertex(idx)) {
                std::cerr << "Could not process vertex " << mutablePointSet->getNum() << "\n";
                break;
            }
        }
        return true;
    }

    virtual void printSimplex(std::ostream& o, long h) {
        if (!isIndexValid(h)) return;
        const Cell& c = simplices[h];
        o << static_cast<const Rep&>(c) << "{ ";
        for (int i = 0; i <= N; ++i) o << c.getNeighbor(i) << " ";
        o << "}\n";
        o.flush();
    }

    // n pseudo-random weighted points (fixed seed), appended and inserted.
    virtual void insertRandomPoints(int n) {
        clear();
        createOwnedPointSet(n);
        SetRandomSeed(-559038737);  // fixed: the same points on every call
        for (int i = 0; i < n; ++i) {
            P p;
            p.setWeight((unitRandom() - 0.5) * n);
            for (int k = 0; k < N; ++k) p[k] = (unitRandom() - 0.5) * 2.0 * std::sqrt(double(n));
            const int idx = mutablePointSet->add(p);
            if (!insertVertex(idx)) break;
        }
        (void)isValid();
    }

    // Star split: simplex k is h with vertex k replaced by v; h is put aside
    // for the caller to reclaim.
    virtual int splitSimplex(long h, long v, long* out) {
        Cell copy = simplices[h];
        const int d = copy.getDimension();
        if (d >= 2 && this->areCountsDeferred() && !simplices.isPutAside(int(h)) &&
            copy.indexOf(int(v)) < 0) {
            // Every edge of h is an edge of a part (of all parts but the two
            // missing its ends): none goes, and only edges at v can come, in
            // the order the parts' pairs would bring them.
            if (!this->isQueuing())
                for (int i = 0; i <= d; ++i) this->prefetchList(copy.getVertex(i));
            // A vertex new to the graph (as a rule) gets (v, h's vertex j)
            // from the first part for every j > 0, then (h's vertex 0, v)
            // from the second.
            const bool fresh = this->hasNoEdgesNow(v);
            for (int i = 0; i <= d; ++i) {
                Cell c = copy;
                c[i] = int(v);
                out[i] = storeNewSimplex<false>(c);
                if (fresh) continue;
                for (int j = 0; j <= d; ++j)
                    if (j != i && !this->isJoinedNow(v, copy.getVertex(j)))
                        this->addAbsentEdge(j < i ? ZyTuple(copy.getVertex(j), v)
                                                  : ZyTuple(v, copy.getVertex(j)));
            }
            if (fresh) {
                for (int j = 1; j <= d; ++j) this->addAbsentEdge(ZyTuple(v, copy.getVertex(j)));
                this->addAbsentEdge(ZyTuple(copy.getVertex(0), v));
            }
            countVertices(copy, -1);
            putAsideSimplexEdgesUncounted(h);
            return d + 1;
        }
        for (int i = 0; i <= d; ++i) {
            Cell c = simplices[h];
            c[i] = int(v);
            out[i] = addSimplex(c);
        }
        putAsideSimplex(h);
        return d + 1;
    }

    virtual void locateVertex(ZyFacet& out, long v) { locate(out, point(v)); }

    // Graph side: empties the graph and the whole triangulation.
    virtual void clear() { clearAll(); }

    // ---- non-virtual interface ----

    // Inserts every point of the point set, in a spatially sorted order; the
    // vertices keep their point indices. A point set with a coordinate or a
    // weight that is not finite is refused as a whole before anything is
    // inserted: false, with the offending index printed.
    bool insertAllVertices() {
        const int n = pointSet ? pointSet->getNum() : 0;
        for (int i = 0; i < n; ++i)
            if (!isFinitePoint((*pointSet)[i])) {
                std::cerr << "Point set refused: point " << i
                          << " has a coordinate or weight that is not finite\n";
                std::cerr.flush();
                return false;
            }
        int step = n / 10;
        if (step < 100) step = 100;
        const int reserve = 3 * step * int(std::log(double(step)));
        (void)reserve;
        // Every point may become a vertex: no rehashing of the position map
        // on the way.
        vertexAt.reserve(size_t(n), pointCoordinates());
        // The flips of a 3-D insertion tell which edges come and go; the
        // graph's counts are worked out when something first needs them.
        if (N == 3 && maintainsGraphFlag && bulkCountsPutOff) this->deferCounts();
        // The edges the insertions add and remove, applied in batches.
        const bool queued = this->areCountsDeferred() && bulkChangesQueued;
        if (queued) this->queueChanges();
        // The points stay put until all are in: undecided orientations
        // are kept throughout.
        const typename ZyOrientationMemo<N>::Round memoRound(orientationMemo);
        const BulkRound bulkRound(*this);
        const PointSet& ps = *pointSet;
        std::vector<int> order =
            zy::detail::spatial_sort::spatialOrder<N>(n, [&ps](int i, int k) { return ps[i][k]; });
        for (int i = 0; i < n; ++i) {
            if (i > 0 && i % step == 0) std::cerr << "Processing vertex " << i << "\n";
            const long v = order[i];
            // The points' numbers follow no spatial order either: the point
            // after next is fetched, and the next one's position slot and
            // simplex count, while this one goes in.
            if (i + 2 < n) __builtin_prefetch(&ps[order[i + 2]]);
            if (i + 1 < n) {
                const long w = order[i + 1];
                vertexAt.prefetch(&ps[w][0]);
                if (size_t(w) < vertexUse.size()) __builtin_prefetch(&vertexUse[size_t(w)]);
            }
            if (queued) {
                // A point not yet a vertex has no edge.
                this->beginVertexChanges(v, !isVertex(v));
            } else if (maintainsGraphFlag && i + 2 < n) {
                // The list of the vertex after next, read first when its
                // star is made: the vertices' numbers follow no spatial
                // order, so it is never in the cache by itself.
                this->prefetchList(order[i + 2]);
            }
            if (!insertVertex(v)) {
                if (queued) this->stopQueuing();
                std::cerr << "Could not process vertex " << v << "\n";
                std::cerr.flush();
                return false;
            }
        }
        if (queued) this->stopQueuing();
        return true;
    }

    // False, with nothing changed, for a point that is not finite.
    bool insertVertex(long v) {
        if (status == 0 || !pointSet || v < 0 || v >= pointSet->getNum()) return false;
        if (!isFinitePoint(point(v))) return false;
        if (simplices.getNum() == 0) {
            // Of coincident points only the heaviest (the lower index on a
            // tie) is kept: the other would span flat simplices with it.
            for (int i = 0; i < numInitialVertices; ++i) {
                const long u = initialSimplex.getVertex(i);
                if (u == v) return true;
                if (!samePosition(point(u), point(v))) continue;
                if (outweighs(v, u)) initialSimplex[i] = int(v);
                return true;
            }
        }
        if (simplices.getNum() == 0 && numInitialVertices < N) {
            initialSimplex.setDimension(numInitialVertices);
            initialSimplex[numInitialVertices] = int(v);
            ++numInitialVertices;
            return true;
        }
        ZyFacet location;
        locateVertex(location, v);
        if (simplices.getNum() > 0 && !isIndexValid(location.simplex) &&
            !isIndexValid(location.facet))
            return false;
        const bool ok = insertVertexAt(location, v);
        if (simplices.getNum() == 1) {
            initialSimplex = Cell();
            initialSimplex.setDimension(-1);
            numInitialVertices = 0;
        }
        return ok && status != 0;
    }

    void buildVertexGraph() {
        if (maintainsGraphFlag) return;
        // A vertex of a 3-D triangulation has about 15 neighbours, of a
        // planar one 6.
        setFirstListRoom(N >= 3 ? 16 : 8);
        for (int h = simplices.first(); h >= 0; h = simplices.next(h))
            insertSimplexEdges(simplices[h]);
        maintainsGraphFlag = true;
    }

    static bool isFinitePoint(const P& p) {
        for (int k = 0; k < N; ++k)
            if (!std::isfinite(p[k])) return false;
        return std::isfinite(p.weight());
    }

    // Starts fetching what a new simplex with vertex v reads of it: its
    // point and its simplex count.
    void prefetchVertex(long v) const {
        __builtin_prefetch(&point(v));
        if (size_t(v) < vertexUse.size()) __builtin_prefetch(&vertexUse[size_t(v)]);
    }

    // Grows with every change of the stored simplices, so that results
    // derived from them can tell whether they are still current.
    unsigned long long getChangeCount() const { return changes; }

    // True while v is a vertex of a stored simplex (put-aside ones aside).
    bool isVertex(long v) const {
        return v >= 0 && v < long(vertexUse.size()) && vertexUse[size_t(v)] > 0;
    }

    // The vertex at exactly the position of point v (v itself when it is a
    // vertex), or -1.
    long coincidentVertex(long v) const {
        const long u = vertexAt.find(&point(v)[0], -1, pointCoordinates());
        if (u < 0 || u >= getNumPoints() || !isVertex(u) || !samePosition(point(u), point(v)))
            return -1;
        return u;
    }

    // Of two points at one position, v keeps the cell when it is heavier,
    // or as heavy with the lower index.
    bool outweighs(long v, long u) const {
        const double wv = point(v).weight(), wu = point(u).weight();
        return wv > wu || (wv == wu && v < u);
    }

    static bool samePosition(const P& a, const P& b) {
        for (int k = 0; k < N; ++k)
            if (!(a[k] == b[k])) return false;
        return true;
    }

    bool maintainsGraph() const { return maintainsGraphFlag; }
    const PointSet* getPointSet() const { return pointSet; }
    PointSet* getMutablePointSet() { return mutablePointSet; }

    void createOwnedPointSet(int setting) {
        PointSet* c = new PointSet(setting);
        attachPointSet(*c);
        ownsPointSet = true;
    }

    Cell& operator[](long h) { return simplices[h]; }
    const Cell& operator[](long h) const { return simplices[h]; }
    Cell& getSimplex(long h) { return simplices[h]; }
    bool isPutAside(long h) const { return simplices.isPutAside(int(h)); }
    void setMarkTo(long h, int b, bool on) { simplices.setMarkTo(int(h), b, on); }
    void setMark(long h, int b) { simplices.setMark(int(h), b); }
    bool isMarked(long h, int b) const { return simplices.isMarked(int(h), b); }
    template <class Handles>
    void clearMark(const Handles& hs, int b) {
        for (long h : hs) simplices.clearMark(int(h), b);
    }

    Iterator firstSimplex(bool includeFlat) const { return Iterator(this, !includeFlat); }
    Iterator lastSimplex() const { return Iterator(this, false, true); }
    int getNumSimplices() const { return simplices.getNum(); }
    int getNum() const { return this->num; }
    bool isEmpty() const { return simplices.getNum() == 0; }

    // ---- container of simplices ----

    typedef ZyBaseContainer<Rep> SimplexContainer;
    typedef typename SimplexContainer::ConstIterator SimplexConstIterator;

    // Read-only iterator over the stored simplices that are not flat, moved
    // start steps ahead (invalid when the simplices run out first); the
    // caller owns it. The element count (getNum) counts every stored simplex.
    void newConstIterator(int start, SimplexConstIterator*& out) const override {
        Iterator it(this, true);
        for (int i = 0; i < start && it.isValid(); ++i) ++it;
        out = new ZyBaseContainerIterator<ZyConstBiIterator<Iterator>, SimplexConstIterator>(
            ZyConstBiIterator<Iterator>(it));
    }
    int getStatus() const { return status; }
    void setStatus(int s) { status = s; }
    int getDimension() const { return dimension; }
    int getNumPoints() const { return pointSet ? pointSet->getNum() : 0; }
    const P& point(long v) const { return (*pointSet)[int(v)]; }
    // The coordinates of a point by its handle, as the position table reads
    // them.
    auto pointCoordinates() const {
        return [this](long v) -> const double* { return &point(v)[0]; };
    }
    int getNumInitialVertices() const { return numInitialVertices; }
    const Cell& getInitialSimplex() const { return initialSimplex; }

    // ---- filtered predicates ----

    // +1 when the point of v lies strictly beyond facet i of s (away from
    // vertex i), -1 otherwise; never 0. A vertex of the facet itself lies on
    // it, not beyond (the perturbation needs distinct points).
    // onPlane: v is known to lie exactly on the facet's plane, where no
    // filter decides.
    int orientation(const Cell& s, int i, long v, bool onPlane = false) {
        const int at = s.indexOf(v);
        if (at >= 0 && at != i) return -1;
        const double* rp[N];
        int idx[N];
        if (s.getDimension() == N) {
            // The facet's vertices as getFace orders them, without building it.
            int r = 0;
            for (int j = 0; j <= N; ++j) {
                if (j == i) continue;
                const long w = s.getVertex(j);
                rp[r] = &point(w)[0];
                idx[r] = int(w + 1);
                ++r;
            }
            if (i & 1) {
                std::swap(rp[0], rp[1]);
                std::swap(idx[0], idx[1]);
            }
        } else {
            Rep face;
            s.getFace(i, face);
            for (int r = 0; r < N; ++r) {
                rp[r] = &point(face.getVertex(r))[0];
                idx[r] = int(face.getVertex(r) + 1);
            }
        }
        const double* q = &point(v)[0];
        const int f = onPlane ? 0 : OrientationFilterSign(N, q, rp);
        if (f != 0) return f == -1 ? -1 : 1;
        const int kq = int(v + 1);
        if (!orientationMemo.isOn()) return UndecidedOrientationSign(N, q, kq, rp, idx);
        const int code = orientationMemo.sign(
            kq, idx, [&] { return UndecidedOrientationCode(N, q, kq, rp, idx); });
        return code > 0 ? 1 : -1;
    }
    int orientation(long h, int i, long v) { return orientation(simplices[h], i, v); }

    // Decides whether the cell is flat and records it in its degenerate flag.
    bool cellOrientation(Cell& s) {
        if (s.getDimension() != N) return false;
        const double* pts[N + 1];
        for (int k = 0; k <= N; ++k) pts[k] = &point(s.getVertex(k))[0];
        if (FilteredSimplexOrientation(N, pts) == 0) {
            s.setDegenerate();
            return true;
        }
        s.clearDegenerate();
        return false;
    }

protected:
    // Told when insertAllVertices begins (true) and ends (false): in
    // between the point set stays put and every test reads its points only.
    virtual void bulkInsertion(bool begins) { (void)begins; }
    struct BulkRound {
        explicit BulkRound(ZyTriangulation& t) : t(t) { t.bulkInsertion(true); }
        ~BulkRound() { t.bulkInsertion(false); }
        BulkRound(const BulkRound&) = delete;
        BulkRound& operator=(const BulkRound&) = delete;
        ZyTriangulation& t;
    };

    void clearAll() {
        ZyReferenceGraph::clear();
        simplices.removeAll();
        vertexUse.clear();
        vertexAt.clear();
        ++changes;
        this->setNum(0);
        status = 1;
        dimension = 0;
    }

    // The bookkeeping of simplex h, just appended to the store; its edges
    // are counted in the graph unless the caller counts them.
    template <bool CountEdges = true>
    long takeAppended(int h) {
        const Cell& cell = simplices[h];
        this->setNum(simplices.getNum());
        dimension = cell.getDimension();
        if (CountEdges && maintainsGraphFlag) insertSimplexEdges(cell);
        numInitialVertices = 0;
        return h;
    }

    // The graph's counts worked out from the stored simplices, when they
    // were put off (see ZyReferenceGraph).
    void recountReferences() override { recountSimplexEdges(nullptr, nullptr); }

    // Ends the graph's put-off counts in the middle of a change: the counts
    // of the stored simplices but those in skip (stored without their edges
    // counted; -1 entries ignored), and of those in extra (put aside before
    // their edges were dropped). Each list ends at its first -2.
    void settleCountsWithin(const long* skip, const long* extra) {
        if (!this->areCountsDeferred()) return;
        this->stopDeferring();
        recountSimplexEdges(skip, extra);
    }

    // The graph holds the edges of the simplices counted: none comes here.
    void recountSimplexEdges(const long* skip, const long* extra) {
        this->clearCounts();
        const int numEdges = this->getNumEdges();
        auto listed = [](const long* list, long h) {
            for (; list && *list != -2; ++list)
                if (*list == h) return true;
            return false;
        };
        for (int h = simplices.first(); h >= 0; h = simplices.next(h))
            if (!listed(skip, h)) insertSimplexEdges(simplices[h]);
        for (; extra && *extra != -2; ++extra)
            if (*extra >= 0) insertSimplexEdges(simplices[*extra]);
        ZY_ASSERT(this->getNumEdges() == numEdges);
        (void)numEdges;
    }

    // Adds delta to the simplex count of vertex v, a vertex already.
    void addVertexUses(long v, int delta) { vertexUse[size_t(v)] += delta; }

    // Adds delta to the simplex count of every vertex of c.
    void countVertices(const Cell& c, int delta) {
        for (int i = 0; i <= c.getDimension(); ++i) {
            const long w = c.getVertex(i);
            if (w < 0) continue;
            if (w >= long(vertexUse.size())) vertexUse.resize(size_t(w) + 1, 0);
            vertexUse[size_t(w)] += delta;
        }
    }

    void insertSimplexEdges(const Cell& c) {
        for (int i = 0; i <= c.getDimension(); ++i)
            for (int j = i + 1; j <= c.getDimension(); ++j)
                countEdge(ZyTuple(c.getVertex(i), c.getVertex(j)));
    }
    void removeSimplexEdges(const Cell& c) {
        for (int i = 0; i <= c.getDimension(); ++i)
            for (int j = i + 1; j <= c.getDimension(); ++j)
                dropEdge(ZyTuple(c.getVertex(i), c.getVertex(j)));
    }

    // Distance from p to simplex c and the closest facet (-1 when p projects
    // into it). Barycentric coordinates decide which faces to descend into.
    double distanceToPoint(const Rep& c, const P& p, int& facet) const {
        facet = -1;
        const int d = c.getDimension();
        if (d < 0) return DBL_MAX;
        if (d == 0) {
            double s = 0;
            for (int k = 0; k < N; ++k) {
                const double t = p[k] - point(c.getVertex(0))[k];
                s += t * t;
            }
            return std::sqrt(s);
        }
        double lambda[N + 1];
        double dist;
        if (!projectOntoHull(c, p, lambda, dist)) return DBL_MAX;
        bool first = true;
        for (int i = 0; i <= d; ++i) {
            if (lambda[i] >= 0) continue;
            Rep face;
            c.getFace(i, face);
            int sub;
            const double fd = distanceToPoint(face, p, sub);
            if (first || fd < dist) {
                dist = fd;
                facet = i;
            }
            first = false;
        }
        return dist;
    }

    // Closest point of the affine hull of c to p: barycentric coordinates and
    // the distance. False for affinely dependent vertices.
    bool projectOntoHull(const Rep& c, const P& p, double* lambda, double& dist) const {
        const int d = c.getDimension();
        const P& o = point(c.getVertex(0));
        double e[N][N];  // edge vectors
        for (int j = 0; j < d; ++j)
            for (int k = 0; k < N; ++k) e[j][k] = point(c.getVertex(j + 1))[k] - o[k];
        double g[N][N + 1];  // normal equations: Gram matrix | rhs
        for (int a = 0; a < d; ++a) {
            for (int b = 0; b < d; ++b) {
                double s = 0;
                for (int k = 0; k < N; ++k) s += e[a][k] * e[b][k];
                g[a][b] = s;
            }
            double s = 0;
            for (int k = 0; k < N; ++k) s += e[a][k] * (p[k] - o[k]);
            g[a][d] = s;
        }
        for (int col = 0; col < d; ++col) {
            int piv = col;
            for (int r = col + 1; r < d; ++r)
                if (std::fabs(g[r][col]) > std::fabs(g[piv][col])) piv = r;
            if (g[piv][col] == 0.0) return false;
            if (piv != col)
                for (int k = 0; k <= d; ++k) std::swap(g[piv][k], g[col][k]);
            for (int r = col + 1; r < d; ++r) {
                const double f = g[r][col] / g[col][col];
                for (int k = col; k <= d; ++k) g[r][k] -= f * g[col][k];
            }
        }
        double t[N] = {};
        for (int r = d - 1; r >= 0; --r) {
            double s = g[r][d];
            for (int k = r + 1; k < d; ++k) s -= g[r][k] * t[k];
            t[r] = s / g[r][r];
        }
        double sum = 0, dd = 0;
        for (int j = 0; j < d; ++j) {
            lambda[j + 1] = t[j];
            sum += t[j];
        }
        lambda[0] = 1.0 - sum;
        for (int k = 0; k < N; ++k) {
            double q = o[k];
            for (int j = 0; j < d; ++j) q += t[j] * e[j][k];
            dd += (q - p[k]) * (q - p[k]);
        }
        dist = std::sqrt(dd);
        return true;
    }

    // The exhaustive location of locate(); hullTies selects the complex's
    // tie rule (prefer a candidate whose closest facet is on the hull).
    void locateByDistance(ZyFacet& out, const P& p, bool hullTies) {
        out = ZyFacet(-1, -1);
        int h = simplices.first();
        if (h < 0) return;
        const bool full = simplices[h].getDimension() == N;
        int f;
        double best = distanceToPoint(simplices[h], p, f);
        out = ZyFacet(h, f);
        if (f == -1 && full) return;
        for (h = simplices.next(h); h >= 0; h = simplices.next(h)) {
            const Cell& q = simplices[h];
            const double d = distanceToPoint(q, p, f);
            if (f == -1 && full) {
                out = ZyFacet(h, -1);
                return;
            }
            if (d < best) {
                best = d;
                out = ZyFacet(h, f);
            } else if (d == best && f >= 0) {
                bool take;
                if (hullTies) {
                    take = q.isValidAdjacency(f) && q.getNeighbor(f) < 0;
                } else {
                    const Cell& b = simplices[out.simplex];
                    take = isIndexValid(out.facet) && b.isValidAdjacency(int(out.facet)) &&
                           b.getNeighbor(int(out.facet)) == h &&
                           q.indexOfNeighbor(int(out.simplex)) != f;
                }
                if (take) out = ZyFacet(h, f);
            }
        }
    }

    // The library generator's next value as a fraction in [0, 1).
    static double unitRandom() { return ZyRandom<double>().fraction(); }

    Cell initialSimplex;
    int numInitialVertices;
    // Undecided orientations kept while a round is open (one insertion).
    ZyOrientationMemo<N> orientationMemo;
    ZyArrayList<Cell> simplices;
    PointSet* mutablePointSet;
    const PointSet* pointSet;
    bool ownsPointSet;
    bool maintainsGraphFlag;
    // insertAllVertices puts the graph's counts off (3-D); tests compare
    // with counting all the way.
    bool bulkCountsPutOff = true;
    // With the counts put off, insertAllVertices queues the graph's changes
    // (ZyGraph); tests compare with applying each at once.
    bool bulkChangesQueued = true;
    int dimension;
    int status;
    // Stored simplices per vertex, and the vertex last seen appearing at
    // each position (checked against both before use).
    std::vector<int> vertexUse;
    ZyPositionTable<N> vertexAt;
    unsigned long long changes = 0;
};

#endif
