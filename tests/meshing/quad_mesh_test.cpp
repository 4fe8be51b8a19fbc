// Quadrilateral pipeline after the Voronoi step: the partition (conforming,
// convex, tiling the box, circle edges on their circles), smoothing,
// subdivision and the mesh files, on a one-quad fixture and on generated
// particle sets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "meshing/Meshing.h"
#include "meshing/quad/QuadGrid.h"
#include "meshing/quad/QuadPipeline.h"
#include "meshing/quad/QuadVoronoiCells.h"
#include "numeric/vector_geometry.h"

using namespace orvex;

class QuadMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quad_mesh_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_.c_str()), 0);
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string dir_, old_;
};

namespace {

std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Particles on a jittered grid with circles that never overlap.
std::vector<float> gridParticles(int nx, int ny, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> jitter(-2.0f, 2.0f), rad(1.0f, 2.5f);
    std::vector<float> p;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            p.push_back(10.0f * i + jitter(gen));
            p.push_back(10.0f * j + jitter(gen));
            p.push_back(rad(gen));
        }
    return p;
}

void release(MeshOutput* m) { releaseMeshOutput(m); }

// Loads, runs the Voronoi step and the partition; returns what it printed.
std::string partitioned(std::vector<float> p, int inner, int outer, float ratio, float angle) {
    std::string out = captured([&] {
        RunQuadLoad(int(p.size() / 3), p.data());
        release(RunQuadVoronoi(0.01f, 1.0f));
    });
    out += captured([&] { release(RunQuadPartition(inner, outer, ratio, angle)); });
    return out;
}

double signedArea(const QuadMesh& m, const QuadFace& f) {
    double a = 0;
    for (int i = 0; i < 4; ++i) {
        const QuadVertex& p = m.vertices[size_t(f.corner[i])];
        const QuadVertex& q = m.vertices[size_t(f.corner[(i + 1) % 4])];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a / 2;
}

bool onBox(const QuadPipeline& s, float x, float y) {
    return std::fabs(x - s.boxMinX) < 1e-4 || std::fabs(x - s.boxMaxX) < 1e-4 ||
           std::fabs(y - s.boxMinY) < 1e-4 || std::fabs(y - s.boxMaxY) < 1e-4;
}

// The mesh tiles the box with convex counter-clockwise quads; every edge
// inside the box has two faces, every edge on it one; face lists agree with
// the corners; edges on a circle lie on it (unless subdivided since).
void expectConformingTiling(const QuadPipeline& s, bool convex, bool circlesExact = true) {
    const QuadMesh& m = s.mesh;
    ASSERT_GT(m.faces.size(), 0u);
    double total = 0;
    std::vector<int> uses(m.edges.size(), 0);
    for (size_t j = 0; j < m.faces.size(); ++j) {
        const QuadFace& f = m.faces[j];
        for (int i = 0; i < 4; ++i) {
            ASSERT_GE(f.corner[i], 0);
            ASSERT_LT(f.corner[i], int(m.vertices.size()));
            ASSERT_GE(f.edge[i], 0);
            ASSERT_LT(f.edge[i], int(m.edges.size()));
            const QuadEdge& e = m.edges[size_t(f.edge[i])];
            const int a = f.corner[i], b = f.corner[(i + 1) % 4];
            EXPECT_TRUE((e.endA == a && e.endB == b) || (e.endA == b && e.endB == a))
                << "face " << j;
            EXPECT_TRUE(e.faceA == int(j) || e.faceB == int(j)) << "face " << j;
            ++uses[size_t(f.edge[i])];
            const auto& faces = m.vertices[size_t(a)].faces;
            if (!faces.empty()) {
                EXPECT_NE(std::find(faces.begin(), faces.end(), int(j)), faces.end());
            }
        }
        const double area = signedArea(m, f);
        total += area;
        if (convex) {
            for (int i = 0; i < 4; ++i) {
                const QuadVertex& a = m.vertices[size_t(f.corner[i])];
                const QuadVertex& b = m.vertices[size_t(f.corner[(i + 1) % 4])];
                const QuadVertex& c = m.vertices[size_t(f.corner[(i + 2) % 4])];
                EXPECT_GT(double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x), 0)
                    << "face " << j;
            }
        }
    }
    for (size_t i = 0; i < m.edges.size(); ++i) {
        const QuadEdge& e = m.edges[i];
        const QuadVertex& a = m.vertices[size_t(e.endA)];
        const QuadVertex& b = m.vertices[size_t(e.endB)];
        const bool boundary = onBox(s, a.x, a.y) && onBox(s, b.x, b.y) &&
                              (std::fabs(a.x - b.x) < 1e-4 || std::fabs(a.y - b.y) < 1e-4);
        EXPECT_EQ(uses[i], boundary ? 1 : 2) << "edge " << i;
        EXPECT_EQ(e.faceB < 0, boundary) << "edge " << i;
        if (e.circle >= 0 && circlesExact) {
            const QuadSite& c = s.sites[size_t(e.circle)];
            EXPECT_NEAR(std::hypot(a.x - c.x, a.y - c.y), c.radius, 1e-4);
            EXPECT_NEAR(std::hypot(b.x - c.x, b.y - c.y), c.radius, 1e-4);
        }
    }
    const double box = double(s.boxMaxX - s.boxMinX) * double(s.boxMaxY - s.boxMinY);
    EXPECT_NEAR(total, box, 1e-4 * box);
}

// One counter-clockwise unit quad with edges 0 to 3 in face order, edge 0
// on the circle of site 0.
void oneQuad() {
    QuadPipeline& s = ServerQuadPipeline();
    s.mesh = QuadMesh();
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    QuadFace f;
    for (int i = 0; i < 4; ++i) {
        QuadVertex v;
        v.x = xy[i][0];
        v.y = xy[i][1];
        v.faces = {0};
        s.mesh.vertices.push_back(v);
        QuadEdge e;
        e.endA = i;
        e.endB = (i + 1) % 4;
        e.faceA = 0;
        e.circle = i == 0 ? 0 : -1;
        s.mesh.edges.push_back(e);
        f.corner[i] = i;
        f.edge[i] = i;
    }
    f.site = 0;
    s.mesh.faces.push_back(f);
    s.steps = 4;
}

}  // namespace

