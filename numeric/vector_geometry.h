// Vector and triangle geometry over small fixed-size arrays.
//
// Conventions for every routine here:
//  - a float vector is float[3] (x, y, z); a double vector is double[3];
//  - a planar point is the first two floats of a float array (any third value
//    is ignored);
//  - a 3 x 3 matrix is double[9], row-major (element (i, j) at 3i + j);
//  - a univariate Bernstein coefficient array of degree n is float[n + 1];
//  - outputs are caller-owned and must not alias an input of the same call;
//  - angles are in radians.
// No routine keeps state, throws or ends the process. Degenerate input is
// reported by a line on standard output or by a 0 result, as stated below.
#pragma once

#include <cmath>
#include <functional>

#include "base/Vec3.h"

namespace orvex {

// Divides v by its float length. A length of exactly 0 prints
// "the length of the vector is zero\n" and leaves v unchanged; any non-zero
// length, however tiny, is divided by.
void Normalize3f(float v[3]);
// As Normalize3f in double precision, same message.
void Normalize3d(double v[3]);

// The small helpers are inline: the decimations call them in their inner loops.
inline float Dot3(const float a[3], const float b[3]) { return dot3(a, b); }
inline double Dot3d(const double a[3], const double b[3]) { return dot3(a, b); }

// out = a - b.
inline void Sub3(const float a[3], const float b[3], float out[3]) { sub3(a, b, out); }

// out = a x b (right-handed).
inline void Cross3(const float a[3], const float b[3], float out[3]) { cross3(a, b, out); }
inline void Cross3d(const double a[3], const double b[3], double out[3]) { cross3(a, b, out); }

// Determinant of the 3 x 3 matrix with rows a, b, c.
inline float Det3(const float a[3], const float b[3], const float c[3]) {
    return a[0] * b[1] * c[2] + a[1] * b[2] * c[0] + a[2] * b[0] * c[1] - c[0] * b[1] * a[2] -
           c[2] * a[1] * b[0] - c[1] * a[0] * b[2];
}
double Det3d(const double a[3], const double b[3], const double c[3]);
// Determinant of a row-major 3 x 3 matrix, expanded as Det3 over its rows.
double Det3x3(const double m[9]);

// n = unit((a - c) x (b - c)), the counter-clockwise normal of (a, b, c).
// A zero cross product prints "normal = %f , %f, %f\n" and leaves n = 0.
void TriangleNormal(const float a[3], const float b[3], const float c[3], float n[3]);

// (|a - b| + |a - c| + |b - c|) / 3.
float MeanEdgeLength(const float a[3], const float b[3], const float c[3]);

// Angle at b between a - b and c - b, in radians, the cosine clamped to
// [-1, 1]. Returns 0 when |a - b|^2 < 1e-7 or |c - b|^2 < 1e-7.
float VertexAngle(const float a[3], const float b[3], const float c[3]);

// Solves a x + b y = e, c x + d y = f by Cramer's rule. Returns 0 and writes
// nothing when |ad - bc| < 1e-6 (float); else writes x, y and returns 1.
int Solve2x2f(float a, float b, float c, float d, float e, float f, float* x, float* y);
// As Solve2x2f in double precision with the threshold 1e-12.
int Solve2x2d(double a, double b, double c, double d, double e, double f, double* x, double* y);

// Crossing of the lines p0 + s (p1 - p0) and q0 + t (q1 - q0) (planar points).
// Returns 1 and writes s, t and r = (1 - s) p0 + s p1 (x and y only); returns 0
// and writes nothing for (nearly) parallel lines. s and t are not range
// checked: the caller decides whether the crossing lies on the segments.
int SegmentIntersection2D(const float p0[2], const float p1[2], const float q0[2],
                          const float q1[2], float* s, float* t, float r[2]);

// Planar distance of p and q; a third coordinate is ignored.
float PointDistance(const float p[2], const float q[2]);

// One degree elevation of a univariate Bernstein polynomial: c has n + 1
// coefficients, e receives n + 2.
void ElevateDegreeOnce(int n, const float* c, float* e);
// Coefficients of degree m of the degree-n curve c. When m <= n the n + 1
// input coefficients are copied unchanged (out needs n + 1 floats then);
// otherwise out receives m + 1 floats.
void ElevateDegree(int n, const float* c, int m, float* out);

// Abscissa of the vertex of the parabola through (x0, f0), (x1, f1), (x2, f2);
// when the parabola is nearly flat (|curvature| < 1e-5) the better end point
// (x2 when f0 < f2, else x0). Inline for RefineMaxOfOneVar's callers.
inline float ParabolaVertex(float x0, float x1, float x2, float f0, float f1, float f2) {
    float d1 = (f1 - f0) / (x1 - x0);
    float d2 = (f2 - f0) / (x2 - x0);
    float c = (d2 - d1) / (x2 - x1);
    if (std::fabs(c) < 1e-5) return f0 < f2 ? x2 : x0;
    return ((x0 + x1) - d1 / c) * 0.5f;
}

using OneVarFunc = std::function<float(float)>;

// Refines a maximum of f inside the bracket x0 < x1 < x2 (f1 not below f0, f2)
// by parabolic steps, replaced by the golden-section point when a step leaves
// the bracket, until a new abscissa is within tol of a bracket point; gives
// that abscissa and its value. The refinement stops after
// kMaxOfOneVarFuncMaxDepth steps (a non-positive tol, or NaN values of f,
// never meet the tolerance) and then gives the best point evaluated.
constexpr int kMaxOfOneVarFuncMaxDepth = 200;

// The refinement for any callable float(float) `f`, called directly (no
// std::function in a hot search): returns the value; the abscissa goes to
// *x unless x is null.
template <typename Func>
float RefineMaxOfOneVar(Func&& f, float x0, float x1, float x2, float f0, float f1, float f2,
                        float tol, float* x) {
    // Iterative form of the bracket recursion: a depth cap keeps a function
    // that never meets the tolerance (NaN values, tol <= 0) from looping or
    // exhausting the stack.
    float bestX = x1, bestF = f1;
    for (int depth = 0; depth < kMaxOfOneVarFuncMaxDepth; ++depth) {
        float xv = ParabolaVertex(x0, x1, x2, f0, f1, f2);
        if (!(xv >= x0 && xv <= x2))  // outside the bracket, or NaN
            xv = x0 + (x2 - x0) * 0.618f;
        float fv = f(xv);
        if (fv > bestF || std::isnan(bestF)) {
            bestX = xv;
            bestF = fv;
        }
        if (xv > x1) {
            if (std::fabs(xv - x1) < tol || std::fabs(x2 - xv) < tol) {
                if (x) *x = xv;
                return fv;
            }
            if (fv < f1) {
                x2 = xv;
                f2 = fv;
            } else {
                x0 = x1;
                f0 = f1;
                x1 = xv;
                f1 = fv;
            }
        } else {
            if (std::fabs(xv - x0) < tol || std::fabs(x1 - xv) < tol) {
                if (x) *x = xv;
                return fv;
            }
            if (fv < f1) {
                x0 = xv;
                f0 = fv;
            } else {
                x2 = x1;
                f2 = f1;
                x1 = xv;
                f1 = fv;
            }
        }
    }
    if (x) *x = bestX;
    return bestF;
}

// RefineMaxOfOneVar on a std::function, writing the abscissa and its value.
void MaxOfOneVarFuncRefine(const OneVarFunc& f, float x0, float x1, float x2, float f0, float f1,
                           float f2, float tol, float* x, float* fx);

// Largest value of f on [a, b] and where it is taken: scans n + 1 equidistant
// samples, refines every interior local maximum with MaxOfOneVarFuncRefine and
// takes the last sample (xmax = b exactly) when it is strictly larger.
// a > b prints "Invalid interval [a,b] in MaxOfOneVarFunc: a, b = %f,%f\n" and
// writes nothing; b - a < tol gives the midpoint and its value. Callers pass
// n >= 2 (a smaller n is taken as 2) and tol > 0.
void MaxOfOneVarFunc(const OneVarFunc& f, float a, float b, int n, float tol, float* xmax,
                     float* fmax);

// out = unit(a x b); the caller passes non-parallel vectors (no guard).
void UnitCross3d(const double a[3], const double b[3], double out[3]);
// out = unit(a x b), turned to the side of ref; no guard against a x b = 0.
void OrientedUnitNormal(const double a[3], const double b[3], const double ref[3], double out[3]);

// Right-handed orthonormal frame (columns of the row-major M) whose third
// column is the unit direction (x, y, z); the identity when |(x, y)| < 0.001.
void DirectionFrame(double x, double y, double z, double M[9]);

// Component of v orthogonal to the direction d (through DirectionFrame). The
// third argument is not read.
void ProjectOntoPlane(const float v[3], const float d[3], const float* unused, float out[3]);

// R = P Q with P's columns (B, unit(B x C), C) and Q's rows (A, unit(A x C), C):
// for unit A, B perpendicular to the unit axis C the rotation about C taking A
// to B. No guard against parallel input.
void TriangleFrame(const double A[3], const double B[3], const double C[3], double R[9]);

// Unit vector in the plane of (a, b, c), perpendicular to a - b, on the side of
// c; the zero vector when |a - b|^2 < 1e-7 or the result is shorter than 1e-7.
void PerpendicularDirection(const float a[3], const float b[3], const float c[3], float out[3]);

// p = permutation sorting keys ascending (Shell sort with halving gaps; equal
// keys keep their order within each gap pass).
void ShellSortIndices(const double* keys, int* p, int n);

// Closest approach of the lines p0 + s (p1 - p0) and q0 + t (q1 - q0): writes
// s and t and returns the distance. Parallel lines (|det| < 1e-6) give t = 0.
float LineLineClosestApproach(const float p0[3], const float p1[3], const float q0[3],
                              const float q1[3], float* s, float* t);

// First t in [-1e-6, 1.000001] (in the order SolveQuadratic returns roots) at
// which b(t) = (1 - t) b0 + t b1 makes the angle acos(k) with the unit axis p;
// writes ra = (1 - t) a0 + t a1 and rb = b(t). Nothing is written without one.
void SegmentConeCrossing(const float a0[3], const float a1[3], const float b0[3], const float b1[3],
                         const float p[3], float k, float ra[3], float rb[3]);

// Least-squares barycentric coordinates of p in (a, b, c):
// p ~ out[0] a + out[1] b + out[2] c. A degenerate triangle prints
// "The triangle is degenerate, in Barycentric_Coord_3D_Triangle\n" with the
// scaled system, the result and p, and gives (0.3333333, 0.3333333, 0.3333333).
void Barycentric_Coord_3D_Triangle(const float p[3], const float a[3], const float b[3],
                                   const float c[3], float out[3]);

// Number of values "%f" x 12 converts on the second line of a text mesh file
// (the first vertex line): 0 when the file cannot be opened, EOF (-1) when
// the line holds nothing to scan. Lines longer than 255 characters are cut.
int CountVertexColumns(const char* path);

}  // namespace orvex
