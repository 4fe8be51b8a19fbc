#pragma once
// Entry points of the hexahedral and quadrilateral meshing pipelines, as the
// servant calls them. A load step replaces the pipeline's particles; every
// later step returns its drawing as a MeshOutput the caller releases, or
// null when it has nothing to show.

#include "MeshOutput.h"

// Hexahedral meshing of 3-D particles (x, y, z, weight per particle).
void buildVoronoiCells(int numPoints, float* points);
MeshOutput* hexVoronoiStep(float mergeLength, float radiusScale);
MeshOutput* hexPartitionStep(int inner, int outer, float ratio, float angle);
MeshOutput* hexSmoothingStep(int iterations, float factor, int mode);
MeshOutput* hexSubdivisionStep(int iterations, float factor, int save);

// Quadrilateral meshing of 2-D particles (x, y, radius per particle).
void QuadLoadPoints(int numPoints, float* points);
MeshOutput* quad_voronoi(float mergeLength, float radiusScale);
MeshOutput* quad_partition(int inner, int outer, float ratio, float angle);
MeshOutput* quad_smoothing(int iterations, float factor, int mode);
MeshOutput* quad_smoothing_mode0(int iterations, float factor);
MeshOutput* quad_smoothing_mode1(int iterations, float factor);
MeshOutput* quad_subdivision();
void write_quad_mesh();
