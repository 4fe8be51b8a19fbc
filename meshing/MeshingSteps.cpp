#include "MeshingSteps.h"

// The meshing pipelines are not built yet: every step does no work and
// answers with no mesh.

void buildVoronoiCells(int, float*) {}
MeshOutput* hexVoronoiStep(float, float) { return nullptr; }
MeshOutput* hexPartitionStep(int, int, float, float) { return nullptr; }
MeshOutput* hexSmoothingStep(int, float, int) { return nullptr; }
MeshOutput* hexSubdivisionStep(int, float, int) { return nullptr; }

void QuadLoadPoints(int, float*) {}
MeshOutput* quad_voronoi(float, float) { return nullptr; }
MeshOutput* quad_partition(int, int, float, float) { return nullptr; }
MeshOutput* quad_smoothing(int, float, int) { return nullptr; }
MeshOutput* quad_smoothing_mode0(int, float) { return nullptr; }
MeshOutput* quad_smoothing_mode1(int, float) { return nullptr; }
MeshOutput* quad_subdivision() { return nullptr; }
void write_quad_mesh() {}
