#include "fitting/FitRun.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "fitting/APatchFunction.h"
#include "fitting/FittingState.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

// Element-steps per unit of each fit's work, from the CPU times bench/fitting
// measured on this machine, at 15 ns an element-step (kWorkBudget steps in
// about a minute): an A-patch sample about 5 us and a triangle's strips and
// interior fit about 360 us; a Bezier sample about 2.3 us; a Hermite output
// triangle about 1.2 us; a NURBS triangle about 0.18 ms without its files and
// 0.28 ms with them at degree 5 and resolution 4, 0.30 and 0.45 ms at degree 8,
// 0.33 and 0.47 ms at degree 12 (1,280 triangles of a noisy ellipsoid, on a
// loaded machine): the estimates below are 0.21 and 0.41, 0.83 and 1.3, 3.0 and
// 4.2 ms. These are processor times of all threads: the curve searches that
// the A-patch and NURBS fits run on helper threads shorten the wait, not the
// work.
constexpr double kAPatchSampleSteps = 350;      // one surface sample of a contour layer
constexpr double kAPatchTriangleSteps = 25000;  // strips, interior fit, adjacency
constexpr double kBezierSampleSteps = 150;      // one sample with its Newton root
constexpr double kBezierTriangleSteps = 300;
constexpr double kNurbsTermSteps = 2;         // one net term of a display sample
constexpr double kNurbsTriangleSteps = 12;    // per unknown squared of the patch fit
constexpr double kIgesValueSteps = 30;        // one exported value formatted and written
constexpr double kHermiteTriangleSteps = 80;  // one output triangle, its curves included
constexpr double kOutputTriangleSteps = 4;    // one triangle appended to the output

// Bytes one output triangle holds (positions and normals), one segment, one
// saved-and-merged triangle (its lines of "tmp2" read back, merged vertices
// and their cells).
constexpr double kTriangleBytes = 2 * 9 * sizeof(float);
constexpr double kSegmentBytes = 6 * sizeof(float);
constexpr double kMergedTriangleBytes = 256;
// The output arrays double as they grow: up to twice their length in use.
constexpr double kGrowthSlack = 2;

double Samples(int resolution) { return 0.5 * resolution * (resolution + 1.0); }
double GridTriangles(int resolution) { return (resolution - 1.0) * (resolution - 1.0); }
double SampleBufferBytes(int resolution, int layers) {
    return 7.0 * resolution * resolution * layers * sizeof(float);
}

}  // namespace

RequestEstimate EstimateAPatchFit(long long triangles, int resolution, int layers, bool boundCurve,
                                  bool drawNormal, bool saveMesh) {
    const double T = static_cast<double>(triangles);
    const double out = T * GridTriangles(resolution) * layers;
    const double lines = T * ((boundCurve ? 3.0 * resolution : 0.0) + (drawNormal ? 3.0 : 0.0));
    RequestEstimate e;
    e.elementSteps =
        T * (kAPatchTriangleSteps + Samples(resolution) * layers * kAPatchSampleSteps) +
        (out + lines) * kOutputTriangleSteps;
    e.peakBytes = kGrowthSlack * (out * kTriangleBytes + lines * kSegmentBytes) +
                  SampleBufferBytes(resolution, layers) +
                  (saveMesh ? out * kMergedTriangleBytes : 0);
    return e;
}

RequestEstimate EstimateBezierFit(long long triangles, int resolution, bool drawBoundNormal,
                                  bool drawNormal) {
    const double T = static_cast<double>(triangles);
    const double out = T * GridTriangles(resolution);
    const double lines =
        T * ((drawBoundNormal ? 3.0 * (resolution - 1) : 0.0) + (drawNormal ? 3.0 : 0.0));
    RequestEstimate e;
    e.elementSteps = T * (kBezierTriangleSteps + Samples(resolution) * kBezierSampleSteps) +
                     (out + lines) * kOutputTriangleSteps;
    e.peakBytes = kGrowthSlack * (out * kTriangleBytes + lines * kSegmentBytes) +
                  SampleBufferBytes(resolution, 2);
    return e;
}

