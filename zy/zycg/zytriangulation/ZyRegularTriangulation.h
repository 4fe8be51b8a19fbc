#ifndef ZYREGULARTRIANGULATION_H
#define ZYREGULARTRIANGULATION_H
// ZyRegularTriangulation: the regular (weighted Delaunay) triangulation of
// weighted points, the dual of their power diagram under the power distance
// |x - p|^2 - w. Points are inserted one at a time: located by a visibility
// walk, joined to the simplex containing them or to the hull facets they see,
// and regularity is restored by bistellar flips driven by a facet stack. A
// point whose power cell would be empty is accepted without creating anything
// (it stays hidden).
//
// Every decision rests on two filtered predicates (orientation and power
// test) with a proven rounding bound; where the floating value cannot decide,
// the exact, symbolically perturbed evaluation does, so no test is undecided.
#include "zy/zycg/zysymbolicperturbation/ZyOrthosphereTests.h"
#include "zy/zycg/zytriangulation/ZyDSTriangulation.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// True for a weighted point of doubles stored as its N coordinates followed
// by the weight, nothing else: the predicates can read it in place as a row.
template <class P>
struct ZyPackedWeightedRow : std::false_type {};
template <int N>
struct ZyPackedWeightedRow<ZyWPoint<ZyPoint<ZyVector<double, N>>>>
    : std::integral_constant<bool, sizeof(ZyWPoint<ZyPoint<ZyVector<double, N>>>) ==
                                       (N + 1) * sizeof(double)> {};

// The facets awaiting the regularity test, last in first out; the buffer is
// kept between insertions (a stack per insertion reallocated as it grew).
class ZyFacetStack {
public:
    void push(const ZyFacet& f) { push(f.simplex, f.facet); }
    // The facet goes in as one 16-byte store made from registers: the flip
    // loop takes the last one pushed straight back with one 16-byte load,
    // which neither two 8-byte stores nor a copy of a facet built on the
    // stack could serve while they are still on their way to the cache.
    void push(long simplex, long facet) {
        if (num == facets.size()) facets.resize(facets.empty() ? 64 : 2 * facets.size());
        ZyFacet* at = &facets[num++];
#ifdef __SSE2__
        static_assert(sizeof(ZyFacet) == 2 * sizeof(long long) && sizeof(long) == sizeof(long long),
                      "a facet is two 8-byte handles");
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(at),
            _mm_set_epi64x(static_cast<long long>(facet), static_cast<long long>(simplex)));
#else
        *at = ZyFacet(simplex, facet);
#endif
    }
    void pop() { --num; }
    const ZyFacet& top() const { return facets[num - 1]; }
    bool isEmpty() const { return num == 0; }
    int getNum() const { return int(num); }
    void removeAll() { num = 0; }

private:
    std::vector<ZyFacet> facets;
    size_t num = 0;
};

template <class P, int N = ZyPointDimension<P>::value>
class ZyRegularTriangulation : public ZyDSTriangulation<P, N> {
public:
    typedef ZySimplicialComplex<P, N> Complex;
    typedef typename Complex::Cell Cell;
    typedef typename Complex::Rep Rep;
    typedef typename Complex::BoundaryFacet BoundaryFacet;
    typedef typename Complex::PointSet PointSet;

    ZyRegularTriangulation() : exactTests(0), tests(0), isRegular(true) {}
    virtual ~ZyRegularTriangulation() {}

    // ---- triangulation interface ----

    // Complex validity, then a regularity test of every facet against the
    // stored orthocentres; reports every offending facet.
    virtual bool isValid() {
        if (!isRegular || !Complex::isValid()) {
            isRegular = false;
            return false;
        }
        for (int h = this->simplices.first(); h >= 0; h = this->simplices.next(h)) {
            const Cell& s = this->simplices[h];
            for (int i = 0; i <= s.getDimension(); ++i) {
                if (dumpFacetRegularity(ZyFacet(h, i), true)) continue;
                std::cerr << "**** ZyRegularTriangulation is not valid.\n";
                std::cerr << "**** Offending facet is face " << i << " of simplex " << h << "\n";
                const long n = s.getNeighbor(i);
                const int k = this->simplices[n].indexOfNeighbor(h);
                if (dumpFacetRegularity(ZyFacet(n, k), true)) {
                    std::cerr << "**** This should really not happen\n";
                    std::cerr.flush();
                }
                std::cerr.flush();
                isRegular = false;
            }
        }
        return isRegular;
    }

    virtual bool insertVertexAt(const ZyFacet& location, long v) {
        // The points stay put while v goes in: its undecided orientations
        // are kept until it is in.
        const typename ZyOrientationMemo<N>::Round memoRound(this->orientationMemo);
        if (this->simplices.getNum() == 0) {
            Cell& init = this->initialSimplex;
            for (int k = 0; k < N; ++k)
                if (init.getVertex(k) == v) return true;
            init.setDimension(N);
            init[N] = int(v);
            this->initialize(init);
            return true;
        }
        const long h = location.simplex;
        if (this->simplices[h].indexOf(int(v)) >= 0) return true;
        // A point at the position of a vertex never gets a cell beside it:
        // the lighter one (the higher index on a tie) is hidden. Perturbed
        // apart, both would stay, with flat simplices between them.
        const long u = this->coincidentVertex(v);
        if (u >= 0) {
            if (u == v || !this->outweighs(v, u)) return true;
            if (!this->removeVertex(u)) return false;
            return this->insertVertex(v);
        }
        long created[N + 1];
        if (!isRegular) {
            bool ok = false;
            if (!isIndexValid(location.facet)) {
                ok = splitSimplex(h, v, created) > 0;
                this->reclaimSimplices();
            }
            flipStack.removeAll();
            return ok;
        }
        flipStack.removeAll();
        if (isIndexValid(location.facet)) {
            const long b =
                Complex::boundaryHandle(this->simplices[h].getNeighbor(int(location.facet)));
            if (!this->enlargeConvexHull(b, v, flipStack)) {
                std::cerr << "enlarging convex hull failed\n";
                std::cerr.flush();
                return false;
            }
        } else if (splitSimplex(h, v, created) == 0) {
            return true;
        }
        this->reclaimSimplices();
        long removed[N + 3];
        while (this->status == 1 && !flipStack.isEmpty()) {
            const ZyFacet f = flipStack.top();
            flipStack.pop();
            flip(f, removed, created);
        }
        this->reclaimSimplices();
        flipStack.removeAll();
        return this->status == 1;
    }

