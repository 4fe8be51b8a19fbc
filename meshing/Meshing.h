#pragma once
// Entry points of the hexahedral and quadrilateral meshing pipelines, as the
// servant calls them; the pipelines themselves are private (meshing/hex/,
// meshing/quad/). A load step replaces the pipeline's particles; every
// later step returns its drawing as a MeshOutput the caller releases, or
// null when it has nothing to show.

#include "output/MeshOutput.h"

// Hexahedral meshing of 3-D particles (x, y, z, weight per particle).
// buildVoronoiCells: the weighted particles' power cells, clipped to their
// bounding box enlarged by 10 (its maximum starts at the origin), become the
// pipeline's cells; prints every particle and the triangulation's figures.
// Refuses with a "hexLoadPts refused: ..." line: a negative count or a
// non-finite value (previous load kept); fewer than four particles, particles
// on one plane or point, no cell, or a cell whose clipping fails its checks
// (the pipeline is then left without cells, so later steps answer null).
// hexVoronoiStep: weights scaled, short face edges merged, the cells' faces
// as triangles (Voronoi3D in HexPipeline.h); null without cells.
void buildVoronoiCells(int numPoints, float* points);
MeshOutput* hexVoronoiStep(float mergeLength, float radiusScale);
MeshOutput* hexPartitionStep(int inner, int outer, float ratio, float angle);
MeshOutput* hexSmoothingStep(int iterations, float factor, int mode);
// hexSubdivisionStep: every hexahedron split into eight (LinearSubdivide in
// HexPipeline.h); iterations and factor are not used. With save = 1 the
// subdivided mesh is also written to "newop.txt" in the working directory
// (write_me). Refused with a "hexSubdivision refused: ..." line and null
// without cells or before a partition since the last load or Voronoi step.
MeshOutput* hexSubdivisionStep(int iterations, float factor, int save);
// The absolute path of the mesh file the last hexSubdivisionStep wrote, or
// null when it wrote none (no save flag, refused, or the file failed).
const char* lastHexMeshFile();

namespace orvex {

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
