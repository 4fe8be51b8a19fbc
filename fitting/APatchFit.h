#pragma once
// The A-patch fit (FitAPatches, declared in PatchFitting.h) and its
// per-triangle construction: boundary curves shared with the neighbours, an
// optional interior fit, and samples of the patch function's level surfaces.
//
// FitAPatches: MeshState 0: "Data has not been loaded, exit\n", 0; 1:
// "Normals have not been computed, exit\n", 0; 2: "Decimation is not done,
// use old data instead\n" and the uploaded triangles; 3 the decimated ones.
// Then FitParameterIntake (FittingState.h) with its refusals. The fit writes
// "tmp.patches" (records only with fitWay 3 and outFitDegree >= 1), with
// fitError the error-point files (read back as point objects), with saveMesh
// "tmp2" and "tmp3.glx" (FittingFiles.h). Each triangle whose corner normals
// face forward and whose edges pass EdgeGram becomes R(R + 1)/2 samples per
// contour level, (R - 1)^2 NUMBERCONT output triangles; the others are drawn
// flat ("The number %d triangle is bad\n" or "Bad triangle %d\n"). Returns 1.
// A fit estimated past the request budget is refused (FitRun.h) before
// anything changes; the output geometry is replaced only when the fit
// completes.

#include "fitting/BoundaryCurve.h"
#include "fitting/FitTriangle.h"

namespace orvex {

// The corner data of one triangle for the fits of this file.
struct APatchTriangle {
    const float* P[3];    // corners
    float n[3][3];        // unit vertex normals
    const float* g[3];    // vertex normals as stored (surface corner vectors)
    EdgeStrip strips[3];  // surface strips: 0 on P1-P2, 1 on P2-P0, 2 on P0-P1
    int p;                // blending power
};

// Fits the interior correction (b1 b2 b3)^2 (T0 + s T1) of degree fitdegree
// to `count` records (b1, b2, b3, t) (at most 100): mode 0 with target normals,
// mode 1 towards table 1 at entry 2. A singular normal matrix changes
// nothing; success sets interior_degree.
void FillAPatchInterior(const APatchTriangle& tri, const float (*points)[4],
                        const float (*normals)[3], int count, int mode);

// The rational patch s = -T0 / T1 of degree n (1 .. 6) through the patch at
// the corners and the edge points, fitted inside; into tables 0 and 1 at n
// with their derivative tables. The patch is evaluated with the correction in
// force, which the new tables replace only at the end. A singular edge or
// interior system keeps the flat coefficients there and prints "Singular
// system in FillAPatchInteriorFit, flat coefficients kept\n".
void FillAPatchInteriorFit(const APatchTriangle& tri, int n);

// Samples the rational patch of degree n into the sample buffers and emits
// it; where T1 or the frame vanish the sample takes s = 0 and n(b).
void EvaluateRationalPatch(const APatchTriangle& tri, int n);

// The start of triangle `index`'s A-patch, shared by the A-patch and NURBS
// fits: corners, unit vertex normals and blending power p into tri; with
// piecewise 1 an output object begins at every multiple of `block`. When an
// edge fails EdgeGram the triangle is drawn flat with its unit vertex
// normals, "Bad triangle %d\n" is printed and false returned; otherwise the
// three surface strips are built (boundCurve 1 draws the curves) and true is
// returned. `searched`, when given, holds the strips' free parameters as
// SearchTriangleCurveParameters found them (strip order): the strips are
// then built without searching again, to the same values.
bool StartAPatchTriangle(const FitTriangle& ft, int index, int p, int piecewiseFlag, int boundCurve,
                         int block, APatchTriangle& tri, const float* searched = nullptr);

// The free parameters of the three surface strips StartAPatchTriangle builds
// for ft, into lambda in strip order; false, and nothing searched, when an
// edge fails EdgeGram. Changes no state: safe on several threads at once.
bool SearchTriangleCurveParameters(const FitTriangle& ft, float lambda[3]);

// The normal derivatives in t and s of the three surface strips.
void StripNormalDerivatives(APatchTriangle& tri);

// contour_value 0, the rational patch of degree 2 (FillAPatchInteriorFit),
// then the interior correction of degree fitdegree fitted in mode 1 to that
// patch's values at the points (i + 1, j + 1, k + 1) / (fitdegree + 3).
void FitInteriorToQuadric(const APatchTriangle& tri);

// With piecewise 1 ends the output object after the last triangle of a block
// (or of the surface).
void FinishAPatchTriangle(int index, int piecewiseFlag, int block, int triangleCount);

}  // namespace orvex
