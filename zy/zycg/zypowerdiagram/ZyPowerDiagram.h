#ifndef ZYPOWERDIAGRAM_H
#define ZYPOWERDIAGRAM_H
// ZyPowerDiagram: the power diagram (weighted Voronoi diagram) of weighted
// points, read off its dual regular triangulation. It keeps the vertex graph
// from the start, so the cell of a site is its vertex and the faces of the
// cell are the graph's edges at that vertex. Points that ended up in no
// simplex (hidden or never inserted) have no cell.
#include "zy/zycg/zypowerdiagram/ZyPowerCell.h"

template <class P, int N = ZyPointDimension<P>::value>
class ZyPowerDiagram : public ZyRegularTriangulation<P, N> {
public:
    typedef ZyPowerCell<P, N> Cell;

    // Cells in increasing vertex index; dereferencing gives the current cell.
    class Iterator : public ZyPowerCell<P, N> {
    public:
        Iterator() : ZyPowerCell<P, N>() {}
        Iterator(const ZyPowerDiagram& d, long v) : ZyPowerCell<P, N>(d, v) {}
        bool isValid() const { return this->vertex >= 0 && present(this->vertex); }
        bool operator++() {
            if (this->vertex >= 0) {
                const long n = this->diagram->getNumPoints();
                do {
                    ++this->vertex;
                    if (this->vertex >= n) {
                        this->vertex = -1;
                        break;
                    }
                } while (!present(this->vertex));
            }
            return isValid();
        }
        const ZyPowerCell<P, N>& operator*() const { return *this; }

    private:
        bool present(long v) const {
            return const_cast<ZyReferenceGraph&>(
                       static_cast<const ZyReferenceGraph&>(*this->diagram))
                .hasEdges(v);
        }
    };

    ZyPowerDiagram() { this->buildVertexGraph(); }
    virtual ~ZyPowerDiagram() {}

    Iterator begin() const {
        if (this->getNumPoints() == 0) return Iterator();
        Iterator it(*this, 0);
        if (!it.isValid()) ++it;
        return it;
    }

    long vertexOf(const Iterator& it) const {
        ZY_ASSERT(it.isValid());
        return it.getVertex();
    }
};

#endif
