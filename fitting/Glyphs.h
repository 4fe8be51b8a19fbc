#pragma once

namespace orvex {
// Triangulated shapes appended to the current output geometry (none begins
// or ends an output object): tubes and cones for the normal arrows of the
// fits, a sphere and a circle.

// Tube of radius r around the segment p0 -> p1, n segments around: n
// quadrilaterals (2n triangles) with radial normals.
void OutputCylinder(const float p0[3], const float p1[3], float r, int n);

// Cone whose base circle of radius a lies around p1 and whose apex lies b
// beyond p1 on the line from p0 through p1: n side triangles (apex normal
// zero) and n base triangles. A zero segment (p0 = p1) has no direction and
// appends nothing.
void OutputCone(const float p0[3], const float p1[3], float a, float b, int n);

// Sphere of radius r around c refined depth times from an octahedron
// (8 * 4^depth triangles with radial normals); OutputSphereRecursive is one
// refinement step on the spherical triangle A, B, C.
void OutputSphere(const float c[3], float r, int depth);
void OutputSphereRecursive(const float A[3], const float B[3], const float C[3], const float c[3],
                           float r, int depth);

// Closed polygon of n line segments around (c_x, c_y) in the plane z = 0.
void OutputCircle(const float c[3], float r, int n);

// The normal arrow of one corner: shaft OutputCylinder(P, T, 0.04, 8) and head
// OutputCone(P, T, 0.09, 0.4, 12), T = P + C (P - C when `reversed`). A zero
// or non-finite corner normal C has no direction: the arrow is skipped and 0
// returned; 1 when drawn.
int OutputNormalArrowShaft(const float P[3], const float C[3], bool reversed);
int OutputNormalArrowHead(const float P[3], const float C[3], bool reversed);

// The arrows of a triangle's three corners: the three shafts, then the three
// heads, skipping corners with a zero normal.
void OutputCornerNormalArrows(const float P[3][3], const float C[3][3], bool reversed);

}  // namespace orvex
