// Checksums of what the A-patch and the NURBS fits produce on noisy,
// anisotropic meshes of about 5,000 triangles: the output geometry a client
// fetches, every file the fit leaves in the working directory and the printed
// lines. The values were recorded from the straightforward implementation; a
// faster one must reproduce them bit for bit, in the optimised build and in
// the unoptimised sanitizer build alike.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fitting/PatchFitting.h"
#include "tests/fitting/FittingTestSupport.h"
#include "tests/support/BitDigest.h"
#include "tests/support/GeometryOutputDigest.h"

using namespace orvex;

namespace {

// What getGeometryObject hands to a client: the used part of every array.
void AddOutput(Digest& d) {
    testing::internal::CaptureStdout();  // the accessor prints the sizes
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    AddGeometryOutput(d, *g);
}

std::vector<std::string> WorkingFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of the working directory, by name, with its bytes.
void AddFiles(Digest& d) {
    for (const std::string& name : WorkingFiles()) {
        d.text(name);
        d.text(ReadWholeFile(name));
    }
}

// The uploaded triangles become the decimated surface, as a decimation that
// removes nothing leaves them (the NURBS fit's stage).
void DecimateNothing() {
    SurfaceState.decim_triangles.assign(SurfaceState.triangle_records.begin(),
                                        SurfaceState.triangle_records.end());
    SurfaceState.current_tri = SurfaceState.origin_tri;
    SurfaceState.MeshState = kMeshDecimated;
}

// A level-4 icosphere (5,120 triangles), stretched, its vertices jittered by a
// fifth of an edge: a noisy anisotropic scan.
TestMesh NoisyEllipsoid(unsigned seed) {
    return WithNoise(Stretched(Icosphere(4), 1.0f, 0.6f, 1.7f), 0.2f, seed);
}

struct Case {
    const char* name;
    bool nurbs;
    int boundCurve, piecewise, resolution, fitWay;
    unsigned seed;
    uint64_t expected;
};

class FitResultsChecksum : public FittingTest, public testing::WithParamInterface<Case> {};

// Runs the fit of the case on its mesh; the digest of everything it left.
uint64_t DigestOfFit(const Case& c) {
    for (const std::string& name : WorkingFiles()) std::remove(name.c_str());
    LoadSurface(NoisyEllipsoid(c.seed));
    PatchFitDefaults p;
    p.boundCurve = c.boundCurve;
    p.piecewise = c.piecewise;
    p.resolution = c.resolution;
    p.fitWay = c.fitWay;
    int result = 0;
    const std::string text = StdoutOf([&] {
        if (c.nurbs) {
            DecimateNothing();
            result = FitNurbPatches(
                p.piecewise, p.boundCurve, p.drawNormal, p.isoPhote, p.fitError, 1, p.vertexColor,
                p.resolution, p.power, p.bgnIsoCurveValue, p.endIsoCurveValue, p.numOfIsoCurve,
                p.projectMethod, p.projectRadius, p.coloring, p.bgnIsoSurfValue, p.endIsoSurfValue,
                p.numOfIsoSurf, p.inFittingErr, p.inFittingDegree, p.outFitDegree);
        } else {
            result =
                FitAPatches(p.piecewise, p.boundCurve, p.drawNormal, p.isoPhote, p.fitError,
                            p.saveMesh, p.vertexColor, p.resolution, p.power, p.bgnIsoCurveValue,
                            p.endIsoCurveValue, p.numOfIsoCurve, p.projectMethod, p.projectRadius,
                            p.coloring, p.bgnIsoSurfValue, p.endIsoSurfValue, p.numOfIsoSurf,
                            p.inFittingErr, p.inFittingDegree, p.fitWay, p.outFitDegree);
        }
    });
    EXPECT_EQ(result, 1) << c.name;
    Digest d;
    d.text(text);
    AddOutput(d);
    AddFiles(d);
    return d.result();
}

TEST_P(FitResultsChecksum, GivesTheRecordedResult) {
    const Case& c = GetParam();
    const uint64_t got = DigestOfFit(c);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Fits, FitResultsChecksum,
    testing::Values(
        // The dialog's defaults.
        Case{"APatch", false, 0, 0, 4, 1, 7, 11726933750636113629ull},
        // Boundary curves drawn, one object per block of triangles, finer
        // samples, the rational interior.
        Case{"APatchCurvesPiecewise", false, 1, 1, 6, 3, 8, 14664113188652506656ull},
        // The dialog's defaults with "myp.patch" and "tensor.igs".
        Case{"NurbsWithFiles", true, 0, 0, 4, 1, 9, 11865968745766635118ull}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
