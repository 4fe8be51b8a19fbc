#pragma once
// Smoothing step of the quadrilateral pipeline (needs the partition).

#include "meshing/quad/QuadPipeline.h"
#include "output/MeshOutput.h"

namespace orvex {

// `iterations` passes (none when not positive): box vertices slide along the
// box, circle vertices along their circle (crossing points stay), other
// vertices move towards the mean of their faces' centres (mode 0) or of their
// edges' midpoints (mode 1), each blended with its old place by `average`; a
// move onto another vertex is skipped. Returns the quads as triangles.
// Refuses (null, nothing changed) a mode other than 0 or 1, a non-finite
// average, and passes beyond the request budget ("quadSmoothing refused: ...").
MeshOutput* SmoothQuadMesh(QuadPipeline& s, int iterations, float average, int mode);

}  // namespace orvex
