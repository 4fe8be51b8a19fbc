// Helpers shared by the surface test programs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "output/GeometryOutput.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

// Starts the output geometry afresh and uploads the mesh as the servant does.
inline int UploadTestMesh(const TestMesh& mesh, int howmany = 3) {
    InitGeometryOutput();
    return UploadMesh(0, howmany, mesh.points.data(), mesh.nverts(), mesh.faces.data(),
                      mesh.ntri());
}

// Everything `body` printed on stdout.
inline std::string StdoutOf(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The split normals of uploaded vertex v, three floats per sector; empty when
// it has none.
inline std::vector<float> SplitNormalsOf(int v) {
    const SplitNormalTable& table = SurfaceState.split_normals;
    const float* p = table.of(v);
    if (!p) return {};
    return std::vector<float>(p, p + 3 * static_cast<std::size_t>(table.count(v)));
}

// The centroid of uploaded triangle t as the normal estimation computed it
// (the mean of its corners, summed in corner order); 0 before any has run.
// The checksums record it, though the records no longer keep it.
inline void UploadedCentroid(const TriangleRecord& t, float out[3]) {
    const SurfaceStateRecord& s = SurfaceState;
    for (int k = 0; k < 3; ++k)
        out[k] = s.MeshState >= kMeshNormals
                     ? (s.vertex_records[t.v[0]].coord[k] + s.vertex_records[t.v[1]].coord[k] +
                        s.vertex_records[t.v[2]].coord[k]) /
                           3.0f
                     : 0.0f;
}

// The triangle corners of SurfaceState's uploaded records, flat.
inline std::vector<int> UploadedCorners() {
    std::vector<int> corners;
    for (const TriangleRecord& t : SurfaceState.triangle_records)
        corners.insert(corners.end(), t.v, t.v + 3);
    return corners;
}

inline double AngleDegrees(const float a[3], const float b[3]) {
    const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    const double c = std::max(-1.0, std::min(1.0, dot / (la * lb)));
    return std::acos(c) * 180.0 / 3.14159265358979323846;
}

// Resets surface and output state between tests.
class SurfaceTest : public testing::Test {
protected:
    void SetUp() override {
        ClearSurfaceState();
        ResetGeometryOutput();
    }
    void TearDown() override {
        EXPECT_EQ(SurfaceStateProblem(), "");
        ClearSurfaceState();
        ResetGeometryOutput();
    }
};
