#pragma once
// What the fitting drivers gather for one triangle of the current surface
// before its per-triangle construction: corners, vertex normals, corner
// normals (split normals where the triangle uses one) and the normals at the
// ends of its three edges, blended with a neighbour's split normal.

#include <vector>

#include "surface/SurfaceState.h"

struct FitTriangle {
    float P[3][3];  // corner positions
    float N[3][3];  // vertex normals of the corners, as stored
    float C[3][3];  // corner normals
    // Edge-end normals: mab is the normal at corner a of the edge from a to b.
    float m12[3], m21[3], m02[3], m20[3], m01[3], m10[3];
    float nf[3];  // the triangle record's unit face normal
};

// Gathers triangle t of `triangles` (corners index SurfaceState's vertex
// records). A corner-normal index that names no split normal of its vertex
// is taken as the vertex normal. mab = C_a, or (C_a + S) / 2 where the
// neighbour across the edge uses the split normal S at corner a.
void GatherFitTriangle(const std::vector<TriangleRecord>& triangles, int t, FitTriangle& out);

// True when nf . C_k > 0 for the three corners: the corner normals do not
// turn away from the face (a NaN rejects).
bool CornerNormalsFaceForward(const FitTriangle& tri);

// The current triangles: decim_triangles at MeshState 3, triangle_records
// otherwise.
const std::vector<TriangleRecord>& CurrentTriangles();

// 1 when current_tri triangles are held and every corner names a vertex
// record; otherwise prints "The current surface is incomplete, exit\n" and
// returns 0.
int CheckCurrentTriangles();
