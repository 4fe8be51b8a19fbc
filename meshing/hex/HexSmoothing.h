#pragma once
// Smoothing step of the hexahedral pipeline (needs the partition).

#include "output/MeshOutput.h"

namespace orvex {

struct HexPipeline;

// Fixes the vertices on the box or sharing a coordinate with a site, then
// moves every other vertex lying in three or more distinct quadrilaterals once
// to the weighted mean of itself and their corners; returns the sub-faces as
// triangles. The three arguments are not used. A mesh whose pass would not
// fit the request budget is refused ("hexSmoothing refused: ...", null).
MeshOutput* SmoothHexMesh(HexPipeline& pipeline, int iterations, float factor, int mode);

}  // namespace orvex