    // Base store. The orthocentre of a simplex is only read by the
    // regularity report, so it is computed there, on demand, instead of for
    // every simplex ever created (it was a fifth of the insertion time).
    virtual long addSimplex(const Cell& cell) { return Complex::addSimplex(cell); }

    // Splits h at v only when v conflicts with h; pushes the new simplices'
    // facets opposite v.
    virtual int splitSimplex(long h, long v, long* out) {
        if (isLocallyRegular(h, v)) return 0;
        const int n = Complex::splitSimplex(h, v, out);
        for (int k = 0; k < n; ++k) flipStack.push(out[k], k);
        return n;
    }

    // Visibility walk from the most recently stored simplex. The walk is
    // bounded by the number of simplices (it can only revisit a simplex by
    // cycling, which a triangulation that is no longer regular allows); past
    // the bound the complex's scan decides.
    virtual void locateVertex(ZyFacet& out, long v) {
        out = ZyFacet(-1, -1);
        long h = this->simplices.last();
        if (h < 0) return;
        if (this->simplices[h].getDimension() < N) {
            Complex::locateVertex(out, v);
            return;
        }
        const long bound = long(this->simplices.getNum()) + 1;
        long from = -1;
        const double* q = &this->point(v)[0];
        for (long steps = 0; steps <= bound; ++steps) {
            const Cell& s = this->simplices[h];
            // The filter's orientations against all facets at once (one set
            // of differences); only undecided ones are evaluated singly.
            int facetSign[N + 1] = {};
            if (s.getDimension() == N) {
                const double* rp[N + 1];
                for (int r = 0; r <= N; ++r) rp[r] = &this->point(s.getVertex(r))[0];
                FilteredFacetOrientations(N, q, rp, facetSign, staticBoundsOn ? &staticBounds : 0);
            }
            int next = -1;
            for (int i = 0; i <= N; ++i) {
                const long n = s.getNeighbor(i);
                if (n == from && from >= 0) continue;
                const int o = facetSign[i] != 0 ? facetSign[i] : this->orientation(s, i, v);
                if (o > 0) {
                    next = i;
                    break;
                }
            }
            if (next < 0) {
                out = ZyFacet(h, -1);
                return;
            }
            const long n = s.getNeighbor(next);
            if (n < 0) {
                out = ZyFacet(h, next);
                return;
            }
            from = h;
            h = n;
        }
        ++walkFallbacks;
        this->scanLocate(out, v);
    }

    // Flips f = (s, k) when s is live and the facet is not locally regular.
    virtual int flip(const ZyFacet& f, long* removed, long* created) {
        const long s = f.simplex;
        if (!isIndexValid(s) || this->isPutAside(s)) return 0;
        // The power test's minors are the orientations the flip
        // configuration asks for: decided ones are not evaluated again.
        int facetSign[N + 1];
        if (isRegularFacet(f, facetSign)) return 0;
        const int n = Complex::flipAcross(f, removed, created, facetSign);
        if (n > 0)
            for (int x = 0; x <= N; ++x)
                if (isIndexValid(created[x])) flipStack.push(created[x], f.facet);
        return n;
    }

    virtual void clear() {
        exactTests = 0;
        tests = 0;
        Complex::clear();
    }

    // ---- spatial interface ----

    // True when the weighted point of v does not conflict with the
    // orthogonal sphere of simplex h (lies outside it or on it).
    virtual bool isLocallyRegular(long h, long v) {
        return isLocallyRegular(this->simplices[h], v);
    }

    virtual bool exactPowerTest(const Rep& s, long v, bool& degenerate) {
        static ZyRational q[N + 1];
        static ZyRational rows[N + 1][N + 1];
        const ZyRational* rp[N + 1];
        int idx[N + 1];
        for (int i = 0; i <= N; ++i) {
            const P& p = this->point(s.getVertex(i));
            for (int k = 0; k < N; ++k) rows[i][k].setDouble(p[k]);
            rows[i][N].setDouble(p.weight());
            rp[i] = rows[i];
            idx[i] = s.getVertex(i) + 1;
        }
        const P& x = this->point(v);
        for (int k = 0; k < N; ++k) q[k].setDouble(x[k]);
        q[N].setDouble(x.weight());
        ++exactTests;
        int sign;
        if (degenerate) {
            sign = PerturbedPowerSign(N, q, int(v + 1), rp, idx, 0, true);
        } else {
            int o = 0;
            sign = ExactPowerSign(N, q, rp, o);
            if (sign == 0) {
                degenerate = (o == 0);
                sign = PerturbedPowerSign(N, q, int(v + 1), rp, idx, o, false);
            }
        }
        return sign == -1;
    }

    // ---- dynamic interface ----

    // A separate regular triangulation of the link vertices over the same
    // point set, owned by the caller; null when an insertion fails.
    virtual Complex* triangulateVertices(const std::vector<ZyFacet>& starFacets,
                                         const std::vector<long>& linkVertices,
                                         std::vector<ZyFacet>& outFacets) {
        (void)outFacets;
        if (starFacets.empty()) return 0;
        ZyRegularTriangulation* t = new ZyRegularTriangulation();
        t->setPointSet(*this->pointSet);
        for (long v : linkVertices)
            if (!t->insertVertex(v)) {
                delete t;
                return 0;
            }
        return t;
    }

