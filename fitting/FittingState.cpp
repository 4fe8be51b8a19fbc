/*
 * Holds the settings, working polynomials, sample buffers and file handles that the fits share,
 * and turns a request into those settings. A request is first adjusted and then tested, by the
 * same two helpers whether it is only checked or also stored, so both give the same verdict.
 * Buffer sizes come from the stored settings, so the intake must have accepted the request before
 * the buffers are allocated. Adjacency rebuilding, a test function with its gradient, and a colour
 * ramp complete it.
 */
#include "fitting/FittingState.h"

#include <cmath>
#include <cstdio>

#include "surface/VertexNormals.h"

namespace orvex {

FittingParameters& FittingParams() {
    static FittingParameters parameters;
    return parameters;
}

int piecewise = 0;
int drawNormal = 0;
int fitError = 0;
int saveMesh = 0;
int iges = 0;

BernPoly* patch_polys[kPatchPolyTables][kPatchPolyDegrees] = {};

std::vector<float> sample_points;
std::vector<float> sample_normals;
std::vector<float> sample_values;

// A null handle means the file is not open; the writing routines rely on this.
std::unique_ptr<ResultFile> patch_file;
std::unique_ptr<ResultFile> tmp2_file;
int tmp2_count = 0;
std::unique_ptr<ResultFile> error_file1;
std::unique_ptr<ResultFile> error_file2;
int error_count1 = 0;
int error_count2 = 0;

void FreePatchPolys() {
    for (auto& table : patch_polys)
        for (BernPoly*& p : table) {
            // Slots never filled are passed as null, so BernPolyFree has to accept null. Clearing
            // the slot afterwards keeps a second call from freeing the same polynomial twice.
            BernPolyFree(p);
            p = nullptr;
        }
}

int CreatePatchPolys() {
    // Earlier polynomials are released first, so repeated calls do not leak them.
    FreePatchPolys();
    bool ok = true;
    for (int k = 0; k < 2; ++k)
        for (int d = 0; d < kPatchPolyDegrees; ++d) {
            patch_polys[k][d] = BernPolyCreate(2, 0, d, nullptr, nullptr, nullptr, nullptr);
            ok = ok && patch_polys[k][d] != nullptr;
        }
    // The later tables copy their slot 0 from table 0 or 1, so those two must be complete first.
    if (ok)
        for (int k = 2; k < kPatchPolyTables; ++k) {
            // Tables 2 to 4 take their slot 0 from table 0, the remaining ones from table 1.
            const int base = k < 5 ? 0 : 1;
            patch_polys[k][0] = BernPolyCopyDomain(patch_polys[base][0]);
            ok = ok && patch_polys[k][0] != nullptr;
            for (int d = 1; d < kPatchPolyDegrees; ++d) {
                // From slot 1 on, these tables hold one degree less than their slot number: slot 3
                // has degree 2, whereas in tables 0 and 1 it has degree 3.
                patch_polys[k][d] = BernPolyCreate(2, 0, d - 1, nullptr, nullptr, nullptr, nullptr);
                ok = ok && patch_polys[k][d] != nullptr;
            }
        }
    if (!ok) {
        std::printf("Can't allocate the working polynomials, exit\n");
        FreePatchPolys();
        return 0;
    }
    return 1;
}

int CheckSampleResolution(int resolution, int layers) {
    // The lower bounds come first, since a negative resolution would square to a positive product
    // and could pass the size test.
    if (resolution < 2) {
        std::printf("RESOLUTION < 2? \n");
        return 0;
    }
    if (layers < 1) {
        std::printf("NUMBERCONT < 1? \n");
        return 0;
    }
    // Compared in long double so that no product overflows before the test.
    const long double floats = 3.0L * resolution * resolution * layers;
    // Resolution 100 with 2 layers needs 3 * 100 * 100 * 2 = 60000 floats, the size of the points
    // or the normals buffer.
    if (floats > static_cast<long double>(kMaxSampleFloats)) {
        std::printf("RESOLUTION %d with NUMBERCONT %d exceeds the sample buffers, exit\n",
                    resolution, layers);
        return 0;
    }
    return 1;
}

// The grid is allocated as a full square although triangulation uses only samples with i + j below
// the resolution. Assigning also clears values left from an earlier fit.
void AllocateSampleBuffers() {
    const FittingParameters& p = FittingParams();
    const std::size_t grid =
        static_cast<std::size_t>(p.resolution) * p.resolution * p.contourLayers;
    sample_points.assign(3 * grid, 0.0f);
    sample_normals.assign(3 * grid, 0.0f);
    sample_values.assign(grid, 0.0f);
}

void FreeSampleBuffers() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap(sample_points);
    std::vector<float>().swap(sample_normals);
    std::vector<float>().swap(sample_values);
}

