#pragma once
// The NURBS patch of one triangle: a polynomial c of degree n = NURBDEGREE
// over the triangle such that S(b) = b1 P0 + b2 P1 + b3 P2 - c(b) (b1 U0 +
// b2 U1 + b3 U2) follows the triangle's A-patch, and the six control points
// next to the corners of the degree n + 1 net of S that the G1 conversion
// (NurbsConversion.h) starts from.
//
// The degree n + 1 net: R(i, j, k), i + j + k = n + 1, is
//   [i P0 + j P1 + k P2 - (i U0 c(i-1, j, k) + j U1 c(i, j-1, k) + k U2 c(i, j, k-1))] / (n + 1)
// with a coefficient of a negative index taken as 0.

#include <functional>

#include "fitting/FitTriangle.h"
#include "fitting/NurbPatchRecord.h"
#include "numeric/bernpoly.h"

namespace orvex {

// Builds the A-patch of triangle `index` (boundary curves, interior fitted in
// mode 1 at fitdegree) and fits record->bezier (degree NURBDEGREE, already
// allocated) to it with SolvePatchLeastSquares. A triangle whose edges fail
// EdgeGram is drawn flat, prints "Bad triangle %d\n" and keeps its zero
// polynomial. With boundCurve 1 the curves are drawn and the polynomial stays
// zero. With piecewise 1 begins an output object at every multiple of
// `block` and ends it after the block's last triangle. Needs the working
// tables (CreatePatchPolys). `searched`: the boundary curves' parameters
// found ahead (StartAPatchTriangle), or null to search them here.
void BuildNurbPatch(const FitTriangle& ft, NurbPatchRecord* record, int index, int power,
                    int piecewiseFlag, int boundCurve, int block, int triangleCount,
                    const float* searched = nullptr);

// Replaces every coefficient of `poly` (degree n >= 3): each edge's n - 1
// inner coefficients interpolate -lambda at its points c / n (a singular
// edge system keeps that edge's coefficients 0 and prints "Singular edge
// system in SolvePatchLeastSquares, edge %d kept flat\n"), the interior
// coefficients are the least-squares fit of -lambda at the (n + 1) n / 2
// points (i + 1, j + 1, k + 1) / (n + 2) ("singular = %d\n" with the
// inversion's flag; a singular system keeps the interior 0). `lambda` gives
// lambda at b (BuildNurbPatch passes the A-patch's displacement clamped to
// [-L, L], L the mean edge length).
void SolvePatchLeastSquares(orvex::BernPoly* poly, int n,
                            const std::function<float(const float*)>& lambda);

// out = R(i, j, k) of the degree n + 1 net of `poly` over P0, P1, P2 with the
// unit normals U0, U1, U2. An index outside 0 .. n + 1 or not summing to
// n + 1 prints "Incorrect index in `OneControlPoint' \n" and leaves out as it
// was.
void OneControlPoint(const orvex::BernPoly* poly, const float P0[3], const float P1[3],
                     const float P2[3], const float U0[3], const float U1[3], const float U2[3],
                     int i, int j, int k, float out[3]);

// Moves T, the control point next to Pa on the edge towards Pb, into the
// plane through Pa with normal N, along n Ua + Ub (n = NURBDEGREE): afterwards
// (T - Pa) . N = 0. When N . (n Ua + Ub) vanishes (the direction lies in the
// plane) or N is zero, T is projected orthogonally onto the plane instead
// (nothing moves for a zero N). Pb is not used.
void CorrectTangent(const float Pa[3], const float Pb[3], const float Ua[3], const float Ub[3],
                    const float N[3], float T[3]);

// Sets the six corner control points of a good record from its polynomial:
// OneControlPoint then CorrectTangent per field, in the order bn10, bn01,
// b1n0, b0n1, b10n, b01n, with the unit vertex normals U and the corner
// normals C.
void SetCornerControlPoints(NurbPatchRecord* record, const float P[3][3], const float U[3][3],
                            const float C[3][3]);

}  // namespace orvex
