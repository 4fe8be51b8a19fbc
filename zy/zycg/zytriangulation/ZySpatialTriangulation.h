/*
 * Finds where a point lies by spreading from one simplex to its neighbours through facets that may
 * cross the line towards the point. corridorPlanes sets up N + 1 planes, classifyVertices
 * tabulates each dequeued simplex against them, and that one table decides both whether insideTest
 * runs and which neighbours are queued. Simplices are queued by store index and hull facets by
 * negative handle; the hull facets compete for the fallback answer. Marks live in the shared
 * simplex store and are cleared before a search returns, while the counters add up over searches
 * for printSearchStatistics.
 */
#ifndef ZYSPATIALTRIANGULATION_H
#define ZYSPATIALTRIANGULATION_H
// ZySpatialTriangulation: adds a breadth-first point location confined to a
// corridor around the segment from the newest simplex's centroid to the query
// point, with search statistics.
#include "zy/zycg/zytriangulation/ZySimplicialComplex.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <vector>

// With a virtual base, a class that reaches the complex by several virtual paths still has one
// simplex store, and the most derived class constructs it.
template <class P, int N>
class ZySpatialTriangulation : public virtual ZySimplicialComplex<P, N> {
public:
    typedef ZySimplicialComplex<P, N> Complex;
    typedef typename Complex::Cell Cell;
    typedef typename Complex::Rep Rep;
    typedef HyperPlane<N> Plane;

    ZySpatialTriangulation()
        : failedInsideTests(0),
          searchedSimplices(0),
          searchableSimplices(0),
          searches(0),
          queueSizeSum(0) {}
    virtual ~ZySpatialTriangulation() {}

    // Breadth-first location of p from the newest simplex. (h, -1) for the
    // simplex found to contain p (or, with a valid hintVertex, to have that
    // vertex); otherwise the closest hull facet met; (-1, -1) when empty.
    // Every simplex queued is appended to visited.
    virtual void findContainingSimplex(ZyFacet& out, const P& p, long hintVertex,
                                       std::vector<long>& visited) {
        out = ZyFacet(-1, -1);
        // insertAllVertices feeds points so that consecutive ones tend to be close, which usually
        // puts the newest simplex near p and keeps the search short.
        const long s0 = this->simplices.last();
        if (s0 < 0) return;
        P c;
        centroid(this->simplices[s0], c);
        Plane planes[N + 1];
        corridorPlanes(c, p, planes);
        std::vector<long> queue;
        size_t head = 0, maxQueue = 0;
        const int mark = 2;
        queue.push_back(s0);
        visited.push_back(s0);
        // The mark keeps a simplex from being queued twice. Each return below this point must
        // clear it through visited, or the next search would skip those simplices.
        this->simplices.setMark(int(s0), mark);
        searchableSimplices += this->simplices.getNum();
        searches += 1;
        ZyFacet best(-1, -1);
        double bestDistance = -1.0;
        while (head < queue.size()) {
            // Entries are never erased, so size minus head is what is still waiting: 9 entries
            // with head at 4 leave 5.
            if (queue.size() - head > maxQueue) maxQueue = queue.size() - head;
            ++searchedSimplices;
            const long e = queue[head++];
            if (e < 0) {
                const typename Complex::BoundaryFacet& b =
                    this->getBoundaryFacet(Complex::boundaryHandle(e));
                Rep face = this->getFacetRep(Complex::boundaryHandle(e));
                int f;
                const double d = this->distanceToPoint(face, p, f);
                // A negative bestDistance means no hull facet has been measured yet; on a tie the
                // facet met first stays.
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = ZyFacet(b.simplex, b.facet);
                }
                continue;
            }
            const Cell& s = this->simplices[e];
            int cls[N + 1][N + 1];
            classifyVertices(s, planes, cls);
            int notCrossing = 0;
            bool failed = false;
            for (int i = 0; i <= s.getDimension(); ++i) {
                // The inside test does not depend on the facet that triggered it, so after one
                // failure it is not repeated for this simplex.
                if (!failed) {
                    bool made = false;
                    if (insideTest(p, hintVertex, s, i, cls, made)) {
                        queueSizeSum += int(maxQueue);
                        this->clearMark(visited, mark);
                        out = ZyFacet(e, -1);
                        return;
                    }
                    if (made) {
                        ++failedInsideTests;
                        failed = true;
                    }
                }
                const long n = s.getNeighbor(i);
                if (n >= 0 && this->simplices.isMarked(int(n), mark)) continue;
                // Plane 1 passes through the start centroid with its normal pointing away from p,
                // so a facet wholly above it leads backwards.
                bool rejected = facetClass(cls, 1, i, s.getDimension()) == 0;
                // These planes contain the line to p. A facet with all its vertices on one side of
                // any of them cannot cross that line, so only a mixed result on each keeps it.
                // Plane 0 plays no part here; it serves insideTest.
                for (int pl = 2; pl <= N && !rejected; ++pl)
                    if (facetClass(cls, pl, i, s.getDimension()) != 3) rejected = true;
                if (!rejected) {
                    queue.push_back(n);
                    if (n >= 0) {
                        visited.push_back(n);
                        this->simplices.setMark(int(n), mark);
                    }
                } else {
                    ++notCrossing;
                }
            }
            // Marked neighbours were skipped uncounted. In a tetrahedron, 3 rejections leave at
            // most one way on, often the one the search came by, so neighbours are queued here
            // without the corridor test.
            if (notCrossing == s.getDimension()) {
                std::cerr << "**** Warning: simplex could be flat!\n";
                std::cerr.flush();
                for (int i = 0; i < s.getDimension(); ++i) {
                    const long n = s.getNeighbor(i);
                    if (n < 0 || !this->simplices.isMarked(int(n), mark)) {
                        queue.push_back(n);
                        if (n >= 0) {
                            visited.push_back(n);
                            this->simplices.setMark(int(n), mark);
                        }
                    }
                }
            }
        }
        queueSizeSum += int(maxQueue);
        std::cerr.flush();
        this->clearMark(visited, mark);
        // Still (-1, -1) when no hull facet was met, a pair insertVertex treats as a failed
        // location.
        out = best;
    }

    void printSearchStatistics(std::ostream& o) {
        o.flush();
        // Each counted search dequeues at least its start simplex, so searchedSimplices is not
        // zero inside this block.
        if (searches > 0) {
            o << "Total number of searches:                  " << searches << "\n";
            o << "Total number of simplices searchable:      " << searchableSimplices << "\n";
            o << "Percentage of simplices actually searched: "
              << float(searchedSimplices) / float(searchableSimplices) << "\n";
            o << "Percentage of inside tests performed:      "
              << float(failedInsideTests) / float(searchableSimplices) << "\n";
            o << "Percentage of inside tests performed on searched s.:"
              << float(failedInsideTests) / float(searchedSimplices) << "\n";
            // An integer mean of each search's longest queue: peaks of 3 and 4 print 3.
            o << "Average queue size:                        " << queueSizeSum / searches << "\n";
            o << "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - \n";
        }
        o.flush();
    }

    int getSearches() const { return searches; }