RequestEstimate EstimateNurbsFit(long long triangles, long long vertices, int resolution,
                                 int degree, bool iges, bool refit, bool drawNormal) {
    const double T = static_cast<double>(triangles);
    const double n = std::min(std::max(degree, 3), 12);
    const double m = n + 1, d = n + 3;
    const double netTerms = (m + 1) * (m + 2) / 2;  // terms of the net, summed per sample
    const double coefficients = (n + 1) * (n + 2) / 2;
    const double out = T * GridTriangles(resolution);
    const double lines = drawNormal ? 3.0 * T : 0.0;
    RequestEstimate e;
    // Display samples evaluate the net and its two derivatives; each edge of
    // a triangle solves an n x (3n - 4) system.
    double perTriangle = Samples(resolution) * 3 * netTerms * kNurbsTermSteps +
                         3 * n * (3 * n) * (3 * n) * kNurbsTermSteps;
    if (!refit) perTriangle += coefficients * coefficients * kNurbsTriangleSteps;
    if (iges)
        perTriangle += 4 * (d + 1) * (d + 1) * kIgesValueSteps +
                       (netTerms + (d + 1) * (d + 2) / 2) * netTerms * kNurbsTermSteps;
    e.elementSteps = T * perTriangle + (out + lines) * kOutputTriangleSteps +
                     (iges ? static_cast<double>(vertices) * kIgesValueSteps : 0.0);
    // Records with their polynomials, the edge table, and with iges the
    // A-patch file, which is formatted in memory (about 12 characters a value).
    // The conversion run ahead holds, per triangle not yet drawn, its slot,
    // its adjusted net and with iges its exported patch.
    const double aheadBytes = 512 + 3 * (m + 1) * (m + 1) * sizeof(double) +
                              (iges ? 4 * (d + 1) * (d + 1) * sizeof(float) : 0.0);
    const double recordBytes = 256 + coefficients * sizeof(float) + 1.5 * 20 + aheadBytes;
    const double fileBytes =
        iges ? T * (64 + 18 * 12 + coefficients * 12) + static_cast<double>(vertices) * 36 : 0.0;
    e.peakBytes = kGrowthSlack * (out * kTriangleBytes + lines * kSegmentBytes) +
                  SampleBufferBytes(resolution, 1) + T * recordBytes + fileBytes;
    return e;
}

RequestEstimate EstimateHermiteSubdivision(long long triangles, int times, bool saveMesh) {
    double out = static_cast<double>(std::max(triangles, 0LL));
    for (int i = 0; i < times && out < 1e30; ++i) out *= 4;
    RequestEstimate e;
    e.elementSteps = out * (kHermiteTriangleSteps + kOutputTriangleSteps);
    e.peakBytes = kGrowthSlack * out * kTriangleBytes + (saveMesh ? out * kMergedTriangleBytes : 0);
    return e;
}

namespace {

// What a fit leaves behind when it ends early: nothing it was writing is
// committed, and nothing it allocated stays.
void AbandonFitState() {
    patch_file.reset();
    tmp2_file.reset();
    error_file1.reset();
    error_file2.reset();
    FreeSampleBuffers();
    FreePatchPolys();
    interior_degree = -1;
}

}  // namespace

int RunFit(const char* operation, const std::function<bool()>& body) {
    ReplacingGeometryOutput output;
    try {
        if (!body()) return 0;
        StopIfOutputFailed();
    } catch (const std::bad_alloc&) {
        AbandonFitState();
        std::printf("%s: out of memory, the request is abandoned and the earlier result kept\n",
                    operation);
        std::fflush(stdout);
        return 0;
    }
    output.keep();
    return 1;
}

void StopIfOutputFailed() {
    if (GeometryOutputGrowthFailed()) throw std::bad_alloc();
}

}  // namespace orvex
