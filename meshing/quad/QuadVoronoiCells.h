#pragma once
// Voronoi step of the quadrilateral pipeline (needs the load).

#include <vector>

#include "meshing/quad/QuadPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

// Scales every radius by scalarRadius (a negative factor counts as 1), drops
// duplicate edges, clips the edges to the box, merges edges shorter than
// mergeLength (at least 0.0001), closes each cell along the box and orders it
// counter-clockwise. Returns the edges as segments.
// A merge length above MergeLengthBound is lowered to it, with a line.
// A merge length that is negative or no finite number, and a factor that
// makes a radius non-finite, are refused with a "quadVoronoi refused: ..."
// line and null, the pipeline unchanged.
MeshOutput* BuildQuadVoronoiCells(QuadPipeline& s, float mergeLength, float scalarRadius);

// The longest merge length the loaded sites allow (normalised frame, radii as
// scaled): a quarter of the smallest distance between two sites, and no more
// than the smallest gap between a circle and the power-diagram line it shares
// with a neighbour whose circle it does not overlap. Merging moves an edge's
// ends by half its length (chains of two merges by its length): below this a
// merge neither carries a vertex across a cell or collapses one, where cells
// hold a disc of half the spacing, nor moves an edge into a circle, which
// would fold the quads between them. Infinite with fewer than two sites.
float MergeLengthBound(const QuadPipeline& s);

// Merges every edge of v shorter than `shortest`, in table order: its two
// ends, and every end point of v within 0.0001 of either, move to its midpoint
// (to its end on the pipeline's box when it touches the box). Edges are not
// removed from v; the result flags the merged ones. Linear in the number of
// edges for edges spread over the box.
std::vector<char> MergeShortEdges(const QuadPipeline& s, std::vector<QuadVoronoiEdge>& v,
                                  float shortest);

// True when Voronoi edges e and f share an end point within 0.0001; writes
// the shared point, e's other end and f's other end.
int ShareEndpoint(const QuadPipeline& s, int e, int f, float shared[2], float farE[2],
                  float farF[2]);

}  // namespace orvex
