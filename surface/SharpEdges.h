// Sharp-edge marking: per-sector normals at the vertices of the uploaded
// surface where two neighbouring triangles meet at a crease.
#pragma once

namespace orvex {

// Most triangles a vertex fan may have to be examined.
constexpr int kMaxSharpEdgeFan = 100;

// `degrees` is the dihedral angle between two faces below which their common
// edge is a crease (180 = flat): the pair is a crease when the angle between
// their normals exceeds 180 - degrees.
//
// Refuses at MeshState 0 ("No data is loaded, exit\n") and 1 ("Normals are not
// computed, exit\n"). At MeshState 3 first rebuilds the adjacency of the
// uploaded surface (a decimation leaves it describing the decimated one). Then
// resets every corner of corner_normals to -1 and, per vertex with 2 to
// 100 triangles whose fan has a crease, splits the fan into sectors, stores one
// normal per sector in split_normals, points each corner at its sector's entry
// and, with two or more sectors, replaces the vertex normal by their normalised
// sum and scales every split normal so its component along it equals the
// length of that sum. Vertices outside 2 .. 100 triangles print
// "facevalence[%d]  = %d, edgevalence[%d] = %d\n". MeshState is not changed.
// Before anything changes, a request past the request budget
// (SurfaceRequestFitsBudget) prints the budget's line and changes nothing.
void MarkSharpEdges(float degrees);

}  // namespace orvex
