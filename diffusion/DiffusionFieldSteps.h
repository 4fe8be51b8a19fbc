#pragma once
// The steps of the two flows driven by an input field (DiffusionInputs.h):
// the molecular density of an atom file (flow 2) and the push along a
// volume's gradient (flow 7), on the diffusion surface's current component.
//
// Needs: the topology built and the free vertices chosen by a perturbation;
// the field already read (the drivers refuse a missing or malformed file
// before any step).
// Leaves: only free vertices (kind < 2, role 1) moved, never to a non-finite
// position; the triangle normals renewed.

#include "diffusion/DiffusionInputs.h"
#include "diffusion/DiffusionSurface.h"

namespace orvex {

// Flow 2's step: the molecular density evaluated and printed at every free
// vertex ("Func = %f\n"); nothing moves (only the driver's relaxation does).
void molecularDensityStep(DiffusionSurface& surface, float tau, int step, int steady,
                          const float* atoms, int atomCount, const int* ends, int residueCount);
// Every vertex of kind < 2 and role 1 moves towards the level 1 of the
// summed atom Gaussians (atomDensity with a = -0.5, atoms in the layout of
// loadAtomsPqrBounds): s capped at 1.2 (printing "factor = %f\n"),
// k = (1 - s) tau, x + k grad/|grad|, or x - k N where |grad|^2 < 0.1. A
// move that would leave a non-finite position is not made. Prints the
// "Start Computing" and "End Computing" lines of flow 2. No operation calls it.
void moveTowardsMolecularSurface(DiffusionSurface& surface, float tau, int step, int steady,
                                 const float* atoms, int atomCount);
// Flow 7's push: the step's weights renewed, then every free vertex moved
// outward by tau where the volume's gradient points away from the origin.
void volumePushStep(DiffusionSurface& surface, float tau, int step, int steady,
                    const Volume& volume);

}  // namespace orvex
