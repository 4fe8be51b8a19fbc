// Vertex normal estimation on the uploaded surface of SurfaceState. Each
// method builds only the parts of the per-vertex adjacency (SurfaceState.h) it
// reads; the later stages build what they need themselves.
#pragma once

#include <vector>

#include "surface/SurfaceState.h"

namespace orvex {

class DiagnosticBuffer;

// Normal methods of ComputeNormals.
enum : int { kNormalsFaceAverage = 0, kNormalsLoopLimit = 1, kNormalsLeastSquares = 2 };

// Estimates one unit normal per uploaded vertex. At MeshState 0 prints
// "No data is loaded, exit\n" and changes nothing. Otherwise: triangle
// normals, then vertex normals by `method` (0 face average,
// with no adjacency; 1 Loop limit, with the triangle lists; 2 least-squares
// quadric, with the lists and rings; another number computes none) unless
// normals_given. The triangle lists are those of UseUploadedTriangleLists,
// kept from an earlier request while the surface has not changed; the rings
// too when the state holds them, else built for the request and freed at its
// end (only the later stages that read them keep them); parts left by a
// decimation are released.
// MeshState := 2, also from 3, and then current_tri := origin_tri, since the
// surface the later stages work on is the uploaded one again.
// A request past the request budget (SurfaceRequestFitsBudget, by method) prints
// the budget's line and changes nothing.
void ComputeNormals(int method);

// Unit normal (p0 - p2) x (p1 - p2) of every triangle; a
// degenerate triangle gets the zero normal and TriangleNormal's message.
void ComputeTriangleNormals(const std::vector<VertexRecord>& vertices,
                            std::vector<TriangleRecord>& triangles, int triangle_count);

// Method 0: the normalised sum of the incident triangle normals, added in
// ascending triangle order (reads no adjacency). A vertex
// without triangles prints "The point %d is a isolated point\n" and keeps its
// normal; one whose normals sum to zero prints "the length of the vector is
// zero\n" and keeps its normal.
void AverageFaceNormals(DiagnosticBuffer& out);

// Method 1: the normal of the Loop subdivision limit surface, oriented like the
// averaged normal. A vertex with fewer than 3 or more than 30 triangles, an open
// fan (facevalence != edgevalence) or a fan whose limit tangents are parallel
// prints "facevalence[%d]  = %d, edgevalence[%d] = %d\n" and keeps the
// averaged normal. Reads facevalence and vertex_triangles; the edge valence
// is taken from the fan itself.
void LoopLimitNormals(DiagnosticBuffer& out);

// Unit normal of the Loop limit surface from k ring points in fan order
// (3 floats each). Returns 1, or 0 with `out` untouched when the two tangents
// are parallel (k < 3 or a degenerate ring).
int LoopTangents(const float* ring, int k, float out[3]);

// Method 2: the gradient of an implicit quadric fitted by least squares to the
// first ring (at most 25 points) and second ring (at most 50 points), oriented
// like the averaged normal. Prints "vertex  %d, Least square Fit. info = %d\n"
// per vertex; a failed fit keeps the averaged normal. Reads facevalence and
// vertex_triangles (for the averaged normals) and `rings`: those of
// BuildVertexRings of the uploaded triangles.
void FitVertexNormals(const VertexLists& rings, float tol, DiagnosticBuffer& out);

// Most re-weighting iterations FitQuadricAtVertex makes before it gives up.
constexpr int kMaxQuadricIterations = 100;

// Fits the quadric around `centre`. Returns 1 with the unit gradient direction
// in `normal` and (2 a_xx, a_xy, a_xz, 2 a_yy, a_yz, 2 a_zz) in `second`; 0 when
// there are fewer than 10 points, the fitting matrix is column dependent, the
// result is not finite or the fitted surface does not come within tol of the
// centre in kMaxQuadricIterations iterations (each prints its line). n1 <= 25,
// n2 <= 50.
int FitQuadricAtVertex(const float centre[3], const float* ring1, int n1, const float* ring2,
                       int n2, float normal[3], float second[6], float tol, DiagnosticBuffer& out);

// Turns every triangle normal towards its corners' vertex normals (negated when
// the sum of the three dot products is negative).
void OrientTriangleNormals(std::vector<TriangleRecord>& triangles, int triangle_count,
                           const std::vector<VertexRecord>& vertices);

// Gradient of the linear interpolant of the corner values a, b, c on the
// triangle (p0, p1, p2) with normal n.
void TriangleGradient(const float p0[3], const float p1[3], const float p2[3], const float n[3],
                      float a, float b, float c, float gradient[3]);

// Per-vertex gradients of vertex_data (only for data_kind 4, which nothing sets).
void VertexGradients(DiagnosticBuffer& out);

}  // namespace orvex
