// Subdivision of every quad of the mesh into four.
#include "meshing/quad/QuadSubdivision.h"

#include <cstdio>
#include <vector>

#include "meshing/quad/QuadMeshBuilder.h"

namespace orvex {

namespace {

// Cost of one quadrilateral of a built mesh, measured in Release on a jittered
// grid of 10^3 particles (partition into 6.4*10^4 quads, then subdivided to
// 2.6*10^5 and 10^6): the partition takes 7.7 us and 400 bytes of peak
// resident memory per quad, a subdivision 1.8 to 2.5 us and 280 to 320 bytes
// (the mesh, the one it is built from and the drawing sent back). At the
// partition's rate, as element-steps of which kWorkBudget take a minute.
constexpr double kBytesPerQuad = 400.0;
constexpr double kStepsPerQuad = 500.0;

}  // namespace

RequestEstimate QuadMeshCost(double quads) {
    return {quads * kStepsPerQuad, quads * kBytesPerQuad};
}

MeshOutput* SubdivideQuadMesh(QuadPipeline& s) {
    if (s.steps < kPartitioned) {
        std::printf("\nPrivious Step is not done, return\n");
        return nullptr;
    }
    QuadMesh& m = s.mesh;
    const int V = int(m.vertices.size()), E = int(m.edges.size()), F = int(m.faces.size());
    if (!fitsRequestBudget("quadSubdivision", QuadMeshCost(4.0 * F))) return nullptr;
    QuadMesh r;
    r.vertices.resize(size_t(V + E + F));
    for (int i = 0; i < V; ++i) {
        r.vertices[size_t(i)].x = m.vertices[size_t(i)].x;
        r.vertices[size_t(i)].y = m.vertices[size_t(i)].y;
    }
    for (int i = 0; i < E; ++i) {
        const QuadEdge& e = m.edges[size_t(i)];
        QuadVertex& v = r.vertices[size_t(V + i)];
        v.x = (m.vertices[size_t(e.endA)].x + m.vertices[size_t(e.endB)].x) / 2;
        v.y = (m.vertices[size_t(e.endA)].y + m.vertices[size_t(e.endB)].y) / 2;
    }
    for (int j = 0; j < F; ++j) {
        const QuadFace& f = m.faces[size_t(j)];
        float x = 0, y = 0;
        for (int c : f.corner) x += m.vertices[size_t(c)].x, y += m.vertices[size_t(c)].y;
        r.vertices[size_t(V + E + j)].x = x / 4;
        r.vertices[size_t(V + E + j)].y = y / 4;
    }
    // Fixed vertices (registered without a face) stay without faces.
    std::vector<char> fixed(size_t(V + E + F), 0);
    for (int i = 0; i < V; ++i) fixed[size_t(i)] = m.vertices[size_t(i)].faces.empty();
    r.edges.assign(size_t(2 * E + 4 * F), QuadEdge());
    auto addEdge = [&](int f, int slot, int a, int b, int tag) {
        const int candidates[2] = {slot, slot < E ? slot + E : -1};
        for (int t : candidates) {
            if (t < 0) break;
            QuadEdge& e = r.edges[size_t(t)];
            if (e.endA < 0) {
                e.endA = a;
                e.endB = b;
                e.faceA = f;
                e.circle = tag;
                return t;
            }
            if ((e.endA == a && e.endB == b) || (e.endA == b && e.endB == a)) {
                e.faceB = f;
                return t;
            }
        }
        // Not reached on a mesh from the partition: each slot pair holds the
        // two halves of one edge.
        QuadEdge e;
        e.endA = a, e.endB = b, e.faceA = f, e.circle = tag;
        r.edges.push_back(e);
        return int(r.edges.size() - 1);
    };
    auto subQuad = [&](const int c[4], const int slot[4], const int tag[4], int site) {
        const int f = int(r.faces.size());
        QuadFace face;
        for (int i = 0; i < 4; ++i) {
            face.corner[i] = c[i];
            if (!fixed[size_t(c[i])]) r.vertices[size_t(c[i])].faces.push_back(f);
        }
        for (int i = 0; i < 4; ++i)
            face.edge[i] = addEdge(f, slot[i], c[i], c[(i + 1) % 4], tag[i]);
        face.site = site;
        r.faces.push_back(face);
    };
    for (int j = 0; j < F; ++j) {
        const QuadFace& f = m.faces[size_t(j)];
        const int* c = f.corner;
        const int* e = f.edge;
        int mm[4], t[4];
        for (int i = 0; i < 4; ++i) mm[i] = V + e[i], t[i] = m.edges[size_t(e[i])].circle;
        const int z = V + E + j, l = 2 * E + 4 * j;
        const int q1[4] = {c[0], mm[0], z, mm[3]}, s1[4] = {e[0], l, l + 3, e[3]},
                  g1[4] = {t[0], -1, -1, t[3]};
        const int q2[4] = {mm[0], c[1], mm[1], z}, s2[4] = {e[0], e[1], l + 1, l},
                  g2[4] = {t[0], t[1], -1, -1};
        const int q3[4] = {z, mm[1], c[2], mm[2]}, s3[4] = {l + 1, e[1], e[2], l + 2},
                  g3[4] = {-1, t[1], t[2], -1};
        const int q4[4] = {mm[3], z, mm[2], c[3]}, s4[4] = {l + 3, l + 2, e[2], e[3]},
                  g4[4] = {-1, -1, t[2], t[3]};
        subQuad(q1, s1, g1, f.site);
        subQuad(q2, s2, g2, f.site);
        subQuad(q3, s3, g3, f.site);
        subQuad(q4, s4, g4, f.site);
    }
    // A quad that repeats a corner (a circle of radius 0 folds its wedges)
    // gives both halves of an edge the same two ends, and the second slot of
    // the pair stays empty. An empty slot is no edge: dropping it keeps every
    // edge's ends within the vertex table for every later step and file.
    std::vector<int> renumbered(r.edges.size(), -1);
    size_t kept = 0;
    for (size_t i = 0; i < r.edges.size(); ++i) {
        if (r.edges[i].endA < 0) continue;
        renumbered[i] = int(kept);
        r.edges[kept++] = r.edges[i];
    }
    if (kept < r.edges.size()) {
        r.edges.resize(kept);
        for (QuadFace& f : r.faces)
            for (int32_t& e : f.edge) e = renumbered[size_t(e)];
    }
    std::printf("Total Number of vertex, edge face = %d, %d, %d\n", V + E + F, 2 * E + 4 * F,
                4 * F);
    std::printf("runfacet = %d\n", int(r.faces.size()));
    s.lastVertices = V + E + F;
    s.lastEdges = 2 * E + 4 * F;
    s.lastFaces = int(r.faces.size());
    m = std::move(r);
    s.steps = kSubdivided;
    std::fflush(stdout);
    return DrawMeshQuads(m);
}

}  // namespace orvex
