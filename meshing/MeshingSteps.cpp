#include "meshing/MeshingSteps.h"

// The hexahedral entries live in HexDriver.cpp; the quadrilateral ones in
// QuadPipeline.cpp (load, Voronoi cells) and QuadMesh.cpp (partition,
// smoothing, subdivision, files).
