#include "PendingWorkers.h"

// Placeholders: no work, the empty result. See PendingWorkers.h.

int RunTeldDecimation(int, float, float, float, int, int) { return 0; }
int RunLorqDecimation(int, float, float, float, int, int, int, int, int) { return 0; }

int FitAPatches(int, int, int, int, int, int, int, int, int, float, float, int, int, float, int,
                float, float, int, float, int, int, int) {
    return 0;
}
int FitNurbPatches(int, int, int, int, int, int, int, int, int, float, float, int, int, float,
                   int, float, float, int, float, int, int) {
    return 0;
}
int HermiteSubdivide(int, int, int) { return 0; }
int FitBezierPatches(int, int, int, int, int) { return 0; }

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

int diffusionMesh(int, int*, int, float*) { return 0; }
MeshOutput* diffusionInitialize(float, int, int, int) { return nullptr; }
MeshOutput* diffusionDiscretize(int, int, float, int, int, float) { return nullptr; }
