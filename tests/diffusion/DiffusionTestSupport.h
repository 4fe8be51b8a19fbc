// Shared helpers of the diffusion surface tests.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diffusion/DiffusionCollar.h"
#include "diffusion/DiffusionDrivers.h"
#include "diffusion/DiffusionFieldSteps.h"
#include "diffusion/DiffusionFlowMatrices.h"
#include "diffusion/DiffusionFlows.h"
#include "diffusion/DiffusionInitialisation.h"
#include "diffusion/DiffusionLoad.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionSolvers.h"
#include "diffusion/DiffusionSurface.h"
#include "diffusion/DiffusionTopology.h"
#include "diffusion/DiffusionWeights.h"
#include "tests/surface/MeshFixtures.h"

namespace diffusion_test {

using namespace orvex;

// What `run` printed on stdout.
inline std::string printedBy(const std::function<void()>& run) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Loads `mesh` through the operation's entry point (copies, as the servant
// passes them); returns its result and the printed text.
inline int load(const TestMesh& mesh, std::string* printed = nullptr) {
    std::vector<int> tris = mesh.faces;
    std::vector<float> pts = mesh.points;
    int result = 0;
    const std::string text = printedBy(
        [&] { result = diffusionMesh(mesh.ntri(), tris.data(), mesh.nverts(), pts.data()); });
    if (printed) *printed = text;
    return result;
}

inline DiffusionComponent& comp() { return diffusionSurface.cur(); }
inline DiffusionVertex& vert(int v) { return comp().vertices[v]; }

// A request's answer, released when it goes out of scope.
using Result = std::unique_ptr<MeshOutput, void (*)(MeshOutput*)>;

// One flow request with the dialog's edge length; what it printed goes to
// printed when asked for.
inline Result discretize(int steady, float tau, int steps, int flow,
                         std::string* printed = nullptr) {
    MeshOutput* m = nullptr;
    const std::string text =
        printedBy([&] { m = diffusionDiscretize(steady, 0, tau, steps, flow, 0.005f); });
    if (printed) *printed = text;
    return Result(m, releaseMeshOutput);
}

// Loads mesh and perturbs it by factor (initialisation option 0).
inline void loadPerturbed(const TestMesh& mesh, float factor) {
    ASSERT_EQ(load(mesh), 1);
    printedBy([&] { releaseMeshOutput(diffusionInitialize(factor, 0, 0, 0)); });
}

inline float dist(const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The mean length of the loaded component's edges, at the current positions.
inline double meanEdgeLength() {
    double sum = 0;
    for (int e = 0; e < comp().numbedges; ++e)
        sum += dist(vert(comp().edges[e].end0).current, vert(comp().edges[e].end1).current);
    return sum / comp().numbedges;
}

// Ring positions P[0..n] (4 floats each) of vertex v of the current component.
inline int ringOf(int v, std::vector<float>& P) {
    int ring[kMaxRing];
    const int n = getRing(diffusionSurface, v, ring);
    P.assign(4 * (n + 1), 0.0f);
    for (int i = 0; i < 3; ++i) P[i] = vert(v).current[i];
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 3; ++i) P[4 * (k + 1) + i] = vert(ring[k]).current[i];
    return n;
}

// A single triangle, and a unit square of two triangles in z = 0.
inline TestMesh SingleTriangle() {
    TestMesh m;
    m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.faces = {0, 1, 2};
    return m;
}
inline TestMesh Square() {
    TestMesh m;
    m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.faces = {0, 1, 2, 0, 2, 3};
    return m;
}
// Closed tetrahedron.
inline TestMesh Tetrahedron() {
    TestMesh m;
    m.points = {1, 1, 1, -1, -1, 1, -1, 1, -1, 1, -1, -1};
    m.faces = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    return m;
}

// Latitude-longitude sphere of radius 1 with `slices` meridians and `stacks`
// bands: the two poles have `slices` neighbours each.
inline TestMesh LatLongSphere(int slices, int stacks) {
    TestMesh m;
    m.points = {0, 0, 1};
    for (int i = 1; i < stacks; ++i) {
        const double th = 3.14159265358979 * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double ph = 2 * 3.14159265358979 * j / slices;
            m.points.insert(m.points.end(),
                            {float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)),
                             float(std::cos(th))});
        }
    }
    m.points.insert(m.points.end(), {0, 0, -1});
    const int south = m.nverts() - 1;
    auto at = [&](int i, int j) { return 1 + (i - 1) * slices + (j % slices); };
    for (int j = 0; j < slices; ++j) m.faces.insert(m.faces.end(), {0, at(1, j), at(1, j + 1)});
    for (int i = 1; i + 1 < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            m.faces.insert(m.faces.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.faces.insert(m.faces.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    for (int j = 0; j < slices; ++j)
        m.faces.insert(m.faces.end(), {south, at(stacks - 1, j + 1), at(stacks - 1, j)});
    return m;
}

// The cube with its top face taken away: creases and a square boundary,
// stretched and with noise so that no two rings are alike.
inline TestMesh OpenBox() {
    const TestMesh cube = CreasedCube(4);
    TestMesh open;
    open.points = cube.points;
    for (int t = 0; t < cube.ntri(); ++t) {
        bool top = true;
        for (int k = 0; k < 3; ++k) top = top && cube.points[3 * cube.faces[3 * t + k] + 2] > 0.99f;
        if (!top)
            open.faces.insert(open.faces.end(), cube.faces.begin() + 3 * t,
                              cube.faces.begin() + 3 * t + 3);
    }
    // The top face's interior vertices are now unused: drop them.
    std::vector<int> used(open.nverts(), -1);
    TestMesh packed;
    for (int& i : open.faces) {
        if (used[i] < 0) {
            used[i] = packed.nverts();
            packed.points.insert(packed.points.end(), open.points.begin() + 3 * i,
                                 open.points.begin() + 3 * i + 3);
        }
        i = used[i];
    }
    packed.faces = open.faces;
    return WithNoise(Stretched(packed, 1.0f, 0.7f, 1.3f), 0.15f, 5u);
}

// Runs the code between enter() and leave() in a new empty working directory.
struct InFreshDirectory {
    static std::string enter() {
        char here[4096];
        if (!getcwd(here, sizeof here)) here[0] = 0;
        char pattern[] = "/tmp/diffusion-test-XXXXXX";
        const char* dir = mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        EXPECT_EQ(chdir(dir), 0);
        return here;
    }
    static void leave(const std::string& previous) { EXPECT_EQ(chdir(previous.c_str()), 0); }
};

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A RawIV file over the box [-L, L]^3 with n^3 samples of f(x, y, z).
inline std::string rawIV(int n, float L, const std::function<float(float, float, float)>& f,
                         int32_t nverts = -1, uint32_t dimOverride = 0, size_t cut = 0) {
    std::string bytes;
    auto put = [&](uint32_t u) {
        const uint32_t b = htonl(u);
        bytes.append(reinterpret_cast<const char*>(&b), 4);
    };
    auto putf = [&](float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        put(u);
    };
    for (int k = 0; k < 3; ++k) putf(-L);
    for (int k = 0; k < 3; ++k) putf(L);
    put(static_cast<uint32_t>(nverts < 0 ? n * n * n : nverts));
    put(static_cast<uint32_t>((n - 1) * (n - 1) * (n - 1)));
    for (int k = 0; k < 3; ++k) put(dimOverride ? dimOverride : static_cast<uint32_t>(n));
    for (int k = 0; k < 3; ++k) putf(-L);
    for (int k = 0; k < 3; ++k) putf(2 * L / (n - 1));
    const float d = 2 * L / (n - 1);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) putf(f(-L + i * d, -L + j * d, -L + k * d));
    if (cut) bytes.resize(bytes.size() - cut);
    return bytes;
}

// The volume flow 7 reads, in the current directory.
inline void writeVolume(const std::string& bytes) {
    mkdir("waterdensitymap", 0700);
    std::ofstream("waterdensitymap/ala_wat10angs.rawiv", std::ios::binary) << bytes;
}

}  // namespace diffusion_test
