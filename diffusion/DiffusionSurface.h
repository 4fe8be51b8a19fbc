#pragma once
// The diffusion surface record: the one process-wide triangle surface that
// the diffusion operations load, initialise and evolve. This header holds the
// data only; the algorithms over it live beside it, one header each:
//   DiffusionLoad.h            loading from a client's arrays, with its checks
//   DiffusionTopology.h        adjacency, edges, oriented normals, drawing
//   DiffusionCollar.h          the collar that closes boundaries, the manifold walk
//   DiffusionInitialisation.h  perturbation, subdivision, smoothing
//   DiffusionRings.h           rings, vertex normals, relaxation, stencil rows
//   DiffusionWeights.h         curvature, mixed areas, operator weights
//   DiffusionFlowMatrices.h    one time step of each matrix flow
//   DiffusionSolvers.h         the solvers of the step's rows
//   DiffusionInputs.h          the .pqr and RawIV files and their fields
//   DiffusionFieldSteps.h      the steps driven by those fields (flows 2, 7)
//   DiffusionDrivers.h         the flow drivers and their statistics
//   DiffusionFlows.h           the operations the servant calls
//   DiffusionGeometry.h        stateless per-vertex and triangle geometry
//
// Conventions:
//  - Vertices, triangles and edges are numbered from 0 within their component.
//    A component's own items come first; the collar that closes its
//    boundaries (artificial points, edges and triangles) follows them in the
//    same arrays and is never output.
//  - Positions are float[4] groups (x, y, z; the fourth value is not read).
//  - Triangle slot k (neighbours, edgeIds, farVertices) refers to the edge
//    opposite corner k: k = 0 is (c1, c2), k = 1 is (c0, c2), k = 2 is (c0, c1).
//  - Every "InComponent" function runs on the current component; the ones
//    without that suffix select every component in turn and leave the last
//    one current. A load always makes exactly one component.
//  - Progress and diagnostics are printed on stdout; nothing here ends the
//    process. Client input is validated by loadMeshArrays before anything is
//    released; what it accepts is an edge-manifold surface whose vertices
//    each have one fan, so the later topology steps never meet inconsistent
//    data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/HugePages.h"

