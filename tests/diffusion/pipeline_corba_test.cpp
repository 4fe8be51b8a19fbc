// The diffusion operations over IIOP on a private server: a load followed by
// each initialisation option, the answers' counts and positions, and refused
// loads that leave no surface behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

namespace {

class DiffusionPipeline : public testing::Test {
protected:
    std::string printedBy(const std::function<void()>& call) {
        const size_t before = server.output().size();
        call();
        return server.output().substr(before);
    }
    void loadMesh(const TestMesh& m) {
        LongSeq tris;
        tris.length(m.faces.size());
        for (size_t i = 0; i < m.faces.size(); ++i) tris[i] = m.faces[i];
        FloatSeq pts;
        pts.length(m.points.size());
        for (size_t i = 0; i < m.points.size(); ++i) pts[i] = m.points[i];
        orvex->loadDiffusionData(m.ntri(), m.nverts(), tris, pts);
    }
    GeometryObj* init(float factor, int rings, int option) {
        return orvex->initializeDiffusion(factor, 0, rings, option);
    }

    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
};

// Positions as loaded: shifted so that the bounding box is centred at
// (-0.031, -0.212, -0.04).
std::vector<float> shifted(const TestMesh& m) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < m.points.size(); ++i)
        lo[i % 3] = std::min(lo[i % 3], m.points[i]), hi[i % 3] = std::max(hi[i % 3], m.points[i]);
    const float extra[3] = {0.031f, 0.212f, 0.04f};
    std::vector<float> p(m.points);
    for (size_t i = 0; i < p.size(); ++i) p[i] -= (lo[i % 3] + hi[i % 3]) / 2 + extra[i % 3];
    return p;
}

TEST_F(DiffusionPipeline, LoadThenEachInitialisation) {
    const TestMesh sphere = WithIndexOffset(Icosphere(2), 1);  // one-based, as files often are
    const std::vector<float> loaded = shifted(Icosphere(2));
    const std::string out = printedBy([&] { loadMesh(sphere); });
    EXPECT_NE(out.find("minindex = 1,  numbtris = 320,  numbpts = 162\n"), std::string::npos)
        << out;

    // Perturbation: every vertex of the closed sphere moves, by a fraction of
    // its neighbour distance; the triangles are the loaded ones, zero-based
    // and turned as they were sent (compared from their smallest corner on).
    GeometryObj_var g = init(0.3f, 5, 0);
    ASSERT_EQ(g->nverts, 162);
    ASSERT_EQ(g->nfaces, 320);
    EXPECT_NE(server.output().find("Number of inner vertices = 162\n"), std::string::npos);
    for (CORBA::Long t = 0; t < g->nfaces; ++t) {
        std::vector<int> mine = {g->faceArray[3 * t], g->faceArray[3 * t + 1],
                                 g->faceArray[3 * t + 2]};
        std::vector<int> theirs = {sphere.faces[3 * t] - 1, sphere.faces[3 * t + 1] - 1,
                                   sphere.faces[3 * t + 2] - 1};
        std::rotate(mine.begin(), std::min_element(mine.begin(), mine.end()), mine.end());
        std::rotate(theirs.begin(), std::min_element(theirs.begin(), theirs.end()), theirs.end());
        EXPECT_EQ(mine, theirs) << t;
    }
    for (int v = 0; v < 162; ++v) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += std::pow(g->vertArray[3 * v + k] - loaded[3 * v + k], 2);
        d = std::sqrt(d);
        // Icosphere(2) edges are 0.25 .. 0.4 long; the factor is 0.3 / (v mod 5 + 1).
        EXPECT_GT(d, 0.3 * 0.25 / ((v % 5) + 1)) << v;
        EXPECT_LT(d, 0.3 * 0.4 / ((v % 5) + 1)) << v;
    }

    // Smoothing with rings 0: one pass pulls every vertex to its neighbours'
    // mean, so the surface shrinks towards its centre.
    auto meanRadius = [](const GeometryObj& s) {
        double r = 0;
        const float c[3] = {-0.031f, -0.212f, -0.04f};
        for (CORBA::Long v = 0; v < s.nverts; ++v) {
            double d = 0;
            for (int k = 0; k < 3; ++k) d += std::pow(s.vertArray[3 * v + k] - c[k], 2);
            r += std::sqrt(d);
        }
        return r / s.nverts;
    };
    const double before = meanRadius(g.in());
    GeometryObj_var smoothed = init(0.0f, 0, 2);
    ASSERT_EQ(smoothed->nverts, 162);
    EXPECT_LT(meanRadius(smoothed.in()), before);

    // Subdivision starts from the smoothed positions; the new vertices are the
    // midpoints of the 480 edges.
    g = init(0.0f, 0, 1);
    ASSERT_EQ(g->nverts, 162 + 480);
    ASSERT_EQ(g->nfaces, 1280);
    for (int v = 0; v < 162; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(g->vertArray[3 * v + k], smoothed->vertArray[3 * v + k]);
    EXPECT_NE(server.output().find("88888888888888888\n"), std::string::npos);

    // Any other option subdivides and answers nothing.
    g = init(0.0f, 0, 9);
    EXPECT_EQ(g->nverts, 0);
    EXPECT_EQ(g->nfaces, 0);
    g = init(0.0f, -1, 2);
    EXPECT_EQ(g->nverts, 642 + 1920);
    EXPECT_EQ(g->nfaces, 5120);

    // A ring count beyond the bound is refused at once; the server keeps
    // the surface and answers the next request.
    const std::string refused = printedBy([&] { g = init(0.0f, 2147483647, 2); });
    EXPECT_NE(refused.find("initializeDiffusion refused: 2147483647 smoothing rings is more than "
                           "1000\n"),
              std::string::npos)
        << refused;
    EXPECT_EQ(g->nverts, 0);
    g = init(0.0f, -1, 2);
    EXPECT_EQ(g->nverts, 642 + 1920);
}

