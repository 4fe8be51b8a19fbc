#pragma once
// Subdivision step of the quadrilateral pipeline (needs the partition).

#include "meshing/quad/QuadPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

// Replaces every quad by four (edge midpoints and the centre become
// vertices; vertices fixed without a face stay so) and returns the quads as
// triangles. Refuses (null, nothing changed) before a partition
// ("Privious Step is not done, return") and when the result would exceed
// the request budget ("quadSubdivision refused: ...", QuadMeshCost).
MeshOutput* SubdivideQuadMesh(QuadPipeline& s);

}  // namespace orvex