    // ---- regularity ----

    // True when the point of v lies outside the orthogonal sphere of s (or on
    // it under the perturbation); records whether s turned out flat.
    bool isLocallyRegular(Cell& s, long v) {
        int facetSign[N + 1];
        return isLocallyRegular(s, v, facetSign);
    }

    // The same; facetSign[r] receives the floating filter's orientation of
    // the point of v against facet r of s, 0 where it did not decide.
    bool isLocallyRegular(Cell& s, long v, int* facetSign) {
        ++tests;
        double rows[N + 1][N + 1];
        const double* rp[N + 1];
        int idx[N + 1];
        for (int r = 0; r <= N; ++r) {
            const long w = s.getVertex(r);
            rp[r] = weightedRow(w, rows[r]);
            idx[r] = int(w + 1);
        }
        double q[N + 1];
        const double* qp = weightedRow(v, q);
        bool degenerate = false, filtered = false;
        // Within an insertion, the flat simplices' orientations are those the
        // flips' orientation tests ask again: both share the memo.
        const int sign =
            FilteredPowerSignAndFacets(N, qp, int(v + 1), rp, idx, degenerate, filtered, facetSign,
                                       &this->orientationMemo, staticBoundsOn ? &staticBounds : 0);
        if (!filtered) ++exactTests;
        if (degenerate)
            s.setDegenerate();
        else
            s.clearDegenerate();
        return sign == -1;
    }

    bool isRegularFacet(const ZyFacet& f) {
        int facetSign[N + 1];
        return isRegularFacet(f, facetSign);
    }

    // The same, with the filter's orientations of the far vertex against
    // the facets of f's simplex (see isLocallyRegular); unset on the hull.
    bool isRegularFacet(const ZyFacet& f, int* facetSign) {
        Cell& s = this->simplices[f.simplex];
        const long n = s.getNeighbor(int(f.facet));
        if (n < 0) {
            this->cellOrientation(s);
            return true;
        }
        const Cell& t = this->simplices[n];
        // t names s in the slot facing it, opposite t's far vertex. Every
        // simplex here has dimension N: the first one is made so, and
        // splits, flips and the hull's growth only make more of them.
        const int j = t.indexOfNeighborInFull(f.simplex);
        return isLocallyRegular(s, t.getVertex(j), facetSign);
    }

    // The point of v as a row of N coordinates and the weight: the point
    // itself when it is laid out so, else a copy in buffer.
    const double* weightedRow(long v, double* buffer) const {
        const P& p = this->point(v);
        if (ZyPackedWeightedRow<P>::value) return reinterpret_cast<const double*>(&p);
        for (int k = 0; k < N; ++k) buffer[k] = p[k];
        buffer[N] = p.weight();
        return buffer;
    }

    // Floating regularity of one facet from the stored orthocentre, with an
    // optional report of a conflict.
    bool dumpFacetRegularity(const ZyFacet& f, bool dump) {
        const Cell& s = this->simplices[f.simplex];
        const long n = s.getNeighbor(int(f.facet));
        if (n < 0) return true;
        const Cell& t = this->simplices[n];
        const P& p = this->point(t.getVertex(Complex::oppositeIndex(t, s)));
        const P c = getOrthoCenter(f.simplex);
        const double dist = squaredDistance(c, p);
        const bool conflict = p.weight() > dist - c.weight();
        if (dump && conflict) {
            const P c2 = getOrthoCenter(n);
            const P& p2 = this->point(s.getVertex(int(f.facet)));
            std::cerr << "******************************\n";
            writeDump(c, p);
            std::cerr << "------------------------------\n";
            writeDump(c2, p2);
            std::cerr << "===============================\n";
            std::cerr.flush();
        }
        return !conflict;
    }

    // ---- faces of the power cells ----

    // True when the edge with half-edge identifier id of the vertex graph has
    // a dual face of positive area (positive length in 2-D) in the power
    // diagram. The symbolic perturbation keeps flat simplices and splits
    // cospherical groups (lattices), and their extra edges would stand for
    // faces of zero area: two sites meeting in a point or a segment only.
    // The answer is exact (unperturbed predicates): the sites a and b of an
    // edge share a face of full dimension when at least N cells of the
    // regular subdivision (distinct orthospheres of non-flat simplices) pass
    // through both, or, with fewer, when the edge lies on the hull (and, in
    // 3-D with a single cell, is an edge of the hull rather than a diagonal
    // of a hull facet). Needs the vertex graph; computed for every edge at
    // the first query after a change of the triangulation.
    bool hasPowerFace(long id) const {
        classifyOnChange();
        return id >= 0 && id < numEdgeIds && (zeroAreaFace.empty() || !zeroAreaFace[size_t(id)]);
    }

    // True when every edge of the vertex graph at v has a power face (see
    // hasPowerFace), as at almost every vertex: the faces of v's cell are
    // then its whole adjacency list. Needs the vertex graph.
    bool hasOnlyPowerFaces(long v) const {
        classifyOnChange();
        return v >= 0 && v < long(zeroFaceAt.size()) && !zeroFaceAt[size_t(v)];
    }

    // Percentage of power tests decided exactly, truncated to one decimal.
    double getDegeneracy() const {
        if (tests == 0) return 0.0;
        return int(exactTests * 1000.0 / tests) / 10.0;
    }

    int getExactTests() const { return exactTests; }
    int getTests() const { return tests; }
    bool getIsRegular() const { return isRegular; }
    void setIsRegular(bool r) { isRegular = r; }
    long getWalkFallbacks() const { return walkFallbacks; }
    // Orthocentre of simplex h, its weight the squared radius of the
    // orthogonal sphere.
    P getOrthoCenter(long h) const {
        P c;
        computeOrthoCenter(this->simplices[h], c);
        return c;
    }

