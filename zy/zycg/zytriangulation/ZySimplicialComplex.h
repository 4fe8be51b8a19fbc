#ifndef ZYSIMPLICIALCOMPLEX_H
#define ZYSIMPLICIALCOMPLEX_H
// ZySimplicialComplex: the triangulation with neighbour links. Across each
// facet a simplex knows the neighbouring simplex or, on the convex hull, a
// boundary-facet record; boundary facets know their neighbours across ridges.
//
// Neighbour slot value n >= 0 is a simplex handle; n < 0 names boundary facet
// -(n + 1). Every primitive here keeps the three kinds of link mutual; an
// inconsistency found while linking sets the status to 0.
#include "zy/zycg/zytriangulation/ZyTriangulation.h"
#include "zy/zygeometry/ZySimplexMap.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

template <class P, int N>
class ZySimplicialComplex : public ZyTriangulation<P, N> {
public:
    typedef ZyTriangulation<P, N> Base;
    typedef typename Base::Cell Cell;
    typedef typename Base::Rep Rep;
    typedef ZyBoundaryFacet<N> BoundaryFacet;
    using Base::simplices;
    using Base::status;
    using Base::orientation;

    ZySimplicialComplex() : boundaryFacets(0) {}
    virtual ~ZySimplicialComplex() {}

    static long boundaryHandle(long x) { return -(x + 1); }

    // ---- overrides ----

    // Status valid and the neighbour and boundary checks pass; the reclaim
    // check only reports.
    virtual bool isValid() {
        if (status != 1) return false;
        if (!checkSimplices() || !checkFacets()) {
            std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
            std::cerr.flush();
            return false;
        }
        checkReclaimed();
        return true;
    }

    virtual void locate(ZyFacet& out, const P& p) { this->locateByDistance(out, p, true); }

    virtual void initialize(const Cell& cell) {
        Base::initialize(cell);
        buildAdjacency();
    }

    virtual void deleteSimplex(long h) {
        if (!isIndexValid(h)) return;
        if (simplices.getNum() == 1) {
            boundaryFacets.removeAll();
            return;
        }
        unlinkSimplex(h);
        Base::deleteSimplex(h);
    }

    virtual void reclaimSimplices() {
        boundaryFacets.reclaim();
        Base::reclaimSimplices();
    }

    virtual int splitSimplex(long h, long v, long* out) {
        long old[N + 1];
        int back[N + 1];
        const Cell& c = simplices[h];
        const int d = c.getDimension();
        for (int i = 0; i <= d; ++i) {
            old[i] = c.getNeighbor(i);
            back[i] = old[i] >= 0 ? simplices[old[i]].indexOfNeighbor(h) : -1;
        }
        const int n = Base::splitSimplex(h, v, out);
        for (int i = 0; i < n; ++i) {
            Cell& s = simplices[out[i]];
            for (int j = 0; j < n; ++j)
                if (j != i) s.setNeighbor(j, int(out[j]));
            linkAcross(out[i], i, old[i], back[i]);
        }
        return n;
    }

    // Visibility scan over every simplex: the simplex containing the point, or
    // a simplex whose hull facet sees it.
    virtual void locateVertex(ZyFacet& out, long v) {
        out = ZyFacet(-1, -1);
        int h = simplices.first();
        if (h < 0) return;
        if (simplices[h].getDimension() < N) {
            this->locate(out, this->point(v));
            return;
        }
        scanLocate(out, v);
    }

    // Bistellar flip across facet f; returns the number of simplices created.
    virtual int flip(const ZyFacet& f, long* removed, long* created) {
        return flipAcross(f, removed, created, nullptr);
    }

    // The flip; knownSign, when given, holds orientations of the far vertex
    // against the facets of f's simplex already decided (0: not known;
    // kOnFacetPlane: exactly on the facet's plane, left to the perturbation).
    int flipAcross(const ZyFacet& f, long* removed, long* created, const int* knownSign) {
        Cell& s = simplices[f.simplex];
        if (s.getNeighbor(int(f.facet)) < 0) return 0;
        const long n = s.getNeighbor(int(f.facet));
        // n, older than s as a rule, is put aside below.
        simplices.prefetchListNeighbours(int(n));
        int F[N + 2];
        const int k = s.getDimension() == N ? getFlipConfiguration<true>(f, F, removed, knownSign)
                                            : getFlipConfiguration<false>(f, F, removed, knownSign);
        if (!isIndexValid(k)) return 0;
        const long p = simplices[n].getVertex(k);
        // The lists the flip changes once its simplices are made, cold as
        // a rule: a flip of one facet joins p to s's vertex there, a flip of
        // two parts s's two other vertices. Queued changes fetch their
        // lists when applied.
        if (this->maintainsGraph() && !this->isQueuing()) {
            if (F[1] < 0)
                this->prefetchList(p);
            else if (F[2] < 0)
                for (int x = 0; x <= N; ++x)
                    if (x != F[0] && x != F[1]) this->prefetchList(s.getVertex(x));
        }
        int count;
        if (N == 3 && s.getDimension() == N && this->maintainsGraph() && !edgesPerSimplex) {
            // The graph's references once per distinct edge of the flip.
            count = createFlippedSimplices<false, false>(f.simplex, p, F, created);
            unsigned aside = 0;
            for (int x = 0; isIndexValid(removed[x]); ++x) {
                if (this->putAsideSimplexEdgesUncounted(removed[x]))
                    aside |= 1u << x;
                else
                    uncountRemoved(removed[x]);
            }
            countFlippedVertices(s, p, F, count);
            countFlippedEdges(s, p, F, created, removed, aside);
        } else if (s.getDimension() == N) {
            count = createFlippedSimplices<false>(f.simplex, p, F, created);
            for (int x = 0; isIndexValid(removed[x]); ++x)
                if (!this->putAsideSimplexUncounted(removed[x])) uncountRemoved(removed[x]);
            countFlippedVertices(s, p, F, count);
        } else {
            count = createFlippedSimplices<true>(f.simplex, p, F, created);
            for (int x = 0; isIndexValid(removed[x]); ++x) this->putAsideSimplex(removed[x]);
        }
        linkFlippedSimplices(f, ZyFacet(n, k), F, created);
        return count;
    }

    virtual void clear() {
        boundaryFacets.removeAll();
        Base::clear();
    }

    // ---- boundary facets ----
    BoundaryFacet& getBoundaryFacet(long b) { return boundaryFacets[int(b)]; }
    const BoundaryFacet& getBoundaryFacet(long b) const { return boundaryFacets[int(b)]; }
    long addBoundaryFacet(const BoundaryFacet& f) { return boundaryFacets.append(f); }
    int getNumBoundaryFacets() const { return boundaryFacets.getNum(); }
    int firstBoundaryFacet() const { return boundaryFacets.first(); }
    int nextBoundaryFacet(int b) const { return boundaryFacets.next(b); }

    // Vertex list of boundary facet F (face rule of its owning simplex).
    Rep getFacetRep(long F) const {
        ZY_ASSERT(isIndexValid(F));
        const BoundaryFacet& b = boundaryFacets[int(F)];
        Rep r;
        simplices[b.simplex].getFace(int(b.facet), r);
        return r;
    }

    long getNeighbor(long h, int i) const { return simplices[h].getNeighbor(i); }

    void setNeighborAndBoundary(long h, int i, long n) {
        simplices[h].setNeighbor(i, int(n));
        if (n < 0) {
            BoundaryFacet& b = boundaryFacets[int(boundaryHandle(n))];
            b.simplex = h;
            b.facet = i;
        }
    }

    // Position in a's vertex list of the first vertex missing from b's.
    int commonFacePosition(long a, long b) const {
        const Rep ra = getFacetRep(a), rb = getFacetRep(b);
        return ra.getCommonFace(rb);
    }

    bool sharesRidge(long a, long b) const {
        const Rep ra = getFacetRep(a), rb = getFacetRep(b);
        return countShared(ra, rb) == ra.getDimension();
    }

    void linkBoundaryFacets(long a, long b) {
        boundaryFacets[int(a)].adjacent[commonFacePosition(a, b)] = b;
        boundaryFacets[int(b)].adjacent[commonFacePosition(b, a)] = a;
    }

    void relinkBoundaryFacet(long a, int p, long c) {
        boundaryFacets[int(a)].adjacent[p] = c;
        boundaryFacets[int(c)].adjacent[commonFacePosition(c, a)] = a;
    }

    // Sets slot i of h to n and makes the other side point back.
    void linkAcrossFacet(long h, int i, long n) { linkAcross(h, i, n, -1); }

    // The same; back, when valid, is the slot of simplex n that faces h,
    // known to the caller (saves the search for the shared facet).
    void linkAcross(long h, int i, long n, int back) {
        simplices[h].setNeighbor(i, int(n));
        if (n < 0) {
            const long b = boundaryHandle(n);
            BoundaryFacet& bf = boundaryFacets[int(b)];
            long adj[N];
            for (int p = 0; p < N; ++p) adj[p] = bf.adjacent[p];
            bf.simplex = h;
            bf.facet = i;
            const int d = simplices[h].getDimension();
            for (int p = 0; p < d && p < N; ++p) {
                const long a = adj[p];
                const int q = isIndexValid(a) ? boundaryFacets[int(a)].indexOfAdjacent(b) : -1;
                if (q < 0) {
                    status = 0;
                    return;
                }
                relinkBoundaryFacet(a, q, b);
            }
        } else {
            Cell& t = simplices[n];
            const int p = back >= 0 ? back : oppositeIndex(t, simplices[h]);
            if (p < 0) {
                status = 0;
                return;
            }
            t.setNeighbor(p, int(h));
        }
    }

