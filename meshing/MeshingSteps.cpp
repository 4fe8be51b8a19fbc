#include "meshing/MeshingSteps.h"

// The quadrilateral pipeline is not built yet: every step does no work and
// answers with no mesh. (The hexahedral entries live in HexDriver.cpp.)

void QuadLoadPoints(int, float*) {}
MeshOutput* quad_voronoi(float, float) { return nullptr; }
MeshOutput* quad_partition(int, int, float, float) { return nullptr; }
MeshOutput* quad_smoothing(int, float, int) { return nullptr; }
MeshOutput* quad_smoothing_mode0(int, float) { return nullptr; }
MeshOutput* quad_smoothing_mode1(int, float) { return nullptr; }
MeshOutput* quad_subdivision() { return nullptr; }
void write_quad_mesh() {}
