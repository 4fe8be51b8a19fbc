/*
 * Turns a finished quad mesh into drawable output in the plane z = 0, either as edge segments or
 * as filled triangles, without changing the mesh.
 */
#include "meshing/quad/QuadMeshBuilder.h"

namespace orvex {

MeshOutput* DrawMeshEdges(const QuadMesh& m) {
    MeshOutput* out = newMeshOutput();
    out->initLines(int(m.edges.size()));
    out->initVertices(2 * int(m.edges.size()));
    for (const QuadEdge& e : m.edges) {
        const QuadVertex& a = m.vertices[size_t(e.endA)];
        const QuadVertex& b = m.vertices[size_t(e.endB)];
        // Only the end vertices are read, not the edge's node, so a circle edge is drawn as its
        // chord.
        const float p[3] = {a.x, a.y, 0}, q[3] = {b.x, b.y, 0};
        out->addLineByPoints(p, q);
    }
    return out;
}

MeshOutput* DrawMeshQuads(const QuadMesh& m) {
    MeshOutput* out = newMeshOutput();
    out->allocate(0, 1, 0, 1);
    for (const QuadFace& f : m.faces) {
        int v[4];
        for (int i = 0; i < 4; ++i) {
            const QuadVertex& q = m.vertices[size_t(f.corner[i])];
            const float p[3] = {q.x, q.y, 0};
            v[i] = out->addVertex(p);
        }
        // Both triangles share the diagonal between corners 0 and 2 and keep the quad's winding.
        out->addTriangle(v[0], v[1], v[2]);
        out->addTriangle(v[2], v[3], v[0]);
    }
    return out;
}

}  // namespace orvex