    // Detaches h from its neighbours and from the hull before it is freed.
    void unlinkSimplex(long h) {
        if (!isIndexValid(h)) return;
        this->putAsideSimplex(h);
        Cell& s = simplices[h];
        const int d = s.getDimension();
        long nbSimplex[N + 1];
        int nbSlot[N + 1];
        int numHull = 0;
        for (int k = 0; k <= d; ++k) {
            nbSimplex[k] = -1;
            if (!s.isValidAdjacency(k)) continue;
            const long n = s.getNeighbor(k);
            if (n >= 0) {
                Cell& t = simplices[n];
                const int common = t.indexOfNeighbor(int(h));
                ZY_ASSERT(isIndexValid(common));
                clearNeighbor(t, common);
                nbSimplex[k] = n;
                nbSlot[k] = common;
            } else {
                boundaryFacets.putAside(int(boundaryHandle(n)));
                ++numHull;
            }
        }
        if (numHull == 0) return;
        std::vector<long> collected;
        for (int k = 0; k <= d; ++k) {
            if (!s.isValidAdjacency(k)) continue;
            const long n = s.getNeighbor(k);
            if (n >= 0) {
                const long c = addBoundaryFacet(BoundaryFacet());
                setNeighborAndBoundary(nbSimplex[k], nbSlot[k], boundaryHandle(c));
                collected.push_back(c);
            } else {
                const BoundaryFacet& b = boundaryFacets[int(boundaryHandle(n))];
                for (int p = 0; p < N; ++p) {
                    const long a = b.adjacent[p];
                    if (isIndexValid(a) && !boundaryFacets.isPutAside(int(a)))
                        collected.push_back(a);
                }
            }
        }
        for (size_t x = 0; x < collected.size(); ++x)
            for (size_t y = x + 1; y < collected.size(); ++y)
                if (collected[x] != collected[y] && sharesRidge(collected[x], collected[y]))
                    linkBoundaryFacets(collected[y], collected[x]);
    }

