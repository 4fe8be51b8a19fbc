#pragma once
// Temporary_Cell: the convex polyhedron in which one power cell is built. It
// starts as an axis-aligned box and is clipped, one half-space at a time, by
// the radical planes between the cell's site and its neighbours. Boundary
// representation: every face lists its vertices counter-clockwise seen from
// outside and carries its plane (unit normal pointing outwards).
//
// Numbering: vertices and faces are numbered from 0 here (the store that
// copies the polyhedron numbers its own records). After a cut the vertices
// are the kept ones in their old order followed by the new ones in order of
// creation, and the faces are the kept ones in their old order followed by
// the new face on the cutting plane.
//
// All tables grow on demand and are kept between cells, so a cut allocates
// nothing once the tables have reached their working size.
//
// A consistency failure (a crossed face without a crossing, a kept face
// referring to a removed vertex) throws ClipError with the failure's message;
// the polyhedron is then undefined until the next initBox.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "zy/zygeometry/HyperPlane.h"

namespace orvex {

struct ClipError : std::runtime_error {
    explicit ClipError(const std::string& message) : std::runtime_error(message) {}
};

class TemporaryCell {
public:
    struct Point {
        double x[3];
    };

    // Makes the polyhedron the box [min, max]: 8 vertices and 6 faces, in the
    // fixed order (x = max, z = max, z = min, y = max, y = min, x = min).
    void initBox(const double min[3], const double max[3]);

    // Keeps the part on the non-positive side of `plane` (signed distance at
    // most 1e-9). A plane that cuts no vertex leaves the polyhedron unchanged.
    // Faces left with fewer than three vertices are dropped, and so is a new
    // face with fewer than three (the cut then only grazes the polyhedron).
    void cutByPlane(const HyperPlane<3>& plane);

    int numVertices() const { return nV_; }
    int numFaces() const { return nF_; }
    const Point& vertex(int v) const { return points_[size_t(v)]; }
    // Vertices of face f in boundary order.
    const std::vector<int>& face(int f) const { return faces_[size_t(f)].verts; }
    const HyperPlane<3>& facePlane(int f) const { return faces_[size_t(f)].plane; }

private:
    struct Face {
        std::vector<int> verts;
        HyperPlane<3> plane;
        bool removed = false;
        bool done = false;
    };

    int lastNotCut(const Face& f) const;
    int lastCut(const Face& f) const;
    int successor(const Face& f, int v) const;
    Point crossing(const Face& f, int a, int b, const HyperPlane<3>& plane) const;
    int findOrAddVertex(const Point& x, const HyperPlane<3>& plane);
    Face& appendFace();
    bool addEdge(int a, int b);
    void reorderChain();
    void rearrange();

    std::vector<Point> points_;
    std::vector<char> cut_;
    // Of the cut under way: the vertices' signed distances to its plane, how
    // many vertices there were before it, the rounding allowance of those
    // distances, the kept vertices near the plane, and the faces to visit
    // (lowest cut vertex << 32 | face).
    std::vector<double> dist_;
    std::vector<int> near_;
    int cutFrom_ = 0;
    double slack_ = 0.0;
    std::vector<int64_t> order_;
    std::vector<Face> faces_;  // records beyond nF_ are spares kept for their storage
    int nV_ = 0;
    int nF_ = 0;
    std::vector<int> chain_;  // the new face being built on the cutting plane
    std::vector<int> remap_;
};

}  // namespace orvex