TEST_F(QuadMeshTest, PartitionConformsAndTilesTheBox) {
    struct Case {
        int inner, outer;
        float ratio, angle;
    } cases[] = {{1, 1, 0.5f, 0.5f}, {3, 2, 0.6f, 0.3f}, {0, -3, 0.5f, 0.0f}, {2, 3, 0.5f, 0.2f}};
    for (unsigned seed : {1u, 2u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", layers " + std::to_string(c.inner) +
                         "/" + std::to_string(c.outer) + ", angle " + std::to_string(c.angle));
            const std::string printed =
                partitioned(gridParticles(6, 5, seed), c.inner, c.outer, c.ratio, c.angle);
            EXPECT_TRUE(contains(printed, "Computed vertex, edge face ")) << printed;
            EXPECT_FALSE(contains(printed, "not convex")) << printed;
            EXPECT_EQ(ServerQuadPipeline().steps, 4);
            expectConformingTiling(ServerQuadPipeline(), true);
            // Segment counts are even and at least 2.
            for (const QuadVoronoiEdge& e : ServerQuadPipeline().voronoiEdges) {
                const int k = e.type % 500;
                EXPECT_GE(k, 2);
                EXPECT_EQ(k % 2, 0);
            }
        }
    }
}

// With one inner and one outer layer an edge of k segments gives each of its
// sites k/2 wedge pieces of three quads.
// The face estimate printed before the construction is exact for them, for
// any layer counts.
TEST_F(QuadMeshTest, QuadCountOfOneLayerEachSide) {
    partitioned(gridParticles(4, 4, 9), 1, 1, 0.5f, 0.3f);
    const QuadPipeline& s = ServerQuadPipeline();
    size_t expected = 0;
    for (const QuadSite& q : s.sites)
        for (int e : q.edges) expected += 3 * size_t(s.voronoiEdges[size_t(e)].type % 500 / 2);
    EXPECT_EQ(s.mesh.faces.size(), expected);
    for (int inner : {1, 2, 4})
        for (int outer : {1, 3}) {
            const std::string printed =
                partitioned(gridParticles(4, 4, 9), inner, outer, 0.5f, 0.3f);
            const std::string mark = "Total Number of vertex, edge face = ";
            const size_t at = printed.find(mark);
            ASSERT_NE(at, std::string::npos) << printed;
            long long v = 0, e = 0, f = 0;
            ASSERT_EQ(
                std::sscanf(printed.c_str() + at + mark.size(), "%lld, %lld,%lld", &v, &e, &f), 3);
            EXPECT_EQ(f, (long long)ServerQuadPipeline().mesh.faces.size())
                << inner << "/" << outer;
            EXPECT_EQ(e, v + f - 1);
        }
}

