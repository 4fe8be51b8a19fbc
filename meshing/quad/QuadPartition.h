#pragma once
// Partition step of the quadrilateral pipeline (needs the Voronoi step).

#include "meshing/quad/QuadPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

// Classifies the Voronoi edges (EdgeKind: overlapping circles, their triple
// points outside the circles, ends inside a third circle), gives each edge an
// even segment count (its subtended angle over `angle`, at least 2) and cuts
// every cell into wedges of quads around its site's circle, innerRadius
// layers inside the circle and outerRadius outside (each raised to at least
// 1), successive layer widths in `ratio`; overlaps get the constructions of
// quad/QuadOverlaps.h. Returns the mesh's edges as segments. Prints the
// estimated and built counts, and "%d quads are not convex" when some are.
// Refuses (null, the pipeline unchanged) before the Voronoi step
// ("Previous Step is not done, returning"), a non-finite ratio or angle, a
// ratio outside (0, 1) ("quadPartition refused: ratio = ..."), and
// an estimated mesh beyond the request budget ("quadPartition refused: ...",
// QuadMeshCost), the last partition kept.
MeshOutput* PartitionQuadCells(QuadPipeline& s, int innerRadius, int outerRadius, float ratio,
                               float angle);

}  // namespace orvex
