#ifndef ZYDYNAMICTRIANGULATION_H
#define ZYDYNAMICTRIANGULATION_H
// ZyDynamicTriangulation: removal and move of a vertex. The hole left by a
// removed vertex is refilled from a separate triangulation of its link
// vertices, which the derived class builds (triangulateVertices).
#include "zy/zycg/zytriangulation/ZySimplicialComplex.h"

#include <iostream>
#include <vector>

template <class P, int N>
class ZyDynamicTriangulation : public virtual ZySimplicialComplex<P, N> {
public:
    typedef ZySimplicialComplex<P, N> Complex;
    typedef typename Complex::Cell Cell;
    typedef typename Complex::Rep Rep;

    virtual ~ZyDynamicTriangulation() {}

    // Removes vertex v and re-triangulates the hole; false when v is in no
    // simplex or the hole cannot be refilled.
    virtual bool removeVertex(long v) {
        const long h = this->findSimplexOfVertex(v);
        if (!isIndexValid(h)) return false;
        std::vector<ZyFacet> starFacets;
        std::vector<long> starSimplices;
        Rep face;
        face.setDimension(0);
        face[0] = int(v);
        this->getStar(h, face, starFacets, starSimplices, false);
        if (starFacets.size() == 1) {
            if (this->simplices.getNum() == 1) {
                const Cell s = this->simplices[h];
                const int d = s.getDimension();
                Cell buffer;
                buffer.setDimension(d - 1);
                int k = 0;
                for (int i = 0; i <= d; ++i)
                    if (s.getVertex(i) != v) buffer[k++] = s.getVertex(i);
                this->clear();
                this->initialSimplex = buffer;
                // The copied vertices stay collected, so the next insertion
                // completes the simplex instead of overwriting them.
                this->numInitialVertices = k;
            } else {
                this->collapseStar(starFacets[0]);
            }
            return true;
        }
        std::vector<long> link;
        this->getLinkVertices(starFacets, link);
        std::vector<ZyFacet> outFacets;
        outFacets.reserve(starFacets.size());
        Complex* t = triangulateVertices(starFacets, link, outFacets);
        if (!t) {
            this->clearMark(starSimplices, 2);
            return false;
        }
        if (!this->replaceSimplices(starFacets, *t, 0)) {
            this->clearMark(starSimplices, 2);
            std::cerr << "Could not replace simplices\n";
            std::cerr.flush();
            delete t;
            return false;
        }
        delete t;
        return true;
    }

    // Gives v new coordinates and weight; when the re-insertion fails the
    // old point is restored and inserted again.
    virtual void moveVertex(long v, const P& p) {
        typename Complex::PointSet* ps = this->getMutablePointSet();
        if (!ps || v < 0 || v >= ps->getNum()) return;
        const P old = (*ps)[int(v)];
        if (!removeVertex(v)) return;
        (*ps)[int(v)] = p;
        if (!this->insertVertex(v)) {
            (*ps)[int(v)] = old;
            (void)this->insertVertex(v);
        }
    }

    // Builds a triangulation of the link vertices; this class has none.
    virtual Complex* triangulateVertices(const std::vector<ZyFacet>& starFacets,
                                         const std::vector<long>& linkVertices,
                                         std::vector<ZyFacet>& outFacets) {
        (void)starFacets;
        (void)linkVertices;
        (void)outFacets;
        return 0;
    }
};

#endif
