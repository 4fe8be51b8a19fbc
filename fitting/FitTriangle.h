#pragma once
// What the fitting drivers gather for one triangle of the current surface
// before its per-triangle construction: corners, vertex normals, corner
// normals (split normals where the triangle uses one) and the normals at the
// ends of its three edges, blended with a neighbour's split normal.

#include <vector>

#include "surface/SurfaceState.h"

namespace orvex {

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
void GatherFitTriangle(orvex::TriangleSpan triangles, int t, FitTriangle& out);

// True when nf . C_k > 0 for the three corners: the corner normals do not
// turn away from the face (a NaN rejects).
bool CornerNormalsFaceForward(const FitTriangle& tri);

// The current triangles: decim_triangles at MeshState 3, triangle_records
// otherwise.
orvex::TriangleSpan CurrentTriangles();

// 1 when current_tri triangles are held and every corner names a vertex
// record; otherwise prints "The current surface is incomplete, exit\n" and
// returns 0.
int CheckCurrentTriangles();

// The MeshState checks the A-patch and Bezier fits start with: nothing loaded
// prints "Data has not been loaded, exit\n" and no normals "Normals have not
// been computed, exit\n", both returning 0; normals without a decimation
// print "Decimation is not done, use old data instead\n" and return 1 (the
// fit takes the uploaded triangles).
int CheckFitMeshState();

// The MeshState checks of the NURBS fit and the A-patch re-fit: nothing
// loaded prints "Data has not been loaded, exit.\n", no normals "Normals have
// not been computed, exit.\n", no decimation "Decimation is not done,
// exit.\n"; each returns 0. Returns 1 on a decimated surface.
int CheckNurbsMeshState();

// out = v / |v|, or 0 when |v| is 0 or not finite.
void UnitOrZero(const float v[3], float out[3]);

// Emits the triangle P0 P1 P2 as one flat polygon with the corner normals n.
void DrawFlatTriangle(const float* const P[3], const float n[3][3]);

// A triangle a fit passes over: prints "The number %d triangle is bad\n" with
// t and draws it flat with its corner normals.
void DrawBadTriangle(const FitTriangle& tri, int t);

}  // namespace orvex