    // Neighbour links and boundary facets from the stored simplices.
    void buildAdjacency() {
        if (simplices.getNum() == 0) return;
        boundaryFacets.removeAll();
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            Cell& s = simplices[h];
            for (int i = 0; i <= s.getDimension(); ++i)
                if (!s.isValidAdjacency(i)) s.setNeighbor(i, -1);
        }
        for (int h = simplices.first(); h >= 0; h = simplices.next(h))
            for (int g = simplices.next(h); g >= 0; g = simplices.next(g)) {
                Cell& a = simplices[h];
                Cell& b = simplices[g];
                if (countShared(a, b) != a.getDimension()) continue;
                const int i = oppositeIndex(a, b);
                a.setNeighbor(i, g);
                b.setNeighbor(oppositeIndex(b, a), h);
            }
        std::cout.flush();
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            Cell& s = simplices[h];
            for (int i = 0; i <= s.getDimension(); ++i)
                if (s.getNeighbor(i) < 0) {
                    const long b = addBoundaryFacet(BoundaryFacet(h, i));
                    s.setNeighbor(i, int(boundaryHandle(b)));
                }
        }
        for (int a = boundaryFacets.first(); a >= 0; a = boundaryFacets.next(a))
            for (int b = boundaryFacets.next(a); b >= 0; b = boundaryFacets.next(b))
                if (sharesRidge(a, b)) linkBoundaryFacets(a, b);
    }

    // ---- flips ----

    // Classifies the flip across f = (h, i): fills the facet list F and the
    // list of replaced simplices S (both -1 terminated) and returns the
    // position in the neighbour of its vertex opposite the shared facet, or
    // -1 when the configuration cannot be flipped.
    // knownSign, when given, holds orientations of the far vertex against the
    // facets of f's simplex already decided (0: evaluated here;
    // kOnFacetPlane: evaluated here past the filter). Full: f's simplex has
    // dimension N, and so has its neighbour (one dimension in a complex).
    template <bool Full = false>
    int getFlipConfiguration(const ZyFacet& f, int* F, long* S, const int* knownSign = nullptr) {
        const long h = f.simplex;
        const int i = int(f.facet);
        const Cell& s = simplices[h];
        const long tn = s.getNeighbor(i);
        const Cell& t = simplices[tn];
        // t holds s in the slot facing it, which lies opposite the far vertex.
        const int j = Full ? t.indexOfNeighborInFull(h) : t.indexOfNeighbor(h);
        if (j < 0) return -1;
        const long p = t.getVertex(j);
        int nf = 0;
        for (int m = 0; m <= N; ++m) {
            if (m != i) {
                if (s.getNeighbor(m) < 0) continue;
                const int known = knownSign ? knownSign[m] : 0;
                const int o = known == 1 || known == -1
                                  ? known
                                  : orientation(s, m, p, known == kOnFacetPlane);
                if (o <= 0) continue;
            }
            F[nf++] = m;
        }
        F[nf] = -1;
        int ns = 0;
        S[ns++] = h;
        for (int x = 0; x < nf; ++x) {
            const int m = F[x];
            const long nb = s.getNeighbor(m);
            const int shared = m == i ? N
                               : Full ? t.countSharedInFull(simplices[nb])
                                      : countShared(t, simplices[nb]);
            if (shared != N) return -1;
            S[ns++] = nb;
        }
        S[ns] = -1;
        return j;
    }

    // New simplex x is simplex h with vertex x replaced by p, for every x not
    // in F; created[x] is -1 for the positions in F. Counted false leaves the
    // vertex counts to the caller (countFlippedVertices).
    // CountEdges false leaves their edges out of the graph too
    // (countFlippedEdges).
    template <bool Counted, bool CountEdges = true>
    int createFlippedSimplices(long h, long p, const int* F, long* created) {
        Cell copy = simplices[h];
        int cursor = 0, count = 0;
        for (int x = 0; x <= N; ++x) {
            if (x == F[cursor]) {
                created[x] = -1;
                ++cursor;
                continue;
            }
            if constexpr (Counted) {
                const int keep = copy.getVertex(x);
                copy[x] = int(p);
                created[x] = this->addSimplex(copy);
                copy[x] = keep;
            } else if constexpr (CountEdges) {
                created[x] = this->storeSimplexWithVertex(copy, x, p);
            } else {
                created[x] = this->template storeSimplexWithVertex<false>(copy, x, p);
            }
            ++count;
        }
        return count;
    }

    // The vertex counts of a flip of the full simplex s with far vertex p
    // that created `count` simplices and put aside s and the neighbour across
    // each facet in F, as one change per vertex instead of one per vertex of
    // every simplex. A vertex of s at a position in F, like p, is in every
    // new simplex and in all but one of the old ones; any other vertex of s
    // is in all new simplices but one and in every old one.
    void countFlippedVertices(const Cell& s, long p, const int* F, int count) {
        int inF = 0, numF = 0;
        for (; F[numF] >= 0; ++numF) inF |= 1 << F[numF];
        this->addVertexUses(p, count - numF);
        for (int x = 0; x <= N; ++x) {
            const int delta = (inF >> x) & 1 ? count - numF : count - 2 - numF;
            if (delta != 0) this->addVertexUses(s.getVertex(x), delta);
        }
    }

    // A flip's vertices told apart by position: 0..N for those of the
    // flipped simplex s, N + 1 for the far vertex p.
    static constexpr int kFlipLocals = N + 2;
    static constexpr int kFlipEdges = kFlipLocals * (kFlipLocals - 1) / 2;

    // A flip's edges by the positions in F (a bit each). The new simplices
    // are s with position x holding p, for every x not in F, in increasing
    // x; the old ones s and, for each position m in F in increasing order,
    // the neighbour across facet m (that facet's vertices and p). Per edge:
    // the new simplices holding it and the vertex first in the pair of its
    // first gain, the old simplices holding it and the last of them; and the
    // edges in the order of their first gains (those without gains after).
    // Of those, the edges that come or go (gains only or drops only), in
    // that order: all a flip changes when the counts are put off.
    struct FlipPlan {
        unsigned char gains[kFlipEdges];
        unsigned char from[kFlipEdges];
        unsigned char drops[kFlipEdges];
        unsigned char lastOld[kFlipEdges];
        unsigned char order[kFlipEdges];
        unsigned char changing[kFlipEdges];
        unsigned char numChanging;
    };
    struct FlipEdgeTables {
        unsigned char ends[kFlipEdges][2];
        FlipPlan plan[1 << (N + 1)];
    };

    static const FlipEdgeTables& flipEdgeTables() {
        static const FlipEdgeTables tables = [] {
            FlipEdgeTables t{};
            int code[kFlipLocals][kFlipLocals];
            int e = 0;
            for (int a = 0; a < kFlipLocals; ++a)
                for (int b = a + 1; b < kFlipLocals; ++b, ++e) {
                    code[a][b] = code[b][a] = e;
                    t.ends[e][0] = static_cast<unsigned char>(a);
                    t.ends[e][1] = static_cast<unsigned char>(b);
                }
            for (int mask = 0; mask < (1 << (N + 1)); ++mask) {
                FlipPlan& g = t.plan[mask];
                int n = 0;
                for (int x = 0; x <= N; ++x) {
                    if ((mask >> x) & 1) continue;
                    for (int i = 0; i <= N; ++i)
                        for (int j = i + 1; j <= N; ++j) {
                            const int a = i == x ? N + 1 : i, b = j == x ? N + 1 : j;
                            const int c = code[a][b];
                            if (g.gains[c]++ != 0) continue;
                            g.from[c] = static_cast<unsigned char>(a);
                            g.order[n++] = static_cast<unsigned char>(c);
                        }
                }
                for (int c = 0; c < kFlipEdges; ++c) {
                    if (g.gains[c] == 0) g.order[n++] = static_cast<unsigned char>(c);
                    // Old simplex 0 is s; old simplex r > 0 lacks the r-th
                    // position of F and has p.
                    const int a = t.ends[c][0], b = t.ends[c][1];
                    int r = 0;
                    if (b <= N) {
                        ++g.drops[c];
                        g.lastOld[c] = 0;
                    }
                    for (int m = 0; m <= N; ++m) {
                        if (!((mask >> m) & 1)) continue;
                        ++r;
                        if (a == m || b == m) continue;
                        ++g.drops[c];
                        g.lastOld[c] = static_cast<unsigned char>(r);
                    }
                }
                for (int k = 0; k < kFlipEdges; ++k) {
                    const int c = g.order[k];
                    if ((g.gains[c] == 0) != (g.drops[c] == 0))
                        g.changing[g.numChanging++] = static_cast<unsigned char>(c);
                }
            }
            return t;
        }();
        return tables;
    }

    // The graph's references of a flip of the full simplex s with far vertex
    // p, whose new simplices (created) were stored and whose old ones
    // (removed, those with their bit set in aside) were put aside without
    // counting their edges: the same graph as counting each new simplex's
    // edges and then dropping each old one's, with one change per distinct
    // edge. Should the old simplices not be the ones a flip replaces (or the
    // graph not hold their edges), the edges are counted simplex by simplex.
    void countFlippedEdges(const Cell& s, long p, const int* F, const long* created,
                           const long* removed, unsigned aside) {
        const FlipEdgeTables& tables = flipEdgeTables();
        int vertexAt[kFlipLocals];
        bool ok = p >= 0 && s.indexOf(p) < 0;
        for (int x = 0; x <= N; ++x) {
            vertexAt[x] = s.getVertex(x);
            ok = ok && vertexAt[x] >= 0 && s.indexOf(vertexAt[x]) == x;
        }
        vertexAt[N + 1] = int(p);
        unsigned mask = 0;
        int numF = 0;
        for (; F[numF] >= 0; ++numF) mask |= 1u << F[numF];
        // Every old simplex put aside here, each neighbour the facet's
        // vertices and p.
        ok = ok && &simplices[removed[0]] == &s && aside == (2u << numF) - 1u;
        for (int r = 1; ok && r <= numF; ++r) {
            const Cell& c = simplices[removed[r]];
            ok = c.getDimension() == N && c.indexOf(p) >= 0;
            for (int x = 0; ok && x <= N; ++x) ok = x == F[r - 1] || c.indexOf(vertexAt[x]) >= 0;
        }
        if (ok && this->areCountsDeferred() && tables.plan[mask].numChanging == 1) {
            // One edge comes or goes (a 2-3 or 3-2 flip): changed directly,
            // as applyDeferredRun would change it.
            const FlipPlan& g = tables.plan[mask];
            const int e = g.changing[0];
            const long u = vertexAt[tables.ends[e][0]], w = vertexAt[tables.ends[e][1]];
            const long lo = u < w ? u : w, hi = u < w ? w : u;
            if (g.gains[e] != 0) {
                this->addGainedEdge(lo, hi, vertexAt[g.from[e]], p);
            } else {
                // As the pair of the last old simplex holding it.
                const Cell& c = simplices[removed[g.lastOld[e]]];
                this->removeLastDroppedEdge(c.indexOf(u) < c.indexOf(w) ? u : w, lo, hi);
            }
            return;
        }
        if (ok) {
            const FlipPlan& g = tables.plan[mask];
            ZyReferenceGraph::RunEdge run[kFlipEdges];
            int n = 0;
            // With the counts put off only the edges that come or go.
            const bool deferred = this->areCountsDeferred();
            const unsigned char* edges = deferred ? g.changing : g.order;
            const int numEdges = deferred ? g.numChanging : kFlipEdges;
            for (int k = 0; k < numEdges; ++k) {
                const int e = edges[k];
                const int gains = g.gains[e], drops = g.drops[e];
                if ((gains | drops) == 0) continue;
                ZyReferenceGraph::RunEdge& r = run[n++];
                const int u = vertexAt[tables.ends[e][0]], w = vertexAt[tables.ends[e][1]];
                r.lo = u < w ? u : w;
                r.hi = u < w ? w : u;
                r.gains = gains;
                r.drops = drops;
                r.firstGainFrom = vertexAt[g.from[e]];
                r.lastDropFrom = r.lastDropAt = -1;
                // Only an edge without gains can lose its last reference
                // when the graph holds the old simplices' edges; for any
                // other the run is refused should it come to that.
                if (gains != 0 || drops == 0) continue;
                const Cell& c = simplices[removed[g.lastOld[e]]];
                const int i = c.indexOf(u), j = c.indexOf(w);
                r.lastDropFrom = i < j ? u : w;
                r.lastDropAt =
                    g.lastOld[e] * (N + 1) * (N + 1) + (i < j ? i * (N + 1) + j : j * (N + 1) + i);
            }
            if (deferred) {
                this->applyDeferredRun(run, n, p);
                return;
            }
            if (this->applyReferenceRun(run, n)) return;
#ifndef NDEBUG
            // Refused only when the graph lacks references of stored simplices.
            ZY_ASSERT(!"the graph holds the edges of every stored simplex");
#endif
        }
        if (this->areCountsDeferred()) {
            // The counts as they stood before the flip's edges changed.
            long skip[N + 2], extra[N + 4];
            int numSkip = 0, numExtra = 0;
            for (int x = 0; x <= N; ++x)
                if (isIndexValid(created[x])) skip[numSkip++] = created[x];
            for (int r = 0; isIndexValid(removed[r]); ++r)
                if ((aside >> r) & 1u) extra[numExtra++] = removed[r];
            skip[numSkip] = extra[numExtra] = -2;
            this->settleCountsWithin(skip, extra);
        }
        // Pair by pair, as the simplices would have counted them.
        for (int x = 0; x <= N; ++x)
            if (isIndexValid(created[x])) this->insertSimplexEdges(simplices[created[x]]);
        for (int r = 0; isIndexValid(removed[r]); ++r)
            if ((aside >> r) & 1u) this->removeSimplexEdges(simplices[removed[r]]);
    }

    // Undoes the count of a simplex taken as removed by countFlippedVertices
    // that was put aside before.
    void uncountRemoved(long h) {
        const Cell& r = simplices[h];
        for (int y = 0; y <= r.getDimension(); ++y) this->addVertexUses(r.getVertex(y), 1);
    }

    // Across facet b of s, for b in F (ended by a negative entry), the old
    // simplex whose facet opposite vertex a of s faces new simplex a: tj's
    // across facet i, s's neighbour across the others. Gives the facets of F
    // as bits.
    ZY_ALWAYS_INLINE static unsigned oldSimplicesAcross(const Cell& s, int i, const ZyFacet& tj,
                                                        const int* F, long* across) {
        unsigned inF = 0;
        for (int x = 0; F[x] >= 0; ++x) {
            inF |= 1u << F[x];
            across[F[x]] = F[x] == i ? tj.simplex : s.getNeighbor(F[x]);
        }
        return inF;
    }

    // What findOuterNeighbor gives besides a slot.
    static constexpr int kOnHull = -1;
    static constexpr int kBrokenLinks = -2;

    // The outer neighbour of new simplex u (handle u, cell uc) of a flip of
    // s (handle sHandle), u lacking vertex a of s (va), across u's facet b:
    // the neighbour of s across facet a (b == a), else the neighbour of
    // across[b], the old simplex across facet b of s, across its facet
    // opposite va. Gives the neighbour in nb and the slot of it that faces
    // u, for the caller to link both ways; kOnHull where it is a hull facet,
    // which is linked to u here; kBrokenLinks, status 0, where the links
    // are broken (an old simplex met, or no shared facet). Full: s has
    // dimension N, and so have the simplices next to it (the simplices of a
    // complex have one dimension), whose slots are then searched unmasked.
    template <bool Full>
    ZY_ALWAYS_INLINE int findOuterNeighbor(const Cell& s, long sHandle, const long* across, long u,
                                           const Cell& uc, int a, long va, int b, long& nb) {
        long o;
        if (b == a) {
            // The outer neighbour of s across facet a still names s.
            o = sHandle;
            nb = s.getNeighbor(a);
        } else {
            // The facet of o facing u lies opposite the vertex u lacks,
            // vertex a of s.
            o = across[b];
            const Cell& oc = simplices[o];
            const int adj = Full ? oc.indexOfInFull(va) : oc.indexOf(va);
            ZY_ASSERT(isIndexValid(adj));
            nb = oc.getNeighbor(adj);
        }
        if (nb < 0) {
            linkAcross(u, b, nb, -1);
            return status == 1 ? kOnHull : kBrokenLinks;
        }
        const Cell& nc = simplices[nb];
        const int back = Full ? nc.indexOfNeighborInFull(o) : nc.indexOfNeighbor(o);
        if (this->isPutAside(nb)) {
            std::cerr << "**** ERROR: old simplex " << nb << " found: caused by ("
                      << (b == a ? 1 : 2) << ")\n";
            status = 0;
            return kBrokenLinks;
        }
        const int p = back >= 0 ? back : oppositeIndex(nc, uc);
        if (p < 0) {
            status = 0;
            return kBrokenLinks;
        }
        return p;
    }

    void linkFlippedSimplices(const ZyFacet& f, const ZyFacet& tj, const int* F,
                              const long* created) {
        // s is put aside, not freed: it stays intact while the links are made
        // (an outer neighbour that is put aside stops the linking below).
        const Cell& s = simplices[f.simplex];
        if (s.getDimension() == N) {
            linkFlippedFullSimplices(f, tj, F, created);
            return;
        }
        const int i = int(f.facet);
        long across[N + 1];
        const unsigned inF = oldSimplicesAcross(s, i, tj, F, across);
        for (int a = 0; a <= N; ++a) {
            if (!isIndexValid(created[a])) continue;
            const long u = created[a];
            Cell& uc = simplices[u];
            const long va = s.getVertex(a);
            for (int b = 0; b <= N; ++b) {
                if (b != a && !((inF >> b) & 1u)) {
                    // Sibling: u lacks vertex a of s, which the sibling keeps
                    // at position a. A sibling handled before linked both.
                    if (b < a) continue;
                    const long nb = created[b];
                    uc.setNeighbor(b, int(nb));
                    simplices[nb].setNeighbor(a, int(u));
                    continue;
                }
                long nb;
                const int p = findOuterNeighbor<false>(s, f.simplex, across, u, uc, a, va, b, nb);
                if (p == kBrokenLinks) return;
                if (p == kOnHull) continue;
                // linkAcross for a simplex neighbour, with both cells at hand.
                Cell& nc = simplices[nb];
                uc.setNeighbor(b, int(nb));
                nc.setNeighbor(p, int(u));
                // Facet i of u is tested next (the flip stack): fetch the far
                // vertex meanwhile, and the other neighbours of nc, which a
                // flip across that facet links to the new simplices.
                if (b == i) {
                    this->prefetchVertex(nc.getVertex(p));
                    for (int k = 0; k <= N; ++k) {
                        const long x = nc.getNeighbor(k);
                        if (k != p && x >= 0) __builtin_prefetch(&simplices[x]);
                    }
                }
            }
        }
    }

    // linkFlippedSimplices for a flip of a full simplex s. The new simplices
    // are copies of s (see createFlippedSimplices), so each is written slot
    // by slot on its own: its siblings from created, its outer neighbours
    // through s or the old simplex across, and the valid-adjacency bits of
    // all its slots at once (every slot is written). The links come out as
    // the general linking makes them.
    void linkFlippedFullSimplices(const ZyFacet& f, const ZyFacet& tj, const int* F,
                                  const long* created) {
        const Cell& s = simplices[f.simplex];
        const int i = int(f.facet);
        long across[N + 1];
        const unsigned inF = oldSimplicesAcross(s, i, tj, F, across);
        constexpr unsigned kAllSlots = (1u << (N + 1)) - 1u;
        for (int a = 0; a <= N; ++a) {
            if (!isIndexValid(created[a])) continue;
            const long u = created[a];
            Cell& uc = simplices[u];
            uc.setValidAdjacencies(kAllSlots);
            // Siblings: u lacks vertex a of s, which sibling b keeps at
            // position a; its slot a is written when b's turn comes.
            for (unsigned rest = kAllSlots & ~inF & ~(1u << a); rest != 0; rest &= rest - 1) {
                const int b = __builtin_ctz(rest);
                uc.writeNeighborSlot(b, created[b]);
            }
            // Outer neighbours: across facet a of s, and across the facet
            // opposite vertex a of s of each old simplex across facet b in F.
            const long va = s.getVertex(a);
            for (unsigned outer = inF | (1u << a); outer != 0; outer &= outer - 1) {
                const int b = __builtin_ctz(outer);
                long nb;
                const int p = findOuterNeighbor<true>(s, f.simplex, across, u, uc, a, va, b, nb);
                if (p == kBrokenLinks) return;
                if (p == kOnHull) continue;
                Cell& nc = simplices[nb];
                uc.writeNeighborSlot(b, nb);
                nc.setNeighbor(p, int(u));
                // Facet i of u is tested next (the flip stack): fetch the far
                // vertex meanwhile, and the neighbours of nc, which a flip
                // across that facet links to the new simplices (slot p, u
                // itself, is at hand already).
                if (b == i) {
                    this->prefetchVertex(nc.getVertex(p));
                    for (int k = 0; k <= N; ++k) {
                        const long x = nc.neighborSlot(k);
                        if (x >= 0) __builtin_prefetch(&simplices[x]);
                    }
                }
            }
        }
    }

    // ---- hull enlargement ----

    // Joins v to every hull facet it sees, starting from boundary facet b.
    template <class Stack>
    bool enlargeConvexHull(long b, long v, Stack& flipStack) {
        if (!isIndexValid(b)) return false;
        boundaryFacets.reclaim();
        std::vector<long>& queue = scratchQueue;
        std::vector<long>& visible = scratchVisible;
        queue.clear();
        visible.clear();
        queue.push_back(b);
        boundaryFacets.putAside(int(b));
        for (size_t head = 0; head < queue.size(); ++head) {
            const long f = queue[head];
            const BoundaryFacet& bf = boundaryFacets[int(f)];
            if (orientation(simplices[bf.simplex], int(bf.facet), v) > 0) {
                visible.push_back(f);
                for (int p = 0; p < N; ++p) {
                    const long adj = bf.adjacent[p];
                    ZY_ASSERT(isIndexValid(adj));
                    if (!boundaryFacets.isPutAside(int(adj))) {
                        queue.push_back(adj);
                        boundaryFacets.putAside(int(adj));
                    }
                }
            }
        }
        boundaryFacets.restoreAll();
        attachVisibleFacets(visible, v, flipStack);
        return !visible.empty();
    }

    template <class Stack>
    void attachVisibleFacets(const std::vector<long>& visible, long v, Stack& flipStack) {
        if (visible.empty()) return;
        // Pass 1: one simplex per visible facet, linked to its hull-side
        // simplex and to the new simplices of visible facets met before.
        for (long b : visible) {
            BoundaryFacet& bf = boundaryFacets[int(b)];
            const long s = bf.simplex;
            const int k = int(bf.facet);
            Rep face;
            simplices[s].getFace(k, face);
            Cell c;
            c.setDimension(N);
            for (int x = 0; x < N; ++x) c[x] = face.getVertex(x);
            c[N] = int(v);
            const long t = this->addSimplex(c);
            BoundaryFacet& bb = boundaryFacets[int(b)];
            simplices[s].setNeighbor(k, int(t));
            simplices[t].setNeighbor(N, int(s));
            bb.simplex = t;
            bb.facet = N;
            if (N % 2 == 0) {
                simplices[t].swapVertices(0, 1);
                bb.swapAdjacent(0, 1);
            }
            flipStack.push(ZyFacet(t, N));
            for (int j = 0; j < N; ++j) {
                const long a = bb.adjacent[j];
                ZY_ASSERT(isIndexValid(a));
                if (boundaryFacets.isPutAside(int(a))) {
                    const BoundaryFacet& ab = boundaryFacets[int(a)];
                    const int fB = ab.indexOfAdjacent(b);
                    const long tp = ab.simplex;
                    ZY_ASSERT(isIndexValid(fB));
                    simplices[t].setNeighbor(j, int(tp));
                    simplices[tp].setNeighbor(fB, int(t));
                }
            }
            boundaryFacets.putAside(int(b));
        }
        // Pass 2: the new hull facets and their adjacency.
        std::vector<std::pair<long, int>>& pending = scratchPending;
        pending.clear();
        for (long b : visible) {
            long created[N];
            int m = 0;
            const long t = boundaryFacets[int(b)].simplex;
            for (int j = 0; j < N; ++j) {
                const long a = boundaryFacets[int(b)].adjacent[j];
                if (boundaryFacets.isPutAside(int(a))) continue;
                const long c = addBoundaryFacet(boundaryFacets[int(b)]);
                simplices[t].setNeighbor(j, int(boundaryHandle(c)));
                BoundaryFacet& cf = boundaryFacets[int(c)];
                cf.simplex = t;
                cf.facet = j;
                for (int q = 0; q < N; ++q) cf.adjacent[q] = -1;
                const int pa = boundaryFacets[int(a)].indexOfAdjacent(b);
                ZY_ASSERT(isIndexValid(pa));
                boundaryFacets[int(a)].adjacent[pa] = c;
                boundaryFacets[int(c)].adjacent[commonFacePosition(c, a)] = a;
                boundaryFacets[int(b)].adjacent[j] = c;
                created[m++] = c;
            }
            for (int x = 0; x < m; ++x)
                for (int y = x + 1; y < m; ++y) linkBoundaryFacets(created[x], created[y]);
            int known[N];
            for (int x = 0; x < m; ++x) {
                known[x] = m;
                for (size_t e = 0; e < pending.size() && known[x] < N;) {
                    if (sharesRidge(created[x], pending[e].first)) {
                        linkBoundaryFacets(created[x], pending[e].first);
                        ++known[x];
                        if (++pending[e].second >= N) {
                            pending[e] = pending.back();
                            pending.pop_back();
                            continue;
                        }
                    }
                    ++e;
                }
            }
            // Siblings enter the pending list only after all of them were
            // matched, as they are already linked to each other.
            for (int x = 0; x < m; ++x)
                if (known[x] < N) pending.push_back(std::make_pair(created[x], known[x]));
        }
        ZY_ASSERT(pending.empty());
        boundaryFacets.reclaim();
    }

    // ---- star, link and removal ----

    // Breadth-first collection of the simplices around face s, from spx.
    // facets gets (simplex, position of the face's vertex) for each simplex
    // holding exactly one vertex of s; simplices gets every simplex reached.
    // Reached simplices keep mark bit 2 unless clear is set.
    template <class FacetOut, class SimplexOut>
    void getStar(long spx, const Rep& s, FacetOut& facets, SimplexOut& out, bool clear) {
        ZY_ASSERT(countShared(s, simplices[spx]) == s.getDimension() + 1);
        const int mark = 2;
        std::vector<long> queue;
        queue.push_back(spx);
        simplices.setMark(int(spx), mark);
        for (size_t head = 0; head < queue.size(); ++head) {
            const long c = queue[head];
            out.push_back(c);
            const Cell& cell = simplices[c];
            int found = 0, foundAt = -1;
            for (int x = 0; x <= s.getDimension(); ++x) {
                const int k = cell.indexOf(s.getVertex(x));
                if (k < 0) continue;
                ++found;
                foundAt = k;
                for (int m = 0; m <= cell.getDimension(); ++m) {
                    if (m == k) continue;
                    const long n = cell.getNeighbor(m);
                    if (n >= 0 && !simplices.isMarked(int(n), mark)) {
                        simplices.setMark(int(n), mark);
                        queue.push_back(n);
                    }
                }
            }
            if (found == 1) facets.push_back(ZyFacet(c, foundAt));
        }
        if (clear)
            for (long h : out) simplices.clearMark(int(h), mark);
    }

    // The vertices of the star's link facets, each once, in order of first
    // mention.
    template <class Out>
    void getLinkVertices(const std::vector<ZyFacet>& facets, Out& out) {
        out.clear();
        std::vector<bool> seen(this->getNumPoints(), false);
        for (const ZyFacet& f : facets) {
            const Cell& s = simplices[f.simplex];
            for (int i = 0; i <= s.getDimension(); ++i) {
                if (i == f.facet) continue;
                const int v = s.getVertex(i);
                if (v >= int(seen.size())) seen.resize(v + 1, false);
                if (!seen[v]) {
                    seen[v] = true;
                    out.push_back(v);
                }
            }
        }
    }

    // Removes the one simplex of a star (its link facet f = (s, k) is
    // interior); the neighbour's facet becomes a hull facet.
    void collapseStar(const ZyFacet& f) {
        const long s = f.simplex;
        const int k = int(f.facet);
        const long t = simplices[s].getNeighbor(k);
        long adjCheck = t;
        ZY_ASSERT(isIndexValid(adjCheck));
        const int j = simplices[t].indexOfNeighbor(int(s));
        const long c = addBoundaryFacet(BoundaryFacet(t, j));
        setNeighborAndBoundary(t, j, boundaryHandle(c));
        const Cell cell = simplices[s];
        for (int m = 0; m <= cell.getDimension(); ++m) {
            if (m == k) continue;
            const long adj = boundaryHandle(cell.getNeighbor(m));
            ZY_ASSERT(isIndexValid(adj));
            const BoundaryFacet& b = boundaryFacets[int(adj)];
            for (int p = 0; p < N; ++p) {
                const long a = b.adjacent[p];
                if (!isIndexValid(a) || boundaryFacets[int(a)].simplex == s) continue;
                relinkBoundaryFacet(a, boundaryFacets[int(a)].indexOfAdjacent(adj), c);
                break;
            }
        }
        for (int m = 0; m <= cell.getDimension(); ++m)
            if (m != k) boundaryFacets.remove(int(boundaryHandle(cell.getNeighbor(m))));
        Base::deleteSimplex(s);
    }

    // Replaces the star (its link facets) by the part of T inside the hole,
    // glued to the simplices and hull facets around it. T must be the regular
    // triangulation of the link vertices over the same point set.
    bool replaceSimplices(const std::vector<ZyFacet>& facets, ZySimplicialComplex& T,
                          std::vector<long>* map) {
        if (facets.empty()) return false;
        // The structural check only: T's own regularity report works in
        // floating point and fails on cospherical input.
        if (!T.ZySimplicialComplex::isValid()) {
            std::cerr << "SimplicialComplex is not valid.\n";
            return false;
        }
        // Surviving hull facets around the star's hull facets, and the maps.
        const int starMark = 3;
        std::vector<long> starSimplices;
        for (const ZyFacet& f : facets) {
            starSimplices.push_back(f.simplex);
            simplices.setMark(int(f.simplex), starMark);
        }
        std::vector<std::pair<long, int>> horizon;
        for (long s : starSimplices) {
            const Cell& c = simplices[s];
            for (int i = 0; i <= c.getDimension(); ++i) {
                const long n = c.getNeighbor(i);
                if (n >= 0) continue;
                const long b = boundaryHandle(n);
                for (int p = 0; p < N; ++p) {
                    const long a = boundaryFacets[int(b)].adjacent[p];
                    if (!isIndexValid(a) ||
                        simplices.isMarked(int(boundaryFacets[int(a)].simplex), starMark))
                        continue;
                    horizon.push_back(std::make_pair(a, boundaryFacets[int(a)].indexOfAdjacent(b)));
                }
            }
        }
        for (long s : starSimplices) simplices.clearMark(int(s), starMark);
        std::map<std::string, int> ridgeMap, linkMap;
        for (size_t x = 0; x < horizon.size(); ++x) {
            Rep fr = getFacetRep(horizon[x].first), ridge;
            fr.getFace(horizon[x].second, ridge);
            ridgeMap.insert(std::make_pair(sortedKey(ridge), int(x)));
        }
        for (size_t x = 0; x < facets.size(); ++x) {
            Rep lf;
            simplices[facets[x].simplex].getFace(int(facets[x].facet), lf);
            linkMap.insert(std::make_pair(sortedKey(lf), int(x)));
        }
        auto lookup = [](const std::map<std::string, int>& m, const Rep& r) {
            auto it = m.find(sortedKey(r));
            return it == m.end() ? -1 : it->second;
        };

        std::unordered_map<long, long> copyOf;   // T simplex -> new simplex
        std::unordered_map<long, long> facetOf;  // T boundary facet -> new boundary facet
        const int visit = 2;
        std::vector<long> marked;
        // The search starts at every facet of T that coincides with a link
        // facet: a simplex of T holding it on the side of the removed vertex
        // lies in the hole; a hull facet of T holding it from the other side
        // makes the link facet a hull facet. Seeding from all of them, not
        // from the position of the removed vertex, keeps the search inside
        // the hole where that position lies on many simplices of T (lattices).
        // A link facet missing from T would let the search leave the hole:
        // the complex is then left as it is.
        std::vector<long> queue;
        std::vector<char> linkFound(facets.size(), 0);
        for (int ts = T.simplices.first(); ts >= 0; ts = T.simplices.next(ts)) {
            const Cell& tc = T.simplices[ts];
            for (int k = 0; k <= tc.getDimension(); ++k) {
                Rep fu;
                tc.getFace(k, fu);
                const int lf = lookup(linkMap, fu);
                if (lf < 0) continue;
                linkFound[lf] = 1;
                Rep fs;
                simplices[facets[lf].simplex].getFace(int(facets[lf].facet), fs);
                if (permutationParity(fu, fs) == 1)
                    queue.push_back(ts);
                else if (tc.getNeighbor(k) < 0)
                    queue.push_back(tc.getNeighbor(k));
            }
        }
        for (size_t x = 0; x < facets.size(); ++x)
            if (!linkFound[x]) {
                std::cerr << "Link facet " << x
                          << " of the removed vertex is missing from the new triangulation\n";
                std::cerr.flush();
                return false;
            }

        // Links new boundary facet c (made from T boundary facet tb) to its
        // neighbours across its ridges: the counterpart of a processed T
        // facet, a surviving hull facet, or else (when allowed) the T facet
        // is queued.
        auto linkNewFacet = [&](long c, long tb, bool mayQueue) {
            const Rep rc = getFacetRep(c);
            const Rep rt = T.getFacetRep(tb);
            for (int a = 0; a < N; ++a) {
                const int pt = rt.indexOf(rc.getVertex(a));
                const long tadj = T.getBoundaryFacet(tb).adjacent[pt];
                auto done = facetOf.find(tadj);
                if (done != facetOf.end()) {
                    linkBoundaryFacets(c, done->second);
                    continue;
                }
                Rep ridge;
                rc.getFace(a, ridge);
                const int hz = lookup(ridgeMap, ridge);
                if (hz >= 0) {
                    const long h = horizon[hz].first;
                    relinkBoundaryFacet(h, horizon[hz].second, c);
                    continue;
                }
                if (mayQueue) queue.push_back(boundaryHandle(tadj));
            }
        };

        for (size_t head = 0; head < queue.size(); ++head) {
            long item = queue[head];
            if (item < 0) {
                const long tb = boundaryHandle(item);
                if (T.isBoundaryFacetPutAside(tb)) continue;
                const Rep rt = T.getFacetRep(tb);
                const int lf = lookup(linkMap, rt);
                bool ownerSide = true;
                if (lf >= 0) {
                    Rep cf;
                    simplices[facets[lf].simplex].getFace(int(facets[lf].facet), cf);
                    ownerSide = permutationParity(cf, rt) == 1;
                }
                if (ownerSide) {
                    item = T.getBoundaryFacet(tb).simplex;
                } else {
                    const long s = facets[lf].simplex;
                    const int k = int(facets[lf].facet);
                    const long o = simplices[s].getNeighbor(k);
                    const long c = addBoundaryFacet(BoundaryFacet(T.getBoundaryFacet(tb)));
                    facetOf[tb] = c;
                    T.putAsideBoundaryFacet(tb);
                    const int p = simplices[o].indexOfNeighbor(int(s));
                    const int simplexFace = p, adjFace = oppositeIndex(simplices[o], simplices[s]);
                    ZY_ASSERT(simplexFace == adjFace);
                    for (int q = 0; q < N; ++q) boundaryFacets[int(c)].adjacent[q] = -1;
                    setNeighborAndBoundary(o, p, boundaryHandle(c));
                    linkNewFacet(c, tb, true);
                    continue;
                }
            }
            const long ts = item;
            if (T.isMarked(ts, visit)) continue;
            T.setMark(ts, visit);
            marked.push_back(ts);
            const Cell tc = T.getSimplex(ts);
            Cell copy = tc;
            copy.clearAdjacency();
            const long u = this->addSimplex(copy);
            copyOf[ts] = u;
            if (map) {
                if (long(map->size()) <= ts) map->resize(ts + 1, -1);
                (*map)[ts] = u;
            }
            bool open[N + 1];
            for (int k = 0; k <= N; ++k) {
                open[k] = true;
                const long n = tc.getNeighbor(k);
                if (n < 0) continue;
                auto w = copyOf.find(n);
                if (w == copyOf.end()) continue;
                const int facing = T.getSimplex(n).indexOfNeighbor(int(ts));
                simplices[u].setNeighbor(k, int(w->second));
                simplices[w->second].setNeighbor(facing, int(u));
                open[k] = false;
            }
            for (int k = 0; k <= N; ++k) {
                if (!open[k]) continue;
                Rep fu;
                simplices[u].getFace(k, fu);
                const int lf = lookup(linkMap, fu);
                bool linkOnHull = false;
                if (lf >= 0) {
                    const long s = facets[lf].simplex;
                    const int ks = int(facets[lf].facet);
                    const long o = simplices[s].getNeighbor(ks);
                    if (o >= 0) {
                        Rep fs;
                        simplices[s].getFace(ks, fs);
                        ZY_ASSERT(permutationParity(fu, fs) == 1);
                        const int p = simplices[o].indexOfNeighbor(int(s));
                        simplices[u].setNeighbor(k, int(o));
                        simplices[o].setNeighbor(p, int(u));
                        continue;
                    }
                    linkOnHull = true;
                }
                const long n = tc.getNeighbor(k);
                if (n >= 0) {
                    queue.push_back(n);
                    continue;
                }
                const long tb = boundaryHandle(n);
                const long c = addBoundaryFacet(BoundaryFacet(T.getBoundaryFacet(tb)));
                facetOf[tb] = c;
                T.putAsideBoundaryFacet(tb);
                for (int q = 0; q < N; ++q) boundaryFacets[int(c)].adjacent[q] = -1;
                setNeighborAndBoundary(u, k, boundaryHandle(c));
                linkNewFacet(c, tb, !linkOnHull);
            }
        }
        for (long ts : marked) T.clearMarkOne(ts, visit);
        for (long s : starSimplices) {
            const Cell& c = simplices[s];
            for (int i = 0; i <= c.getDimension(); ++i)
                if (c.getNeighbor(i) < 0)
                    boundaryFacets.remove(int(boundaryHandle(c.getNeighbor(i))));
        }
        for (long s : starSimplices) Base::deleteSimplex(s);
        return true;
    }

    bool isBoundaryFacetPutAside(long b) const { return boundaryFacets.isPutAside(int(b)); }
    void putAsideBoundaryFacet(long b) { boundaryFacets.putAside(int(b)); }
    void clearMarkOne(long h, int b) { simplices.clearMark(int(h), b); }

    // +1 when b's vertices are an even permutation of a's, -1 when odd, 0
    // when the vertex sets differ.
    static int permutationParity(const Rep& a, const Rep& b) {
        const int n = a.getDimension() + 1;
        if (b.getDimension() + 1 != n) return 0;
        int pos[N + 1];
        for (int i = 0; i < n; ++i) {
            pos[i] = b.indexOf(a.getVertex(i));
            if (pos[i] < 0) return 0;
        }
        int sign = 1;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (pos[i] > pos[j]) sign = -sign;
        return sign;
    }

    // ---- planar operations (N = 2) ----

    // Signed volume of a record: the determinant of its edge vectors over d!
    // (0 below dimension 2); positive for counter-clockwise triangles.
    double signedVolume(const Rep& r) const {
        const int d = r.getDimension();
        if (d < 2) return 0.0;
        const P& p0 = this->point(r.getVertex(0));
        const P& p1 = this->point(r.getVertex(1));
        const P& p2 = this->point(r.getVertex(2));
        const double det = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
        return det / 2.0;
    }

    // Gives every triangle one orientation (counter-clockwise when positive);
    // flat triangles stay as they are. The hull records of an exchanged
    // triangle follow its slots, so the complex stays consistent.
    void orientSimplices(bool positive) {
        static_assert(N == 2, "planar operation");
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            Cell& s = simplices[h];
            const double vol = signedVolume(s);
            if ((positive && vol < 0) || (!positive && vol > 0)) {
                s.swapVertices(0, 1);
                for (int k = 0; k <= 2; ++k) {
                    const long n = s.getNeighbor(k);
                    if (n >= 0) continue;
                    BoundaryFacet& b = boundaryFacets[int(boundaryHandle(n))];
                    b.facet = k;
                    b.swapAdjacent(0, 1);  // its vertex list is reversed
                }
            }
        }
    }

    // Marks (and lists) the hull vertices; returns their number.
    int markBoundaryVertices(ZyBitArray& bits, std::vector<long>* list) {
        bits.clearAll();
        ZyBitArray fresh(this->getNumPoints());
        int count = 0;
        for (int b = boundaryFacets.first(); b >= 0; b = boundaryFacets.next(b)) {
            const Rep r = getFacetRep(b);
            for (int i = 0; i <= r.getDimension(); ++i) {
                const int u = r.getVertex(i);
                if (fresh.isSet(u)) continue;
                fresh.set(u);
                if (list) list->push_back(u);
                ++count;
            }
        }
        bits = fresh;
        return count;
    }

    // Hyperplane of facet i of a triangle (the line through its edge);
    // below dimension 2, the plane through the face with normal towards
    // vertex i.
    void facetHyperPlane(const Rep& r, int i, HyperPlane<N>& plane) const {
        Rep f;
        r.getFace(i, f);
        if (r.getDimension() == 2) {
            const P pts[2] = {this->point(f.getVertex(0)), this->point(f.getVertex(1))};
            plane.setThroughPoints(pts);
            return;
        }
        ZyVector<double, N> n;
        for (int k = 0; k < N; ++k)
            n[k] = this->point(r.getVertex(i))[k] - this->point(f.getVertex(0))[k];
        plane.setThroughPoint(this->point(f.getVertex(0)), n);
    }

    // Smallest vertex height (first position on ties).
    double minHeight(const Rep& r, int* position = 0) const {
        double best = 0;
        int at = 0;
        for (int i = 0; i <= r.getDimension(); ++i) {
            HyperPlane<N> plane;
            facetHyperPlane(r, i, plane);
            const double h = std::fabs(plane.signedDistance(this->point(r.getVertex(i))));
            if (i == 0 || !(h >= best)) {
                best = h;
                at = i;
            }
        }
        if (position) *position = at;
        return best;
    }

    // Longest edge (the pair (0, 1) first; later pairs only when longer).
    double longestEdge(const Rep& r, int* first = 0, int* second = 0) const {
        double best = -1;
        int bi = 0, bj = 1;
        for (int i = 0; i <= r.getDimension(); ++i)
            for (int j = i + 1; j <= r.getDimension(); ++j) {
                double s = 0;
                for (int k = 0; k < N; ++k) {
                    const double t =
                        this->point(r.getVertex(i))[k] - this->point(r.getVertex(j))[k];
                    s += t * t;
                }
                const double len = std::sqrt(s);
                if (len > best) {
                    best = len;
                    bi = i;
                    bj = j;
                }
            }
        if (first) *first = bi;
        if (second) *second = bj;
        return best < 0 ? 0.0 : best;
    }

    // Deletes thin triangles (height / longest edge below 0.01, in single
    // precision) that touch the hull, peeling from the hull inwards.
    void removeFlatBoundarySimplices() {
        static_assert(N == 2, "planar operation");
        ZyBitArray bits;
        markBoundaryVertices(bits, 0);
        std::vector<long> candidates;
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            const Cell& s = simplices[h];
            bool touches = false;
            for (int i = 0; i <= s.getDimension(); ++i)
                if (bits.isSet(s.getVertex(i))) touches = true;
            if (!touches) continue;
            const float hgt = float(minHeight(s));
            const float e = float(longestEdge(s));
            const float ratio = hgt / e;
            if (ratio < 0.01 || e == 0.0f) candidates.push_back(h);
        }
        const int c = int(candidates.size());
        std::vector<bool> done(c, false);
        int removed = 0;
        for (int pass = 0; removed < c && pass < c + 1; ++pass)
            for (int l = 0; l < c; ++l) {
                if (done[l]) continue;
                const Cell& s = simplices[candidates[l]];
                bool onHull = false;
                for (int k = 0; k <= s.getDimension(); ++k)
                    if (s.isValidAdjacency(k) && s.getNeighbor(k) < 0) onHull = true;
                if (!onHull) continue;
                this->deleteSimplex(candidates[l]);
                done[l] = true;
                ++removed;
            }
        this->reclaimSimplices();
    }

    template <class FacetOut, class SimplexOut>
    void getStarWithFacets(long spx, const Rep& face, FacetOut& facets, SimplexOut& out) {
        getStar(spx, face, facets, out, true);
    }

    bool getVertexStarFacets(long u, long spx, std::vector<ZyFacet>& out) {
        if (!isIndexValid(spx)) return false;
        Rep face;
        face.addVertex(u);
        std::vector<long> star;
        getStarWithFacets(spx, face, out, star);
        return true;
    }

    bool checkLinkCondition(long w, long v, std::vector<ZyFacet> fw, std::vector<ZyFacet> fv) {
        (void)w;
        (void)v;
        for (size_t i = 0; i < fv.size();) {
            bool removedOne = false;
            for (size_t j = 0; j < fw.size(); ++j) {
                if (fv[i].simplex != fw[j].simplex) continue;
                const Cell& t = simplices[fv[i].simplex];
                if (t.getNeighbor(int(fv[i].facet)) < 0 && t.getNeighbor(int(fw[j].facet)) < 0)
                    return false;
                fv.erase(fv.begin() + i);
                fw.erase(fw.begin() + j);
                removedOne = true;
                break;
            }
            if (!removedOne) ++i;
        }
        for (const ZyFacet& a : fv)
            for (const ZyFacet& b : fw)
                if (a.simplex != b.simplex &&
                    countShared(simplices[a.simplex], simplices[b.simplex]) == 2)
                    return false;
        return true;
    }

    bool isCollapsible(long w, long v, long spx) {
        std::vector<ZyFacet> fv, fw;
        if (!getVertexStarFacets(v, spx, fv) || !getVertexStarFacets(w, spx, fw)) return false;
        return checkLinkCondition(w, v, fw, fv);
    }

    bool collapseInvertsSimplex(long v, long w, const std::vector<ZyFacet>& facets) {
        for (const ZyFacet& f : facets) {
            Rep r = simplices[f.simplex];
            if (r.indexOf(w) >= 0) continue;
            r[r.indexOf(v)] = int(w);
            if (signedVolume(r) <= 0.0) return true;
        }
        return false;
    }

    void linkSimplices(long a, long b) {
        const int fA = oppositeIndex(simplices[a], simplices[b]);
        const int fB = oppositeIndex(simplices[b], simplices[a]);
        ZY_ASSERT(isIndexValid(fA) && isIndexValid(fB));
        simplices[a].setNeighbor(fA, b);
        simplices[b].setNeighbor(fB, a);
    }

    // Contracts v onto w along their edge (see collapseEdge).
    bool applyEdgeCollapse(long v, long w, const std::vector<ZyFacet>& facets) {
        for (const ZyFacet& f : facets) {
            Cell& t = simplices[f.simplex];
            if (t.indexOf(w) >= 0) continue;
            if (this->maintainsGraph()) this->removeSimplexEdges(t);
            this->countVertices(t, -1);
            t[t.indexOf(v)] = int(w);
            this->countVertices(t, 1);
            ++this->changes;
            if (this->maintainsGraph()) this->insertSimplexEdges(t);
        }
        for (const ZyFacet& f : facets) {
            const Cell& t = simplices[f.simplex];
            if (t.indexOf(v) < 0) continue;
            const long a = t.getNeighbor(t.indexOf(w)), b = t.getNeighbor(t.indexOf(v));
            if (a >= 0 && b >= 0) {
                linkSimplices(a, b);
            } else if (a >= 0 || b >= 0) {
                const long in = a >= 0 ? a : b, out = a >= 0 ? b : a;
                const int slot = simplices[in].indexOfNeighbor(f.simplex);
                setNeighborAndBoundary(in, slot, out);
            }
        }
        for (const ZyFacet& f : facets) {
            const Cell t = simplices[f.simplex];
            if (t.indexOf(v) < 0) continue;
            for (int k = 0; k <= 2; ++k) {
                const long n = t.getNeighbor(k);
                if (n >= 0) continue;
                const long bidx = boundaryHandle(n);
                ZY_ASSERT(isIndexValid(bidx));
                if (boundaryFacets[int(bidx)].simplex != f.simplex ||
                    boundaryFacets[int(bidx)].facet != k)
                    continue;
                const Rep rb = getFacetRep(bidx);
                if (rb.indexOf(v) < 0 || rb.indexOf(w) < 0) continue;
                const long aw = boundaryFacets[int(bidx)].adjacent[rb.indexOf(w)];
                const long av = boundaryFacets[int(bidx)].adjacent[rb.indexOf(v)];
                const BoundaryFacet cw = boundaryFacets[int(aw)], cv = boundaryFacets[int(av)];
                for (int p = 0; p < N; ++p) {
                    long e = cw.adjacent[p] == bidx ? av : cw.adjacent[p];
                    boundaryFacets[int(aw)].adjacent[commonFacePosition(aw, e)] = e;
                    e = cv.adjacent[p] == bidx ? aw : cv.adjacent[p];
                    boundaryFacets[int(av)].adjacent[commonFacePosition(av, e)] = e;
                }
                boundaryFacets.remove(int(bidx));
            }
            Base::deleteSimplex(f.simplex);
        }
        return true;
    }

    // Contracts vertex v onto a neighbouring vertex that passes the link
    // test; false (with a message when v is absent or has no partner) when
    // nothing is done.
    bool collapseEdge(long v) {
        static_assert(N == 2, "planar operation");
        if (this->getDimension() <= 1) return false;
        long spx = -1;
        if (!(this->maintainsGraph() && !this->hasEdges(v))) spx = this->findSimplexOfVertex(v);
        if (!isIndexValid(spx)) {
            std::cerr << "vertex " << v << " is not in the triangulation\n";
            std::cerr.flush();
            return false;
        }
        long w = -1;
        for (int i = 0; i <= 2 && w < 0; ++i) {
            const long c = simplices[spx].getVertex(i);
            if (c != v && isCollapsible(c, v, spx)) w = c;
        }
        if (w < 0) {
            std::cerr << "no neighbor found to vertex " << v << "\n";
            std::cerr.flush();
            return false;
        }
        std::vector<ZyFacet> facets;
        std::vector<long> star;
        Rep face;
        face.addVertex(v);
        getStarWithFacets(spx, face, facets, star);
        if (facets.size() == 1) {
            collapseStar(facets[0]);
            return true;
        }
        if (collapseInvertsSimplex(v, w, facets)) return false;
        std::cout << "collapsing edge " << v << " -> " << w << "\n";
        std::cout.flush();
        return applyEdgeCollapse(v, w, facets);
    }

    // One line per hull facet: its index, record and vertex list.
    std::ostream& printBoundaryFacets(std::ostream& o) {
        for (int b = boundaryFacets.first(); b >= 0; b = boundaryFacets.next(b)) {
            printIndex(o, b) << " " << boundaryFacets[b] << "  " << getFacetRep(b) << "\n";
        }
        o.flush();
        return o;
    }

    // ---- validity checks ----

    // Mutual simplex links, no put-aside simplex in use, hull links recorded
    // back. Reports every failure.
    bool checkSimplices() {
        bool ok = true;
        std::unordered_map<std::string, std::vector<long>> byFacet;
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            const Cell& s = simplices[h];
            for (int i = 0; i <= s.getDimension(); ++i) {
                Rep f;
                s.getFace(i, f);
                byFacet[sortedKey(f)].push_back(h);
            }
        }
        for (auto& entry : byFacet) {
            const std::vector<long>& hs = entry.second;
            for (size_t x = 0; x < hs.size(); ++x)
                for (size_t y = 0; y < hs.size(); ++y) {
                    if (x == y || hs[x] == hs[y]) continue;
                    const Cell& a = simplices[hs[x]];
                    const Cell& b = simplices[hs[y]];
                    const int i = oppositeIndex(a, b), j = oppositeIndex(b, a);
                    const bool good = i >= 0 && j >= 0 && a.isValidAdjacency(i) &&
                                      b.isValidAdjacency(j) && a.getNeighbor(i) == hs[y] &&
                                      b.getNeighbor(j) == hs[x] && !this->isPutAside(hs[x]) &&
                                      !this->isPutAside(hs[y]);
                    if (!good) {
                        std::cerr << "Failure with simplices " << hs[x] << "  " << hs[y] << "\n";
                        ok = false;
                    }
                }
        }
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            const Cell& s = simplices[h];
            if (this->isPutAside(h)) {
                std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                std::cerr << "Offending simplex is " << h << " is putAside\n";
                std::cerr.flush();
                ok = false;
            }
            for (int k = 0; k <= s.getDimension(); ++k) {
                if (!s.isValidAdjacency(k)) continue;
                const long n = s.getNeighbor(k);
                if (n >= 0) {
                    const Cell& t = simplices[n];
                    if (t.indexOfNeighbor(h) < 0) {
                        std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                        std::cerr << "Offending simplices are:\n";
                        printIndex(std::cerr, h) << " ";
                        printCell(std::cerr, s);
                        printIndex(std::cerr, n) << " ";
                        printCell(std::cerr, t);
                        std::cerr << "\n------------------------------------------------------\n";
                        std::cerr.flush();
                        ok = false;
                    }
                } else {
                    const long b = boundaryHandle(n);
                    const BoundaryFacet& bf = boundaryFacets[int(b)];
                    if (bf.simplex != h) {
                        std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                        std::cerr << "Offending simplex and facet are:\n";
                        printIndex(std::cerr, h) << " ";
                        printCell(std::cerr, s);
                        printIndex(std::cerr, b) << " " << bf;
                        std::cerr << "\n------------------------------------------------------\n";
                        std::cerr.flush();
                        ok = false;
                    }
                }
            }
        }
        return ok;
    }

    // Boundary-facet records and their ridge adjacency.
    bool checkFacets() {
        int first = boundaryFacets.first();
        if (first < 0) return true;
        bool ok = true;
        for (int b = first; b >= 0; b = boundaryFacets.next(b)) {
            const BoundaryFacet& bf = boundaryFacets[b];
            if (boundaryFacets.isPutAside(b)) {
                std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                std::cerr << "Offending facet is " << b << " is putAside\n";
                std::cerr.flush();
                ok = false;
                continue;
            }
            if (bf.simplex < 0 || bf.facet < 0 || bf.facet > N) {
                std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                std::cerr << "Offending facet is:\n";
                printIndex(std::cerr, b) << " < ";
                printIndex(std::cerr, bf.simplex) << " ";
                printIndex(std::cerr, bf.facet) << " >\n";
                std::cerr << "\n------------------------------------------------------\n";
                std::cerr.flush();
                ok = false;
                continue;
            }
            const Rep rb = getFacetRep(b);
            for (int p = 0; p < N; ++p) {
                const long a = bf.adjacent[p];
                bool good = isIndexValid(a) && a != b && !boundaryFacets.isPutAside(int(a));
                if (good) {
                    const BoundaryFacet& af = boundaryFacets[int(a)];
                    good = af.simplex >= 0 && af.facet >= 0 && af.facet <= N;
                    if (good) {
                        const Rep ra = getFacetRep(a);
                        const int pb = missingPosition(rb, ra);
                        const int qa = missingPosition(ra, rb);
                        good = countShared(rb, ra) == N - 1 && pb == p && qa >= 0 &&
                               af.adjacent[qa] == b;
                    }
                }
                if (!good) {
                    std::cerr << "ERROR: ZySimplicialComplex is not valid.\n";
                    std::cerr << "Offending facets are:\n";
                    printIndex(std::cerr, b) << "  " << bf << "  " << rb << "\n";
                    if (isIndexValid(a)) {
                        printIndex(std::cerr, a) << "  " << boundaryFacets[int(a)] << "  ";
                        const BoundaryFacet& af = boundaryFacets[int(a)];
                        if (af.simplex >= 0 && af.facet >= 0 && af.facet <= N)
                            std::cerr << getFacetRep(a);
                        std::cerr << "\n";
                    } else {
                        printIndex(std::cerr, a) << "\n";
                    }
                    std::cerr << "\n------------------------------------------------------\n";
                    std::cerr.flush();
                    ok = false;
                }
            }
        }
        return ok;
    }

    // Every simplex and boundary facet reachable from the first simplex.
    bool checkReclaimed() {
        int first = simplices.first();
        if (first < 0) return boundaryFacets.getNum() == 0;
        const int mark = 4;
        bool ok = true;
        std::vector<long> queue;
        std::vector<long> facetsMet;
        queue.push_back(first);
        simplices.setMark(first, mark);
        for (size_t head = 0; head < queue.size(); ++head) {
            const Cell& s = simplices[queue[head]];
            for (int k = 0; k <= s.getDimension(); ++k) {
                if (!s.isValidAdjacency(k)) continue;
                const long n = s.getNeighbor(k);
                if (n >= 0) {
                    if (!simplices.isMarked(int(n), mark)) {
                        simplices.setMark(int(n), mark);
                        queue.push_back(n);
                    }
                } else {
                    const long b = boundaryHandle(n);
                    if (!boundaryFacets.isMarked(int(b), mark)) {
                        boundaryFacets.setMark(int(b), mark);
                        facetsMet.push_back(b);
                    }
                }
            }
        }
        for (int h = simplices.first(); h >= 0; h = simplices.next(h))
            if (!simplices.isMarked(h, mark)) {
                std::cerr << "Simplex " << h << " should have been reclaimed\n";
                ok = false;
            }
        for (int b = boundaryFacets.first(); b >= 0; b = boundaryFacets.next(b))
            if (!boundaryFacets.isMarked(b, mark)) {
                std::cerr << "Facet " << b << " should have been reclaimed\n";
                ok = false;
            }
        for (long h : queue) simplices.clearMark(int(h), mark);
        for (long b : facetsMet) boundaryFacets.clearMark(int(b), mark);
        std::cerr.flush();
        return ok;
    }

    // ---- small combinatorial helpers ----

    // Empties slot k of c: value -1, valid-adjacency bit cleared.
    static void clearNeighbor(Cell& c, int k) {
        long value[N + 1];
        bool valid[N + 1];
        for (int i = 0; i <= N; ++i) {
            valid[i] = i != k && c.isValidAdjacency(i);
            value[i] = valid[i] ? c.getNeighbor(i) : -1;
        }
        c.setNeighbor(k, -1);
        c.clearAdjacency();
        for (int i = 0; i <= N; ++i)
            if (valid[i]) c.setNeighbor(i, value[i]);
    }

    // Position in a of the vertex that b lacks (the facet of a shared with
    // b), or -1 when a has no vertex outside b.
    static int oppositeIndex(const Rep& a, const Rep& b) {
        for (int i = 0; i <= a.getDimension(); ++i)
            if (b.indexOf(a.getVertex(i)) < 0) return i;
        return -1;
    }
    static int missingPosition(const Rep& a, const Rep& b) { return oppositeIndex(a, b); }
    static int countShared(const Rep& a, const Rep& b) {
        int c = 0;
        for (int i = 0; i <= a.getDimension(); ++i)
            if (b.indexOf(a.getVertex(i)) >= 0) ++c;
        return c;
    }
    static std::string sortedKey(const Rep& r) {
        int v[N + 1];
        const int n = r.getDimension() + 1;
        for (int i = 0; i < n; ++i) v[i] = r.getVertex(i);
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
        return std::string(reinterpret_cast<const char*>(v), sizeof(int) * n);
    }
    static void printCell(std::ostream& o, const Cell& c) {
        o << static_cast<const Rep&>(c) << "{ ";
        for (int i = 0; i <= N; ++i) o << (c.isValidAdjacency(i) ? c.getNeighbor(i) : -1) << " ";
        o << "}\n";
        o.flush();
    }

