#pragma once
// The collar that closes the boundaries of the diffusion surface, and the
// walk that marks its boundary and non-manifold vertices.
//
// Needs: adjacency, edges and oriented reference normals
// (DiffusionTopology.h: computeNeighbours, computeReferenceNormals,
// orientReferenceNormals).
// Leaves: every boundary loop closed by artificial points, edges and
// triangles stored behind the component's own items (artipts, artiedge,
// artitri), so every own edge has two triangles; vertex kinds 0 (interior),
// 1 (boundary or not manifold, never moved) and 2 (collar point).

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// False (after printing "fv + 1 != vv, wrong data, exit!!!!!\n") when a
// vertex's valences are inconsistent; the load's checks exclude that.
bool closeBoundaries(DiffusionSurface& surface);
bool closeBoundariesInComponent(DiffusionSurface& surface);
void checkManifold(DiffusionSurface& surface);
void checkManifoldInComponent(DiffusionSurface& surface);

}  // namespace orvex
