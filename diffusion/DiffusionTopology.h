#pragma once
// Topology of the diffusion surface: triangle adjacency and edges, oriented
// triangle normals, vertex edge lists, the drawing of the triangles, and the
// structural check.
//
// Needs: a loaded surface (DiffusionLoad.h). The order after a load or a
// subdivision is computeNeighbours, computeReferenceNormals,
// orientReferenceNormals, then the collar (DiffusionCollar.h), then
// selectLastComponent, computeTriangleNormals and buildVertexEdgeLists.
// Leaves: neighbours, edgeIds, farVertices and the edges of every component;
// reference and current triangle normals consistently oriented per connected
// piece; every vertex's triangle, edge and neighbour lists. Nothing here
// refuses or moves a vertex.

#include <string>

#include "diffusion/DiffusionSurface.h"

namespace orvex {

// ---- every component ---------------------------------------------------------
void computeNeighbours(DiffusionSurface& surface);
void computeReferenceNormals(DiffusionSurface& surface);
void orientReferenceNormals(DiffusionSurface& surface);
void selectLastComponent(DiffusionSurface& surface);
void computeTriangleNormals(DiffusionSurface& surface);
void buildVertexEdgeLists(DiffusionSurface& surface);
// Appends the triangles to the output geometry as one object per component
// with the current triangle normals times factor as its normals.
void redrawTriangles(DiffusionSurface& surface, int factor);

// ---- the current component ------------------------------------------------------
void computeNeighboursInComponent(DiffusionSurface& surface);
void computeReferenceNormalsInComponent(DiffusionSurface& surface);
void orientReferenceNormalsInComponent(DiffusionSurface& surface);
void buildVertexEdgeListsInComponent(DiffusionSurface& surface);
void computeTriangleNormalsInComponent(DiffusionSurface& surface);
// The current normals of the current positions again, after a step moved them.
void refreshTriangleNormals(DiffusionSurface& surface);
void reorderTriangleCorners(DiffusionSurface& surface);
void redrawTrianglesInComponent(DiffusionSurface& surface, int factor);

// First broken structural invariant of the current component ("" when
// none): indices in range, list lengths matching valences, adjacency
// symmetric, every own edge with two triangles after the collar.
std::string firstBrokenInvariant(const DiffusionSurface& surface);

}  // namespace orvex
