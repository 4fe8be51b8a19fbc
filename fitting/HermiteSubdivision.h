#pragma once

namespace orvex {
// Hermite subdivision of the current surface: every triangle becomes 4^n
// triangles whose new vertices lie on the boundary curves between the
// corners (BuildBoundaryCurve without optimisation, evaluated at t = 1/2),
// each new vertex with the strip normal there. The entry point
// HermiteSubdivide is declared in PatchFitting.h:
//
//   MeshState 0: "No data is loaded, exit\n", 0; 1: "Normals are not
//   computed, exit\n", 0; 2: "Decimation is not done, use old data intead\n"
//   and the uploaded triangles; 3: the decimated triangles. A run estimated
//   past the request budget (output/RequestBudget.h) is refused with the
//   budget's line and returns 0 with nothing changed. Otherwise prints
//   "Hermite Subdivide  is on" (two blanks, no line end), stores saveMesh =
//   saveFinalMesh, replaces the output geometry by the triangles (one object,
//   or one per top-level triangle with piecewise), with saveFinalMesh writes
//   "tmp2" and merges it into "tmp3.glx" (FittingFiles.h), and returns 1.
//   Memory running out ends it as RunFit (FitRun.h) says. The surface state
//   is not changed.
//
// Degenerate input: a zero or non-finite corner normal is replaced by the
// unit normal of its triangle (turned towards the other corners' normals);
// where a curve's denominator or the strip's area element vanishes at the
// midpoint, the new vertex is the edge midpoint or its normal the mean of the
// two end normals. No NaN reaches the output.

// The loops over triangle_records / decim_triangles (current_tri each), one
// output object per triangle when piecewise is 1.
void HermiteSubdivideOriginal(int subdivideTimes, int piecewise);
void HermiteSubdivideDecimated(int subdivideTimes, int piecewise);

// Refines one triangle with corner positions P0 .. P2 and corner normals
// V0 .. V2 (any length): at depth <= 0 appends it with unit normals (and to
// "tmp2" when saveMesh is set); otherwise builds the three edge curves, their
// midpoints M and normals Q, and refines (P0, M01, M20), (M01, P1, M12),
// (M01, M12, M20), (M20, M12, P2) one level less deep. t is the index of the
// top-level triangle; depth is lowered by one per level.
void HermiteSubdivideTriangle(const float P0[3], const float P1[3], const float P2[3],
                              const float V0[3], const float V1[3], const float V2[3], int t,
                              int* depth, int piecewise);

}  // namespace orvex