    // Orthogonal centre of the simplex and the squared radius of its
    // orthogonal sphere (as the weight). A singular system falls back to the
    // face opposite vertex 0.
    void computeOrthoCenter(const Rep& s, P& out) const {
        const int d = s.getDimension();
        const P& p0 = this->point(s.getVertex(0));
        double e[N][N], g[N][N + 1];
        for (int j = 0; j < d; ++j)
            for (int k = 0; k < N; ++k) e[j][k] = this->point(s.getVertex(j + 1))[k] - p0[k];
        for (int a = 0; a < d; ++a) {
            for (int b = 0; b < d; ++b) {
                double sum = 0;
                for (int k = 0; k < N; ++k) sum += e[a][k] * e[b][k];
                g[a][b] = 2.0 * sum;
            }
            double sq = 0;
            for (int k = 0; k < N; ++k) sq += e[a][k] * e[a][k];
            g[a][d] = sq - this->point(s.getVertex(a + 1)).weight() + p0.weight();
        }
        bool singular = false;
        for (int col = 0; col < d && !singular; ++col) {
            int piv = col;
            for (int r = col + 1; r < d; ++r)
                if (std::fabs(g[r][col]) > std::fabs(g[piv][col])) piv = r;
            if (g[piv][col] == 0.0) {
                singular = true;
                break;
            }
            if (piv != col)
                for (int k = 0; k <= d; ++k) std::swap(g[piv][k], g[col][k]);
            for (int r = col + 1; r < d; ++r) {
                const double fct = g[r][col] / g[col][col];
                for (int k = col; k <= d; ++k) g[r][k] -= fct * g[col][k];
            }
        }
        if (singular) {
            Rep face;
            s.getFace(0, face);
            computeOrthoCenter(face, out);
            return;
        }
        double lam[N] = {};
        for (int r = d - 1; r >= 0; --r) {
            double sum = g[r][d];
            for (int k = r + 1; k < d; ++k) sum -= g[r][k] * lam[k];
            lam[r] = sum / g[r][r];
        }
        double r2 = 0;
        for (int k = 0; k < N; ++k) {
            double c = 0;
            for (int j = 0; j < d; ++j) c += lam[j] * e[j][k];
            out[k] = p0[k] + c;
            r2 += c * c;
        }
        out.setWeight(r2 - p0.weight());
    }

protected:
    void classifyOnChange() const {
        if (faceCacheValid && faceCacheStamp == this->getChangeCount()) return;
        const_cast<ZyRegularTriangulation*>(this)->classifyPowerFaces();
        faceCacheValid = true;
        faceCacheStamp = this->getChangeCount();
    }

    void classifyPowerFaces() {
        numEdgeIds = long(this->getLastEdgeId()) + 1;
        zeroAreaFace.clear();
        zeroFaceAt.assign(size_t(this->getNumPoints()), 0);
        flatness.clear();
        starSlot.assign(size_t(this->getNumPoints()), -1);
        starPool.clear();
        groupOwner.assign(groupOwner.size(), -1);
        loadedGroups = -1;
        if (isRegular && this->status == 1 && classifyBySimplices()) return;
        zeroAreaFace.clear();
        zeroFaceAt.assign(zeroFaceAt.size(), 0);
        classifyEdgeByEdge();
    }

    // Records the answer for the edge ab with half-edge identifier id.
    void setZeroArea(long id, long a, long b, char zero) {
        if (!zero) return;
        // Made at the first face of no area: most diagrams have none.
        if (zeroAreaFace.empty()) zeroAreaFace.assign(size_t(numEdgeIds), 0);
        zeroAreaFace[size_t(id)] = zeroAreaFace[size_t(this->partnerId(id))] = 1;
        const size_t far = size_t(a > b ? a : b);
        if (far >= zeroFaceAt.size()) zeroFaceAt.resize(far + 1, 0);
        zeroFaceAt[size_t(a)] = zeroFaceAt[size_t(b)] = 1;
    }

    // Every edge of the graph found in a simplex, looked up edge by edge.
    void classifyEdgeByEdge() {
        std::vector<char> done(size_t(numEdgeIds), 0);
        for (int h = this->simplices.first(); h >= 0; h = this->simplices.next(h)) {
            const Cell& s = this->simplices[h];
            for (int i = 0; i <= s.getDimension(); ++i)
                for (int j = i + 1; j <= s.getDimension(); ++j) {
                    const long a = s.getVertex(i), b = s.getVertex(j);
                    const long id = this->findEdgeId(a < b ? a : b, a < b ? b : a);
                    if (id < 0 || done[size_t(id)]) continue;
                    done[size_t(id)] = done[size_t(this->partnerId(id))] = 1;
                    setZeroArea(id, a, b, edgeHasFace(h, a, b) ? 0 : 1);
                }
        }
    }

