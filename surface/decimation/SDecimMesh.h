// The decimation engine's run context and its steps, shared by the engine's
// two files (VertexRemoval.cpp, LoopRetriangulation.cpp) and its tests. The
// conventions are those of VertexRemoval.h.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "surface/decimation/VertexRemoval.h"

namespace orvex {

// One fan walk of SDecimAnyVerticesJoined: vertex a's fan walked as
// SDecimVerticesJoined walks it, looking for any of its targets at once, both
// directions from the start side by side (side 1 is the walk the other way).
struct SDecimFanWalk {
    static constexpr int kBack = 12;
    int a = -1, start = -1;
    int first = 0, count = 0;   // its targets: joined_pairs[first .. first + count)
    int t[2] = {-1, -1};        // per side, the triangle to read next
    int pending[2] = {-1, -1};  // the triangle to step onto, fetched, not yet tested live
    int steps[2] = {0, 0};
    int state[2] = {0, 0};  // 0 walking, else how the side ended (see the walk)
    int back[kBack] = {0};  // side 1's triangles whose links agree both ways
    bool back_target[kBack] = {false};
    int nback = 0;
    bool agreeing = true;  // every link side 1 followed agreed so far
};

struct SDecimBoundPair {
    std::vector<float> bound0, bound1;
};
using SDecimErrorTable = std::vector<SDecimBoundPair>;  // nch + 1 pairs

// The error bounds of the triangle slots: per slot its pairs in order, bound 0
// and bound 1 of each side by side (a fan's bounds come with few cache lines).
struct SDecimTriangleBounds {
    int pairs = 0;
    std::vector<float> values;  // 2 * pairs per slot
    std::size_t at(int t, int c) const {
        return 2 * (static_cast<std::size_t>(t) * static_cast<std::size_t>(pairs) +
                    static_cast<std::size_t>(c));
    }
    float& bound0(int t, int c) { return values[at(t, c)]; }
    float& bound1(int t, int c) { return values[at(t, c) + 1]; }
    float bound0(int t, int c) const { return values[at(t, c)]; }
    float bound1(int t, int c) const { return values[at(t, c) + 1]; }
};

// Per-run context.
struct SDecimMesh {
    SDecimSurface* surf = nullptr;
    std::vector<std::unique_ptr<SDecimTriangleBounds>> set_errors;
    SDecimSurfaceData* mesh = nullptr;
    SDecimTriangleBounds* errors = nullptr;
    int vert_cap = 0, tri_cap = 0, tri_next = 0;
    std::vector<int> vert_tri;
    // Per vertex slot, the live triangles with it as a corner (kept by
    // SDecimMeshSetTriangle and SDecimMeshDeleteTriangle).
    std::vector<int> fan_count;
    // Per triangle slot, its largest corner cosine as the shape test's bar
    // reads it (a function of the three corners alone), NaN until needed.
    std::vector<double> tri_worst;
    int work_cap = 0;
    int loop_size = 0;
    std::vector<int> loop_verts, loop_tris, loop_nbrs, loop_prev, loop_next;
    std::vector<float> run_dev;
    SDecimErrorTable loop_errors;
    std::vector<float> store_bound1, store_bound0;
    float loop_normal[3] = {0, 0, 0};
    int nsplits = 0;
    std::vector<int> split_tris, split_diag;  // 2 per diagonal
    std::vector<float> split_ratio;
    std::vector<float> spoke_normals;   // 3 per loop position, see SDecimSpokeNormal
    std::vector<char> spoke_ready;      // per loop position: its spoke normal is worked out
    std::vector<double> spoke_lengths;  // per loop position, scratch of the shape test's bar
    int loop_centre = -1;               // the vertex of the loop
    bool loop_open = false;             // the loop's fan is open (a boundary vertex)
    SDecimErrorTable split_errors;
    int new_count = 0;
    SDecimErrorTable new_errors;
    std::vector<int> new_slots, new_nbrs, new_corners;  // 1, 3, 3 per new triangle
    int free_verts = -1, free_tris = -1;
    // Per vertex slot: 1 while it is on the free list; and that list's length.
    std::vector<char> vert_free;
    int free_vert_count = 0;
    std::vector<int> sharp_spokes;  // loop positions of sharp spokes, increasing
    // Per vertex slot while SDecimMeshDecimate runs (empty otherwise): the
    // sharp-spoke test of its last removal attempt. It reads the fan's
    // corners alone, so it holds until a triangle with the vertex as a corner
    // is set or deleted, which forgets it (first = -1).
    struct SharpMemo {
        int first = -1;                // the loop's first vertex
        unsigned char size = 0;        // the loop's length
        unsigned char count = 0;       // its sharp spokes
        unsigned char at[2] = {0, 0};  // where the first two are
    };
    std::vector<SharpMemo> sharp_memo;
    std::vector<char> pinned;                       // see SDecimMeshSetPinned
    std::vector<int> fill_positions;                // loop positions of the new corners
    std::vector<double> reported_cosines;           // shape test lines waiting for the edge test
    std::vector<std::pair<int, int>> joined_pairs;  // SDecimAnyVerticesJoined's pairs, by a
    std::vector<std::pair<int, int>> sure_edges;    // scratch of the fill's edge test:
    std::vector<int> edge_meets;                    // its edges, and per loop position
    std::vector<SDecimFanWalk> joined_walks;
};

// Vertex types of SDecimMeshGetLoop.
enum : int { kSDecimInterior = 0, kSDecimBoundary = 1, kSDecimSkip = 4 };

// Storage (slots of the run).
void SDecimMeshSetTriangle(SDecimMesh* m, int slot, const int corners[3], const int nbrs[3],
                           const float* bound1, const float* bound0);
void SDecimMeshReserveTriangles(SDecimMesh* m, int count, int* slots);
void SDecimMeshDeleteVertex(SDecimMesh* m, int slot);
void SDecimMeshDeleteTriangle(SDecimMesh* m, int slot);
// The corner of triangle slot tri at vertex vert, -1 none.
inline int SDecimTriangleCornerIndex(const SDecimMesh* m, int tri, int vert) {
    const int* t = &m->mesh->triangle_array[static_cast<std::size_t>(tri) * 6];
    for (int k = 0; k < 3; ++k)
        if (t[k] == vert) return k;
    return -1;
}
void SDecimMeshGrowWork(SDecimMesh* m);

// Decimation steps.
int SDecimMeshGetLoop(SDecimMesh* m, int v);
int SDecimMeshRemoveVertex(SDecimMesh* m, int v, const float* tol, int angle_test, float aspect,
                           float dihedral);
int SDecimMeshRemoveSimpleVertex(SDecimMesh* m, int v, const float* tol, int angle_test,
                                 float aspect, float dihedral);
int SDecimMeshRemoveBoundaryVertex(SDecimMesh* m, int v, const float* tol, int angle_test,
                                   float aspect, float dihedral);
// Removes the listed vertices (positions first .. last of `index`) in an
// interleaved order. Not used by the decimation.
void SDecimMeshRemoveRange(SDecimMesh* m, const int* index, int first, int last, const float* tol,
                           float aspect, float dihedral);

// The unit normal of the loop's spoke at position k (the Newell normal of the
// spoke's two fan triangles, of its one triangle at the ends of an open fan),
// worked out on the first call after SDecimMeshGetLoop.
const float* SDecimSpokeNormal(SDecimMesh* m, int k);

// Loop re-triangulation (LoopRetriangulation.cpp): fills the loop that
// SDecimMeshGetLoop collected for v. 1 when the new triangles are stored, 0
// when refused (mesh unchanged). A fill that would repeat an edge or a
// triangle of the mesh (a diagonal or closing edge whose ends are already
// joined, a loop of three whose triangle exists) is refused, so a manifold
// mesh stays manifold.

int SDecimTriangulateLoop(SDecimMesh* m, int v, const float* tol, int angle_test, float aspect,
                          float dihedral);
// Whether vertices a and b are corners of one live triangle, found by walking
// a's fan along the neighbour links: 1 yes, 0 no, -1 when the walk meets a
// link it cannot follow (a deleted triangle, a triangle without a). With
// `also` >= 0 the triangle must have that corner too, with `apart` >= 0 it
// must not have that one.
int SDecimVerticesJoined(const SDecimMesh* m, int a, int b, int also = -1, int apart = -1);
// Whether SDecimVerticesJoined(m, a, b) would be non-zero for any of the
// pairs (a, b) in m->joined_pairs (which it reorders). Each distinct a's fan
// is walked once for all of its b, both ways round from its start at once,
// and the walks of different vertices advance side by side, each fetching its
// next triangle while the others are read (one walk alone waits for every
// triangle of its fan).
bool SDecimAnyVerticesJoined(SDecimMesh* m);
// Whether triangle slot t holds a live triangle.
inline bool SDecimTriangleIsLive(const SDecimMesh* m, int t) {
    return t >= 0 && t < m->mesh->ntri &&
           m->mesh->triangle_array[static_cast<std::size_t>(t) * 6] >= 0;
}
// Split plane of the diagonal from vertex a to vertex b containing direction N:
// plane[0..2] = (p(b) - p(a)) x N, plane[3] = -plane[0..2] . p(a).
void SDecimSplitPlane(const SDecimMesh* m, int a, int b, const float N[3], double plane[4]);
inline double SDecimPlaneDistance(const SDecimMesh* m, int v, const double plane[4]) {
    const double* p = &m->mesh->vertex_array[static_cast<std::size_t>(v) * 3];
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}
int SDecimSplitIsValid(const SDecimMesh* m, int i, int j, const double plane[4]);
void SDecimSplitError(SDecimMesh* m, int v, int a, int b, int j, const double plane[4],
                      const float* tol);
int SDecimRemovedVertexError(SDecimMesh* m, int v, int t, const float* tol);
double SDecimMaxAngleCosine(const SDecimMesh* m, int a, int b, int c);
double SDecimSpokeDihedral(const SDecimMesh* m, int a, int b, int c, int d);

// The process-wide split start (the loop position where the next ear search
// begins); carries over from run to run.
int SDecimSplitStart();
void SDecimSetSplitStart(int value);

// Value of vertex slot v in channel c as a float (0 for codes 1 and 3).
float SDecimChannelValue(const SDecimMesh* m, int c, int v);

}  // namespace orvex
