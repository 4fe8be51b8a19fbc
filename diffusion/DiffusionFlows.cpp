#include "DiffusionFlows.h"

// The flows are not built yet: each does no work and answers with the empty
// result.

int diffusionMesh(int, int*, int, float*) { return 0; }
MeshOutput* diffusionInitialize(float, int, int, int) { return nullptr; }
MeshOutput* diffusionDiscretize(int, int, float, int, int, float) { return nullptr; }