TEST_F(QuadMeshTest, RefusalsKeepServing) {
    std::vector<float> p = gridParticles(4, 3, 4);
    captured([&] { RunQuadLoad(12, p.data()); });
    // The load leaves steps at 2: no partition, no subdivision yet.
    MeshOutput* m = nullptr;
    EXPECT_EQ(captured([&] { m = RunQuadPartition(1, 1, 0.5f, 0.3f); }),
              "\nPrevious Step is not done, returning\n");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(captured([&] { m = RunQuadSubdivision(); }), "\nPrivious Step is not done, return\n");
    EXPECT_EQ(m, nullptr);
    captured([&] { release(RunQuadVoronoi(0.01f, 1.0f)); });
    // An angle near 0 would ask for billions of quads.
    std::string printed = captured([&] { m = RunQuadPartition(2, 2, 0.5f, 1e-9f); });
    EXPECT_TRUE(contains(printed, "quadPartition refused: it would take about ")) << printed;
    EXPECT_EQ(m, nullptr);
    printed = captured(
        [&] { m = RunQuadPartition(2, 2, std::numeric_limits<float>::quiet_NaN(), 0.3f); });
    EXPECT_TRUE(contains(printed, "quadPartition refused: ")) << printed;
    EXPECT_EQ(m, nullptr);
    captured([&] { release(RunQuadPartition(1, 1, 0.5f, 0.3f)); });
    // Ratios outside (0, 1) fold (above 1) or collapse (0, 1) the layers.
    const size_t faces = ServerQuadPipeline().mesh.faces.size();
    for (float ratio : {0.0f, -0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(ratio);
        printed = captured([&] { m = RunQuadPartition(2, 2, ratio, 0.3f); });
        EXPECT_TRUE(contains(printed, "quadPartition refused: ratio = ")) << printed;
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(ServerQuadPipeline().mesh.faces.size(), faces);
    }
    for (int mode : {-1, 2, 7}) {
        printed = captured([&] { m = RunQuadSmoothing(3, 0.5f, mode); });
        EXPECT_EQ(printed, "quadSmoothing refused: mode " + std::to_string(mode) +
                               " is neither 0 (face centres) nor 1 (edge nodes)\n");
        EXPECT_EQ(m, nullptr);
    }
    // Passes beyond the request budget are refused; the mesh stays.
    const QuadMesh before = ServerQuadPipeline().mesh;
    for (int iterations : {std::numeric_limits<int>::max(), 100000000}) {
        printed = captured([&] { m = RunQuadSmoothing(iterations, 0.5f, 0); });
        EXPECT_TRUE(contains(printed, "quadSmoothing refused: it would take about ")) << printed;
        EXPECT_EQ(m, nullptr);
        printed = captured([&] { m = RunQuadSmoothingToEdgeNodes(iterations, 0.5f); });
        EXPECT_TRUE(contains(printed, "quadSmoothing refused: ")) << printed;
        EXPECT_EQ(m, nullptr);
    }
    for (size_t i = 0; i < before.vertices.size(); ++i) {
        EXPECT_EQ(ServerQuadPipeline().mesh.vertices[i].x, before.vertices[i].x);
        EXPECT_EQ(ServerQuadPipeline().mesh.vertices[i].y, before.vertices[i].y);
    }
    // Layer counts near the largest int are refused by the quad estimate.
    printed = captured([&] {
        m = RunQuadPartition(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 0.5f,
                             0.3f);
    });
    EXPECT_TRUE(contains(printed, "quadPartition refused: it would take about ")) << printed;
    EXPECT_EQ(m, nullptr);
    // The mesh is still there and whole.
    expectConformingTiling(ServerQuadPipeline(), true);
}

TEST_F(QuadMeshTest, SubdivisionOfOneQuad) {
    oneQuad();
    MeshOutput* m = nullptr;
    const std::string printed = captured([&] { m = RunQuadSubdivision(); });
    EXPECT_EQ(printed, "Total Number of vertex, edge face = 9, 12, 4\nrunfacet = 4\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numTriangles, 8);
    EXPECT_EQ(m->numVertices, 16);
    release(m);
    const QuadMesh& q = ServerQuadPipeline().mesh;
    EXPECT_EQ(q.vertices.size(), 9u);
    EXPECT_EQ(q.edges.size(), 12u);
    ASSERT_EQ(q.faces.size(), 4u);
    EXPECT_EQ(ServerQuadPipeline().steps, 6);
    // Halves of edge 0 (slots 0 and 4) carry its circle; inner edges -1;
    // boundary halves have one face, inner edges two.
    EXPECT_EQ(q.edges[0].circle, 0);
    EXPECT_EQ(q.edges[4].circle, 0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(q.edges[size_t(i)].circle, -1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q.edges[size_t(i)].faceB, -1) << i;
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(q.edges[size_t(i)].circle, -1);
        EXPECT_GE(q.edges[size_t(i)].faceB, 0);
    }
    for (const QuadFace& f : q.faces) {
        EXPECT_EQ(f.site, 0);
        EXPECT_NEAR(signedArea(q, f), 0.25, 1e-6);
    }
    EXPECT_EQ(q.vertices[8].x, 0.5f);
    EXPECT_EQ(q.vertices[8].y, 0.5f);
    EXPECT_EQ(q.vertices[8].faces.size(), 4u);
}

TEST_F(QuadMeshTest, SubdivisionOfAPartitionStaysConforming) {
    partitioned(gridParticles(5, 4, 3), 2, 2, 0.5f, 0.4f);
    const size_t faces = ServerQuadPipeline().mesh.faces.size();
    captured([&] { release(RunQuadSubdivision()); });
    EXPECT_EQ(ServerQuadPipeline().mesh.faces.size(), 4 * faces);
    // Midpoints of circle edges stay at the plain midpoints (the files put
    // the nodes back on the circles).
    expectConformingTiling(ServerQuadPipeline(), false, false);
}

// Circles of radius 0 fold every wedge onto its site, so that quads repeat a
// corner and an edge's two halves are one vertex pair: the subdivision then
// leaves edge slots without ends. No edge may name a vertex outside the
// table, however often the mesh is subdivided, smoothed or written.
TEST_F(QuadMeshTest, DegenerateQuadsLeaveNoEdgeWithoutEnds) {
    std::mt19937 gen(44);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::vector<float> p;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) p.insert(p.end(), {i + jitter(gen), j + jitter(gen), 0.0f});
    auto expectEdgesWithinTheMesh = [](const char* after) {
        const QuadMesh& m = ServerQuadPipeline().mesh;
        const int V = int(m.vertices.size()), E = int(m.edges.size());
        int bad = 0;
        for (const QuadEdge& e : m.edges)
            bad += !(e.endA >= 0 && e.endA < V && e.endB >= 0 && e.endB < V);
        for (const QuadFace& f : m.faces)
            for (int i = 0; i < 4; ++i) bad += !(f.edge[i] >= 0 && f.edge[i] < E);
        EXPECT_EQ(bad, 0) << "after " << after;
    };
    for (bool subdivideTwice : {false, true}) {
        captured([&] {
            RunQuadLoad(36, p.data());
            release(RunQuadVoronoi(0.1f, 1.0f));
            release(RunQuadPartition(1, 1, 0.5f, 0.52f));
        });
        expectEdgesWithinTheMesh("the partition");
        captured([&] { release(RunQuadSubdivision()); });
        expectEdgesWithinTheMesh("a subdivision");
        if (subdivideTwice) {
            captured([&] { release(RunQuadSubdivision()); });
            expectEdgesWithinTheMesh("a second subdivision");
            captured([&] { release(RunQuadSmoothing(2, 0.5f, 1)); });
            expectEdgesWithinTheMesh("smoothing");
        }
        captured([&] { RunQuadMeshFiles(); });
        std::ifstream knots("myKnots.pts"), index("Quadri.index");
        EXPECT_TRUE(knots.good());
        EXPECT_TRUE(index.good());
        // Every node an index line names is a line of the knots file.
        const size_t lines = size_t(std::count(std::istreambuf_iterator<char>(knots),
                                               std::istreambuf_iterator<char>(), '\n'));
        const QuadMesh& m = ServerQuadPipeline().mesh;
        EXPECT_EQ(lines, m.vertices.size() + m.edges.size());
    }
}

TEST_F(QuadMeshTest, SmoothingKeepsTheTilingAndItsConstraints) {
    partitioned(gridParticles(5, 4, 5), 2, 2, 0.5f, 0.3f);
    const QuadMesh before = ServerQuadPipeline().mesh;
    MeshOutput* m = nullptr;
    captured([&] { m = RunQuadSmoothing(0, 0.5f, 0); });
    EXPECT_EQ(ServerQuadPipeline().steps, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numTriangles, 2 * int(before.faces.size()));
    EXPECT_EQ(m->numVertices, 4 * int(before.faces.size()));
    release(m);
    captured([&] { release(RunQuadSmoothing(3, 1.0f, 1)); });
    for (size_t i = 0; i < before.vertices.size(); ++i) {
        EXPECT_EQ(ServerQuadPipeline().mesh.vertices[i].x, before.vertices[i].x)
            << "average 1 moves nothing";
        EXPECT_EQ(ServerQuadPipeline().mesh.vertices[i].y, before.vertices[i].y);
    }
    for (int mode : {0, 1}) {
        captured([&] {
            release(mode == 0 ? RunQuadSmoothingToFaceCentres(4, 0.3f)
                              : RunQuadSmoothingToEdgeNodes(4, 0.3f));
        });
        const QuadPipeline& s = ServerQuadPipeline();
        int moved = 0;
        for (size_t i = 0; i < before.vertices.size(); ++i) {
            const QuadVertex& a = before.vertices[i];
            const QuadVertex& b = s.mesh.vertices[i];
            moved += a.x != b.x || a.y != b.y;
            if (onBox(s, a.x, a.y)) {
                EXPECT_TRUE(onBox(s, b.x, b.y)) << "vertex " << i << " left the box";
            }
        }
        EXPECT_GT(moved, int(before.vertices.size() / 4));
        // Circle edges keep their ends on the circle; the tiling holds.
        expectConformingTiling(s, false);
    }
}

TEST_F(QuadMeshTest, FilesOfOneQuad) {
    oneQuad();
    QuadPipeline& s = ServerQuadPipeline();
    s.scale = 0.6f;
    s.centreX = 5;
    s.centreY = 1;
    s.mesh.vertices[0].x = -3;
    s.mesh.vertices[0].y = 0.6f;
    s.mesh.faces[0].site = 7;
    s.sites.assign(1, QuadSite());
    s.sites[0].x = 0.5f;
    s.sites[0].y = -2;
    s.sites[0].radius = 2;
    s.lastVertices = s.lastEdges = s.lastFaces = 0;
    const std::string printed = captured([] { RunQuadMeshFiles(); });
    EXPECT_EQ(printed, "Total Number of vertex, edge face = 0, 0, 0\n");
    std::ifstream knots("myKnots.pts");
    std::vector<std::string> lines;
    for (std::string l; std::getline(knots, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0.000000 2.000000");
    // Edge 0's node lies on site 0's circle: r / scale from its centre.
    double x, y;
    std::istringstream(lines[4]) >> x >> y;
    EXPECT_NEAR(std::hypot(x - (0.5 / 0.6 + 5), y - (-2 / 0.6 + 1)), 2 / 0.6, 1e-4);
    std::ifstream index("Quadri.index");
    std::string line;
    ASSERT_TRUE(std::getline(index, line));
    EXPECT_EQ(line, "0 1 2 3 4 5 6 7 7");
    EXPECT_FALSE(std::getline(index, line));
}

// A partition's files parsed back: one point per vertex and edge node, one
// line per quad whose numbers name them.
TEST_F(QuadMeshTest, FilesOfAPartitionParseBack) {
    partitioned(gridParticles(4, 4, 8), 2, 1, 0.5f, 0.4f);
    captured([&] { release(RunQuadSubdivision()); });
    captured([] { RunQuadMeshFiles(); });
    const QuadMesh& m = ServerQuadPipeline().mesh;
    std::ifstream knots("myKnots.pts");
    size_t points = 0;
    for (double x, y; knots >> x >> y;) {
        EXPECT_TRUE(x > -20 && x < 60 && y > -20 && y < 60) << x << " " << y;
        ++points;
    }
    EXPECT_EQ(points, m.vertices.size() + m.edges.size());
    std::ifstream index("Quadri.index");
    size_t quads = 0;
    for (std::string line; std::getline(index, line); ++quads) {
        std::istringstream ls(line);
        int v[9];
        for (int& k : v) ASSERT_TRUE(bool(ls >> k)) << line;
        for (int i = 0; i < 8; ++i) {
            EXPECT_GE(v[i], i < 4 ? 0 : int(m.vertices.size()));
            EXPECT_LT(v[i], int(i < 4 ? m.vertices.size() : points));
        }
    }
    EXPECT_EQ(quads, m.faces.size());
}

// ---- overlapping circles ----------------------------------------------------------

namespace {

// Two circles of radius 1 whose centres lie 1.6 apart, in the box
// [-3, 3] x [-h, h]: the edge between them is x = 0 from y = -h to h, their
// crossing points (0, +-0.6). Each cell is its half of the box, walked
// counter-clockwise.
void twoCircles(float h) {
    QuadPipeline& s = ServerQuadPipeline();
    s.sites.assign(2, QuadSite());
    s.sites[0].x = -0.8f;
    s.sites[1].x = 0.8f;
    s.sites[0].radius = s.sites[1].radius = 1;
    s.boxMinX = -3, s.boxMaxX = 3, s.boxMinY = -h, s.boxMaxY = h;
    const float ends[7][4] = {{0, -h, 0, h},  {0, h, -3, h}, {-3, h, -3, -h}, {-3, -h, 0, -h},
                              {0, -h, 3, -h}, {3, -h, 3, h}, {3, h, 0, h}};
    s.voronoiEdges.clear();
    for (int i = 0; i < 7; ++i) {
        QuadVoronoiEdge e;
        e.x0 = ends[i][0], e.y0 = ends[i][1], e.x1 = ends[i][2], e.y1 = ends[i][3];
        e.siteA = i == 0 ? 0 : i < 4 ? 0 : 1;
        e.siteB = i == 0 ? 1 : -1;
        s.voronoiEdges.push_back(e);
    }
    s.sites[0].edges = {0, 1, 2, 3};
    s.sites[0].sides = {1, 1, 1, 1};
    s.sites[1].edges = {0, 4, 5, 6};
    s.sites[1].sides = {-1, 1, 1, 1};
    for (QuadSite& q : s.sites) q.edgeCount = int(q.edges.size());
    s.triplePoints.clear();
    s.steps = 3;
}

// Quads of the ordinary wedges over the given edges (one site each): per
// pair of segments, 2I - 1 inside the circle and 2O outside.
size_t ordinaryQuads(const std::vector<int>& edges, int inner, int outer) {
    size_t n = 0;
    for (int e : edges) {
        const int code = std::abs(ServerQuadPipeline().voronoiEdges[size_t(e)].type);
        n += size_t(code % 500 / 2) * size_t(2 * inner - 1 + 2 * outer);
    }
    return n;
}

int findVertex(const QuadMesh& m, float x, float y) {
    for (size_t i = 0; i < m.vertices.size(); ++i)
        if (std::hypot(m.vertices[i].x - x, m.vertices[i].y - y) < 1e-5) return int(i);
    return -1;
}

size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// Particles on a triangular lattice of spacing 10 (each vertex of the power
// diagram between three of them, 5.77 from each), or triangles of three
// particles 10 apart, one triangle every 30 units.
std::vector<float> lattice(int nx, int ny, float rmin, float rmax, float jitter, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> j(-jitter, jitter), r(rmin, rmax);
    std::vector<float> p;
    for (int b = 0; b < ny; ++b)
        for (int a = 0; a < nx; ++a) {
            p.push_back(10.0f * a + 5.0f * float(b % 2) + j(gen));
            p.push_back(8.660254f * b + j(gen));
            p.push_back(r(gen));
        }
    return p;
}
std::vector<float> triangles(int nx, int ny, float rmin, float rmax, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> turn(0, 6.2831853f), r(rmin, rmax), j(-0.5f, 0.5f);
    std::vector<float> p;
    for (int b = 0; b < ny; ++b)
        for (int a = 0; a < nx; ++a) {
            const float phi = turn(gen);
            for (int k = 0; k < 3; ++k) {
                const float t = phi + 2.0943951f * float(k);
                p.push_back(30.0f * a + 5.7735f * std::cos(t) + j(gen));
                p.push_back(30.0f * b + 5.7735f * std::sin(t) + j(gen));
                p.push_back(r(gen));
            }
        }
    return p;
}

// Vertices registered without a face, and where every one lies.
std::vector<std::pair<int, QuadVertex>> fixedVertices(const QuadMesh& m) {
    std::vector<std::pair<int, QuadVertex>> out;
    for (size_t i = 0; i < m.vertices.size(); ++i)
        if (m.vertices[i].faces.empty()) out.push_back({int(i), m.vertices[i]});
    return out;
}

bool overlapping(const QuadPipeline& s, const QuadVoronoiEdge& e) {
    if (e.siteA < 0 || e.siteB < 0) return false;
    const QuadSite& a = s.sites[size_t(e.siteA)];
    const QuadSite& b = s.sites[size_t(e.siteB)];
    return std::hypot(a.x - b.x, a.y - b.y) <= a.radius + b.radius - 0.0001f;
}

}  // namespace

// The lens of two circles: four quads inside the circles meeting at the lens
// midpoint and two corner quads (one inner and one outer layer), or rings of
// them; both cells' quads at once, the edge then skipped from the other cell.
TEST_F(QuadMeshTest, LensOfTwoOverlappingCircles) {
    const struct {
        int inner, outer;
        float ratio;
    } cases[] = {{1, 1, 0.5f}, {3, 2, 0.5f}, {2, 4, 0.7f}, {4, 1, 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("layers " + std::to_string(c.inner) + "/" + std::to_string(c.outer));
        twoCircles(2);
        const std::string printed =
            captured([&] { release(RunQuadPartition(c.inner, c.outer, c.ratio, 0.5f)); });
        const QuadPipeline& s = ServerQuadPipeline();
        EXPECT_EQ(count(printed, "In double_intersection for circles 0 1\n"), 1u) << printed;
        EXPECT_FALSE(contains(printed, "problems")) << printed;
        EXPECT_FALSE(contains(printed, "not convex")) << printed;
        EXPECT_LT(s.voronoiEdges[0].type, -2000);
        const size_t special = 4 * size_t(2 * c.inner - 1) + 2 * size_t(2 * c.outer - 1);
        EXPECT_EQ(s.mesh.faces.size(),
                  special + ordinaryQuads({1, 2, 3, 4, 5, 6}, c.inner, c.outer));
        expectConformingTiling(s, true);
        // The lens midpoint is fixed; the crossing points are corners on both
        // circles' edges.
        const int M = findVertex(s.mesh, 0, 0);
        ASSERT_GE(M, 0);
        EXPECT_TRUE(s.mesh.vertices[size_t(M)].faces.empty());
        for (float y : {-0.6f, 0.6f}) {
            const int X = findVertex(s.mesh, 0, y);
            ASSERT_GE(X, 0) << y;
            std::vector<int> circles;
            for (const QuadEdge& e : s.mesh.edges)
                if ((e.endA == X || e.endB == X) && e.circle >= 0) circles.push_back(e.circle);
            std::sort(circles.begin(), circles.end());
            EXPECT_EQ(circles, (std::vector<int>{0, 1})) << y;
        }
        // Smoothing moves neither the midpoint nor the crossing points off
        // their circles.
        const QuadVertex m0 = s.mesh.vertices[size_t(M)];
        captured([] { release(RunQuadSmoothing(4, 0.2f, 0)); });
        EXPECT_EQ(s.mesh.vertices[size_t(M)].x, m0.x);
        EXPECT_EQ(s.mesh.vertices[size_t(M)].y, m0.y);
        expectConformingTiling(s, false);
    }
}

// Crossing points beyond the edge's ends (the edge is shorter than the lens):
// ordinary wedges from both cells, the check reported once.
TEST_F(QuadMeshTest, LensBeyondTheEdgeGivesOrdinaryWedges) {
    twoCircles(0.5f);
    const std::string printed = captured([] { release(RunQuadPartition(1, 1, 0.5f, 0.5f)); });
    EXPECT_EQ(count(printed, "problems in get_intersections "), 1u) << printed;
    EXPECT_FALSE(contains(printed, "In double_intersection")) << printed;
    const QuadPipeline& s = ServerQuadPipeline();
    EXPECT_GT(s.voronoiEdges[0].type, 0);
    EXPECT_LT(s.voronoiEdges[0].type, 2000);
    EXPECT_EQ(s.mesh.faces.size(), ordinaryQuads({0, 0, 1, 2, 3, 4, 5, 6}, 1, 1));
    expectConformingTiling(s, false, false);
}

// Generated sets where circles overlap in pairs, in triples around a gap and
// in triples over a common region: every overlapping edge is built by a
// special construction, the partition is conforming, every quad convex and
// counter-clockwise, circle edges on their circles; smoothing keeps the fixed
// points and the circles.
TEST_F(QuadMeshTest, OverlappingCirclesFollowTheCircles) {
    struct Set {
        const char* name;
        std::function<std::vector<float>(unsigned)> make;
    } sets[] = {
        {"lattice, gaps between triples",
         [](unsigned seed) { return lattice(7, 6, 5.2f, 5.45f, 0.3f, seed); }},
        {"lattice, pairs", [](unsigned seed) { return lattice(6, 6, 4.0f, 5.4f, 1.0f, seed); }},
        {"triangles over a common region",
         [](unsigned seed) { return triangles(4, 3, 5.9f, 6.4f, seed); }},
        {"triangles, both kinds", [](unsigned seed) { return triangles(4, 3, 5.2f, 7.0f, seed); }},
    };
    const struct {
        int inner, outer;
        float ratio, angle;
    } layers[] = {{1, 1, 0.5f, 0.4f}, {3, 2, 0.5f, 0.3f}, {2, 3, 0.6f, 0.5f}};
    size_t built[3] = {0, 0, 0};
    for (unsigned seed : {1u, 2u, 3u}) {
        for (const Set& set : sets) {
            for (const auto& l : layers) {
                SCOPED_TRACE(std::string(set.name) + ", seed " + std::to_string(seed) +
                             ", layers " + std::to_string(l.inner) + "/" + std::to_string(l.outer));
                const std::string printed =
                    partitioned(set.make(seed), l.inner, l.outer, l.ratio, l.angle);
                built[0] += count(printed, "In double_intersection");
                built[1] += count(printed, "In triple_double_intersection");
                built[2] += count(printed, "In triple_intersection");
                EXPECT_FALSE(contains(printed, "not convex")) << printed;
                const QuadPipeline& s = ServerQuadPipeline();
                size_t overlaps = 0;
                for (const QuadVoronoiEdge& e : s.voronoiEdges) {
                    if (!overlapping(s, e)) continue;
                    ++overlaps;
                    EXPECT_LT(e.type, 0) << "an overlapping edge got ordinary wedges";
                }
                EXPECT_GT(overlaps, 0u);
                expectConformingTiling(s, true);
                const auto fixed = fixedVertices(s.mesh);
                EXPECT_FALSE(fixed.empty());
                captured([] { release(RunQuadSmoothing(3, 0.3f, 1)); });
                for (const auto& f : fixed) {
                    EXPECT_EQ(s.mesh.vertices[size_t(f.first)].x, f.second.x);
                    EXPECT_EQ(s.mesh.vertices[size_t(f.first)].y, f.second.y);
                }
                expectConformingTiling(s, false);
            }
        }
    }
    EXPECT_GT(built[0], 0u);
    EXPECT_GT(built[1], 0u);
    EXPECT_GT(built[2], 0u);
}

// Square and rectangular lattices of overlapping circles, with the client's
// default steps: four cells meet at every vertex of the diagram, outside all
// circles. No three of the edges there form a triple point (no edge
// separates two diagonal neighbours), so every overlap is a lens and no quad
// folds.
TEST_F(QuadMeshTest, LatticesOfOverlappingCirclesFoldNoQuad) {
    struct Set {
        const char* name;
        int nx, ny;
        float dx, dy, r;
    } sets[] = {
        {"2 x 2", 2, 2, 1, 1, 0.6f},
        {"10 x 10", 10, 10, 1, 1, 0.6f},
        {"10 x 10, larger circles", 10, 10, 1, 1, 0.7f},
        {"rectangular", 9, 6, 1, 1.25f, 0.68f},
        {"rectangular, far apart", 7, 8, 40, 30, 24},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        std::vector<float> p;
        for (int j = 0; j < set.ny; ++j)
            for (int i = 0; i < set.nx; ++i)
                p.insert(p.end(), {set.dx * float(i), set.dy * float(j), set.r});
        const std::string printed = captured([&] {
            RunQuadLoad(int(p.size() / 3), p.data());
            release(RunQuadVoronoi(0.1f, 1.0f));
            release(RunQuadPartition(1, 1, 0.5f, 0.523958f));
        });
        EXPECT_FALSE(contains(printed, "not convex")) << printed;
        EXPECT_FALSE(contains(printed, "triple")) << printed;
        EXPECT_GT(count(printed, "In double_intersection"), 0u) << printed;
        const QuadPipeline& s = ServerQuadPipeline();
        EXPECT_TRUE(s.triplePoints.empty());
        expectConformingTiling(s, true);
    }
}

// A tiny angle asks for thousands of segments per edge. The edge's type
// holds its kind plus its count, so the count is held below the next kind's
// value (with a line): ordinary edges stay ordinary, the lens stays a lens,
// and the mesh stays whole.
TEST_F(QuadMeshTest, FineAnglesKeepEveryEdgeItsKind) {
    const struct {
        const char* name;
        bool lens;
        float angle;
    } cases[] = {{"jittered grid", false, 1e-4f},
                 {"jittered grid", false, 4e-4f},
                 {"lens", true, 1e-3f},
                 {"lens", true, 3e-4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", angle " + std::to_string(c.angle));
        std::string printed;
        if (c.lens) {
            twoCircles(2);
        } else {
            std::vector<float> p = gridParticles(3, 3, 5);
            printed = captured([&] {
                RunQuadLoad(9, p.data());
                release(RunQuadVoronoi(0.01f, 1.0f));
            });
        }
        printed = captured([&] { release(RunQuadPartition(1, 1, 0.5f, c.angle)); });
        EXPECT_TRUE(contains(printed, "quadPartition: the angle ")) << printed;
        EXPECT_FALSE(contains(printed, "get_intersections")) << printed;
        EXPECT_FALSE(contains(printed, "find_neghboring")) << printed;
        EXPECT_EQ(count(printed, "In double_intersection"), c.lens ? 1u : 0u) << printed;
        const QuadPipeline& s = ServerQuadPipeline();
        size_t expected = c.lens ? 6 : 0, capped = 0;
        for (const QuadVoronoiEdge& e : s.voronoiEdges) {
            const bool lens = c.lens && e.siteB >= 0;
            EXPECT_EQ(EdgeKindOf(std::abs(e.type)), lens ? kOverlapEdge : kOrdinaryEdge);
            const int k = std::abs(e.type) - EdgeKindOf(std::abs(e.type));
            EXPECT_LE(k, lens ? 498 : 1998);
            capped += k == (lens ? 498 : 1998);
            if (!lens) expected += 3 * size_t(k / 2) * (e.siteB >= 0 ? 2 : 1);
        }
        EXPECT_GT(capped, 0u);
        EXPECT_EQ(s.mesh.faces.size(), expected);
        // Thousands of segments make quads too thin to test for convexity in floats.
        expectConformingTiling(s, false);
    }
}

// Every edge used by one quad (on the box) or two, and the quads' areas,
// taken without sign, adding up to the box: no fold, no overlap, no hole.
void expectWholeMesh(const QuadPipeline& s) {
    const QuadMesh& m = s.mesh;
    ASSERT_GT(m.faces.size(), 0u);
    std::vector<int> uses(m.edges.size(), 0);
    double total = 0;
    for (const QuadFace& f : m.faces) {
        for (int i = 0; i < 4; ++i) ++uses[size_t(f.edge[i])];
        total += std::fabs(signedArea(m, f));
    }
    EXPECT_EQ(std::count_if(uses.begin(), uses.end(), [](int u) { return u > 2; }), 0);
    const double box = double(s.boxMaxX - s.boxMinX) * double(s.boxMaxY - s.boxMinY);
    EXPECT_NEAR(total, box, 1e-5 * box);
}

// The client's merge length (0.1 in the normalised frame) is longer than the
// cells of 10^4 particles: merging it would fold and overlap the mesh. It is
// lowered to what the particles allow, with a line; where the particles are
// far enough apart it stays as asked.
TEST_F(QuadMeshTest, MergeLengthIsBoundedByTheParticles) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> jitter(-0.25f, 0.25f), rad(0.1f, 0.2f);
    std::vector<float> dense;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i)
            dense.insert(dense.end(), {float(i) + jitter(gen), float(j) + jitter(gen), rad(gen)});
    const struct {
        const char* name;
        std::vector<float> particles;
        bool lowered;
    } cases[] = {
        {"10^4 jittered", dense, true},
        {"jittered 30 x 30", lattice(30, 30, 1.0f, 3.5f, 2.0f, 8), true},
        {"triangles of particles", triangles(5, 4, 1.0f, 2.0f, 3), false},
        {"2 x 2", {0, 0, 0.3f, 0, 1, 0.3f, 1, 0, 0.3f, 1, 1, 0.3f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = c.particles;
        const std::string printed = captured([&] {
            RunQuadLoad(int(p.size() / 3), p.data());
            release(RunQuadVoronoi(0.1f, 1.0f));
            release(RunQuadPartition(1, 1, 0.5f, 0.523958f));
        });
        const QuadPipeline& s = ServerQuadPipeline();
        const float bound = MergeLengthBound(s);
        EXPECT_EQ(bound < 0.1f, c.lowered) << bound;
        EXPECT_EQ(contains(printed,
                           "quadVoronoi: the merge length 0.100000 would merge vertices "
                           "of different cells or move edges into circles; "),
                  c.lowered)
            << printed;
        EXPECT_FALSE(contains(printed, "not convex")) << printed;
        expectWholeMesh(s);
    }
}

// The bound against the plainly computed one: a quarter of the smallest
// distance between two sites, and the gap between each circle and the line
// it shares with a neighbour it does not overlap.
TEST_F(QuadMeshTest, MergeLengthBoundIsTheClosestPairAndTheSmallestGap) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> pos(0, 50), rad(0.2f, 1.5f), unit(0, 1);
        std::vector<float> p;
        const int n = 3 + int(gen() % 300);
        for (int i = 0; i < n; ++i) {
            float x = pos(gen), y = pos(gen);
            if (i > 0 && unit(gen) < 0.1f) {  // some very close pairs, some on one line
                x = p[p.size() - 3] + 0.01f * unit(gen);
                y = unit(gen) < 0.5f ? p[p.size() - 2] : y;
            }
            p.insert(p.end(), {x, y, rad(gen)});
        }
        captured([&] { RunQuadLoad(n, p.data()); });
        const QuadPipeline& s = ServerQuadPipeline();
        double spacing = HUGE_VAL;
        for (size_t i = 0; i < s.sites.size(); ++i)
            for (size_t j = i + 1; j < s.sites.size(); ++j)
                spacing = std::min(spacing, std::hypot(double(s.sites[i].x) - s.sites[j].x,
                                                       double(s.sites[i].y) - s.sites[j].y));
        double gap = HUGE_VAL;
        for (const QuadVoronoiEdge& e : s.storedEdges) {
            if (e.siteA < 0 || e.siteB < 0 || e.siteA == e.siteB) continue;
            const QuadSite& a = s.sites[size_t(e.siteA)];
            const QuadSite& b = s.sites[size_t(e.siteB)];
            const double d = std::hypot(double(a.x) - b.x, double(a.y) - b.y);
            if (d <= double(a.radius) + b.radius - 1e-4) continue;
            // Where the power of both circles is equal along the line of centres.
            const double t =
                (d * d + double(a.radius) * a.radius - double(b.radius) * b.radius) / (2 * d * d);
            gap = std::min({gap, t * d - a.radius, (1 - t) * d - b.radius});
        }
        const double expected = std::max(0.0, std::min(spacing / 4, gap));
        EXPECT_NEAR(MergeLengthBound(s), expected, 1e-6 * std::max(1.0, expected));
    }
}

// Heavier overlaps than the constructions cover (edges wholly inside lenses,
// triple points next to triple regions, noise): the partition stays conforming
// and every quad that is not convex is counted in the printed line.
TEST_F(QuadMeshTest, HeavyOverlapsStayConformingAndFoldsAreReported) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> pos(0, 60), rad(2, 9);
    std::vector<float> noise;
    for (int i = 0; i < 60; ++i) noise.insert(noise.end(), {pos(gen), pos(gen), rad(gen)});
    // A jittered square lattice (four cells nearly meeting at a point) and
    // tight groups of overlapping circles.
    std::uniform_real_distribution<float> shift(-0.15f, 0.15f), spread(0.5f, 0.7f);
    std::normal_distribution<float> around(0, 0.6f);
    std::vector<float> square, groups;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i)
            square.insert(square.end(),
                          {float(i) + shift(gen), float(j) + shift(gen), spread(gen)});
    for (int g = 0; g < 8; ++g) {
        const float cx = pos(gen) / 5, cy = pos(gen) / 5;
        for (int i = 0; i < 7; ++i)
            groups.insert(groups.end(), {cx + around(gen), cy + around(gen), spread(gen) - 0.2f});
    }
    const std::vector<float> sets[] = {lattice(7, 6, 5.0f, 6.5f, 1.0f, 2),
                                       lattice(7, 6, 5.9f, 6.5f, 1.0f, 1),
                                       lattice(6, 6, 5.3f, 5.7f, 1.0f, 4),
                                       noise,
                                       square,
                                       groups};
    int reported = 0;
    for (size_t i = 0; i < std::size(sets); ++i) {
        for (int inner : {1, 3}) {
            SCOPED_TRACE("set " + std::to_string(i) + ", inner " + std::to_string(inner));
            const std::string printed = partitioned(sets[i], inner, 2, 0.5f, 0.4f);
            const QuadMesh& m = ServerQuadPipeline().mesh;
            int folded = 0;
            for (const QuadFace& f : m.faces) {
                bool convex = true;
                for (int k = 0; k < 4; ++k) {
                    const QuadVertex& a = m.vertices[size_t(f.corner[k])];
                    const QuadVertex& b = m.vertices[size_t(f.corner[(k + 1) % 4])];
                    const QuadVertex& c = m.vertices[size_t(f.corner[(k + 2) % 4])];
                    convex = convex &&
                             double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x) > 0;
                }
                folded += !convex;
            }
            if (folded)
                EXPECT_TRUE(
                    contains(printed, "\n" + std::to_string(folded) + " quads are not convex\n"))
                    << printed;
            else
                EXPECT_FALSE(contains(printed, "not convex")) << printed;
            reported += folded;
            expectConformingTiling(ServerQuadPipeline(), false);
        }
    }
    EXPECT_GT(reported, 0) << "the sets were meant to fold some quads";
}

