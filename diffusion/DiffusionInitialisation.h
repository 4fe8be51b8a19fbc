#pragma once
// Initialisation of the diffusion surface: perturbation (which also chooses
// the free vertices the flows move), midpoint subdivision and Laplacian
// smoothing.
//
// Needs: a loaded surface with its topology and collar built (diffusionMesh).
// Leaves: see each function; only the perturbation makes vertices free, so
// the flows have unknowns only after it.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// Every vertex role 1; interior vertices with a usable ring (see
// hasUsableRing) are free, other interior vertices fixed (role 2); free
// vertices move along their normals by +-factor x their mean neighbour
// distance / (i mod 5 + 1); the free-vertex list is rebuilt. Refuses,
// changing nothing, when a displaced position would not be finite or a
// displaced triangle would be too large for its normal to be computed in
// float (prints "initializeDiffusion refused: ..."; result false).
bool perturbSurface(DiffusionSurface& surface, float factor);
// Every component replaced by its 1-to-4 midpoint subdivision and its
// topology rebuilt; stage 1, free-vertex list emptied. Refuses (false,
// one line) when the counts would not fit in an int.
bool subdivideSurface(DiffusionSurface& surface);
void subdivideComponent(DiffusionSurface& surface);
// One pass: every free vertex to the mean of its neighbours (simultaneous).
void laplacianSmooth(DiffusionSurface& surface);

}  // namespace orvex
