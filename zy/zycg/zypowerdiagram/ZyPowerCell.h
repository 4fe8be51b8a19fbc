#ifndef ZYPOWERCELL_H
#define ZYPOWERCELL_H
// ZyPowerCell: one cell of a power diagram, named by its site's vertex. Valid
// only while the diagram lives and is not changed. The faces of the cell are
// the vertex graph's edges at the site whose dual face has positive area, in
// the order of its adjacency list.
#include "zy/zycg/zytriangulation/ZyRegularTriangulation.h"

#include <cmath>

template <class P, int N = ZyPointDimension<P>::value>
class ZyPowerCell {
public:
    typedef ZyRegularTriangulation<P, N> Triangulation;

    ZyPowerCell() : diagram(0), vertex(-1) {}
    ZyPowerCell(const Triangulation& t, long v) : diagram(&t), vertex(v) {
        ZY_ASSERT(t.maintainsGraph());
    }

    long getVertex() const { return vertex; }

    // Number of neighbours of the site in the vertex graph whose shared face
    // has positive area (see ZyRegularTriangulation::hasPowerFace): edges of
    // flat simplices and of cospherical groups stand for no face.
    int getNumFaces() const {
        if (vertex < 0) return 0;
        const ZyAdjacencyList& list = graph().getAdjacency(vertex);
        if (list.getNum() > 0 && diagram->hasOnlyPowerFaces(vertex)) return list.getNum();
        int count = 0;
        for (int k = 0; k < list.getNum(); ++k) count += diagram->hasPowerFace(list[k].cdr());
        return count;
    }

    // Site across face f, or -1 when f is not a face. Faces keep the order
    // of the site's adjacency list.
    long getNeighbour(int f) const {
        if (vertex < 0 || f < 0) return -1;
        const ZyAdjacencyList& list = graph().getAdjacency(vertex);
        if (list.getNum() > 0 && diagram->hasOnlyPowerFaces(vertex))
            return f < list.getNum() ? list[f].car() : -1;
        for (int k = 0; k < list.getNum(); ++k)
            if (diagram->hasPowerFace(list[k].cdr()) && f-- == 0) return list[k].car();
        return -1;
    }

    void getSite(P& out) const { out = diagram->point(vertex); }

    // Radical plane between the site and its neighbour across face f, normal
    // pointing towards the neighbour: the site's cell is where the signed
    // distance is negative.
    void getFacePlane(int f, HyperPlane<N>& plane) const {
        ZY_ASSERT(f >= 0 && f < getNumFaces());
        const P& s = diagram->point(vertex);
        const P& n = diagram->point(getNeighbour(f));
        double d2 = 0;
        ZyVector<double, N> diff;
        for (int k = 0; k < N; ++k) {
            diff[k] = n[k] - s[k];
            d2 += diff[k] * diff[k];
        }
        const double t = (d2 + s.weight() - n.weight()) / (2.0 * d2);
        P x = s;
        for (int k = 0; k < N; ++k) x[k] = s[k] + t * diff[k];
        plane.setThroughPoint(x, diff);
    }

protected:
    ZyReferenceGraph& graph() const { return const_cast<Triangulation&>(*diagram); }

    const Triangulation* diagram;
    long vertex;
};

#endif
