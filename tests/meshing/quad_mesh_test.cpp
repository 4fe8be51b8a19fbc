// Quadrilateral pipeline after the Voronoi step: the partition (conforming,
// convex, tiling the box, circle edges on their circles), smoothing,
// subdivision and the mesh files, on a one-quad fixture and on generated
// particle sets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "meshing/MeshingSteps.h"
#include "meshing/QuadPipeline.h"

namespace {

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
        QuadLoadPoints(int(p.size() / 3), p.data());
        release(quad_voronoi(0.01f, 1.0f));
    });
    out += captured([&] { release(quad_partition(inner, outer, ratio, angle)); });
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

bool onBox(const QuadPipelineState& s, float x, float y) {
    return std::fabs(x - s.boxMinX) < 1e-4 || std::fabs(x - s.boxMaxX) < 1e-4 ||
           std::fabs(y - s.boxMinY) < 1e-4 || std::fabs(y - s.boxMaxY) < 1e-4;
}

// The mesh tiles the box with convex counter-clockwise quads; every edge
// inside the box has two faces, every edge on it one; face lists agree with
// the corners; edges on a circle lie on it (unless subdivided since).
void expectConformingTiling(const QuadPipelineState& s, bool convex, bool circlesExact = true) {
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
            if (!faces.empty())
                EXPECT_NE(std::find(faces.begin(), faces.end(), int(j)), faces.end());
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
    QuadPipelineState& s = quadState();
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
            EXPECT_EQ(quadState().steps, 4);
            expectConformingTiling(quadState(), true);
            // Segment counts are even and at least 2.
            for (const QuadVoronoiEdge& e : quadState().voronoiEdges) {
                const int k = e.type % 500;
                EXPECT_GE(k, 2);
                EXPECT_EQ(k % 2, 0);
            }
        }
    }
}

// With one inner and one outer layer an edge of k segments gives each of its
// sites k/2 wedge pieces of three quads.
TEST_F(QuadMeshTest, QuadCountOfOneLayerEachSide) {
    partitioned(gridParticles(4, 4, 9), 1, 1, 0.5f, 0.3f);
    const QuadPipelineState& s = quadState();
    size_t expected = 0;
    for (const QuadSite& q : s.sites)
        for (int e : q.edges) expected += 3 * size_t(s.voronoiEdges[size_t(e)].type % 500 / 2);
    EXPECT_EQ(s.mesh.faces.size(), expected);
}

TEST_F(QuadMeshTest, RefusalsKeepServing) {
    std::vector<float> p = gridParticles(4, 3, 4);
    captured([&] { QuadLoadPoints(12, p.data()); });
    // The load leaves steps at 2: no partition, no subdivision yet.
    MeshOutput* m = nullptr;
    EXPECT_EQ(captured([&] { m = quad_partition(1, 1, 0.5f, 0.3f); }),
              "\nPrevious Step is not done, returning\n");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(captured([&] { m = quad_subdivision(); }), "\nPrivious Step is not done, return\n");
    EXPECT_EQ(m, nullptr);
    captured([&] { release(quad_voronoi(0.01f, 1.0f)); });
    // An angle near 0 would ask for billions of quads.
    std::string printed = captured([&] { m = quad_partition(2, 2, 0.5f, 1e-9f); });
    EXPECT_TRUE(contains(printed, "quadPartition refused: about ")) << printed;
    EXPECT_EQ(m, nullptr);
    printed =
        captured([&] { m = quad_partition(2, 2, std::numeric_limits<float>::quiet_NaN(), 0.3f); });
    EXPECT_TRUE(contains(printed, "quadPartition refused: ")) << printed;
    EXPECT_EQ(m, nullptr);
    captured([&] { release(quad_partition(1, 1, 0.5f, 0.3f)); });
    for (int mode : {-1, 2, 7}) {
        printed = captured([&] { m = quad_smoothing(3, 0.5f, mode); });
        EXPECT_EQ(printed, "quadSmoothing refused: mode " + std::to_string(mode) +
                               " is neither 0 (face centres) nor 1 (edge nodes)\n");
        EXPECT_EQ(m, nullptr);
    }
    // The mesh is still there and whole.
    expectConformingTiling(quadState(), true);
}

TEST_F(QuadMeshTest, SubdivisionOfOneQuad) {
    oneQuad();
    MeshOutput* m = nullptr;
    const std::string printed = captured([&] { m = quad_subdivision(); });
    EXPECT_EQ(printed, "Total Number of vertex, edge face = 9, 12, 4\nrunfacet = 4\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numTriangles, 8);
    EXPECT_EQ(m->numVertices, 16);
    release(m);
    const QuadMesh& q = quadState().mesh;
    EXPECT_EQ(q.vertices.size(), 9u);
    EXPECT_EQ(q.edges.size(), 12u);
    ASSERT_EQ(q.faces.size(), 4u);
    EXPECT_EQ(quadState().steps, 6);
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
    const size_t faces = quadState().mesh.faces.size();
    captured([&] { release(quad_subdivision()); });
    EXPECT_EQ(quadState().mesh.faces.size(), 4 * faces);
    // Midpoints of circle edges stay at the plain midpoints (the files put
    // the nodes back on the circles).
    expectConformingTiling(quadState(), false, false);
}

TEST_F(QuadMeshTest, SmoothingKeepsTheTilingAndItsConstraints) {
    partitioned(gridParticles(5, 4, 5), 2, 2, 0.5f, 0.3f);
    const QuadMesh before = quadState().mesh;
    MeshOutput* m = nullptr;
    captured([&] { m = quad_smoothing(0, 0.5f, 0); });
    EXPECT_EQ(quadState().steps, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numTriangles, 2 * int(before.faces.size()));
    EXPECT_EQ(m->numVertices, 4 * int(before.faces.size()));
    release(m);
    captured([&] { release(quad_smoothing(3, 1.0f, 1)); });
    for (size_t i = 0; i < before.vertices.size(); ++i) {
        EXPECT_EQ(quadState().mesh.vertices[i].x, before.vertices[i].x)
            << "average 1 moves nothing";
        EXPECT_EQ(quadState().mesh.vertices[i].y, before.vertices[i].y);
    }
    for (int mode : {0, 1}) {
        captured([&] {
            release(mode == 0 ? quad_smoothing_mode0(4, 0.3f) : quad_smoothing_mode1(4, 0.3f));
        });
        const QuadPipelineState& s = quadState();
        int moved = 0;
        for (size_t i = 0; i < before.vertices.size(); ++i) {
            const QuadVertex& a = before.vertices[i];
            const QuadVertex& b = s.mesh.vertices[i];
            moved += a.x != b.x || a.y != b.y;
            if (onBox(s, a.x, a.y))
                EXPECT_TRUE(onBox(s, b.x, b.y)) << "vertex " << i << " left the box";
        }
        EXPECT_GT(moved, int(before.vertices.size() / 4));
        // Circle edges keep their ends on the circle; the tiling holds.
        expectConformingTiling(s, false);
    }
}

TEST_F(QuadMeshTest, FilesOfOneQuad) {
    oneQuad();
    QuadPipelineState& s = quadState();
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
    const std::string printed = captured([] { write_quad_mesh(); });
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
    captured([&] { release(quad_subdivision()); });
    captured([] { write_quad_mesh(); });
    const QuadMesh& m = quadState().mesh;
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
