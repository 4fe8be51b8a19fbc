// Normal shell of a triangle: the triangles (p0 + t n0, p1 + t n1, p2 + t n2)
// whose corners move along their vertex normals by a common parameter t.
// A point x lies in the shell at t when it lies in the plane of the moved
// triangle, a cubic equation in t.
//
// All vectors are float[3]; the point x is read through its first three floats
// (a vertex record whose first three floats are its coordinates will do).
#pragma once

namespace orvex {

// The triangle-only part of the cubic. With a = p0 - p2, b = p1 - p2,
// c = n0 - n2, d = n1 - n2, the moved triangle's normal is
// V0 + t V1 + t^2 V2 (V0 = a x b, V1 = a x d + c x b, V2 = c x d), written by
// component: vx = (V0.x, V1.x, V2.x), vy and vz likewise. s holds the
// coefficients of det[p0 + t n0; p1 + t n1; p2 + t n2] = s0 + s1 t + s2 t^2 + s3 t^3.
void NormalShellCoefficients(const float p0[3], const float p1[3], const float p2[3],
                             const float n0[3], const float n1[3], const float n2[3], float vx[3],
                             float vy[3], float vz[3], float s[4]);

// Projects x into the shell: takes the real root t* of the cubic with the
// smallest magnitude (the first of equal ones) and the barycentric
// coordinates of x in the moved triangle, computed within that triangle's own
// plane (from its corner 2 and the two edges to corners 0 and 1), so a plane
// through the origin is no obstacle. Returns 1 and writes bary (bary[i] for
// corner i) and t = t* when all three coordinates are >= 0. Returns 0 with t
// untouched otherwise: bary then holds the computed coordinates, except when
// the cubic has no real root (nothing written) or the moved triangle is
// degenerate (gaussinverse3 prints its singular-matrix line; nothing written).
// vx, vy, vz, s must come from NormalShellCoefficients for the same corners and
// normals.
int ProjectPointToNormalShell(const float p0[3], const float p1[3], const float p2[3],
                              const float n0[3], const float n1[3], const float n2[3],
                              const float* x, const float vx[3], const float vy[3],
                              const float vz[3], const float s[4], float bary[3], float* t);

// The same where only a projection inside counts: 1, bary and t as above, or 0
// with t untouched and bary unspecified (a point clearly outside is left
// before its coordinates are worked out). Returns 1 exactly when
// ProjectPointToNormalShell does, with the same bits, and prints the same.
int ProjectPointToNormalShellIfInside(const float p0[3], const float p1[3], const float p2[3],
                                      const float n0[3], const float n1[3], const float n2[3],
                                      const float* x, const float vx[3], const float vy[3],
                                      const float vz[3], const float s[4], float bary[3], float* t);

// The same, except that a degenerate moved triangle prints nothing: its
// singular-matrix line is left to the caller, *singular set to 1 and
// *badPivot to the value the line shows (a loop split over threads prints it
// in the order of one loop). Both are left alone otherwise.
int ProjectPointToNormalShell(const float p0[3], const float p1[3], const float p2[3],
                              const float n0[3], const float n1[3], const float n2[3],
                              const float* x, const float vx[3], const float vy[3],
                              const float vz[3], const float s[4], float bary[3], float* t,
                              int* singular, double* badPivot);

// The quiet form above, leaving points clearly outside early: 1 exactly when
// it returns 1, with the same bits; -1 for a point clearly outside the moved
// triangle, where it returns 0 with the coordinates written and prints
// nothing (here bary is left unwritten); otherwise 0 with bary, *singular and
// *badPivot exactly as it leaves them.
int ProjectPointToNormalShellUnlessOutside(const float p0[3], const float p1[3], const float p2[3],
                                           const float n0[3], const float n1[3], const float n2[3],
                                           const float* x, const float vx[3], const float vy[3],
                                           const float vz[3], const float s[4], float bary[3],
                                           float* t, int* singular, double* badPivot);

}  // namespace orvex