    // The same answers from one pass over the stored simplices in memory
    // order. Around an edge inside the hull whose simplices are all
    // non-flat and pairwise across each facet of distinct orthospheres, the
    // simplices of one cell would form one arc of the ring (a cell is
    // convex and its simplices tile it), so no two of them share a cell:
    // the edge has as many cells as simplices, at least N, and a face. Only
    // the other edges, those of flat simplices, of facets whose far vertex
    // lies on the near simplex's orthosphere and of hull facets, are
    // classified one by one as classifyEdgeByEdge does, with its first
    // simplex in store order. False when the store does not hold a complex
    // of full dimension (nothing decided then).
    bool classifyBySimplices() {
        const int capacity = this->simplices.getNumBlocks() << this->simplices.getBlockShift();
        // The free cells are those on the free chain, marked kFreeCell in
        // flatness; put-aside cells carry their flag.
        flatness.assign(size_t(capacity), -1);
        long free = 0;
        for (int c = this->simplices.getFirstFree(); c >= 0; c = this->simplices.getNext(c)) {
            if (c >= capacity || flatness[size_t(c)] == kFreeCell || ++free > capacity)
                return false;
            flatness[size_t(c)] = kFreeCell;
        }
        std::vector<SuspectEdge>& suspects = scratchSuspects;
        suspects.clear();
        // The store's order: told by the cells' serials as a rule; else each
        // simplex's successor, made the simplices' ranks in place should a
        // rank be needed.
        const bool bySerial = this->simplices.isOrderedBySerial();
        std::vector<int>& successor = scratchOrder;
        if (bySerial)
            successor.clear();
        else
            successor.assign(size_t(capacity), -1);
        auto isStored = [&](int c) {
            return c < capacity && flatness[size_t(c)] != kFreeCell &&
                   !this->simplices.isPutAside(c);
        };
        // The point of a vertex of a stored simplex (none past a lower-
        // dimensional simplex's vertices), both cache lines it may straddle.
        // Not tested against the number of points: GCC 12 was seen to drop
        // the prefetch then.
        auto fetchPoint = [&](long v) {
            if (v < 0) return;
            const char* at = reinterpret_cast<const char*>(&this->point(v));
            __builtin_prefetch(at);
            __builtin_prefetch(at + sizeof(P) - 1);
        };
        ZyOrthosphereTests zeroTests;
        long used = 0;
        for (int h = 0; h < capacity; ++h) {
            // The cells and points this pass reads are scattered: the
            // neighbours of the simplex kFar ahead are fetched, then, kNear
            // ahead, its points and the far vertices' points across its
            // facets.
            constexpr int kFar = 32, kNear = 16;
            if (isStored(h + kFar)) {
                const Cell& f = this->simplices[h + kFar];
                for (int i = 0; i <= N; ++i) {
                    const long n = f.isValidAdjacency(i) ? f.getNeighbor(i) : -1;
                    if (n > h + kFar && n < capacity) __builtin_prefetch(&this->simplices[n]);
                }
            }
            if (isStored(h + kNear)) {
                const int g = h + kNear;
                const Cell& c = this->simplices[g];
                for (int i = 0; i <= N; ++i) {
                    fetchPoint(c.getVertex(i));
                    const long n = c.isValidAdjacency(i) ? c.getNeighbor(i) : -1;
                    if (n > g && n < capacity) {
                        const Cell& t = this->simplices[n];
                        const int j = t.indexOfNeighbor(g);
                        if (j >= 0) fetchPoint(t.getVertex(j));
                    }
                }
            }
            if (flatness[size_t(h)] == kFreeCell || this->simplices.isPutAside(h)) continue;
            ++used;
            if (!bySerial) successor[size_t(h)] = this->simplices.getNext(h);
            const Cell& s = this->simplices[h];
            if (s.getDimension() != N) return false;
            double rows[N + 1][N + 1];
            const double* rp[N + 1];
            for (int r = 0; r <= N; ++r) rp[r] = weightedRow(s.getVertex(r), rows[r]);
            const bool flat = zeroTests.setSimplex(N, rp);
            flatness[size_t(h)] = flat ? 1 : 0;
            for (int i = 0; i <= N; ++i) {
                const long n = s.getNeighbor(i);
                bool suspect = flat || n < 0;
                if (!suspect && n > h) {
                    const Cell& t = this->simplices[n];
                    const int j = t.indexOfNeighbor(h);
                    if (j < 0) return false;
                    double q[N + 1];
                    suspect = zeroTests.isOnOrthosphere(weightedRow(t.getVertex(j), q));
                }
                if (!suspect) continue;
                // The facet's edges (all of them once for a flat simplex).
                for (int x = 0; x <= N; ++x)
                    for (int y = x + 1; y <= N; ++y)
                        if ((x != i && y != i) || (flat && i == 0))
                            suspects.push_back(SuspectEdge(s.getVertex(x), s.getVertex(y), h));
                if (flat) break;
            }
        }
        if (used != this->simplices.getNum()) return false;
        std::sort(suspects.begin(), suspects.end());
        // successor, once it holds the ranks.
        std::vector<int>& rank = successor;
        bool ranked = false;
        std::vector<long>& ring = scratchRing;
        std::vector<long>& cells = scratchCells;
        for (size_t e = 0; e < suspects.size(); ++e) {
            const SuspectEdge& x = suspects[e];
            if (e > 0 && x.lo == suspects[e - 1].lo && x.hi == suspects[e - 1].hi) continue;
            const long id = this->findEdgeId(x.lo, x.hi);
            if (id < 0) continue;
            // edgeHasFace's first answer: N cells among the ring's simplices.
            ring.assign(1, x.h);
            cells.clear();
            const int stamp = nextMarkStamp();
            visitOnce(x.h, stamp);
            for (size_t head = 0; head < ring.size(); ++head) {
                const Cell& s = this->simplices[ring[head]];
                const int pa = s.indexOf(x.lo), pb = s.indexOf(x.hi);
                for (int m = 0; m <= N; ++m) {
                    const long n = s.getNeighbor(m);
                    if (m != pa && m != pb && n >= 0 && visitOnce(n, stamp)) ring.push_back(n);
                }
            }
            char zero = 0;
            if (countCells(ring, cells, x.lo, x.hi) < size_t(N)) {
                if (!ranked && !bySerial) {
                    ranked = true;
                    int order = 0;
                    for (int h = this->simplices.first(); h >= 0 && order < used;) {
                        const int next = successor[size_t(h)];
                        rank[size_t(h)] = order++;
                        h = next;
                    }
                    // Every stored simplex is on the store's chain.
                    if (order != used) return false;
                }
                long first = ring[0];
                for (long r : ring)
                    if (bySerial ? this->simplices.getSerial(int(r)) <
                                       this->simplices.getSerial(int(first))
                                 : rank[size_t(r)] < rank[size_t(first)])
                        first = r;
                const Cell& s = this->simplices[first];
                const int pa = s.indexOf(x.lo), pb = s.indexOf(x.hi);
                zero = edgeHasFace(first, s.getVertex(pa < pb ? pa : pb),
                                   s.getVertex(pa < pb ? pb : pa))
                           ? 0
                           : 1;
            }
            setZeroArea(id, x.lo, x.hi, zero);
        }
        return true;
    }

