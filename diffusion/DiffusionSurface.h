#pragma once
// The diffusion surface: the one process-wide triangle surface that the
// diffusion operations load, initialise and evolve, with every function that
// changes it declared here or beside it (DiffusionGeometry.h for the per-vertex
// computations that do not change the surface's structure).
//
// Conventions:
//  - Vertices, triangles and edges are numbered from 0 within their component.
//    A component's own items come first; the collar that closes its
//    boundaries (artificial points, edges and triangles) follows them in the
//    same arrays and is never output.
//  - Positions are float[4] groups (x, y, z; the fourth value is not read).
//  - Triangle slot k (neighbours, edgeIds, farVertices) refers to the edge
//    opposite corner k: k = 0 is (c1, c2), k = 1 is (c0, c2), k = 2 is (c0, c1).
//  - Every "InComponent" worker runs on the current component; the operations
//    without that suffix select every component in turn and leave the last
//    one current. A load always makes exactly one component.
//  - Progress and diagnostics are printed on stdout; nothing here ends the
//    process. Client input is validated by loadMeshArrays before anything is
//    released; what it accepts is an edge-manifold surface whose vertices
//    each have one fan, so the later topology steps never meet inconsistent
//    data.

#include <cstdint>
#include <string>
#include <vector>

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

struct DiffusionVertex {
    float reference[4] = {0, 0, 0, 0};  // loaded, then perturbed position: the flows' yardstick
    float base[4] = {0, 0, 0, 0};       // where smoothing and relaxation write first
    float normal[4] = {0, 0, 0, 0};     // unit vertex normal
    float current[4] = {0, 0, 0, 0};    // what the flows move and what is output
    float rightSide[4] = {0, 0, 0, 0};  // right side of the vertex's row in a flow step
    int faceValence = 0;                // triangles holding the vertex (collar included)
    int edgeValence = 0;                // distinct neighbours (collar included)
    int rowLength = 0;               // stencil row entries; for a collar point, neighbours filled
    int sortedMark = 0;              // equals rowLength once the row is built
    std::vector<int> triangleList;   // incident triangles
    std::vector<int> edgeList;       // incident edges (own and collar spokes)
    std::vector<int> neighbourList;  // neighbours in order of discovery
    std::vector<int> rowIndices;     // stencil row, ascending
    std::vector<float> rowBlocks;    // rowLength x 9 floats
    std::vector<float> weights;      // 3 (edgeValence + 1) floats once prepared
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
    // Releases every component (zero state except the stage, which goes to 0).
    void clear();
};

// ---- loading -------------------------------------------------------
// Replaces the surface by the given mesh as one component (stage 1, the
// free-vertex list emptied). The input is checked first and a refused
// load keeps the previous surface: a negative count, a non-finite
// coordinate, an index outside 0 .. numPts - 1 after the shift by the
// smallest index used (capped at 1000), a triangle that repeats a vertex,
// an edge shared by more than two triangles, or a vertex whose triangles
// form more than one fan. Each refusal prints one line starting with
// "diffusionMesh refused: " that names the first offending item, and the
// result is false. Appends the loaded vertices as points to the current
// output geometry (the caller opens and closes the object).
bool loadMeshArrays(DiffusionSurface& surface, int numTris, const int* tris, int numPts,
                    const float* pts);

// ---- topology (all components) ---------------------------------------
void computeNeighbours(DiffusionSurface& surface);
void computeReferenceNormals(DiffusionSurface& surface);
void orientReferenceNormals(DiffusionSurface& surface);
// False (after printing "fv + 1 != vv, wrong data, exit!!!!!\n") when a
// vertex's valences are inconsistent; the load's checks exclude that.
bool closeBoundaries(DiffusionSurface& surface);
void checkManifold(DiffusionSurface& surface);
void selectLastComponent(DiffusionSurface& surface);
void computeTriangleNormals(DiffusionSurface& surface);
void buildVertexEdgeLists(DiffusionSurface& surface);
void redrawTriangles(DiffusionSurface& surface, int factor);

// ---- topology workers (current component) ---------------------------
void computeNeighboursInComponent(DiffusionSurface& surface);
void computeReferenceNormalsInComponent(DiffusionSurface& surface);
void orientReferenceNormalsInComponent(DiffusionSurface& surface);
bool closeBoundariesInComponent(DiffusionSurface& surface);
void checkManifoldInComponent(DiffusionSurface& surface);
void buildVertexEdgeListsInComponent(DiffusionSurface& surface);
void computeTriangleNormalsInComponent(DiffusionSurface& surface);
void refreshTriangleNormals(DiffusionSurface& surface);
void reorderTriangleCorners(DiffusionSurface& surface);
void redrawTrianglesInComponent(DiffusionSurface& surface, int factor);

