#pragma once
// The quadrilateral mesh's files, in the working directory, each written
// whole or not at all (ResultFile).

#include "meshing/quad/QuadPipeline.h"

namespace orvex {

// "myKnots.pts": every vertex, then every edge's node (its midpoint, on its
// circle for a circle edge), in input coordinates; "Quadri.index": per quad
// its four corners, its four edge nodes (numbered after the vertices) and its
// site. Sets the edges' nodes. Prints the last subdivision's counts.
void WriteQuadMeshFiles(QuadPipeline& s);

}  // namespace orvex