protected:
    void centroid(const Rep& s, P& c) const {
        for (int k = 0; k < N; ++k) c[k] = 0;
        for (int i = 0; i <= s.getDimension(); ++i)
            for (int k = 0; k < N; ++k) c[k] += this->point(s.getVertex(i))[k];
        for (int k = 0; k < N; ++k) c[k] /= (s.getDimension() + 1);
        c.setWeight(0.0);
    }

    // Plane 0 through q with normal along q - c, plane 1 through c with the
    // opposite normal, the others through q containing the line c q.
    void corridorPlanes(const P& c, const P& q, Plane* planes) const {
        ZyVector<double, N> d, nd;
        for (int k = 0; k < N; ++k) {
            d[k] = q[k] - c[k];
            nd[k] = -d[k];
        }
        planes[0].setThroughPoint(q, d);
        planes[1].setThroughPoint(c, nd);
        int count = 2;
        // Each axis step from q is dropped onto plane 0, leaving its part perpendicular to the
        // line. For d = (5, 0, 0), axis 0 falls back on q and is skipped by the length check,
        // while axes 1 and 2 give planes 2 and 3.
        for (int axis = 0; axis < N && count < N + 1; ++axis) {
            double x[N];
            for (int k = 0; k < N; ++k) x[k] = q[k] + (k == axis ? 1.0 : 0.0);
            const double s = planes[0].signedDistance(x);
            ZyVector<double, N> v;
            double len = 0;
            for (int k = 0; k < N; ++k) {
                v[k] = x[k] - s * planes[0].getNormal()[k] - q[k];
                len += v[k] * v[k];
            }
            if (std::sqrt(len) >= 5e-6) planes[count++].setThroughPoint(q, v);
        }
        // classifyVertices reads all N + 1 planes, so unfilled slots repeat plane 1.
        for (; count < N + 1; ++count) planes[count] = planes[1];
    }

    void classifyVertices(const Cell& s, const Plane* planes, int cls[N + 1][N + 1]) const {
        for (int pl = 0; pl <= N; ++pl)
            for (int i = 0; i <= s.getDimension(); ++i) {
                int c = planes[pl].classifyPoint(this->point(s.getVertex(i)), 1e-9);
                // A vertex on a plane through the line is counted as above, so facetClass cannot
                // return 2 for these planes.
                if (pl >= 2 && c == 0) c = 1;
                cls[pl][i] = c;
            }
    }

    // 2: all vertices of the facet on the plane; 0 all above; 1 all below;
    // 3 mixed.
    static int facetClass(int cls[N + 1][N + 1], int pl, int facet, int dim) {
        int first = -1;
        for (int i = 0; i <= dim; ++i) {
            if (i == facet) continue;
            const int c = cls[pl][i];
            if (first < 0) {
                if (c == 0) continue;
                first = c;
            } else if (c != first) {
                return 3;
            }
        }
        if (first < 0) return 2;
        return first == 1 ? 0 : 1;
    }

    bool insideTest(const P& p, long hint, const Cell& s, int facet, int cls[N + 1][N + 1],
                    bool& made) {
        made = false;
        bool doIt = facetClass(cls, 0, facet, s.getDimension()) == 3;
        // This check looks at the whole simplex rather than one facet, so running it once, for
        // facet 0, is enough.
        if (facet == 0)
            for (int i = 0; i <= s.getDimension(); ++i)
                if (cls[0][i] == 0) doIt = true;
        if (!doIt) return false;
        made = true;
        bool ok;
        if (isIndexValid(hint)) {
            ok = s.indexOf(int(hint)) >= 0;
        } else {
            int f;
            // Only a full simplex can contain p; f stays -1 when no barycentric coordinate is
            // negative.
            ok = s.getDimension() == N && this->distanceToPoint(s, p, f) < 1e-6 && f == -1;
        }
        // On return, made therefore means that a test ran and failed.
        if (ok) made = false;
        return ok;
    }

    int failedInsideTests;
    int searchedSimplices;
    int searchableSimplices;
    int searches;
    int queueSizeSum;
};

#endif
