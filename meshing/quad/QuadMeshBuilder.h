#pragma once
// Building the quadrilateral mesh of a partition, and its drawings.

#include <algorithm>
#include <unordered_map>

#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadGrid.h"
#include "meshing/quad/QuadPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

// Builds the mesh: vertices found through a grid, edges through a map of
// their vertex pairs (the first edge joining two vertices is the one used).
class MeshBuilder {
public:
    // Builds into the pipeline's mesh, which the caller has emptied.
    explicit MeshBuilder(QuadPipeline& s) : s_(s), m_(s.mesh), grid_(kSameVertex) {}

    QuadPipeline& pipeline() { return s_; }

    int vertex(int face, Pt p) {
        int found = -1;
        grid_.forNear(p.x, p.y, [&](int id) {
            const QuadVertex& v = m_.vertices[size_t(id)];
            if ((found < 0 || id < found) && distance({v.x, v.y}, p) < kSameVertex) found = id;
        });
        if (found >= 0) {
            // A vertex registered without a face stays fixed for good; -1 is
            // never stored in a face list.
            QuadVertex& v = m_.vertices[size_t(found)];
            if (!v.faces.empty() && face >= 0) v.faces.push_back(face);
            return found;
        }
        QuadVertex v;
        v.x = p.x;
        v.y = p.y;
        if (face >= 0) v.faces.push_back(face);
        m_.vertices.push_back(v);
        const int id = int(m_.vertices.size() - 1);
        grid_.add(p.x, p.y, id);
        return id;
    }

    int edge(int face, int a, int b, int tag) {
        const unsigned long long k =
            (unsigned long long)std::min(a, b) << 32 | (unsigned)std::max(a, b);
        auto it = edges_.find(k);
        if (it != edges_.end()) {
            m_.edges[size_t(it->second)].faceB = face;
            return it->second;
        }
        QuadEdge e;
        e.endA = a;
        e.endB = b;
        e.faceA = face;
        e.circle = tag;
        m_.edges.push_back(e);
        const int id = int(m_.edges.size() - 1);
        edges_.emplace(k, id);
        return id;
    }

    void quad(Pt p0, Pt p1, Pt p2, Pt p3, int t0, int t1, int t2, int t3, int site) {
        const int f = int(m_.faces.size());
        const Pt p[4] = {p0, p1, p2, p3};
        const int tag[4] = {t0, t1, t2, t3};
        QuadFace face;
        for (int i = 0; i < 4; ++i) face.corner[i] = vertex(f, p[i]);
        for (int i = 0; i < 4; ++i)
            face.edge[i] = edge(f, face.corner[i], face.corner[(i + 1) % 4], tag[i]);
        face.site = site;
        m_.faces.push_back(face);
    }

    // The quad listed clockwise (reversed) is stored from its first corner
    // backwards, each side keeping its tag, so that faces run
    // counter-clockwise like those of the ordinary wedges.
    void quadAs(bool reversed, Pt p0, Pt p1, Pt p2, Pt p3, int t0, int t1, int t2, int t3,
                int site) {
        if (reversed)
            quad(p0, p3, p2, p1, t3, t2, t1, t0, site);
        else
            quad(p0, p1, p2, p3, t0, t1, t2, t3, site);
    }

private:
    QuadPipeline& s_;
    QuadMesh& m_;
    PointGrid grid_;
    std::unordered_map<unsigned long long, int> edges_;
};

// The mesh's edges as segments (two new vertices each).
MeshOutput* DrawMeshEdges(const QuadMesh& m);
// The mesh's quads as two triangles each, (0, 1, 2) and (2, 3, 0), over four
// new vertices per quad.
MeshOutput* DrawMeshQuads(const QuadMesh& m);

}  // namespace orvex
