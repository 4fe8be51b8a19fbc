// Helpers shared by the fitting test programs.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/surface/MeshFixtures.h"
#include "fitting/FittingState.h"
#include "output/GeometryOutput.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"

// Runs the test inside a fresh temporary directory (the fitting files are
// written to the working directory) and returns to the old one afterwards.
class TempWorkDir {
public:
    TempWorkDir() {
        char buf[4096];
        old_ = getcwd(buf, sizeof buf) ? buf : ".";
        char tmpl[] = "/tmp/orvex_fitting_XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "";
        EXPECT_FALSE(dir_.empty());
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~TempWorkDir() {
        if (chdir(old_.c_str()) != 0) std::perror("chdir");
        const std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) std::perror("rm");
    }
    const std::string& path() const { return dir_; }

private:
    std::string old_, dir_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

inline std::string StdoutOf(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The output geometry's triangles: 9 floats of positions and 9 of normals each.
struct OutputSoup {
    std::vector<float> points, normals;
    int triangles() const { return static_cast<int>(points.size() / 9); }
};

inline OutputSoup CurrentOutputSoup() {
    testing::internal::CaptureStdout();  // the accessor prints the sizes
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    OutputSoup s;
    s.points.assign(g->vertex_buf, g->vertex_buf + g->vertex_len);
    s.normals.assign(g->normal_buf, g->normal_buf + g->vertex_len);
    return s;
}

inline int OutputObjectCount() {
    testing::internal::CaptureStdout();
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    return g->object_count;
}

// Uploads the mesh as the servant does and estimates normals by `method`;
// the surface stage is then 2.
inline void LoadSurface(const TestMesh& mesh, int method = kNormalsLoopLimit) {
    testing::internal::CaptureStdout();
    InitGeometryOutput();
    const int ok =
        UploadMesh(0, 3, mesh.points.data(), mesh.nverts(), mesh.faces.data(), mesh.ntri());
    ComputeNormals(method);
    ResetGeometryOutput();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(SurfaceState.MeshState, kMeshNormals);
}

// Replaces every vertex normal by the unit direction from `centre`: the exact
// normals of a sphere mesh.
inline void UseRadialNormals(const float centre[3]) {
    for (VertexRecord& v : SurfaceState.vertex_records) {
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = v.coord[k] - centre[k];
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) v.normal[k] = d[k] / l;
    }
}

inline double Length3(const float* v) {
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

class FittingTest : public testing::Test {
protected:
    void SetUp() override {
        ClearSurfaceState();
        ResetGeometryOutput();
        saveMesh = 0;
    }
    void TearDown() override {
        ClearSurfaceState();
        ResetGeometryOutput();
    }
    TempWorkDir work_;
};