protected:
    // Scan over every simplex in store order with the filtered orientation.
    void scanLocate(ZyFacet& out, long v) {
        out = ZyFacet(-1, -1);
        for (int h = simplices.first(); h >= 0; h = simplices.next(h)) {
            const Cell& s = simplices[h];
            bool inside = true;
            for (int i = 0; i <= N; ++i) {
                if (orientation(s, i, v) >= 0) {
                    if (s.getNeighbor(i) < 0) {
                        out = ZyFacet(h, i);
                        return;
                    }
                    inside = false;
                    break;
                }
            }
            if (inside) {
                out = ZyFacet(h, -1);
                return;
            }
        }
    }

    ZyArrayList<BoundaryFacet> boundaryFacets;
    std::vector<long> scratchQueue, scratchVisible;
    std::vector<std::pair<long, int>> scratchPending;
    // A flip counts the graph's edges simplex by simplex, as every other
    // change does (for tests comparing the two ways).
    bool edgesPerSimplex = false;
};

// Sorted map from the faces of the given facets (s, i) -- the face of simplex
// s opposite its vertex i, handles sorted -- to the facets' positions in the
// container. Equal faces keep their container order among themselves.
template <class P, int N, class Facets, class MapArray>
void buildFacetMap(const ZySimplicialComplex<P, N>& complex, const Facets& facets, MapArray& out) {
    typedef typename ZySimplicialComplex<P, N>::Rep Rep;
    out.removeAll();
    for (int k = 0; k < int(facets.getNum()); ++k) {
        Rep face;
        complex[facets[k].simplex].getFace(int(facets[k].facet), face);
        face.sortVertices();
        out.add(ZySimplexMap<Rep>(face, k));
    }
    if (out.getNum() > 0) sortSimplexMaps(out);
}

// The same for hull ridges: the key of a pair (b, k) is the face opposite
// position k of boundary facet b's vertex list.
template <class P, int N, class Pairs, class MapArray>
void buildRidgeMap(const ZySimplicialComplex<P, N>& complex, const Pairs& pairs, MapArray& out) {
    typedef typename ZySimplicialComplex<P, N>::Rep Rep;
    out.removeAll();
    for (int k = 0; k < int(pairs.getNum()); ++k) {
        const Rep facet = complex.getFacetRep(pairs[k].first);
        Rep ridge;
        facet.getFace(pairs[k].second, ridge);
        ridge.sortVertices();
        out.add(ZySimplexMap<Rep>(ridge, k));
    }
    if (out.getNum() > 0) sortSimplexMaps(out);
}

#endif
