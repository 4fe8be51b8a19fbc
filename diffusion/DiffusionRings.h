#pragma once
// Rings, vertex normals, the tangential relaxation before a step, and the
// stencil rows of the flows, on the diffusion surface's current component.
//
// Needs: the topology and collar built (vertex kinds, lists and triangle
// normals; DiffusionTopology.h, DiffusionCollar.h).
// Leaves: see each function. The relaxations move only interior vertices;
// the stencil preparation moves nothing.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// Interior (kind 0) with 3 .. 50 triangles in one closed fan: the vertices
// the ring-based computations serve. Others are held fixed.
bool hasUsableRing(const DiffusionSurface& surface, int v);
// The ring of v in cyclic order; returns its length, 0 (nothing written)
// for a vertex without a usable ring. ring needs room for 50 entries.
int getRing(const DiffusionSurface& surface, int v, int* ring);
// Unit vertex normals: the Loop limit normal where the ring allows it,
// otherwise the normalised sum of the triangle normals (zero when none).
void computeVertexNormals(DiffusionSurface& surface);
// Tangential relaxations of the interior vertices towards their fan centroid
// (prepareFanStep) or the mean of their neighbours (prepareStep; mode 0 the
// free vertices only, 1 every interior vertex), by factor; the triangle
// normals are renewed.
void prepareFanStep(DiffusionSurface& surface, float factor, int mode);
void prepareStep(DiffusionSurface& surface, float factor, int mode);
// Stage 2; stencil rows of every vertex and weight buffers of the vertices
// the free vertices' rows name. A free vertex whose row would exceed 250
// entries (printed "total = %d = %d\n", row length and vertex) gets no row
// and is held fixed (role 2, dropped from the free-vertex list).
// The rows and the weight buffers are cut from the component's pools
// (rowIndexPool, rowBlockPool, weightPool), built anew by every preparation.
// rings: 3, or 2 for rows that hold the first two rings only (the row
// length's cap and the weight buffers still as for three); recorded in
// each component's rowRings.
void prepareStencils(DiffusionSurface& surface, int rings = 3);
// Where the current component's rows hold two rings: every row collected
// again with three, as a preparation of three would hold it, each block of
// an entry it held kept and the third ring's blocks zero; rowRings 3. True
// when it collected them, false when they held three already. Prints nothing.
bool holdThreeRings(DiffusionSurface& surface);

}  // namespace orvex