namespace orvex {

// Stage of the diffusion pipeline. It is the diffusion surface's own value:
// the surface pipeline keeps its stage apart, so neither pipeline's checks
// pass on the other's data.
enum DiffusionStage : int {
    kDiffusionNothing = 0,   // no surface loaded
    kDiffusionLoaded = 1,    // surface loaded (or subdivided)
    kDiffusionPrepared = 2,  // discretisation prepared (stencil rows, weight buffers)
    kDiffusionFlowRun = 3,   // a flow has run
};

// 1 when (a, b, c) is an odd permutation of its ascending order: the
// ascending triangle then runs the other way round.
inline int8_t oddOrder(int a, int b, int c) {
    return static_cast<int8_t>(((a > b) + (a > c) + (b > c)) % 2);
}

// Vertex kinds after the boundary closing.
enum : int8_t {
    kVertexInterior = 0,
    kVertexBoundary = 1,    // on a boundary, or not a manifold vertex: never moved
    kVertexArtificial = 2,  // collar point
    kVertexLoaded = 3,      // before the topology has been built
};

// Vertex roles: only role 1 with kind 0 is free (moved by smoothing, the
// relaxations and the flows).
enum : int8_t {
    kRoleUnset = 0,
    kRoleFree = 1,
    kRoleFixed = 2,
};

// A vertex's share of one of its component's pools: a pointer and a length,
// read like the vector it replaces. The pool owns the values; a span stays
// valid until the pool is rebuilt (the next preparation, load or
// subdivision), and copying the component binds the copy's spans to its own
// pools.
template <class T>
class PoolSpan {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    PoolSpan() = default;
    PoolSpan(T* data, size_t size) : data_(data), size_(size) {}
    T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) const { return data_[i]; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }
    bool operator==(const std::vector<std::remove_const_t<T>>& other) const {
        return size_ == other.size() && std::equal(begin(), end(), other.begin());
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

// Zero-filled storage of bytes for the component's pools. Large blocks are
// mapped from the system directly (zero already, with huge pages asked for):
// at 10^6 vertices the row blocks take more than a gigabyte, and the first
// touch of each small page costs far more than the arithmetic done on it.
// Throws std::bad_alloc when memory runs out.
void* allocateZeroedBytes(size_t bytes, bool* mapped);
void releaseZeroedBytes(void* data, size_t bytes, bool mapped);

// A fixed-size array of T, every value zero when made; copied by value.
template <class T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t size) : size_(size) {
        if (size_ > 0) data_ = static_cast<T*>(allocateZeroedBytes(size_ * sizeof(T), &mapped_));
    }
    ZeroedArray(const ZeroedArray& other) : ZeroedArray(other.size_) {
        std::copy(other.begin(), other.end(), data_);
    }
    ZeroedArray(ZeroedArray&& other) noexcept { swap(other); }
    ZeroedArray& operator=(ZeroedArray other) noexcept {
        swap(other);
        return *this;
    }
    ~ZeroedArray() {
        if (data_) releaseZeroedBytes(data_, size_ * sizeof(T), mapped_);
    }
    void swap(ZeroedArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
    }
    T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() const { return data_; }
    T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

struct DiffusionVertex {
    float reference[4] = {0, 0, 0, 0};  // loaded, then perturbed position: the flows' yardstick
    float base[4] = {0, 0, 0, 0};       // where smoothing and relaxation write first
    float normal[4] = {0, 0, 0, 0};     // unit vertex normal
    float current[4] = {0, 0, 0, 0};    // what the flows move and what is output
    float rightSide[4] = {0, 0, 0, 0};  // right side of the vertex's row in a flow step
    int faceValence = 0;                // triangles holding the vertex (collar included)
    int edgeValence = 0;                // distinct neighbours (collar included)
    int rowLength = 0;            // stencil row entries; for a collar point, neighbours filled
    int sortedMark = 0;           // equals rowLength once the row is built
    PoolSpan<int> triangleList;   // incident triangles (in triangleListPool)
    PoolSpan<int> edgeList;       // incident edges, own and collar spokes (in edgeListPool)
    PoolSpan<int> neighbourList;  // neighbours in order of discovery (in neighbourListPool)
    PoolSpan<int> rowIndices;     // stencil row, ascending (in rowIndexPool)
    PoolSpan<float> rowBlocks;    // rowLength x 9 floats (in rowBlockPool)
    PoolSpan<float> weights;      // 3 (edgeValence + 1) floats once prepared (in weightPool)
    float mixedArea = 0;
    int8_t kind = kVertexLoaded;
    int8_t role = kRoleUnset;
    int8_t fixedLevel = 2;
    // 1 when the last weight computation gave this vertex weights; a vertex
    // without them (no usable ring, zero area, singular fit) is held fixed.
    int8_t weightsValid = 0;
};

struct DiffusionTriangle {
    int corners[3] = {-1, -1, -1};
    int8_t visited = 0;
    // 1 when the loaded orientation of this triangle is (c0, c2, c1): the
    // corners are stored in another order (sorted by the load and the
    // subdivision), the answers keep the orientation the client sent.
    int8_t flipped = 0;
    int neighbours[3] = {-1, -1, -1};   // across the edge opposite corner k, -1 for none
    int edgeIds[3] = {-1, -1, -1};      // the edge opposite corner k
    int farVertices[3] = {-1, -1, -1};  // corner of neighbours[k] off the shared edge
    float refNormal[3] = {0, 0, 0};     // unit normal of the base positions, oriented
    float curNormal[3] = {0, 0, 0};     // unit normal of the current positions, same side
};

struct DiffusionEdge {
    int end0 = -1, end1 = -1;            // end0 < end1 for the surface's own edges
    int opposite0 = -1, opposite1 = -1;  // third corners of its two triangles (-1: none)
};

struct DiffusionComponent {
    int numbpts = 0, numbedges = 0, numbtris = 0;  // own items
    int artipts = 0, artiedge = 0, artitri = 0;    // collar items behind them
    std::vector<DiffusionVertex> vertices;
    std::vector<DiffusionTriangle> triangles;
    std::vector<DiffusionEdge> edges;
    // The stencil rows, their blocks and the weight buffers of every vertex,
    // one array each, vertex after vertex: one allocation per preparation
    // instead of three per vertex.
    ZeroedArray<int> rowIndexPool;
    ZeroedArray<float> rowBlockPool;
    ZeroedArray<float> weightPool;
    // The vertices' triangle, edge and neighbour lists, one array each, made
    // by the topology (the collar lays the first and last out again with
    // room for what it adds): three allocations per load instead of three
    // per vertex. A list may end before the next one starts.
    ZeroedArray<int> triangleListPool;
    ZeroedArray<int> edgeListPool;
    ZeroedArray<int> neighbourListPool;
    // The rings the rows hold: 3, or 2 where the preparation was a flow-1
    // step's (its rows fill two: the third ring's entries are left out, the
    // cap of kMaxRow and the weight buffers still counted on three).
    int rowRings = 3;

