#pragma once
// Workers that the servant calls but whose subsystems are not in the build
// yet. Each keeps the name and parameters its own subsystem will export and,
// until then, does nothing and returns the empty result (0 or no mesh).
//
// To wire a worker: delete its declaration here and its body in
// PendingWorkers.cpp, include the subsystem's header in Orvex_impl.cpp and
// link the subsystem's library to orvex_server. The call in the servant stays.

#include "MeshOutput.h"
#include "NurbPatchRecord.h"
#include "bernpoly.h"

// Surface patch fitting.
int FitAPatches(int piecewise, int boundCurve, int drawNormal, int isoPhote, int fitError,
                int saveMesh, int vertexColor, int resolution, int power,
                float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                int projectMethod, float projectRadius, int coloring, float bgnIsoSurfValue,
                float endIsoSurfValue, int numOfIsoSurf, float inFittingErr,
                int inFittingDegree, int fitWay, int outFitDegree);
int FitNurbPatches(int piecewise, int boundCurve, int drawNormal, int isoPhote, int fitError,
                   int saveMesh, int vertexColor, int resolution, int power,
                   float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                   int projectMethod, float projectRadius, int coloring,
                   float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf,
                   float inFittingErr, int inFittingDegree, int outFitDegree);
int HermiteSubdivide(int piecewise, int subdivideTimes, int saveFinalMesh);
int FitBezierPatches(int piecewise, int drawBoundNormal, int drawNormal, int isophotes,
                     int resolution);
// NURBS fitting of a client's mesh and A-patches. Takes over `patches` (the
// malloc'd array of numTris records, each released with NurbPatchRecordFree)
// and the 64 polynomials of the eight tables (each table an array of 8
// polynomials, released with BernPolyFree); the index and coordinate arrays
// and the table arrays themselves stay the caller's.
int ReadAPatchFit(int numTris, int* tris, int numPts, float* pts, NurbPatchRecord** patches,
                  BernPoly** table0, BernPoly** table1, BernPoly** table2, BernPoly** table3,
                  BernPoly** table4, BernPoly** table5, BernPoly** table6, BernPoly** table7,
                  int piecewise, int boundCurve, int drawNormal, int isoPhote, int fitError,
                  int saveMesh, int vertexColor, int resolution, int power,
                  float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                  int projectMethod, float projectRadius, int coloring, float bgnIsoSurfValue,
                  float endIsoSurfValue, int numOfIsoSurf, float inFittingErr,
                  int inFittingDegree, int outFitDegree);

// Hexahedral meshing of 3-D particles (x, y, z, weight per particle).
void buildVoronoiCells(int numPoints, float* points);
MeshOutput* hexVoronoiStep(float mergeLength, float radiusScale);
MeshOutput* hexPartitionStep(int inner, int outer, float ratio, float angle);
MeshOutput* hexSmoothingStep(int iterations, float factor, int mode);
MeshOutput* hexSubdivisionStep(int iterations, float factor, int save);

// Quadrilateral meshing of 2-D particles (x, y, radius per particle).
void QuadLoadPoints(int numPoints, float* points);
MeshOutput* quad_voronoi(float mergeLength, float radiusScale);
MeshOutput* quad_partition(int inner, int outer, float ratio, float angle);
MeshOutput* quad_smoothing(int iterations, float factor, int mode);
MeshOutput* quad_smoothing_mode0(int iterations, float factor);
MeshOutput* quad_smoothing_mode1(int iterations, float factor);
MeshOutput* quad_subdivision();
void write_quad_mesh();

// Surface diffusion flows.
int diffusionMesh(int numTris, int* tris, int numPts, float* pts);
MeshOutput* diffusionInitialize(float perturbFactor, int seedIndex, int rings, int option);
MeshOutput* diffusionDiscretize(int steady, int anisotropic, float tau, int steps, int flow,
                                float edge);
