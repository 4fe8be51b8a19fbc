#pragma once
// Smoothing step of the hexahedral pipeline (needs the partition).

#include "output/MeshOutput.h"

namespace orvex {

struct HexPipeline;

// Fixes the vertices on the box or sharing a coordinate with a site, then
// moves every other vertex lying in three or more distinct quadrilaterals once
// to the weighted mean of itself and their corners; returns the sub-faces as
// triangles. A move that would leave a hexahedron inverted or flat that was
// not (HexQuality.h) is not made ("hexSmoothing: N vertices kept in place:
// ..."), so the count printed at the end ("hexSmoothing: N of M hexahedra are
// inverted or flat") never rises. The three arguments are not used. A mesh whose pass would not
// fit the request budget is refused ("hexSmoothing refused: ...", null).
MeshOutput* SmoothHexMesh(HexPipeline& pipeline, int iterations, float factor, int mode);

}  // namespace orvex
