// Helpers shared by the fitting test programs.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fitting/FittingState.h"
#include "output/GeometryOutput.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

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

// For every pair of output corners closer than `tol` (sum of coordinate
// differences), the largest angle in degrees between their normals; corners
// are grouped in cells of 10·tol, so only adjacent cells are searched.
inline double LargestNormalJump(const OutputSoup& soup, double tol) {
    const double cell = 10.0 * tol;  // a cell wider than tol: neighbours are in adjacent cells
    std::map<std::tuple<long, long, long>, std::vector<int>> cells;
    const int n = soup.triangles() * 3;
    auto key = [&](int v, int dx, int dy, int dz) {
        return std::make_tuple(long(std::floor(soup.points[3 * v] / cell)) + dx,
                               long(std::floor(soup.points[3 * v + 1] / cell)) + dy,
                               long(std::floor(soup.points[3 * v + 2] / cell)) + dz);
    };
    for (int v = 0; v < n; ++v) cells[key(v, 0, 0, 0)].push_back(v);
    double worst = 0.0;
    for (int v = 0; v < n; ++v)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(key(v, dx, dy, dz));
                    if (it == cells.end()) continue;
                    for (int w : it->second) {
                        double d = 0.0;
                        for (int k = 0; k < 3; ++k)
                            d += std::fabs(soup.points[3 * v + k] - soup.points[3 * w + k]);
                        if (d >= tol) continue;
                        const float* a = &soup.normals[3 * v];
                        const float* b = &soup.normals[3 * w];
                        const double c =
                            (double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]) /
                            (Length3(a) * Length3(b));
                        worst = std::max(
                            worst, std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / M_PI);
                    }
                }
    return worst;
}

// The PatchFitInfo values the client's dialog sends by default, as the
// A-patch and NURBS drivers take them (only the A-patch fit takes fitWay).
struct PatchFitDefaults {
    int piecewise = 0, boundCurve = 0, drawNormal = 0, isoPhote = 0, fitError = 0, saveMesh = 0,
        vertexColor = 0, resolution = 4, power = 2;
    float bgnIsoCurveValue = -5.0f, endIsoCurveValue = 5.0f;
    int numOfIsoCurve = 10, projectMethod = 0;
    float projectRadius = 2.0f;
    int coloring = 1;
    float bgnIsoSurfValue = -1.0f, endIsoSurfValue = 1.0f;
    int numOfIsoSurf = 1;
    float inFittingErr = 0.01f;
    int inFittingDegree = 1, fitWay = 1, outFitDegree = 5;
};

// Checks the fit of the flat grid OpenGrid(4, 3) at height z: every output
// corner at z with its normal along z (within tol), the output's area that of
// the uploaded grid (it spans [-3, 3] in x and 3/4 of that in y), and every
// input vertex an output corner exactly.
inline void ExpectFlatGridReproduced(const OutputSoup& soup, float z, double tol) {
    double area = 0.0;
    for (int t = 0; t < soup.triangles(); ++t) {
        const float* p = &soup.points[9 * t];
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[3 * c + 2], z, tol);
            EXPECT_NEAR(std::fabs(soup.normals[9 * t + 3 * c + 2]), 1.0, tol);
        }
        area += 0.5 * std::fabs((p[3] - p[0]) * (p[7] - p[1]) - (p[4] - p[1]) * (p[6] - p[0]));
    }
    EXPECT_NEAR(area, 6.0 * 4.5, 1e-3);
    for (const VertexRecord& v : SurfaceState.vertex_records) {
        bool found = false;
        for (int c = 0; c < soup.triangles() * 3 && !found; ++c)
            found = soup.points[3 * c] == v.coord[0] && soup.points[3 * c + 1] == v.coord[1] &&
                    soup.points[3 * c + 2] == v.coord[2];
        EXPECT_TRUE(found);
    }
}

class FittingTest : public testing::Test {
protected:
    void SetUp() override {
        ClearSurfaceState();
        ResetGeometryOutput();
        orvex::saveMesh = 0;
    }
    void TearDown() override {
        ClearSurfaceState();
        ResetGeometryOutput();
    }
    TempWorkDir work_;
};
