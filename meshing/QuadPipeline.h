#pragma once
// State of the quadrilateral pipeline, shared by its stages from one remote
// call to the next: the particles (sites) in a normalised frame where the
// longer side of their extent spans [-3, 3], the power-diagram edges, the
// cleaned Voronoi cells, and the quad mesh built from them.

#include <cstdint>
#include <vector>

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
    int32_t type = 0;
};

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

struct QuadPipelineState {
    int32_t steps = 0;
    std::vector<QuadSite> sites;
    std::vector<QuadVoronoiEdge> storedEdges;
    float boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;
    float centreX = 0, centreY = 0, scale = 1, margin = 0;
    std::vector<QuadVoronoiEdge> voronoiEdges;
    QuadMesh mesh;
    std::vector<QuadTriplePoint> triplePoints;
    int32_t lastVertices = 0, lastEdges = 0, lastFaces = 0;
};

// The process-wide state (one pipeline per server).
QuadPipelineState& quadState();

// Keeps the triangulator's edge list (count, then 8 floats per edge in input
// coordinates) in the normalised frame, dropping edges wholly beyond one side
// of the box. Refuses with a line when no sites are loaded.
void StorePowerDiagramEdges(const std::vector<float>& list);

// Merges every edge of v shorter than `shortest`, in table order: its two
// ends, and every end point of v within 0.0001 of either, move to its midpoint
// (to its end on the working box when it touches the box). Edges are not
// removed from v; the result flags the merged ones. Linear in the number of
// edges for edges spread over the box.
std::vector<char> MergeShortEdges(std::vector<QuadVoronoiEdge>& v, float shortest);

// True when edges e and f (of the Voronoi table) share an end point within
// 0.0001; writes the shared point, e's other end and f's other end.
int share_endpoint(int e, int f, float shared[2], float farE[2], float farF[2]);
