#pragma once
// Voronoi step of the hexahedral pipeline (needs the load): short edges of
// the cells' faces merged away before the cells are partitioned.

#include "output/MeshOutput.h"

namespace orvex {

struct HexPipeline;

// Scales every cell's weight by `scale` (a scale outside [0, 1], NaN
// included, counts as 1), merges the ends of face edges shorter than
// `threshold` in passes, completes the vertices' cell lists and returns the
// reduced faces as a new triangle soup (one triangle per face corner; faces
// of fewer than three vertices give none). Prints the progress lines
// "%d-th Reducing, # of reduced edges=%d \n", "The number of times to reduce
// edges = %d\n" and "Voronoi3D returned %d faces and %d verts\n". With no
// cells loaded it prints "Voronoi3D: no cells are loaded\n" and returns null.
MeshOutput* ReduceShortEdges(HexPipeline& pipeline, float threshold, float scale);

// The reduction's steps, on the pipeline's mesher state (exposed for tests).
// Merges vertex b into a (or a into b when only b lies on a box face it
// leaves; a moves to the midpoint when neither does); 0 when both lie on box
// faces that the edge leaves (refused, nothing changes), else 1.
int MergeVertices(HexPipeline& pipeline, int a, int b);
// Replaces vertex `from` by `to` in the faces of cell c (drops it where the
// face already holds `to`); faces of fewer than two vertices are removed.
void ReplaceVertexInCell(HexPipeline& pipeline, int c, int from, int to);
float VertexDistance(const HexPipeline& pipeline, int a, int b);

}  // namespace orvex
