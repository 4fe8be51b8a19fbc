/*
 * Decides which triangle array a fit reads, checks it, and collects one triangle's positions,
 * normals and edge-end normals for the construction that follows. The mesh-state checks come
 * first, then CheckCurrentTriangles, since GatherFitTriangle indexes the vertex records with no
 * range test of its own. All of it reads the shared SurfaceState, and nothing here changes that
 * state.
 */
#include "fitting/FitTriangle.h"

#include <cmath>
#include <cstdio>

#include "numeric/vector_geometry.h"
#include "output/OutputPolygon.h"

namespace orvex {

namespace {

// The split normal triangle t uses at corner k, or null for the vertex normal.
const float* SplitNormalAt(TriangleSpan triangles, int t, int k) {
    const TriangleRecord& tri = triangles[static_cast<std::size_t>(t)];
    const int idx = triangles.cornerNormal(static_cast<std::size_t>(t), k);
    if (idx < 0) return nullptr;
    const SplitNormalTable& split = SurfaceState.split_normals;
    // An index past the vertex's split count falls back to the vertex normal instead of reading
    // another vertex's entries.
    if (idx >= split.count(tri.v[k])) return nullptr;
    // Split normals lie as three floats each, so index 2 starts at float 6 of the vertex's block.
    return split.of(tri.v[k]) + 3 * static_cast<std::size_t>(idx);
}

// The normal at corner a of the edge shared with triangle `across`.
void EdgeEnd(TriangleSpan triangles, const TriangleRecord& tri, int a, int across,
             const float Ca[3], float out[3]) {
    // The default is written first, so a border edge, or a neighbour without this vertex, still
    // leaves a usable normal.
    for (int c = 0; c < 3; ++c) out[c] = Ca[c];
    if (across < 0 || across >= SurfaceState.current_tri) return;
    const TriangleRecord& other = triangles[across];
    // Corners are matched by vertex index, not by position; the first match ends the search.
    for (int k = 0; k < 3; ++k)
        if (other.v[k] == tri.v[a]) {
            // The mean is not rescaled: (1, 0, 0) and (0, 1, 0) give (0.5, 0.5, 0), whose length
            // is about 0.71.
            const float* S = SplitNormalAt(triangles, across, k);
            if (S)
                for (int c = 0; c < 3; ++c) out[c] = (Ca[c] + S[c]) / 2;
            return;
        }
}

}  // namespace

void GatherFitTriangle(TriangleSpan triangles, int t, FitTriangle& out) {
    const TriangleRecord& tri = triangles[t];
    for (int k = 0; k < 3; ++k) {
        const VertexRecord& v = SurfaceState.vertex_records[tri.v[k]];
        const float* S = SplitNormalAt(triangles, t, k);
        for (int c = 0; c < 3; ++c) {
            out.P[k][c] = v.coord[c];
            out.N[k][c] = v.normal[c];
            out.C[k][c] = S ? S[c] : v.normal[c];
        }
    }
    for (int c = 0; c < 3; ++c) out.nf[c] = tri.normal[c];
    // neighbour[e] is the triangle across the edge opposite corner e, so neighbour[0] serves both
    // ends of edge 1-2.
    EdgeEnd(triangles, tri, 1, tri.neighbour[0], out.C[1], out.m12);
    EdgeEnd(triangles, tri, 2, tri.neighbour[0], out.C[2], out.m21);
    EdgeEnd(triangles, tri, 0, tri.neighbour[1], out.C[0], out.m02);
    EdgeEnd(triangles, tri, 2, tri.neighbour[1], out.C[2], out.m20);
    EdgeEnd(triangles, tri, 0, tri.neighbour[2], out.C[0], out.m01);
    EdgeEnd(triangles, tri, 1, tri.neighbour[2], out.C[1], out.m10);
}

bool CornerNormalsFaceForward(const FitTriangle& tri) {
    for (int k = 0; k < 3; ++k) {
        const float d = tri.nf[0] * tri.C[k][0] + tri.nf[1] * tri.C[k][1] + tri.nf[2] * tri.C[k][2];
        // The negated test makes a NaN fail, and a zero product, as from a zero face normal, fails
        // too.
        if (!(d > 0.0f)) return false;
    }
    return true;
}

TriangleSpan CurrentTriangles() {
    if (SurfaceState.MeshState == kMeshDecimated) return SurfaceState.decim_triangles;
    return UploadedTriangles();
}

int CheckCurrentTriangles() {
    const TriangleSpan triangles = CurrentTriangles();
    bool ok = SurfaceState.current_tri >= 0 &&
              static_cast<std::size_t>(SurfaceState.current_tri) <= triangles.size();
    const int nv = static_cast<int>(SurfaceState.vertex_records.size());
    // Testing ok in the loop condition keeps an excessive current_tri from indexing past the
    // array.
    for (int t = 0; ok && t < SurfaceState.current_tri; ++t)
        for (int v : triangles[t].v) ok = ok && v >= 0 && v < nv;
    if (!ok) {
        std::printf("The current surface is incomplete, exit\n");
        return 0;
    }
    return 1;
}

int CheckFitMeshState() {
    const int state = SurfaceState.MeshState;
    if (state <= kMeshNothing) {
        std::printf("Data has not been loaded, exit\n");
        return 0;
    }
    if (state == kMeshUploaded) {
        std::printf("Normals have not been computed, exit\n");
        return 0;
    }
    if (state == kMeshNormals) std::printf("Decimation is not done, use old data instead\n");
    return 1;
}

int CheckNurbsMeshState() {
    const int state = SurfaceState.MeshState;
    if (state <= kMeshNothing) {
        std::printf("Data has not been loaded, exit.\n");
        return 0;
    }
    if (state == kMeshUploaded) {
        std::printf("Normals have not been computed, exit.\n");
        return 0;
    }
    if (state == kMeshNormals) {
        std::printf("Decimation is not done, exit.\n");
        return 0;
    }
    return 1;
}

void UnitOrZero(const float v[3], float out[3]) {
    // The length is taken before anything is written, so out may be the same array as v.
    const float l = std::sqrt(Dot3(v, v));
    for (int c = 0; c < 3; ++c) out[c] = l > 0 && std::isfinite(l) ? v[c] / l : 0.0f;
}

void DrawFlatTriangle(const float* const P[3], const float n[3][3]) {
    float pts[9], nrm[9];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) pts[3 * v + c] = P[v][c], nrm[3 * v + c] = n[v][c];
    OutputPolygon(3, pts, nrm);
}

void DrawBadTriangle(const FitTriangle& tri, int t) {
    std::printf("The number %d triangle is bad\n", t);
    const float* P[3] = {tri.P[0], tri.P[1], tri.P[2]};
    DrawFlatTriangle(P, tri.C);
}

}  // namespace orvex
