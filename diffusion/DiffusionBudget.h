#pragma once
// What a diffusion request will cost, estimated from its inputs before it
// changes anything, for the server's one request budget (output/RequestBudget.h).
//
// Work: a flow step over one vertex weighs kFlowStepWeight element-steps
// (flow by flow; from kCycleUnknowns vertices at least what a solve with a
// multilevel cycle weighs, which grows with the surface: the scalar cycle
// along the normals for flows 1, 5 and 6, the block cycle for flow 3), a smoothing pass over one
// vertex kSmoothingPassWeight, a perturbation or a subdivision one per vertex of its result.
// Memory: a prepared vertex holds about kPreparedVertexBytes (its stencil rows and weight buffers),
// and a subdivision makes about four vertices of one.

#include "diffusion/DiffusionSurface.h"
#include "output/RequestBudget.h"

namespace orvex {

// About the bytes one vertex takes once the discretisation is prepared: the
// rows, blocks and weight buffers are about 1.6 KB of it (37 row entries of a
// valence-6 surface), the vertex, its lists, triangles and edges the rest;
// the whole surface measured 2.2 to 2.3 KB per vertex after its first step.
constexpr double kPreparedVertexBytes = 2.2 * 1024.0;
// Vertices (and triangles) a subdivision makes of one.
constexpr double kSubdivisionGrowth = 4.0;

// Element-steps of one step of `flow` (1..7; any other number runs flow 1)
// over one vertex.
double flowStepWeight(int flow);

// Vertices of every component of `surface`.
double diffusionVertexCount(const DiffusionSurface& surface);

// initializeDiffusion with `option` (0 perturbs, 2 smooths rings + 1 times,
// any other subdivides) on `surface`.
RequestEstimate estimateInitialisation(const DiffusionSurface& surface, int option, int rings);

// descretizeDiffusion: `steps` steps of `flow` on `surface`, with the
// discretisation prepared first unless it is already. A block solve's copy
// of its rows is counted unless every component is closed and every vertex
// interior and free (the rows then read where they were assembled).
RequestEstimate estimateDiscretisation(const DiffusionSurface& surface, int steps, int flow);

}  // namespace orvex
