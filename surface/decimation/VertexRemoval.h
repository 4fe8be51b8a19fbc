// The vertex-removal decimation engine: a triangle mesh it owns (positions in
// doubles, triangles with their three neighbours, two accumulated error bounds
// per triangle and channel), visited in a shuffled order over passes of
// growing tolerance; a vertex goes when its fan can be re-triangulated within
// the tolerance and the shape limits. Used by the Teld decimation.
//
// Conventions:
//  - triangle corners 0, 1, 2; neighbour k lies across the edge from corner k
//    to corner k + 1 (mod 3), -1 on a boundary;
//  - a removed vertex keeps its slot, its x coordinate holding the next
//    removed slot (-1 ends the list); a removed triangle has corner 0 = -1 and
//    the next removed slot in corner 1; a reserved, unfilled slot has corner
//    0 = -2;
//  - an error table holds nch + 1 pairs of bound arrays (bound 0 and bound 1,
//    one float per triangle slot); pair c < nch belongs to data channel c, pair
//    nch to the geometry. Tolerance vectors have the same nch + 1 layout.
//  - the aspect and dihedral limits are cosines.
// Diagnostics go to stdout (progress) and stderr (skipped vertices); none
// stops a run. Single-threaded: the split start is process-wide.
#pragma once

#include <memory>
#include <vector>

namespace orvex {

// Per-vertex data channel. Type codes: 0 unsigned 8-bit, 1 signed 8-bit,
// 2 signed 16-bit, 3 32-bit integer, 4 float. Codes 1 and 3 are stored but
// take part in neither error evaluation nor compaction.
struct SDecimChannel {
    char name[33] = {0};
    int type_code = 4;
};

// One attribute set's mesh.
struct SDecimSurfaceData {
    int nverts = 0;                    // vertex slots in use
    int ntri = 0;                      // one more than the highest triangle slot stored
    std::vector<double> vertex_array;  // x, y, z per vertex slot
    std::vector<int> triangle_array;   // corners 0..2, neighbours 0..2 per triangle slot
    std::vector<std::vector<unsigned char>> value_arrays;  // per channel, raw values
};

// The caller's mesh descriptor.
struct SDecimSurface {
    int nchannels = 0;
    int nsets = 1;
    std::vector<SDecimChannel> channels;
    std::vector<std::unique_ptr<SDecimSurfaceData>> data;  // per attribute set
};

// Storage. The run context is the engine's own (surface/decimation/SDecimMesh.h).
struct SDecimMesh;
struct SDecimMeshDeleter {
    void operator()(SDecimMesh* m) const;
};
using SDecimMeshPtr = std::unique_ptr<SDecimMesh, SDecimMeshDeleter>;

SDecimMeshPtr SDecimMeshCreate(SDecimSurface* surf);
void SDecimMeshInitAttributes(SDecimMesh* m, int set, int vert_cap, int tri_cap);
int SDecimMeshAddVertex(SDecimMesh* m, double x, double y, double z, const float* values);
int SDecimMeshAddTriangle(SDecimMesh* m, const int corners[3], const int nbrs[3],
                          const float* bound1, const float* bound0);
// Compaction: removed slots dropped, survivors renumbered in slot order;
// prints "%d verts, %d deleted, %d total\n" and "%d tri, %d deleted, %d total\n".
void SDecimMeshFinish(SDecimMesh* m);
void SDecimMeshFreeAttribute(SDecimMesh* m, int set);
// Vertex slots the decimation never removes (1), by slot; shorter than the
// slot count means the rest are removable. Set by the caller for vertices
// whose neighbourhood is not one fan (non-manifold edges, repeated faces).
void SDecimMeshSetPinned(SDecimMesh* m, std::vector<char> pinned);
// Per vertex slot, 1 when the vertex was removed (before SDecimMeshFinish).
const std::vector<char>& SDecimMeshRemovedFlags(const SDecimMesh* m);

// Decimation.
// The main loop: `count` passes, pass k with tolerances ((k+1)/count)^2 * base;
// pinned vertices are never visited.
// The visiting order is shuffled with srand(time) and rand(); when the
// environment variable ORVEX_TELD_SEED holds a number, that number seeds it
// instead and the split start restarts at 0, so runs repeat exactly.
void SDecimMeshDecimate(SDecimMesh* m, const float* base, int count, float aspect, float dihedral);

}  // namespace orvex
