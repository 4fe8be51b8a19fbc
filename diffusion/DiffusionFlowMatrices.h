#pragma once
// One time step of each matrix flow on the diffusion surface's current
// component: the step's weights, the rows of the free vertices (scalar or
// 3 x 3 blocks), their solve (DiffusionSolvers.h), the triangle normals
// renewed.
//
// Needs: stage 2 (prepareStencils, DiffusionRings.h) and the free-vertex
// list of a perturbation; the drivers (DiffusionDrivers.h) run the
// relaxation before each step. steady 1 takes the fit weights, 0 the
// cotangent weights.
// Leaves: the free vertices moved (result true), or (a solve that fails) the
// step's start positions with the solver's line (result false). A vertex without valid weights
// keeps an identity row (held in place), and terms that run through such a vertex are left out.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

bool surfaceDiffusionStep(DiffusionSurface& surface, float tau, int step, int steady);
bool willmoreStep(DiffusionSurface& surface, float tau, int step, int steady);
bool sixthOrderStep(DiffusionSurface& surface, float tau, int step, int steady);
bool gaussCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady);
bool averagedMeanCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady);
// The scalar step with time step 0 (identity rows, gaussSeidel), so only the
// vertex normals are renewed. No operation calls it.
bool molecularRowsStep(DiffusionSurface& surface, float tau, int step, int steady);
// Area-weighted mean curvature over the vertices of kind < 2 and the role;
// h untouched when they have no area.
void averageMeanCurvature(DiffusionSurface& surface, int role, float* h, float* g);

}  // namespace orvex