// ---- initialisation ----------------------------------------------------
// Every vertex role 1; interior vertices with a usable ring (see
// hasUsableRing) are free, other interior vertices fixed (role 2); free
// vertices move along their normals by +-factor x their mean neighbour
// distance / (i mod 5 + 1); the free-vertex list is rebuilt. Refuses,
// changing nothing, when a displaced position would not be finite
// (prints "initializeDiffusion refused: ..."; result false).
bool perturbSurface(DiffusionSurface& surface, float factor);
// Every component replaced by its 1-to-4 midpoint subdivision and its
// topology rebuilt; stage 1, free-vertex list emptied. Refuses (false,
// one line) when the counts would not fit in an int.
bool subdivideSurface(DiffusionSurface& surface);
void subdivideComponent(DiffusionSurface& surface);
// One pass: every free vertex to the mean of its neighbours (simultaneous).
void laplacianSmooth(DiffusionSurface& surface);

// ---- rings, normals, relaxation, stencil rows -----------------------
// Interior (kind 0) with 3 .. 50 triangles in one closed fan: the vertices
// the ring-based computations serve. Others are held fixed.
bool hasUsableRing(const DiffusionSurface& surface, int v);
// The ring of v in cyclic order; returns its length, 0 (nothing written)
// for a vertex without a usable ring. ring needs room for 50 entries.
int getRing(const DiffusionSurface& surface, int v, int* ring);
void computeVertexNormals(DiffusionSurface& surface);
void prepareFanStep(DiffusionSurface& surface, float factor, int mode);
void prepareStep(DiffusionSurface& surface, float factor, int mode);
// Stage 2; stencil rows of every vertex and weight buffers of the vertices
// the free vertices' rows name. A free vertex whose row would exceed 250
// entries (printed "total = %d = %d\n", row length and vertex) gets no row
// and is held fixed (role 2, dropped from the free-vertex list).
void prepareStencils(DiffusionSurface& surface);
void sortRings(DiffusionSurface& surface);
// False when the row would exceed 250 entries (message printed; no row).
bool buildVertexRow(DiffusionSurface& surface, int a);

// ---- curvature --------------------------------------------------------
void meanCurvatureVector(const DiffusionSurface& surface, int v, float out[3]);
void gaussCurvature(const DiffusionSurface& surface, int v, float* out);
void meanCurvatureLaplacian(const DiffusionSurface& surface, int v, float out[3]);
void cotangentCentroid(const DiffusionSurface& surface, int v, float out[3]);
void colorByCurvature(DiffusionSurface& surface, int factor, int visual);

// ---- operator weights ---------------------------------------------------
void computeMixedAreas(DiffusionSurface& surface);
void computeCotanWeights(DiffusionSurface& surface, int mode);
void computeFitWeights(DiffusionSurface& surface, int mode);

// ---- flows ----------------------------------------------------------------
// One time step of a flow on the current component (rows of the free
// vertices assembled from the step's weights, then solved). A vertex
// without valid weights keeps an identity row (held in place), and terms
// that run through such a vertex are left out.
void surfaceDiffusionStep(DiffusionSurface& surface, float tau, int step, int steady);
void willmoreStep(DiffusionSurface& surface, float tau, int step, int steady);
void sixthOrderStep(DiffusionSurface& surface, float tau, int step, int steady);
void gaussCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady);
void averagedMeanCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady);
// Area-weighted mean curvature over the vertices of kind < 2 and the role;
// h untouched when they have no area.
void averageMeanCurvature(DiffusionSurface& surface, int role, float* h, float* g);
// Gauss-Seidel over the free vertices' rows (scalar, 3 x 3 blocks). At
// most kMaxSweeps sweeps; a solve that does not converge or leaves a
// non-finite position puts the step's start positions back and prints a
// line. Rows whose diagonal is zero or singular keep their vertex in place.
// Returns true when the solve converged.
bool gaussSeidel(DiffusionSurface& surface, int step);
bool gaussSeidelBlocks(DiffusionSurface& surface, int step);
// Further solvers of scalar rows, which no operation calls. Each solves
// in place for its unknowns, the vertices with a row and a usable own
// coefficient among its candidates: every vertex of kind 0 in index order
// (gaussSeidelInterior, conjugateGradient, preconditionedConjugateGradient)
// or the free-vertex list in its order (preconditionedConjugateGradientInner,
// explicitScheme). Every other vertex of a row (boundary, collar, without
// a row, held) is a known value moved to the right side. A candidate whose
// own coefficient is missing, zero or not finite keeps its position
// ("<solver>: %d rows without a usable diagonal keep their vertices in
// place\n"). Lines per sweep or iteration as the solvers of the flows,
// with step + 1:
//   "Max error = %e, Gauss Seidel = (%d, %d) \n" (no closing line),
//   "Max error = %e in Conjugate Gradient %d, %d\n",
//   "Max error = %e in Precondition Conjugate Gradient %d, %d\n" (the
//   inner variant measures the residual, runs no iteration when it is
//   already within the tolerance, and repeats the line at the end),
//   "Explicit Scheme, s = %d\n" once.
// At most kMaxSweeps sweeps or iterations; a solve that does not reach
// kSolverTolerance or meets a non-finite value puts the start positions
// back with a line ending "the step's start positions are kept" and
// returns false. The conjugate gradients normalise the rows by their own
// coefficient (the inner variant divides by it as a preconditioner); the
// explicit step turns rows (I + K) x = b into x := b - K x, later vertices
// of the list using the new positions of earlier ones.
bool gaussSeidelInterior(DiffusionSurface& surface, int step);
bool conjugateGradient(DiffusionSurface& surface, int step);
bool preconditionedConjugateGradient(DiffusionSurface& surface, int step);
bool preconditionedConjugateGradientInner(DiffusionSurface& surface, int step);
bool explicitScheme(DiffusionSurface& surface, int step);
// The drivers: stage >= 2 needed (else "<name>: Privious Step is not
// done, exit\n"); stage 3; every component runs `steps` steps of
// preparation, per-step routine and the two statistics.
void runSurfaceDiffusionFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                             int reserved, int visual, int steady);
void runWillmoreFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int reserved,
                     int visual, int steady);
void runAveragedMeanCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                                  int reserved, int visual, int steady);
void runSixthOrderFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                       int reserved, int visual, int steady);
void runGaussCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                           int reserved, int visual, int steady);
void computeErrors(DiffusionSurface& surface);
void computeTotalArea(DiffusionSurface& surface);

// Flow 2: the molecular density of the atoms in kMoleculeFile evaluated at
// the free vertices after each fan relaxation (only the relaxation moves
// them). Refused with a line, changing nothing, when the file is missing
// or malformed.
void runMolecularFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                      int reserved, int visual, int steady);
void molecularDensityStep(DiffusionSurface& surface, float tau, int step, int steady,
                          const float* atoms, int atomCount, const int* ends, int residueCount);
// Flow 7: an averaged mean-curvature step (time step 0.01), then every
// free vertex pushed outward by tau where the gradient of the volume in
// kVolumeFile points away from the origin. Refused with a line, changing
// nothing, when the file is missing, short or its header is inconsistent.
// Further routines of flow 2, which no operation calls.
// MeanCurvFlowmRows: the scalar step with time step 0 (identity rows,
// gaussSeidel), so only the vertex normals are renewed.
void molecularRowsStep(DiffusionSurface& surface, float tau, int step, int steady);
// MeanCurvFlowmMove: every vertex of kind < 2 and role 1 moves towards
// the level 1 of the summed atom Gaussians (atomDensity with a = -0.5,
// atoms in the layout of loadAtomsPqrBounds): s capped at 1.2 (printing
// "factor = %f\n"), k = (1 - s) tau, x + k grad/|grad|, or x - k N where
// |grad|^2 < 0.1. A move that would leave a non-finite position is not
// made. Prints the "Start Computing" and "End Computing" lines of flow 2.
void moveTowardsMolecularSurface(DiffusionSurface& surface, float tau, int step, int steady,
                                 const float* atoms, int atomCount);
// Display after a driver's step: 1 redraws the component, 2 sets the
// isophote parameters of the patch fitting (RADIUS 2, NUMBERISO 8,
// COLORING 1) and colours the component by curvature; others nothing.
void displayStep(DiffusionSurface& surface, int displayType, int visual);
void runVolumeFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int reserved,
                   int visual, int steady, float edge);
void volumePushStep(DiffusionSurface& surface, float tau, int step, int steady,
                    const struct Volume& volume);

// First broken structural invariant of the current component ("" when
// none): indices in range, list lengths matching valences, adjacency
// symmetric, every own edge with two triangles after the collar.
std::string firstBrokenInvariant(const DiffusionSurface& surface);

// The one instance, alive for the whole life of the server.
extern DiffusionSurface diffusionSurface;

// Maximum ring size the ring-based computations accept.
constexpr int kMaxRing = 50;
// Maximum stencil row length.
constexpr int kMaxRow = 250;
// Gauss-Seidel: tolerance on the largest change of a sweep, and the sweep cap.
constexpr float kSolverTolerance = 5e-5f;
constexpr int kMaxSweeps = 2000;

}  // namespace orvex
