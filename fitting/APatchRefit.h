#pragma once
// The re-fit of A-patches that a client sends back (readAPatch): the mesh of
// an A-patch file is checked, uploaded as the new surface, given Loop-limit
// normals and passed through the decimation so that the decimated surface is
// the uploaded one triangle for triangle, the received records are relabelled
// to the corner order the upload gave each triangle (and turned to the
// normals the re-fit computes), and the NURBS conversion
// runs over them without constructing patches anew.
//
// ReadAPatchFit, the entry the servant calls, is declared in PatchFitting.h:
//   - Refuses (one printed line starting "readAPatch refused:", result 0)
//     before anything is replaced: a triangle index outside 0 .. numPts - 1,
//     a triangle that names one vertex twice, a record value (tangent point or
//     coefficient of a good record) that is not a finite number, a mesh the
//     upload's own check refuses (its "Upload refused:" line), fitting values
//     the re-fit would refuse (CheckFitParameters, its line) or a request
//     past the budget (FitRun.h).
//   - Then replaces SurfaceState, and the output geometry once the fit
//     completes (memory running out keeps the earlier output): upload, Loop-limit
//     normals, "Begin Lorq Decimation\n", a 20-pass and a 0-pass decimation
//     (the second leaves the uploaded triangles as the decimated surface), the
//     64 received polynomials as the working tables, "Begin Patch Fitting
//     (NURB).\n", FitGivenPatchesNURB, "End Patch Fitting (NURB).\n".
//   - The upload subtracts the smallest triangle index from every index; an
//     A-patch file lists every vertex, also those no triangle uses, so the
//     vertices are handed to the upload renumbered cyclically to start at the
//     smallest index used. The numbering of the uploaded vertices is then
//     (i - smallest) mod numPts; the surface itself is the same.
//   - Returns FitGivenPatchesNURB's result (0 when it refused), or 0 with a
//     line when the surface could not be rebuilt.
//   - Takes over the records and the 64 polynomials in every case.

#include "fitting/NurbPatchRecord.h"

namespace orvex {

// The checks ReadAPatchFit makes before it replaces anything (see above);
// `patches` holds numTris records. Returns 1, or prints the refusal and
// returns 0. Reads no state.
int CheckAPatchRefitInput(int numTris, const int* tris, int numPts, const float* pts,
                          NurbPatchRecord* const* patches);

// Rewrites `record` for the same triangle with its corners renamed: new
// corner j is old corner perm[j] (perm a permutation of 0, 1, 2). The
// polynomial's coefficient of multi-index a' becomes the old one of a with
// a[perm[j]] = a'[j], the tangent point next to new corner x towards new
// corner y the old one next to perm[x] towards perm[y], and edgeIndex[j] the
// old edgeIndex[perm[j]]; so the patch surface
// S(b) = sum b_i P_i - c(b) sum b_i U_i is the same point set. A polynomial
// that is not over a triangle (barycentric dimension 2) keeps its
// coefficients. Returns 1, or 0 when memory for the new polynomial runs out
// (record unchanged).
int RelabelNurbPatchRecord(NurbPatchRecord* record, const int perm[3]);

// The displacement c of a record runs along the vertex normals its fit used.
// The re-fit computes its own normals on a surface the upload orients anew
// (and a decimated surface's triangles need not share one winding), so they
// may point the other way; the record's six tangent points tell which. With
// P the corners and U the unit vertex normals now, each tangent point T next
// to corner x towards y is the fit's control point
// F - G = (n P_x + P_y) / (n + 1) - (n c(x: n-1, y: 1) U_x + c(x: n) U_y) / (n + 1)
// moved into the tangent plane at P_x, which leaves it close to F - G when U
// is the fit's direction and far from it when U is reversed. When the sum of
// (T - F) . G over the six points is positive, U runs against the fit's
// normals and every coefficient is negated: returns 1. Otherwise, and for a
// record that is not good or not a triangle polynomial of degree >= 1,
// nothing changes: 0.
int OrientNurbPatchRecord(NurbPatchRecord* record, const float P[3][3], const float U[3][3]);

// The fit over received records, on the current (decimated) surface:
// MeshState 0, 1, 2 refuse with "Data has not been loaded, exit.\n",
// "Normals have not been computed, exit.\n", "Decimation is not done,
// exit.\n"; then FitParameterIntake for the re-fit (FittingState.h) with its
// refusals. When it runs: one output object unless piecewise, "tmp.patches"
// (count line only), the error-point files with fitError (no points), "tmp2"
// with its count 0 when iges (no "tmp3.glx"), the triangles whose record has
// good 0 drawn flat with their vertex normals, the good ones converted and
// drawn by the NURBS conversion (NurbsConversion.h; with iges also
// "tensor.igs"). Returns 1
// when it ran, 0 when it refused.
// patches: SurfaceState.current_tri records, record t for triangle t; taken
// over and released (with their polynomials) in every case. The working
// tables patch_polys must hold the fit's 64 polynomials; they are released.
int FitGivenPatchesNURB(NurbPatchRecord** patches, int piecewise, int boundCurve, int drawNormal,
                        int isoPhote, int fitError, int saveMesh, int vertexColor, int resolution,
                        int power, float bgnIsoCurveValue, float endIsoCurveValue,
                        int numOfIsoCurve, int projectMethod, float projectRadius, int coloring,
                        float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf,
                        float inFittingErr, int inFittingDegree, int outFitDegree);

}  // namespace orvex
