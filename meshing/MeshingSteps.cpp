#include "meshing/MeshingSteps.h"

// Quadrilateral steps not built yet answer with no mesh. (The hexahedral
// entries live in HexDriver.cpp, the quadrilateral load and Voronoi step in
// QuadPipeline.cpp.)

MeshOutput* quad_partition(int, int, float, float) { return nullptr; }
MeshOutput* quad_smoothing(int, float, int) { return nullptr; }
MeshOutput* quad_smoothing_mode0(int, float) { return nullptr; }
MeshOutput* quad_smoothing_mode1(int, float) { return nullptr; }
MeshOutput* quad_subdivision() { return nullptr; }
void write_quad_mesh() {}