namespace {

// The values FitParameterIntake stores for `r`, after its adjustments; prints
// the NURBDEGREE line when `report` is set and the degree is lowered.
struct IntakeValues {
    int resolution;
    float beginThreshold, endThreshold;
    int numberIso;
    float radius;
    int coloring;
    float beginContour, endContour;
    int numberContour;
    int fitDegree, outDegree, nurbDegree;
};

IntakeValues AdjustedValues(FitDriver driver, const FitRequest& r, bool report) {
    IntakeValues v;
    v.resolution = r.resolution;
    v.beginThreshold = r.bgnIsoCurveValue;
    v.endThreshold = r.endIsoCurveValue;
    v.numberIso = r.numOfIsoCurve;
    v.radius = r.projectRadius;
    v.coloring = r.coloring;
    // A re-fit ignores the requested contour range and layer count, so its size test uses one
    // layer.
    if (driver == FitDriver::kRefit) {
        v.beginContour = -1.0f;
        v.endContour = 1.0f;
        v.numberContour = 1;
    } else {
        v.beginContour = r.bgnIsoSurfValue;
        v.endContour = r.endIsoSurfValue;
        v.numberContour = r.numOfIsoSurf;
    }
    v.fitDegree = r.inFittingDegree > 6 ? 6 : r.inFittingDegree;
    v.outDegree = r.outFitDegree > 6 ? 6 : r.outFitDegree;
    // The same request field feeds both output degrees: 9 gives outDegree 6 and nurbDegree 9, 15
    // gives 6 and 12, and 2 gives 2 and 3.
    v.nurbDegree = r.outFitDegree;
    if (v.nurbDegree > 12) {
        // The A-patch driver does not store nurbDegree, so the warning would mean nothing there.
        if (report && driver != FitDriver::kAPatch)
            std::printf(
                "NURBDEGREE > 12 leads to ill-conditioned  matrix when convert to Bezier\n");
        v.nurbDegree = 12;
    }
    if (v.nurbDegree < 3) v.nurbDegree = 3;
    return v;
}

// The refusals of the intake, in its order; 1 when the fit may run.
int AcceptableValues(const IntakeValues& v) {
    // Written as a negation so that a NaN threshold is refused here, with this line; infinite
    // thresholds can pass and are refused by the finite test below.
    if (!(v.beginThreshold <= v.endThreshold)) {
        std::printf("BEGINTHRESHOLD > ENDTHRESHOLD! ? \n");
        return 0;
    }
    if (v.coloring < 1 || v.coloring > 6) {
        std::printf("COLORING < 1 || COLORING > 6? \n");
        return 0;
    }
    if (!std::isfinite(v.radius) || !std::isfinite(v.beginThreshold) ||
        !std::isfinite(v.endThreshold) || !std::isfinite(v.beginContour) ||
        !std::isfinite(v.endContour)) {
        std::printf("Fitting parameter is not a finite number, exit\n");
        return 0;
    }
    return CheckSampleResolution(v.resolution, v.numberContour);
}

}  // namespace

int CheckFitParameters(FitDriver driver, const FitRequest& request) {
    // Reporting is off so that the degree warning comes only from the intake; refusal lines are
    // still printed.
    return AcceptableValues(AdjustedValues(driver, request, false));
}