TEST_F(DiffusionPipeline, EachFlowNumber) {
    loadMesh(Icosphere(2));
    GeometryObj_var g = init(0.3f, 0, 0);
    // Flows 2 and 7 without their input files: refused, no step ran, the answer empty.
    for (const auto& [flow, line] :
         {std::pair<int, std::string>{2,
                                      "MeanCurveFLW refused: cannot open the atom file "
                                      "\"Molecule/A_chain.pqr\"\n"},
          {7,
           "KivelFLW refused: cannot open the volume "
           "\"waterdensitymap/ala_wat10angs.rawiv\"\n"}}) {
        const std::string out =
            printedBy([&] { g = orvex->descretizeDiffusion(1, 0, 0.001f, 2, flow, 0.005f); });
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(g->nverts, 0);
    }
    // With them, in the server's working directory.
    const std::string dir = server.workDir();
    ASSERT_EQ(mkdir((dir + "/Molecule").c_str(), 0700), 0);
    std::ofstream(dir + "/Molecule/A_chain.pqr") << "2\n1 N 0 0 0 0 1.5\n2 O 0 0.5 0 0 1.2\n";
    ASSERT_EQ(mkdir((dir + "/waterdensitymap").c_str(), 0700), 0);
    {
        std::ofstream v(dir + "/waterdensitymap/ala_wat10angs.rawiv", std::ios::binary);
        auto put = [&](uint32_t u) {
            const uint32_t b = htonl(u);
            v.write(reinterpret_cast<const char*>(&b), 4);
        };
        auto putf = [&](float x) {
            uint32_t u;
            std::memcpy(&u, &x, 4);
            put(u);
        };
        const int n = 9;
        for (float e : {-2.f, -2.f, -2.f, 2.f, 2.f, 2.f}) putf(e);
        put(n * n * n);
        put(8 * 8 * 8);
        for (int k = 0; k < 3; ++k) put(n);
        for (int k = 0; k < 6; ++k) putf(0.5f);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const float x = -2 + 0.5f * i, y = -2 + 0.5f * j, z = -2 + 0.5f * k;
                    putf(x * x + y * y + z * z);
                }
    }
    for (int flow = 1; flow <= 7; ++flow) {
        SCOPED_TRACE("flow " + std::to_string(flow));
        const std::string out =
            printedBy([&] { g = orvex->descretizeDiffusion(1, 0, 0.001f, 2, flow, 0.005f); });
        EXPECT_NE(out.find("Start step loop for"), std::string::npos) << out;
        EXPECT_EQ(out.find("refused"), std::string::npos) << out;
        EXPECT_EQ(g->nverts, 162);
        EXPECT_EQ(g->nfaces, 320);
        for (CORBA::ULong i = 0; i < g->vertArray.length(); ++i)
            EXPECT_TRUE(std::isfinite(g->vertArray[i]));
    }
    // Flow 0 runs the surface diffusion and answers nothing.
    const std::string out =
        printedBy([&] { g = orvex->descretizeDiffusion(1, 0, 0.001f, 1, 0, 0.0f); });
    EXPECT_NE(out.find("in SurfDiffulow\n"), std::string::npos);
    EXPECT_EQ(g->nverts, 0);
}

TEST_F(DiffusionPipeline, RefusedLoadsLeaveNoSurface) {
    loadMesh(OpenGrid(3, 3));
    TestMesh fin;
    fin.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    fin.faces = {0, 1, 2, 0, 1, 3, 0, 1, 4};
    TestMesh nan = Octahedron();
    nan.points[4] = std::nanf("");
    TestMesh outside = Octahedron();
    outside.faces[5] = 17;
    const std::pair<TestMesh, const char*> cases[] = {
        {fin,
         "diffusionMesh refused: the surface is not manifold at edge (0, 1), which 3 "
         "triangles share\n"},
        {nan, "diffusionMesh refused: vertex 1 has a non-finite coordinate\n"},
        {outside,
         "diffusionMesh refused: triangle 1 uses vertex 17, outside 0 .. 5 after the "
         "shift by 0\n"},
    };
    for (const auto& [mesh, line] : cases) {
        SCOPED_TRACE(line);
        const std::string out = printedBy([&] { loadMesh(mesh); });
        EXPECT_NE(out.find(line), std::string::npos) << out;
        GeometryObj_var g = init(0.0f, 0, 0);
        EXPECT_EQ(g->nverts, 0);
        EXPECT_EQ(g->nfaces, 0);
        loadMesh(OpenGrid(3, 3));
    }
    // The server is still serving and a good load replaces the surface.
    loadMesh(Octahedron());
    GeometryObj_var g = init(0.0f, 0, 0);
    EXPECT_EQ(g->nverts, 6);
}

}  // namespace
