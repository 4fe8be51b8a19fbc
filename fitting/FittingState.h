#pragma once
// The process-wide state shared by the fittings and the Hermite subdivision:
// the fitting parameters of the last request, the drawing and saving flags,
// the eight tables of working polynomials, the sample buffers of the fit in
// progress and the handles of the fitting files. Requests are served one at a
// time, so nothing here locks.
//
// Who writes what:
//   the fit drivers       every parameter and flag (FitParameterIntake), the
//                         working tables and sample buffers for their run
//   Hermite subdivision   saveMesh only
// Everything is kept until the next request that writes it.

#include <memory>
#include <vector>

#include "numeric/bernpoly.h"
#include "output/ResultFile.h"
#include "surface/SurfaceState.h"

namespace orvex {

// The fitting parameters of the last request that set them: what the
// parameter records carry, after adjustment (FitParameterIntake). The names in
// the comments are the ones the server prints them under.
struct FittingParameters {
    int resolution = 0;        // RESOLUTION: samples per patch edge
    float beginThreshold = 0;  // BEGINTHRESHOLD: first iso-curve value, <= endThreshold
    float endThreshold = 0;    // ENDTHRESHOLD
    int isoCurves = 1;         // NUMBERISO: number of iso-curves, >= 1
    float radius = 0;          // RADIUS: displacement factor of the isophote copy
    int coloring = 1;          // COLORING: colour scheme of the isophotes, 1 .. 6
    float beginContour = 0;    // BEGINCONTVALUE: first contour (iso-surface) value
    float endContour = 0;      // ENDCONTVALUE
    int contourLayers = 1;     // NUMBERCONT: contour layers sampled per patch
    int fitDegree = 0;         // fitdegree: degree of the per-triangle fit, <= 6
    int fitWay = 0;            // SMOOTHING: fitting way of the A-patch fit
    int outDegree = 0;         // OUTDEGREE: output degree of the A-patch fit, <= 6
    int nurbDegree = 3;        // NURBDEGREE: output degree of the NURBS fits, 3 .. 12
};

// The process-wide record (requests are served one at a time).
FittingParameters& FittingParams();

// Flags, 0 or 1.
extern int piecewise;   // one output object per group of triangles
extern int drawNormal;  // normal arrows at the triangle corners
extern int fitError;    // fitting-error points written and shown
extern int saveMesh;    // sample triangles saved to "tmp2" and merged into "tmp3.glx"
extern int iges;        // A-patch file, IGES export and "tmp2" of the NURBS fits

// Working polynomials: patch_polys[k][d], k, d = 0 .. 7 (see
// CreatePatchPolys). Null entries when no fit holds them.
constexpr int kPatchPolyTables = 8;
constexpr int kPatchPolyDegrees = 8;
extern orvex::BernPoly* patch_polys[kPatchPolyTables][kPatchPolyDegrees];

// Fills all 64 entries with zero polynomials of barycentric dimension 2:
// tables 0 and 1 of degree d at entry d; tables 2, 3, 4 of degree d - 1 at
// entry d >= 1 and a degree-0 copy of table 0 entry 0's domain at entry 0;
// tables 5, 6, 7 likewise from table 1. Releases what the tables held before.
// Returns 1, or 0 (with a printed line, tables released) when memory runs out.
int CreatePatchPolys();
// Releases every entry and leaves the tables null.
void FreePatchPolys();

// Sample buffers of the fit in progress; R = RESOLUTION, NC = NUMBERCONT.
// Layered layout: coordinate c of the sample in row i, column j of layer l at
// ((c R + i) R + j) NC + l (scalars at (i R + j) NC + l). Single-layer layout:
// (c R + i) R + j.
extern std::vector<float> sample_points;   // 3 R^2 NC floats
extern std::vector<float> sample_normals;  // 3 R^2 NC floats
extern std::vector<float> sample_values;   // R^2 NC floats

// Largest float count one sample buffer may take (3 R^2 NC).
constexpr long long kMaxSampleFloats = 1LL << 26;

// Refuses a sampling resolution the fits cannot use, printing one line and
// returning 0: below 2, since a patch edge needs two samples
// ("RESOLUTION < 2? \n"); a layer count below 1 ("NUMBERCONT < 1? \n"); buffers of more than
// kMaxSampleFloats floats ("RESOLUTION %d with NUMBERCONT %d exceeds the
// sample buffers, exit\n"). 1 when usable.
int CheckSampleResolution(int resolution, int layers);

// Sizes the three buffers for RESOLUTION and NUMBERCONT (zero-filled).
// Callers have passed CheckSampleResolution.
void AllocateSampleBuffers();
void FreeSampleBuffers();

// The fitting files being written (FittingFiles.h); null when not open. Each
// replaces its file only when it was written completely.
extern std::unique_ptr<orvex::ResultFile> patch_file;
extern std::unique_ptr<orvex::ResultFile> tmp2_file;
extern int tmp2_count;
extern std::unique_ptr<orvex::ResultFile> error_file1;
extern std::unique_ptr<orvex::ResultFile> error_file2;
extern int error_count1;
extern int error_count2;

// Which driver takes the parameters, for FitParameterIntake.
enum class FitDriver { kAPatch, kNurbs, kRefit };

// The values of one fitting request as FitParameterIntake stores them.
struct FitRequest {
    int piecewise = 0, drawNormal = 0, fitError = 0, saveMesh = 0, vertexColor = 0;
    int resolution = 0;
    float bgnIsoCurveValue = 0, endIsoCurveValue = 0;
    int numOfIsoCurve = 0;
    float projectRadius = 0;
    int coloring = 0;
    float bgnIsoSurfValue = 0, endIsoSurfValue = 0;
    int numOfIsoSurf = 0;
    int inFittingDegree = 0, fitWay = 0, outFitDegree = 0;
};

// Steps 2 to 7 of a fit's parameter intake, after its MeshState checks: the
// progress line ("Patch Fit is on" without line end for the A-patch fit,
// "Patch Fit (NURB) is on.\n" for the NURBS fits), then every parameter and
// flag stored (the re-fit stores -1.0, 1.0 and 1 for the contour values; the
// saveMesh field goes to saveMesh for the A-patch fit and to iges for the
// others; fitWay is stored only by the A-patch fit; vertexColor goes to
// SurfaceState.vertex_colors), fitdegree lowered to 6, OUTDEGREE lowered to 6
// (A-patch) or NURBDEGREE put into 3 .. 12 ("NURBDEGREE > 12 leads to
// ill-conditioned  matrix when convert to Bezier\n" when lowered), then the
// refusals, each returning 0 with the values stored:
//   "BEGINTHRESHOLD > ENDTHRESHOLD! ? \n" unless begin <= end (NaN refuses);
//   "COLORING < 1 || COLORING > 6? \n";
//   a resolution or contour-layer count CheckSampleResolution refuses;
//   a non-finite isophote or contour value ("Fitting parameter is not a
//   finite number, exit\n").
// NUMBERISO is raised to 1 when below 1. Returns 1 when the fit may run.
int FitParameterIntake(FitDriver driver, const FitRequest& request);

// The refusals of FitParameterIntake for `request`, with their lines, but
// nothing stored and no progress line: for a request that must refuse before
// it replaces anything. 1 when the intake would accept it.
int CheckFitParameters(FitDriver driver, const FitRequest& request);

// BuildVertexTriangles and BuildTriangleNeighbours (SurfaceState.h) on the
// current triangles of SurfaceState (decim_triangles at MeshState 3,
// triangle_records otherwise), origin_vertex vertices and current_tri
// triangles, into SurfaceState's facevalence and vertex_triangles.
void RebuildCurrentAdjacency();

// The built-in test function that stands in for per-vertex data, and its
// exact gradient.
float TestQuadricValue(const float p[3]);
void TestQuadricGradient(const float p[3], float gradient[3]);

// The quadratic Bezier ramp through c0 (t = 0), c1 (t = 1/2) and c2 (t = 1),
// per colour component.
void ColorRamp3(float t, const float c0[3], const float c1[3], const float c2[3], float out[3]);

}  // namespace orvex
