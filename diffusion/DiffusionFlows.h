#pragma once
// Entry points of the geometric diffusion flows, as the servant calls them,
// and the operations behind them. All work on the one process-wide
// diffusionSurface (diffusion/DiffusionSurface.h) and print their progress on
// stdout; none ends the process.

#include "output/MeshOutput.h"

namespace orvex {

// Replaces the diffusion surface by the given mesh (3 indices per triangle,
// 3 coordinates per point) and builds its topology, boundary collar and edge
// lists; the loaded vertices are appended to the output geometry as one
// object of points. Returns 1, or 0 when the input is refused (see
// loadMeshArrays in DiffusionLoad.h): no surface is left then, so the next
// operation answers an empty result.
int diffusionMesh(int numTris, const int* tris, int numPts, const float* pts);

// One initialisation of the loaded surface: option 0 perturbs it by
// perturbFactor (seedIndex and rings unused), 1 subdivides it, 2 smooths it
// rings + 1 times (none for rings < 0; rings above kMaxSmoothingRings are
// refused with a line and null, nothing changed) and appends its triangles to the output
// geometry as one object with reversed normals. Returns the surface as a new
// MeshOutput the caller releases. Any other option subdivides and returns
// null; a refused perturbation or subdivision (printed line) returns null and
// changes nothing. Before any load the result is an empty record. A request
// whose estimate (diffusion/DiffusionBudget.h) exceeds the request budget is
// refused with the budget's line and null, nothing changed.
MeshOutput* diffusionInitialize(float perturbFactor, int seedIndex, int rings, int option);

// Prepares the discretisation once per loaded or initialised surface, then
// runs `steps` steps of flow 1 (surface diffusion), 2 (molecular density,
// atoms from Molecule/A_chain.pqr), 3 (Willmore), 4 (averaged mean
// curvature), 5, 6 (Gauss curvature, only with steady 1) or 7 (volume-driven,
// waterdensitymap/ala_wat10angs.rawiv) with time step tau, the weights by local
// fit (steady 1) or cotangents (steady 0), and returns the surface as a new
// MeshOutput. Any other flow number runs flow 1 and returns null. A missing or
// malformed input file refuses flow 2 or 7 with a line (the surface is
// returned unchanged); a non-finite or negative tau is refused with a line
// and null, before anything changes, and so is a flow on a loaded surface
// without free vertices (before the first perturbation, or after a load or a
// subdivision), and a request whose estimate (steps x vertices x the flow's
// weight, and the preparation) exceeds the request budget.
// anisotropic is not read; edge is only printed by flow 7.
MeshOutput* diffusionDiscretize(int steady, int anisotropic, float tau, int steps, int flow,
                                float edge);

// The current component's own vertices (current positions) and triangles,
// each turned as it was loaded (a subdivision's children as their parent),
// as a new MeshOutput; prints "In the copytogo function: %d triangles written out
// of %d\n". Null only when memory runs out.
MeshOutput* copyCurrentComponent();

// The initialisation steps of diffusionInitialize.
void diffusionPerturb(float factor, int seed, int rings);
void diffusionSubdivide();
// diffusionSmooth returns false, printing "initializeDiffusion refused: %d
// smoothing rings is more than 1000\n", when rings exceeds the bound.
bool diffusionSmooth(int rings);

// The most smoothing rings a client may ask for (rings + 1 passes).
constexpr int kMaxSmoothingRings = 1000;

// Prepares the discretisation when a surface is loaded (stage >= 1);
// otherwise prints "PhiDataCB: Privious Step is not done, exit\n". The
// rows hold `rings` rings (prepareStencils).
void prepareDiscretisation(int rings = 3);

}  // namespace orvex