    // An edge (lo < hi) to classify one by one and a simplex holding it.
    struct SuspectEdge {
        int lo, hi, h;
        SuspectEdge(long a, long b, long s)
            : lo(int(a < b ? a : b)), hi(int(a < b ? b : a)), h(int(s)) {}
        bool operator<(const SuspectEdge& o) const {
            return lo != o.lo ? lo < o.lo : hi != o.hi ? hi < o.hi : h < o.h;
        }
    };

    // See hasPowerFace: h is a simplex with vertices a and b. The face of
    // the edge is spanned by the orthocentres of the cells of the regular
    // subdivision whose orthosphere passes through a and b, and, on the
    // hull, by the outer normals of the hull facets at the edge.
    bool edgeHasFace(long h, long a, long b) {
        // Quick answer: N distinct cells among the non-flat simplices that
        // have the edge (the usual case away from degeneracies).
        std::vector<long>& ring = scratchRing;
        std::vector<long>& cells = scratchCells;
        ring.assign(1, h);
        cells.clear();
        int stamp = nextMarkStamp();
        visitOnce(h, stamp);
        for (size_t head = 0; head < ring.size(); ++head) {
            const Cell& s = this->simplices[ring[head]];
            const int pa = s.indexOf(int(a)), pb = s.indexOf(int(b));
            for (int m = 0; m <= N; ++m) {
                const long n = s.getNeighbor(m);
                if (m != pa && m != pb && n >= 0 && visitOnce(n, stamp)) ring.push_back(n);
            }
        }
        if (countCells(ring, cells, a, b) >= size_t(N)) return true;

        // Every cell at a: the non-flat simplices around a, one per distinct
        // orthosphere; those whose orthosphere passes through b contain the
        // edge (b need not be a vertex of that simplex: flat simplices and
        // split cospherical groups hide such cells from the edge's ring).
        std::vector<long>& star = scratchStar;
        star.assign(1, h);
        stamp = nextMarkStamp();
        visitOnce(h, stamp);
        for (size_t head = 0; head < star.size(); ++head) {
            const Cell& s = this->simplices[star[head]];
            const int pa = s.indexOf(int(a));
            for (int m = 0; m <= N; ++m) {
                const long n = s.getNeighbor(m);
                if (m != pa && n >= 0 && visitOnce(n, stamp)) star.push_back(n);
            }
        }
        std::vector<long>& atA = scratchAtA;  // one simplex per cell at a
        std::vector<int>& cellOf = scratchCellOf;
        groupStarOf(a, star, atA, cellOf);
        std::vector<char>& withB = scratchWithB;
        withB.assign(atA.size(), 0);
        size_t k = 0;
        for (size_t c = 0; c < atA.size(); ++c) {
            const Cell& s = this->simplices[atA[c]];
            withB[c] = s.indexOf(int(b)) >= 0 || onOrthosphere(s, b);
            k += withB[c];
        }
        if (k >= size_t(N)) return true;
        if (k == 0) return false;
        // Fewer cells than an inner face needs: a face only where the edge
        // lies on the hull, which the sites of these cells tell: around the
        // line ab they leave a side free. With one cell in 3-D the edge must
        // moreover be an edge of the hull, not a diagonal of a hull facet.
        std::vector<long> sites;
        for (size_t x = 0; x < star.size(); ++x) {
            if (cellOf[x] < 0 || !withB[size_t(cellOf[x])]) continue;
            const Cell& s = this->simplices[star[x]];
            for (int m = 0; m <= N; ++m) {
                const long w = s.getVertex(m);
                if (w != a && w != b && std::find(sites.begin(), sites.end(), w) == sites.end())
                    sites.push_back(w);
            }
        }
        return freeSideAroundEdge(a, b, sites, N == 3 && k == 1);
    }

    // A fresh mark for a walk over simplices: visitOnce(n, stamp) is true the
    // first time n is met in that walk.
    int nextMarkStamp() {
        if (++markStamp == 0) {
            visitMark.assign(visitMark.size(), 0);
            markStamp = 1;
        }
        return markStamp;
    }
    bool visitOnce(long n, int stamp) {
        if (size_t(n) >= visitMark.size())
            visitMark.resize(size_t(n) + 1 + visitMark.size() / 2, 0);
        int& m = visitMark[size_t(n)];
        if (m == stamp) return false;
        m = stamp;
        return true;
    }

