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

// Per-vertex data channel. Type codes: 0 unsigned 8-bit, 1 signed 8-bit,
// 2 signed 16-bit, 3 32-bit integer, 4 float. Codes 1 and 3 are stored but
// take part in neither error evaluation nor compaction.
struct SDecimChannel {
  char name[33] = {0};
  int type_code = 4;
};

// One attribute set's mesh.
struct SDecimSurfaceData {
  int nverts = 0;                      // vertex slots in use
  int ntri = 0;                        // one more than the highest triangle slot stored
  std::vector<double> vertex_array;    // x, y, z per vertex slot
  std::vector<int> triangle_array;     // corners 0..2, neighbours 0..2 per triangle slot
  std::vector<std::vector<unsigned char>> value_arrays;  // per channel, raw values
};

// The caller's mesh descriptor.
struct SDecimSurface {
  int nchannels = 0;
  int nsets = 1;
  std::vector<SDecimChannel> channels;
  std::vector<std::unique_ptr<SDecimSurfaceData>> data;  // per attribute set
};

struct SDecimBoundPair {
  std::vector<float> bound0, bound1;
};
using SDecimErrorTable = std::vector<SDecimBoundPair>;  // nch + 1 pairs

// Per-run context.
struct SDecimMesh {
  SDecimSurface* surf = nullptr;
  std::vector<std::unique_ptr<SDecimErrorTable>> set_errors;
  SDecimSurfaceData* mesh = nullptr;
  SDecimErrorTable* errors = nullptr;
  int vert_cap = 0, tri_cap = 0, tri_next = 0;
  std::vector<int> vert_tri;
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
  std::vector<float> spoke_normals;         // 3 per loop position
  SDecimErrorTable split_errors;
  int new_count = 0;
  SDecimErrorTable new_errors;
  std::vector<int> new_slots, new_nbrs, new_corners;  // 1, 3, 3 per new triangle
  int free_verts = -1, free_tris = -1;
  std::vector<int> sharp_spokes;  // loop positions of sharp spokes, increasing
  // Vertex slots the decimation never removes (1), by slot; shorter than the
  // slot count means the rest are removable. Set by the caller for vertices
  // whose neighbourhood is not one fan (non-manifold edges, repeated faces).
  std::vector<char> pinned;
};

// Vertex types of SDecimMeshGetLoop.
enum : int { kSDecimInterior = 0, kSDecimBoundary = 1, kSDecimSkip = 4 };

// Storage.
std::unique_ptr<SDecimMesh> SDecimMeshCreate(SDecimSurface* surf);
void SDecimMeshInitAttributes(SDecimMesh* m, int set, int vert_cap, int tri_cap);
int SDecimMeshAddVertex(SDecimMesh* m, double x, double y, double z, const float* values);
int SDecimMeshAddTriangle(SDecimMesh* m, const int corners[3], const int nbrs[3],
                          const float* bound1, const float* bound0);
void SDecimMeshSetTriangle(SDecimMesh* m, int slot, const int corners[3], const int nbrs[3],
                           const float* bound1, const float* bound0);
void SDecimMeshReserveTriangles(SDecimMesh* m, int count, int* slots);
void SDecimMeshDeleteVertex(SDecimMesh* m, int slot);
void SDecimMeshDeleteTriangle(SDecimMesh* m, int slot);
int SDecimTriangleCornerIndex(const SDecimMesh* m, int tri, int vert);
void SDecimMeshGrowWork(SDecimMesh* m);
// Compaction: removed slots dropped, survivors renumbered in slot order;
// prints "%d verts, %d deleted, %d total\n" and "%d tri, %d deleted, %d total\n".
void SDecimMeshFinish(SDecimMesh* m);
void SDecimMeshFreeAttribute(SDecimMesh* m, int set);

// Decimation.
// The main loop: `count` passes, pass k with tolerances ((k+1)/count)^2 * base;
// pinned vertices are never visited.
// The visiting order is shuffled with srand(time) and rand(); when the
// environment variable ORVEX_TELD_SEED holds a number, that number seeds it
// instead and the split start restarts at 0, so runs repeat exactly.
void SDecimMeshDecimate(SDecimMesh* m, const float* base, int count, float aspect,
                        float dihedral);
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
// Whether triangle slot t holds a live triangle.
bool SDecimTriangleIsLive(const SDecimMesh* m, int t);
// Split plane of the diagonal from vertex a to vertex b containing direction N:
// plane[0..2] = (p(b) - p(a)) x N, plane[3] = -plane[0..2] . p(a).
void SDecimSplitPlane(const SDecimMesh* m, int a, int b, const float N[3], double plane[4]);
double SDecimPlaneDistance(const SDecimMesh* m, int v, const double plane[4]);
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
