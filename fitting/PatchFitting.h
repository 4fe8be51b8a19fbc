#pragma once
// Entry points of the surface patch fittings and the Hermite subdivision, as
// the servant calls them. Each works on the surface held in SurfaceState and
// appends what it draws to the current output geometry; 1 on success, 0 when
// it refuses.

#include "fitting/NurbPatchRecord.h"
#include "numeric/bernpoly.h"

namespace orvex {

int FitAPatches(int piecewise, int boundCurve, int drawNormal, int isoPhote, int fitError,
                int saveMesh, int vertexColor, int resolution, int power, float bgnIsoCurveValue,
                float endIsoCurveValue, int numOfIsoCurve, int projectMethod, float projectRadius,
                int coloring, float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf,
                float inFittingErr, int inFittingDegree, int fitWay, int outFitDegree);
int FitNurbPatches(int piecewise, int boundCurve, int drawNormal, int isoPhote, int fitError,
                   int saveMesh, int vertexColor, int resolution, int power, float bgnIsoCurveValue,
                   float endIsoCurveValue, int numOfIsoCurve, int projectMethod,
                   float projectRadius, int coloring, float bgnIsoSurfValue, float endIsoSurfValue,
                   int numOfIsoSurf, float inFittingErr, int inFittingDegree, int outFitDegree);
// Hermite subdivision of the current surface; contract in HermiteSubdivision.h.
int HermiteSubdivide(int piecewise, int subdivideTimes, int saveFinalMesh);
// Bezier triangular patches over the current surface; contract in BezierPatch.h.
int FitBezierPatches(int piecewise, int drawBoundNormal, int drawNormal, int isophotes,
                     int resolution);
// NURBS re-fit of a client's mesh and A-patches; contract in APatchRefit.h.
// Returns 1 when the fit ran, 0 when it refused. Takes over `patches` (the
// malloc'd array of numTris records, each released with NurbPatchRecordFree)
// and the 64 polynomials of the eight tables (each table an array of 8
// polynomials, released with BernPolyFree); the index and coordinate arrays
// and the table arrays themselves stay the caller's.
int ReadAPatchFit(int numTris, int* tris, int numPts, float* pts, NurbPatchRecord** patches,
                  orvex::BernPoly** table0, orvex::BernPoly** table1, orvex::BernPoly** table2,
                  orvex::BernPoly** table3, orvex::BernPoly** table4, orvex::BernPoly** table5,
                  orvex::BernPoly** table6, orvex::BernPoly** table7, int piecewise, int boundCurve,
                  int drawNormal, int isoPhote, int fitError, int saveMesh, int vertexColor,
                  int resolution, int power, float bgnIsoCurveValue, float endIsoCurveValue,
                  int numOfIsoCurve, int projectMethod, float projectRadius, int coloring,
                  float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf,
                  float inFittingErr, int inFittingDegree, int outFitDegree);

}  // namespace orvex
