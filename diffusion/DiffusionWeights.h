#pragma once
// Curvature at a vertex, the curvature colouring, mixed areas and the
// operator weights of a flow step, on the diffusion surface's current
// component.
//
// Needs: the topology and collar built; the weight buffers from
// prepareStencils (DiffusionRings.h) for the weights.
// Leaves: weights, weightsValid and (fit weights) the vertex normals of the
// vertices the step serves; a vertex without weights is held in place by
// the step. Nothing here moves a vertex.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// ---- curvature ------------------------------------------------------------------
void meanCurvatureVector(const DiffusionSurface& surface, int v, float out[3]);
void gaussCurvature(const DiffusionSurface& surface, int v, float* out);
void meanCurvatureLaplacian(const DiffusionSurface& surface, int v, float out[3]);
void cotangentCentroid(const DiffusionSurface& surface, int v, float out[3]);
// The component's triangles as one output object, coloured by curvature.
void colorByCurvature(DiffusionSurface& surface, int factor, int visual);

// ---- operator weights -------------------------------------------------------------
void computeMixedAreas(DiffusionSurface& surface);
void computeCotanWeights(DiffusionSurface& surface, int mode);
void computeFitWeights(DiffusionSurface& surface, int mode);

}  // namespace orvex
