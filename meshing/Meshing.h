#pragma once
// Entry points of the hexahedral and quadrilateral meshing pipelines, as the
// servant calls them; the pipelines themselves are private (meshing/hex/,
// meshing/quad/). A load step replaces the pipeline's particles; every
// later step returns its drawing as a MeshOutput the caller releases, or
// null when it has nothing to show.

#include "output/MeshOutput.h"

namespace orvex {

// Hexahedral meshing of 3-D particles (x, y, z, weight per particle), on the
// process's one hexahedral pipeline; each runs one step of
// meshing/hex/HexSteps.h (contracts there) and flushes the output.
void RunHexLoad(int numPoints, const float* points);
MeshOutput* RunHexVoronoi(float mergeLength, float radiusScale);
// The later steps refuse with a "hexPartition refused: ...",
// "hexSmoothing refused: ..." or "hexSubdivision refused: ..." line and null
// without cells, and before the step they need since the last load (the
// partition needs the Voronoi step; smoothing and subdivision a partition
// since the last load or Voronoi step).
MeshOutput* RunHexPartition(int inner, int outer, float ratio, float angle);
MeshOutput* RunHexSmoothing(int iterations, float factor, int mode);
// Every hexahedron split into eight; iterations and factor are not used.
// With save = 1 the subdivided mesh is also written to "newop.txt" in the
// working directory.
MeshOutput* RunHexSubdivision(int iterations, float factor, int save);
// The absolute path of the mesh file the last RunHexSubdivision wrote, or
// null when it wrote none (no save flag, refused, or the file failed).
const char* LastHexMeshFile();

// Quadrilateral meshing of 2-D particles (x, y, radius per particle), on the
// process's one quadrilateral pipeline; each runs one step of
// meshing/quad/QuadSteps.h (contracts there).
void RunQuadLoad(int numPoints, const float* points);
MeshOutput* RunQuadVoronoi(float mergeLength, float radiusScale);
MeshOutput* RunQuadPartition(int inner, int outer, float ratio, float angle);
MeshOutput* RunQuadSmoothing(int iterations, float factor, int mode);
// Smoothing as the subdivision dialog asks for it: a negative pass count
// counts as 0; towards face centres (mode 0) or edge nodes (mode 1).
MeshOutput* RunQuadSmoothingToFaceCentres(int iterations, float factor);
MeshOutput* RunQuadSmoothingToEdgeNodes(int iterations, float factor);
MeshOutput* RunQuadSubdivision();
void RunQuadMeshFiles();

}  // namespace orvex