// Values are stored before they are tested, so a refused request still replaces the earlier
// settings. CheckFitParameters gives the verdict without storing anything.
int FitParameterIntake(FitDriver driver, const FitRequest& r) {
    if (driver == FitDriver::kAPatch)
        std::printf("Patch Fit is on");
    else
        std::printf("Patch Fit (NURB) is on.\n");

    piecewise = r.piecewise;
    drawNormal = r.drawNormal;
    fitError = r.fitError;
    // The request's saveMesh field sets iges for the drivers other than the A-patch one; the flag
    // not chosen keeps its previous value.
    if (driver == FitDriver::kAPatch)
        saveMesh = r.saveMesh;
    else
        iges = r.saveMesh;
    SurfaceState.vertex_colors = r.vertexColor;
    const IntakeValues v = AdjustedValues(driver, r, true);
    FittingParameters& p = FittingParams();
    p.resolution = v.resolution;
    p.beginThreshold = v.beginThreshold;
    p.endThreshold = v.endThreshold;
    p.isoCurves = v.numberIso;
    p.radius = v.radius;
    p.coloring = v.coloring;
    p.beginContour = v.beginContour;
    p.endContour = v.endContour;
    p.contourLayers = v.numberContour;
    p.fitDegree = v.fitDegree;
    if (driver == FitDriver::kAPatch) {
        p.fitWay = r.fitWay;
        p.outDegree = v.outDegree;
    } else {
        p.nurbDegree = v.nurbDegree;
    }
    // NUMBERISO is raised only once the thresholds have passed.
    if (!(p.beginThreshold <= p.endThreshold)) return AcceptableValues(v);
    if (p.isoCurves < 1) p.isoCurves = 1;
    return AcceptableValues(v);
}

void RebuildCurrentAdjacency() {
    SurfaceStateRecord& s = SurfaceState;
    // A generic lambda lets one body serve both arrays. The vertex-to-triangle tables are built
    // first because the neighbour search is given them.
    auto rebuild = [&](auto& triangles) {
        BuildVertexTriangles(triangles, s.origin_vertex, s.current_tri, s.vertex_triangles,
                             s.facevalence);
        BuildTriangleNeighbours(triangles, s.current_tri, s.facevalence, s.vertex_triangles);
    };
    if (s.MeshState == kMeshDecimated)
        rebuild(s.decim_triangles);
    else
        rebuild(s.triangle_records);
}

// The polynomial has cubic terms despite its name. x occurs only squared, so points mirrored in x
// have equal values.
float TestQuadricValue(const float p[3]) {
    const float x = p[0], y = p[1], z = p[2];
    return -0.496813f - 0.58413f * y - 0.665679f * z - 0.082795f * x * x + 0.211938f * y * y -
           0.034392f * y * z + 0.085131f * z * z + 0.298681f * x * x * y + 0.204999f * x * x * z +
           0.080818f * y * y * y + 0.128364f * y * y * z + 0.012168f * y * z * z +
           0.061809f * z * z * z;
}

// These are the partial derivatives of TestQuadricValue, so a coefficient changed there must
// change here too: its -0.082795 x x becomes -0.16559 x.
void TestQuadricGradient(const float p[3], float g[3]) {
    const float x = p[0], y = p[1], z = p[2];
    g[0] = -0.16559f * x + 0.597362f * x * y + 0.409998f * x * z;
    g[1] = -0.58413f + 0.423876f * y - 0.034392f * z + 0.298681f * x * x + 0.242454f * y * y +
           0.256728f * y * z + 0.012168f * z * z;
    g[2] = -0.665679f - 0.034392f * y + 0.170262f * z + 0.204999f * x * x + 0.128364f * y * y +
           0.024336f * y * z + 0.185427f * z * z;
}

void ColorRamp3(float t, const float c0[3], const float c1[3], const float c2[3], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        // The middle control value is chosen so that the curve passes through c1 at t = 0.5. For
        // 0, 1, 0 it is 2, and 2 * 0.5 * 0.5 * 2 gives 1. Nothing is clamped: 0, 1, 1 reaches
        // 1.125 at t = 0.75.
        const float m = (4.0f * c1[c] - (c0[c] + c2[c])) / 2.0f;
        out[c] = (1 - t) * (1 - t) * c0[c] + 2 * t * (1 - t) * m + t * t * c2[c];
    }
}

}  // namespace orvex
