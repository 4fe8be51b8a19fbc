#pragma once
// Loading the diffusion surface from the arrays a client sends.
//
// Needs: nothing (any surface, or none, may be loaded).
// Leaves: one component holding the loaded vertices (shifted by the centre of
// their box plus (0.031, 0.212, 0.04), never scaled) and triangles (corners
// ascending, indices shifted by the smallest one used, capped at 1000); stage
// 1; every vertex kind 3, role 0, fixed level 2, lists empty; the free-vertex
// list emptied. The topology is not built yet: DiffusionTopology.h and
// DiffusionCollar.h complete it (diffusionMesh runs them in order).

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// Replaces the surface by the given mesh as one component. The input is
// checked first and a refused load keeps the previous surface: a negative
// count, a non-finite coordinate, an index outside 0 .. numPts - 1 after the
// shift by the smallest index used (capped at 1000), a triangle that repeats
// a vertex, an edge shared by more than two triangles, or a vertex whose
// triangles form more than one fan. Each refusal prints one line starting
// with "diffusionMesh refused: " that names the first offending item, and the
// result is false. Appends the loaded vertices as points to the current
// output geometry (the caller opens and closes the object).
bool loadMeshArrays(DiffusionSurface& surface, int numTris, const int* tris, int numPts,
                    const float* pts);

}  // namespace orvex