    DiffusionComponent() = default;
    DiffusionComponent(const DiffusionComponent& other);
    DiffusionComponent& operator=(const DiffusionComponent& other);
    DiffusionComponent(DiffusionComponent&&) = default;  // the pools' storage moves along
    DiffusionComponent& operator=(DiffusionComponent&&) = default;
};

class DiffusionSurface {
public:
    // ---- state ---------------------------------------------------------
    int numComponents = 0;
    int currentComponent = 0;
    int maxValence = 0;  // largest edge valence of the last component built, at least 6
    int maxPoints = 0;   // largest numbpts of any component as loaded
    std::vector<DiffusionComponent> components;

    int stage = kDiffusionNothing;
    int phiDataReady = 0;        // 1 once the discretisation is prepared for this surface
    float colorRangeMin = 0.0f;  // value range of the colour ramp
    float colorRangeMax = 0.0f;
    // Free vertices of the current component in ascending order: the flows'
    // unknowns. Emptied by every load and subdivision, rebuilt by perturbation.
    std::vector<int> innerVertices;

    // The current component (a load always makes one; before it an empty one).
    DiffusionComponent& cur();
    const DiffusionComponent& cur() const;
    void selectComponent(int c);
    // Releases every component and forgets the prepared discretisation (zero
    // state except the stage, which goes to 0).
    void clear();
};

// Runs body with every component current in turn; the last one stays current.
template <class Body>
void forEveryComponent(DiffusionSurface& surface, Body body) {
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        body();
    }
}

// The one instance, alive for the whole life of the server.
extern DiffusionSurface diffusionSurface;

// Maximum ring size the ring-based computations accept.
constexpr int kMaxRing = 50;
// Maximum stencil row length.
constexpr int kMaxRow = 250;
// The solvers: tolerance on the largest change of a sweep or iteration, and
// their cap. The flows' steps solve in a frame of unit mean edge length
// (DiffusionFlowMatrices.cpp), where Gauss-Seidel stops when the error it
// estimates is within the tolerance: a small fraction of an edge.
constexpr float kSolverTolerance = 5e-5f;
constexpr int kMaxSweeps = 2000;
// Sweeps of the flows' Gauss-Seidel before a slow solve goes on with BiCGSTAB.
constexpr int kTrialSweeps = 100;
// The same before the solve along the normals with its multilevel cycle
// (from cycleUnknowns() unknowns), which more sweeps do not help: on the
// client's first step on jittered spheres BiCGSTAB took 53 iterations after
// 6 to 20 sweeps and 54 after none or 100 at 10^5 vertices, 80 after 5 and
// 78 after 100 at 10^6, where a sweep costs about half an iteration. The
// rate a few sweeps show is that of their first sweeps only: BiCGSTAB's
// target then takes the rate as unknown.
constexpr int kCycleTrialSweeps = 10;
// A Gauss-Seidel change beyond this (frame lengths) means the sweeps diverge.
constexpr float kDivergedChange = 1e4f;
// Unknowns from which a block solve that goes on with BiCGSTAB preconditions
// it with a multilevel cycle (DiffusionMultilevel.h). On the client's first
// step on jittered spheres BiCGSTAB alone answers sooner below it (202
// iterations and 0.6 s at 10^4, 214 and 3.3 s at 4 x 10^4, where the cycle
// took 35 and 8.3 s) and gives up above it (from 5 x 10^4, where the cycle
// answers in 46 iterations, as at 10^5).
constexpr int kCycleUnknowns = 45000;
// About the bytes such a cycle adds per unknown at its peak, while its
// levels are built (measured 3.26 KB at 10^5; 1.98 KB once built, the
// finest level being the solve's packed rows, which the budget counts apart).
constexpr double kCycleUnknownBytes = 3.5 * 1024.0;

}  // namespace orvex