    // The star of a (its simplices in walk order) grouped by distinct
    // orthosphere: atA gets one simplex per cell at a, in order of first
    // appearance, and cellOf the cell of each star simplex (-1 when flat).
    // Sharing an orthosphere is an exact equivalence among non-flat
    // simplices, so the grouping of a's star is worked out once per
    // classification and only renumbered for later walks, which may start
    // elsewhere in the star.
    void groupStarOf(long a, const std::vector<long>& star, std::vector<long>& atA,
                     std::vector<int>& cellOf) {
        atA.clear();
        cellOf.assign(star.size(), -1);
        if (size_t(a) >= starSlot.size()) starSlot.resize(size_t(a) + 1, -1);
        const long slot = starSlot[size_t(a)];
        // Recorded: the star as stored must be the star just walked.
        if (slot >= 0 && size_t(starPool[size_t(slot)]) == star.size()) {
            loadGroupsOf(a);
            bool same = true;
            for (size_t x = 0; x < star.size() && same; ++x)
                same = groupOwner[size_t(star[x])] == a;
            if (same) {
                std::vector<int>& renumber = scratchRenumber;
                renumber.assign(star.size(), -1);
                for (size_t x = 0; x < star.size(); ++x) {
                    const int g = cellGroup[size_t(star[x])];
                    if (g < 0) continue;
                    if (renumber[size_t(g)] < 0) {
                        renumber[size_t(g)] = int(atA.size());
                        atA.push_back(star[x]);
                    }
                    cellOf[x] = renumber[size_t(g)];
                }
                return;
            }
        }
        // Each cell's first simplex with its cofactors worked out once for
        // the vertices tested against it.
        std::vector<StarCell>& reps = scratchStarCells;
        reps.clear();
        reps.reserve(star.size());  // the tests hold pointers into the rows
        for (size_t x = 0; x < star.size(); ++x) {
            if (isFlatAt(star[x])) continue;
            const Cell& s = this->simplices[star[x]];
            size_t c = 0;
            for (; c < reps.size(); ++c) {
                const Cell& r = this->simplices[reps[c].h];
                bool same = true;
                for (int i = 0; i <= N && same; ++i) {
                    const long v = s.getVertex(i);
                    double q[N + 1];
                    same = r.indexOf(v) >= 0 || reps[c].tests.isOnOrthosphere(weightedRow(v, q));
                }
                if (same) break;
            }
            if (c == reps.size()) {
                reps.emplace_back();
                StarCell& r = reps.back();
                r.h = star[x];
                const double* rp[N + 1];
                for (int k = 0; k <= N; ++k) rp[k] = weightedRow(s.getVertex(k), r.rows[k]);
                r.tests.setSimplex(N, rp);
                atA.push_back(star[x]);
            }
            cellOf[x] = int(c);
        }
        starSlot[size_t(a)] = long(starPool.size());
        starPool.push_back(long(star.size()));
        for (size_t x = 0; x < star.size(); ++x) {
            starPool.push_back(star[x]);
            starPool.push_back(cellOf[x]);
        }
    }

    // cellGroup of the simplices of v's recorded star, owned by v in
    // groupOwner (nothing when v's star is not recorded).
    void loadGroupsOf(long v) {
        if (loadedGroups == v || size_t(v) >= starSlot.size() || starSlot[size_t(v)] < 0) return;
        const size_t slot = size_t(starSlot[size_t(v)]);
        const size_t first = slot + 1, last = first + 2 * size_t(starPool[slot]);
        for (size_t i = first; i < last; i += 2) {
            const size_t h = size_t(starPool[i]);
            if (h >= cellGroup.size()) {
                cellGroup.resize(h + 1 + cellGroup.size() / 2, -1);
                groupOwner.resize(cellGroup.size(), -1);
            }
            cellGroup[h] = int(starPool[i + 1]);
            groupOwner[h] = v;
        }
        loadedGroups = v;
    }

    // The number of distinct cells (up to N) among the non-flat simplices
    // of ring, all holding v, told by v's recorded star; -1 when it does
    // not tell.
    int cellsByGroups(long v, const std::vector<long>& ring) {
        if (size_t(v) >= starSlot.size() || starSlot[size_t(v)] < 0) return -1;
        loadGroupsOf(v);
        int seen[N], k = 0;
        for (long r : ring) {
            if (size_t(r) >= groupOwner.size() || groupOwner[size_t(r)] != v) return -1;
            const int g = cellGroup[size_t(r)];
            if (g < 0 || std::find(seen, seen + k, g) != seen + k) continue;
            seen[k++] = g;
            if (k == N) break;
        }
        return k;
    }

    // The number of distinct cells (up to N) among the non-flat simplices of
    // the ring of the edge uv: from a recorded star of u or v, else tested
    // one by one into cells.
    size_t countCells(const std::vector<long>& ring, std::vector<long>& cells, long u, long v) {
        int k = cellsByGroups(u, ring);
        if (k < 0) k = cellsByGroups(v, ring);
        if (k >= 0) return size_t(k);
        cells.clear();
        for (size_t r = 0; r < ring.size() && cells.size() < size_t(N); ++r)
            if (!isFlatAt(ring[r])) addDistinctCell(cells, ring[r]);
        return cells.size();
    }

    // Adds the non-flat simplex h to the cell list unless it shares the
    // orthosphere of a listed one.
    void addDistinctCell(std::vector<long>& cells, long h) const {
        const Cell& s = this->simplices[h];
        for (long c : cells)
            if (sameOrthosphere(this->simplices[c], s)) return;
        cells.push_back(h);
    }

    // isFlat of stored simplex h, computed once per classification.
    bool isFlatAt(long h) {
        if (size_t(h) >= flatness.size()) flatness.resize(size_t(h) + 1 + flatness.size() / 2, -1);
        signed char& f = flatness[size_t(h)];
        if (f < 0) f = isFlat(this->simplices[h]) ? 1 : 0;
        return f != 0;
    }

    // True when a hyperplane through a and b has every site weakly on one
    // side; with strict set (3-D), also false when that plane holds sites in
    // opposite directions from the line ab (the edge is then a diagonal of a
    // planar piece of the hull).
    bool freeSideAroundEdge(long a, long b, const std::vector<long>& sites, bool strict) const {
        if (N == 2) {
            int pos = 0, neg = 0;
            const double* rp[2] = {&this->point(a)[0], &this->point(b)[0]};
            for (long p : sites) {
                const int o = FilteredExactOrientationSign(2, &this->point(p)[0], rp);
                pos += o > 0;
                neg += o < 0;
            }
            return pos == 0 || neg == 0;
        }
        for (long pi : sites) {
            const double* rp[3] = {&this->point(a)[0], &this->point(b)[0], &this->point(pi)[0]};
            int pos = 0, neg = 0;
            long offPlane = -1;
            std::vector<long> inPlane;
            for (long pj : sites) {
                if (pj == pi) continue;
                const int o = FilteredExactOrientationSign(3, &this->point(pj)[0], rp);
                pos += o > 0;
                neg += o < 0;
                if (o != 0)
                    offPlane = pj;
                else
                    inPlane.push_back(pj);
            }
            if (offPlane < 0 || (pos > 0 && neg > 0))
                continue;  // pi on the line ab, or not supporting
            if (!strict) return true;
            // Sites in the supporting plane opposite pi across the line ab?
            const double* rq[3] = {&this->point(a)[0], &this->point(b)[0],
                                   &this->point(offPlane)[0]};
            const int si = FilteredExactOrientationSign(3, &this->point(pi)[0], rq);
            for (long pj : inPlane)
                if (FilteredExactOrientationSign(3, &this->point(pj)[0], rq) == -si) return false;
            return true;
        }
        return false;
    }

