// The quadrilateral mesh as files: "myKnots.pts" and "Quadri.index".
#include "meshing/quad/QuadFiles.h"

#include <cstdio>

#include "meshing/quad/QuadGeometry.h"
#include "output/ResultFile.h"

namespace orvex {

// Sets each edge's node before anything is written, because the points file lists those nodes
// after the vertices.
void WriteQuadMeshFiles(QuadPipeline& s) {
    QuadMesh& m = s.mesh;
    for (QuadEdge& e : m.edges) {
        const QuadVertex& a = m.vertices[size_t(e.endA)];
        const QuadVertex& b = m.vertices[size_t(e.endB)];
        Pt n = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        // An edge whose circle is no valid site index keeps its straight midpoint. For a unit
        // circle at the origin, ends (1, 0) and (0, 1) give (0.5, 0.5), pushed out to about
        // (0.707, 0.707).
        if (e.circle >= 0 && e.circle < int(s.sites.size()))
            n = project(s.sites[size_t(e.circle)], n);
        e.nodeX = n.x;
        e.nodeY = n.y;
    }
    // Undoes the load's scale * (x - centre); the load refuses a scale that is zero as a float.
    const float inv = 1.0f / s.scale;
    ResultFile knots("myKnots.pts");
    auto put = [&](float x, float y) {
        knots.print("%lf %lf\n", double(float(x * inv + s.centreX)),
                    double(float(y * inv + s.centreY)));
    };
    // The order fixes the numbering: edge i's node is point V + i, which the index file relies on.
    for (const QuadVertex& v : m.vertices) put(v.x, v.y);
    for (const QuadEdge& e : m.edges) put(e.nodeX, e.nodeY);
    knots.commit();
    ResultFile index("Quadri.index");
    const int V = int(m.vertices.size());
    for (const QuadFace& f : m.faces)
        index.print("%d %d %d %d %d %d %d %d %d\n", f.corner[0], f.corner[1], f.corner[2],
                    f.corner[3], f.edge[0] + V, f.edge[1] + V, f.edge[2] + V, f.edge[3] + V,
                    f.site);
    index.commit();
    std::printf("Total Number of vertex, edge face = %d, %d, %d\n", s.lastVertices, s.lastEdges,
                s.lastFaces);
    std::fflush(stdout);
}

}  // namespace orvex