// The circle grid finds a circle holding a point exactly when some circle
// does (the partition's test: distance to the centre at most the radius):
// circles of every size, from none to larger than all the others together,
// points on the circles, beyond the grid and at its corners.
// Points far beyond the grid's numbered cells share its border cells, and
// are still found (the cell numbers are hashed without overflow).
TEST(PointGridTest, FindsPointsAtExtremeCoordinates) {
    PointGrid grid(1e-5);
    const double far = 1e30, nan = std::numeric_limits<double>::quiet_NaN();
    const double points[][2] = {{far, -far}, {-far, far}, {far, far}, {1e15, -1e16}, {nan, 1}};
    for (int i = 0; i < 5; ++i) grid.add(points[i][0], points[i][1], i);
    for (int i = 0; i < 5; ++i) {
        bool found = false;
        grid.forNear(points[i][0], points[i][1], [&](int id) { found = found || id == i; });
        EXPECT_TRUE(found) << i;
    }
    grid.remove(far, -far, 0);
    bool found = false;
    grid.forNear(far, -far, [&](int id) { found = found || id == 0; });
    EXPECT_FALSE(found);
}

TEST(CircleGridTest, FindsAHoldingCircleExactlyWhenOneExists) {
    size_t held = 0, queries = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> pos(-3, 3), unit(0, 1);
        std::vector<CircleGrid::Circle> circles;
        const int n = 1 + int(gen() % 400);
        for (int i = 0; i < n; ++i) {
            const float u = unit(gen);
            const float r = u < 0.05f   ? 0.0f
                            : u < 0.06f ? 2 + 4 * unit(gen)
                            : u < 0.11f ? 1e-4f * unit(gen)
                                        : 0.3f * unit(gen);
            circles.push_back({pos(gen), pos(gen), r});
        }
        auto holds = [&](int i, float x, float y) {
            const float c[2] = {circles[size_t(i)].x, circles[size_t(i)].y}, p[2] = {x, y};
            return PointDistance(c, p) <= circles[size_t(i)].r;
        };
        const CircleGrid grid(circles);
        for (int k = 0; k < 2000; ++k) {
            float x = 1.5f * pos(gen), y = 1.5f * pos(gen);
            if (k % 3 == 0) {  // on (or a rounding off) a circle
                const CircleGrid::Circle& c = circles[gen() % circles.size()];
                const float t = 6.2831853f * unit(gen);
                x = c.x + c.r * std::cos(t), y = c.y + c.r * std::sin(t);
            }
            const int skip = int(gen() % circles.size());
            bool expected = false;
            for (int i = 0; i < n && !expected; ++i) expected = i != skip && holds(i, x, y);
            const bool got = grid.any(x, y, [&](int i) { return i != skip && holds(i, x, y); });
            EXPECT_EQ(got, expected) << x << " " << y;
            held += expected;
            ++queries;
        }
    }
    EXPECT_GT(held, queries / 10);
    EXPECT_LT(held, queries - queries / 20);
}
