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
#include "zycg/zytriangulation/ZyDSTriangulation.h"

#include <cmath>
#include <iostream>
#include <vector>

template <class P, int N = ZyPointDimension<P>::value>
class ZyRegularTriangulation : public ZyDSTriangulation<P, N> {
public:
    typedef ZySimplicialComplex<P, N> Complex;
    typedef typename Complex::Cell Cell;
    typedef typename Complex::Rep Rep;
    typedef typename Complex::BoundaryFacet BoundaryFacet;
    typedef typename Complex::PointSet PointSet;

    ZyRegularTriangulation() : exactTests(0), tests(0), flipStack(16), isRegular(true) {}
    virtual ~ZyRegularTriangulation() {}

    // ---- triangulation interface ----

    // Complex validity, then a regularity test of every facet against the
    // stored orthocentres; reports every offending facet.
    virtual bool isValid()
    {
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

    virtual bool insertVertexAt(const ZyFacet& location, long v)
    {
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
            const long b = Complex::boundaryHandle(this->simplices[h].getNeighbor(int(location.facet)));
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
    virtual int splitSimplex(long h, long v, long* out)
    {
        if (isLocallyRegular(h, v)) return 0;
        const int n = Complex::splitSimplex(h, v, out);
        for (int k = 0; k < n; ++k) flipStack.push(ZyFacet(out[k], k));
        return n;
    }

    // Visibility walk from the most recently stored simplex. The walk is
    // bounded by the number of simplices (it can only revisit a simplex by
    // cycling, which a triangulation that is no longer regular allows); past
    // the bound the complex's scan decides.
    virtual void locateVertex(ZyFacet& out, long v)
    {
        out = ZyFacet(-1, -1);
        long h = this->simplices.last();
        if (h < 0) return;
        if (this->simplices[h].getDimension() < N) {
            Complex::locateVertex(out, v);
            return;
        }
        const long bound = long(this->simplices.getNum()) + 1;
        long from = -1;
        for (long steps = 0; steps <= bound; ++steps) {
            const Cell& s = this->simplices[h];
            int next = -1;
            for (int i = 0; i <= N; ++i) {
                const long n = s.getNeighbor(i);
                if (n == from && from >= 0) continue;
                if (this->orientation(s, i, v) > 0) {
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
    virtual int flip(const ZyFacet& f, long* removed, long* created)
    {
        const long s = f.simplex;
        if (!isIndexValid(s) || this->isPutAside(s) || isRegularFacet(f)) return 0;
        const int n = Complex::flip(f, removed, created);
        if (n > 0)
            for (int x = 0; x <= N; ++x)
                if (isIndexValid(created[x])) flipStack.push(ZyFacet(created[x], f.facet));
        return n;
    }

    virtual void clear()
    {
        exactTests = 0;
        tests = 0;
        Complex::clear();
    }

    // ---- spatial interface ----

    // True when the weighted point of v does not conflict with the
    // orthogonal sphere of simplex h (lies outside it or on it).
    virtual bool isLocallyRegular(long h, long v) { return isLocallyRegular(this->simplices[h], v); }

    virtual bool exactPowerTest(const Rep& s, long v, bool& degenerate)
    {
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
    virtual Complex* triangulateVertices(const std::vector<ZyFacet>& starFacets, const std::vector<long>& linkVertices,
                                         std::vector<ZyFacet>& outFacets)
    {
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
    bool isLocallyRegular(Cell& s, long v)
    {
        ++tests;
        double rows[N + 1][N + 1];
        const double* rp[N + 1];
        int idx[N + 1];
        for (int r = 0; r <= N; ++r) {
            const P& p = this->point(s.getVertex(r));
            for (int k = 0; k < N; ++k) rows[r][k] = p[k];
            rows[r][N] = p.weight();
            rp[r] = rows[r];
            idx[r] = int(s.getVertex(r) + 1);
        }
        const P& x = this->point(v);
        double q[N + 1];
        for (int k = 0; k < N; ++k) q[k] = x[k];
        q[N] = x.weight();
        const unsigned long long filteredBefore = PredicateStats().filtered;
        bool degenerate = false;
        const int sign = FilteredPowerSign(N, q, int(v + 1), rp, idx, degenerate);
        if (PredicateStats().filtered == filteredBefore) ++exactTests;
        if (degenerate) s.setDegenerate();
        else s.clearDegenerate();
        return sign == -1;
    }

    bool isRegularFacet(const ZyFacet& f)
    {
        Cell& s = this->simplices[f.simplex];
        const long n = s.getNeighbor(int(f.facet));
        if (n < 0) {
            this->cellOrientation(s);
            return true;
        }
        const Cell& t = this->simplices[n];
        // t names s in the slot facing it, opposite t's far vertex.
        const int j = t.indexOfNeighbor(f.simplex);
        return isLocallyRegular(s, t.getVertex(j));
    }

    // Floating regularity of one facet from the stored orthocentre, with an
    // optional report of a conflict.
    bool dumpFacetRegularity(const ZyFacet& f, bool dump)
    {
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

    // Percentage of power tests decided exactly, truncated to one decimal.
    double getDegeneracy() const
    {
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
    P getOrthoCenter(long h) const
    {
        P c;
        computeOrthoCenter(this->simplices[h], c);
        return c;
    }

    // Orthogonal centre of the simplex and the squared radius of its
    // orthogonal sphere (as the weight). A singular system falls back to the
    // face opposite vertex 0.
    void computeOrthoCenter(const Rep& s, P& out) const
    {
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
            if (g[piv][col] == 0.0) { singular = true; break; }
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
    static double squaredDistance(const P& a, const P& b)
    {
        double s = 0;
        for (int k = 0; k < N; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
        return s;
    }
    static void writePoint(std::ostream& o, const P& p)
    {
        o << "{";
        for (int k = 0; k < N; ++k) o << (k ? "   " : "") << p[k];
        o << " " << p.weight() << " } ";
    }
    static void writeDump(const P& c, const P& p)
    {
        const double dist = squaredDistance(c, p);
        std::cerr << "Orthocenter: ";
        writePoint(std::cerr, c);
        std::cerr << "\nWPoint     : ";
        writePoint(std::cerr, p);
        std::cerr << "\nDistance   : " << dist << "\n";
        std::cerr << "PowerDist  : " << dist - c.weight() << "\n";
    }

    int exactTests;
    int tests;
    ZyStack<ZyFacet> flipStack;
    bool isRegular;
    long walkFallbacks = 0;
};

// The planar instance used by the 2-D meshing front end.
template <class P>
class ZyWeightedTriangulation : public ZyRegularTriangulation<P, 2> {
public:
    virtual ~ZyWeightedTriangulation() {}
};

#endif
