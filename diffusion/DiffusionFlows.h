#pragma once
// Entry points of the geometric diffusion flows, as the servant calls them.
// diffusionMesh replaces the diffusion surface (1 on success, 0 when it
// refuses); the other two return their drawing as a MeshOutput the caller
// releases, or null when they have nothing to show.

#include "MeshOutput.h"

int diffusionMesh(int numTris, int* tris, int numPts, float* pts);
MeshOutput* diffusionInitialize(float perturbFactor, int seedIndex, int rings, int option);
MeshOutput* diffusionDiscretize(int steady, int anisotropic, float tau, int steps, int flow,
                                float edge);
