#pragma once
// Load step of the quadrilateral pipeline.

#include <vector>

#include "meshing/quad/QuadPipeline.h"

namespace orvex {

// Replaces the pipeline's particles (x, y, radius per particle) by the n
// given, normalised so that the longer side of their extent spans [-3, 3],
// triangulates them and keeps the power-diagram edges (StorePowerDiagramEdges).
// Prints "numberpo = %d" and the triangulation's figures. Refuses with a
// "quadLoadPts refused: ..." line, the previous load kept: a negative count,
// missing values, a non-finite value, fewer than three particles, all
// particles at one point, an extent that cannot be normalised.
void LoadQuadParticles(QuadPipeline& s, int n, const float* points);

// Keeps the triangulator's edge list (count, then 8 floats per edge in input
// coordinates) in the normalised frame, dropping edges wholly beyond one side
// of the box. Refuses with a line when no sites are loaded.
void StorePowerDiagramEdges(QuadPipeline& s, const std::vector<float>& list);

}  // namespace orvex
