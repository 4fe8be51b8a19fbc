#pragma once
// The quadrilateral pipeline's state, owned by one QuadPipeline object and
// passed to every step (quad/QuadSteps.h): the particles (sites) in a
// normalised frame where the longer side of their extent spans [-3, 3], the
// power-diagram edges, the cleaned Voronoi cells, and the quad mesh built
// from them.
//
// Owners: the load sets the sites, the frame and the stored edges; the
// Voronoi step the Voronoi edges and each site's cell; the partition the edge
// kinds, the triple points and the mesh; smoothing and subdivision the mesh.

#include <cstdint>
#include <vector>

#include "output/RequestBudget.h"

namespace orvex {

struct QuadSite {
    float x = 0, y = 0, radius = 0;
    int32_t edgeCount = 0;
    std::vector<int32_t> edges;  // Voronoi edge indices, counter-clockwise after quad_voronoi
    std::vector<int32_t> sides;  // +1: walked from (x0, y0) to (x1, y1); -1: backwards
};

struct QuadVoronoiEdge {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t siteA = -1;  // -1 when no site matched
    int32_t siteB = -1;  // -1 also for the box and gap pieces
    int32_t type = 0;    // after the partition's classification: EdgeKind + segment count
};

// What the partition found at a Voronoi edge, stored in its type as the
// kind's value plus the edge's segment count, negated once a construction has
// built the edge's quads.
enum EdgeKind : int32_t {
    kOrdinaryEdge = 0,
    kOverlapEdge = 2000,        // the two sites' circles overlap across it
    kOutsideTripleEdge = 2500,  // meets two other overlap edges outside all three circles
    kThirdCircleEdge = 3000,    // an overlap edge with an end inside a third circle
};

// The most segments an edge of a kind can hold: the even count below the
// next kind's value, so that the type still reads back as its kind.
inline int32_t MostSegmentsOf(int32_t kind) {
    switch (kind) {
        case kOrdinaryEdge: return kOverlapEdge - 2;
        case kOverlapEdge: return kOutsideTripleEdge - kOverlapEdge - 2;
        case kOutsideTripleEdge: return kThirdCircleEdge - kOutsideTripleEdge - 2;
        default: return 1000000;
    }
}

// The kind part of a type (the segment count removed).
inline int32_t EdgeKindOf(int32_t type) {
    if (type > kThirdCircleEdge) return kThirdCircleEdge;
    if (type > kOutsideTripleEdge) return kOutsideTripleEdge;
    if (type > kOverlapEdge) return kOverlapEdge;
    return kOrdinaryEdge;
}

struct QuadVertex {
    float x = 0, y = 0;
    std::vector<int32_t> faces;
};

struct QuadEdge {
    int32_t endA = -1, endB = -1;
    int32_t faceA = -1, faceB = -1;
    int32_t circle = -1;
    float nodeX = 0, nodeY = 0;
};

struct QuadFace {
    int32_t corner[4] = {-1, -1, -1, -1};
    int32_t edge[4] = {-1, -1, -1, -1};
    float centreX = 0, centreY = 0;
    int32_t site = -1;
};

struct QuadMesh {
    std::vector<QuadVertex> vertices;
    std::vector<QuadEdge> edges;
    std::vector<QuadFace> faces;
};

// Three pairwise overlapping circles whose edges meet outside all three:
// edge1 separates site1 and site2, edge2 site2 and site3, edge3 site1 and site3.
struct QuadTriplePoint {
    int32_t edge1, edge2, edge3, site1, site2, site3;
};

// What building a mesh of `quads` quadrilaterals (a partition or a
// subdivision) costs, and what `passes` smoothing passes over `vertices`
// vertices cost, for the request budget (output/RequestBudget.h).
RequestEstimate QuadMeshCost(double quads);
RequestEstimate QuadSmoothingCost(double passes, double vertices);

// The last step a pipeline has done; each step needs the one before it.
enum QuadStep : int32_t {
    kNothingLoaded = 0,
    kParticlesLoaded = 1,
    kEdgesStored = 2,
    kVoronoiCellsBuilt = 3,
    kPartitioned = 4,
    kSmoothed = 5,
    kSubdivided = 6,
};

struct QuadPipeline {
    int32_t steps = kNothingLoaded;  // a QuadStep
    std::vector<QuadSite> sites;
    std::vector<QuadVoronoiEdge> storedEdges;
    float boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;
    float centreX = 0, centreY = 0, scale = 1, margin = 0;
    std::vector<QuadVoronoiEdge> voronoiEdges;
    QuadMesh mesh;
    std::vector<QuadTriplePoint> triplePoints;
    int32_t lastVertices = 0, lastEdges = 0, lastFaces = 0;
};

// The pipeline the public entry points (meshing/Meshing.h) run on, one per
// process; tests and benchmarks read it there.
QuadPipeline& ServerQuadPipeline();

}  // namespace orvex