    // The weighted point of v lies exactly on the orthosphere of the non-flat
    // simplex s.
    bool onOrthosphere(const Rep& s, long v) const {
        double rows[N + 1][N + 1];
        const double* rp[N + 1];
        for (int r = 0; r <= N; ++r) {
            const P& p = this->point(s.getVertex(r));
            for (int c = 0; c < N; ++c) rows[r][c] = p[c];
            rows[r][N] = p.weight();
            rp[r] = rows[r];
        }
        const P& x = this->point(v);
        double q[N + 1];
        for (int c = 0; c < N; ++c) q[c] = x[c];
        q[N] = x.weight();
        return PowerSignIsZero(N, q, rp);
    }

    // The simplex has no volume (its vertices are affinely dependent).
    bool isFlat(const Rep& s) const {
        const double* pts[N + 1];
        for (int k = 0; k <= N; ++k) pts[k] = &this->point(s.getVertex(k))[0];
        return SimplexIsFlat(N, pts);
    }

    // Every vertex of t lies on the orthosphere of the non-flat simplex s,
    // without perturbation: both belong to one cell of the regular
    // subdivision and have one orthocentre.
    bool sameOrthosphere(const Rep& s, const Rep& t) const {
        for (int i = 0; i <= N; ++i)
            if (s.indexOf(t.getVertex(i)) < 0 && !onOrthosphere(s, t.getVertex(i))) return false;
        return true;
    }

    static double squaredDistance(const P& a, const P& b) {
        double s = 0;
        for (int k = 0; k < N; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
        return s;
    }
    static void writePoint(std::ostream& o, const P& p) {
        o << "{";
        for (int k = 0; k < N; ++k) o << (k ? "   " : "") << p[k];
        o << " " << p.weight() << " } ";
    }
    static void writeDump(const P& c, const P& p) {
        const double dist = squaredDistance(c, p);
        std::cerr << "Orthocenter: ";
        writePoint(std::cerr, c);
        std::cerr << "\nWPoint     : ";
        writePoint(std::cerr, p);
        std::cerr << "\nDistance   : " << dist << "\n";
        std::cerr << "PowerDist  : " << dist - c.weight() << "\n";
    }

    // While all points of the set go in (3-D), the static thresholds of the
    // power and the walk's orientation tests for the box of the set: every
    // test then reads its points.
    virtual void bulkInsertion(bool begins) {
        staticBoundsOn = false;
        const int n = this->getNumPoints();
        if (N != 3 || !begins || n == 0) return;
        double lo[N + 1], hi[N + 1];
        for (int k = 0; k <= N; ++k)
            lo[k] = hi[k] = k < N ? this->point(0)[k] : this->point(0).weight();
        for (int i = 1; i < n; ++i) {
            const P& p = this->point(i);
            for (int k = 0; k <= N; ++k) {
                const double x = k < N ? p[k] : p.weight();
                lo[k] = x < lo[k] ? x : lo[k];
                hi[k] = x > hi[k] ? x : hi[k];
            }
        }
        staticBounds = StaticPowerBounds(lo, hi);
        staticBoundsOn = true;
    }

    int exactTests;
    int tests;
    ZyStaticPowerBounds staticBounds{};
    bool staticBoundsOn = false;
    ZyFacetStack flipStack;
    bool isRegular;
    long walkFallbacks = 0;
    // Per half-edge identifier below numEdgeIds: 1 when the edge's power
    // face has no area; empty while no face is known to have none.
    std::vector<char> zeroAreaFace;
    long numEdgeIds = 0;
    // Per vertex: 1 when some edge at it has a face of no area.
    std::vector<char> zeroFaceAt;
    // Scratch of the classification: flatness by simplex handle (-1 not yet
    // known, kFreeCell for a free cell of the store during the pass), the
    // ring and cells of one edge, the store order of the simplices (when
    // the cells' serials do not tell it), and the edges to classify one by
    // one.
    static constexpr signed char kFreeCell = -2;
    std::vector<signed char> flatness;
    std::vector<long> scratchRing, scratchCells;
    // Walk marks by simplex handle (see nextMarkStamp), and the grouped stars
    // of the classification: per vertex the offset in starPool of its star's
    // size followed by (simplex, cell) pairs, -1 while not grouped.
    std::vector<int> visitMark, cellGroup;
    std::vector<long> groupOwner;
    long loadedGroups = -1;
    int markStamp = 0;
    std::vector<long> starSlot, starPool;
    struct StarCell {
        long h = -1;
        double rows[N + 1][N + 1];
        ZyOrthosphereTests tests;
    };
    std::vector<StarCell> scratchStarCells;
    std::vector<long> scratchStar, scratchAtA;
    std::vector<int> scratchCellOf, scratchRenumber;
    std::vector<char> scratchWithB;
    std::vector<int> scratchOrder;
    std::vector<SuspectEdge> scratchSuspects;
    mutable bool faceCacheValid = false;
    mutable unsigned long long faceCacheStamp = 0;
};

// The planar instance used by the 2-D meshing front end.
template <class P>
class ZyWeightedTriangulation : public ZyRegularTriangulation<P, 2> {
public:
    virtual ~ZyWeightedTriangulation() {}
};

#endif
