// Partition of the cells into hexahedra: counts and geometry on named cells,
// the solids it produces (closed, eight corners, positive volume) on real
// loads, its refusals, and the hashed lookups against plain scans.
#include "tests/meshing/HexMeshChecks.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>

#include "meshing/hex/HexPipeline.h"

using namespace orvex;

using namespace celltest;
using namespace hextest;

namespace {

// One cell given by its corners and faces (counter-clockwise from outside),
// loaded straight into the mesher as the Voronoi step would leave it.
void setCell(const std::vector<std::array<float, 3>>& corners,
             const std::vector<std::vector<int>>& faces, const float site[3], float radius) {
    HexMesher& m = ServerHexPipeline().mesher;
    m.clear();
    m.hexCells.assign(2, HexCell());
    HexCell& c = m.hexCells[1];
    for (int k = 0; k < 3; ++k) c.site[k] = site[k];
    c.weight = radius;
    c.faces.assign(1, std::vector<int>());
    for (const auto& f : faces) c.faces.push_back(f);
    for (const auto& p : corners) {
        HexVertex v;
        for (int k = 0; k < 3; ++k) v.coord[k] = p[k];
        v.cells = {1};
        m.hexVertices.push_back(v);
    }
    m.vertexCapacity = m.numVertices() + 50001;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = -100;
        m.boxMax[k] = 100;
    }
    m.stage = HexMesher::Reduced;
    InvalidateHexLookups(ServerHexPipeline());
}

void setTetrahedron(float radius) {
    const float site[3] = {0, 0, 0};
    setCell({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
            {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}}, site, radius);
}

void setCube(float radius) {
    const float site[3] = {0.1f, -0.2f, 0.05f};
    setCell({{-1, -1, -1},
             {1, -1, -1},
             {1, 1, -1},
             {-1, 1, -1},
             {-1, -1, 1},
             {1, -1, 1},
             {1, 1, 1},
             {-1, 1, 1}},
            {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}},
            site, radius);
}

MeshOutput* partitionQuietly(int inner, int outer, float ratio) {
    MeshOutput* out = nullptr;
    printedBy([&] { out = PartitionHexCells(ServerHexPipeline(), inner, outer, ratio); });
    return out;
}

TEST(HexPartition, TetrahedronWithOneSliceEachSide) {
    setTetrahedron(0.5f);
    MeshOutput* out = partitionQuietly(1, 1, 0.5f);
    ASSERT_NE(out, nullptr);
    const HexMesher& m = ServerHexPipeline().mesher;
    // Four triangular faces: 3 * inner + 1 hexahedra each.
    EXPECT_EQ(m.numHexes(), 16);
    const HexCell& c = m.hexCells[1];
    EXPECT_EQ(out->numTriangles, 2 * (c.numSubFaces - 1));
    EXPECT_EQ(out->numVertices, 6 * (c.numSubFaces - 1));
    // The hexahedra fill the ball of the inner rings: their orientation is the
    // one the faces were given, and the apexes meet at the site.
    expectSoundHexahedra(totalVolume() > 0 ? 1.0 : -1.0);
    // The site is a vertex of every apex hexahedron.
    const int site = FindOrAddVertex(ServerHexPipeline(), c.site, 0, 1);
    EXPECT_EQ(m.hexVertices[size_t(site)].boundary, 1);
    int apexes = 0;
    for (const Hexahedron& h : m.hexahedra) {
        bool has = false;
        for (int r : h.faces)
            for (int v : usedCorners(1, r)) has = has || v == site;
        apexes += has;
    }
    EXPECT_EQ(apexes, 4);
    releaseMeshOutput(out);
}

TEST(HexPartition, RingsLieHalfwayOnTheirRays) {
    setTetrahedron(0.5f);
    MeshOutput* out = partitionQuietly(1, 1, 0.5f);
    ASSERT_NE(out, nullptr);
    const HexMesher& m = ServerHexPipeline().mesher;
    // Corner (1,1,1) at distance sqrt(3): its sphere point lies at 0.5 on the
    // ray, the outer ring halfway between, the inner ring halfway to the site.
    const double len = std::sqrt(3.0);
    for (double at : {0.5 / len, (0.5 / len + 1.0) / 2, 0.25 / len}) {
        const float p[3] = {float(at), float(at), float(at)};
        int found = 0;
        for (int v = 1; v <= m.numVertices(); ++v) {
            const float* q = m.hexVertices[size_t(v)].coord;
            if (std::fabs(q[0] - p[0]) < 1e-5 && std::fabs(q[1] - p[1]) < 1e-5 &&
                std::fabs(q[2] - p[2]) < 1e-5)
                found = v;
        }
        EXPECT_NE(found, 0) << "no ring point at " << at;
        if (found && at == 0.5 / len) {
            EXPECT_EQ(m.hexVertices[size_t(found)].boundary, 1);
        }
    }
    releaseMeshOutput(out);
}

// Parameter clamping and the sector counts of quadrilateral faces.
TEST(HexPartition, CubeCellClampsItsParameters) {
    struct Case {
        int inner, outer;
        float ratio;
        int runInner, runOuter;
        float runRatio;
    };
    for (const Case& k : {Case{0, -3, 0.5f, 1, 1, 0.5f}, Case{2, 3, 2.5f, 2, 3, 1.0f},
                          Case{3, 1, 0.3f, 3, 1, 0.3f}}) {
        SCOPED_TRACE(k.inner);
        setCube(0.4f);
        MeshOutput* out = partitionQuietly(k.inner, k.outer, k.ratio);
        ASSERT_NE(out, nullptr);
        const HexMesher& m = ServerHexPipeline().mesher;
        EXPECT_EQ(m.inner, k.runInner);
        EXPECT_EQ(m.outer, k.runOuter);
        EXPECT_EQ(m.ratio, k.runRatio);
        // Six quadrilaterals, two sectors each.
        EXPECT_EQ(m.numHexes(), 12 * (3 * k.runInner + 1));
        // Ratio 1 moves the inner rings onto the site: flat pieces by design.
        if (k.runRatio < 1.0f) expectSoundHexahedra(totalVolume() > 0 ? 1.0 : -1.0);
        // The smallest-angle corner of each face (all right angles: the first)
        // stays first, so a second partition finds the same faces.
        const auto faces = m.hexCells[1].faces;
        releaseMeshOutput(partitionQuietly(k.inner, k.outer, k.ratio));
        EXPECT_EQ(ServerHexPipeline().mesher.hexCells[1].faces, faces);
        releaseMeshOutput(out);
    }
}

TEST(HexPartition, RefusesRatioNotAboveZeroAndSkipsSectorsOnTheSite) {
    for (float ratio : {0.0f, -0.5f, std::nanf("")}) {
        setTetrahedron(0.5f);
        MeshOutput* out = nullptr;
        const std::string printed =
            printedBy([&] { out = PartitionHexCells(ServerHexPipeline(), 1, 1, ratio); });
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(contains(printed, "hexPartition refused: ratio =")) << printed;
        EXPECT_EQ(ServerHexPipeline().mesher.numHexes(), 0);
        EXPECT_EQ(ServerHexPipeline().mesher.numVertices(), 4);
    }
    // A site on a corner: the three faces through that corner are skipped.
    const float site[3] = {1, 1, 1};
    setCell({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}},
            {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}}, site, 0.5f);
    MeshOutput* out = nullptr;
    const std::string printed =
        printedBy([&] { out = PartitionHexCells(ServerHexPipeline(), 1, 1, 0.5f); });
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(contains(printed, "sector skipped")) << printed;
    EXPECT_EQ(ServerHexPipeline().mesher.numHexes(), 4);
    for (int v = 1; v <= ServerHexPipeline().mesher.numVertices(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(ServerHexPipeline().mesher.hexVertices[size_t(v)].coord[k]));
    expectSoundHexahedra(totalVolume() > 0 ? 1.0 : -1.0);
    releaseMeshOutput(out);
}

TEST(HexPartition, StepNeedsTheVoronoiStep) {
    ServerHexPipeline().mesher.clear();
    InvalidateHexLookups(ServerHexPipeline());
    MeshOutput* out = nullptr;
    std::string printed = printedBy([&] { out = RunHexPartition(1, 1, 0.5f, 0); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(printed, "hexPartition refused: no cells are loaded\n");
    load(randomParticles(3, 12));
    printed = printedBy([&] { out = RunHexPartition(1, 1, 0.5f, 0); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(printed, "hexPartition refused: the Voronoi step has not run since the load\n");
    printedBy([] { releaseMeshOutput(RunHexVoronoi(0.05f, 0.8f)); });
    printed = printedBy([&] { out = RunHexPartition(1, 1, 0.5f, 0); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ServerHexPipeline().mesher.stage, HexMesher::Partitioned);
    releaseMeshOutput(out);
}

TEST(HexPartition, LatticeLoadsGiveSoundHexahedra) {
    for (bool bodyCentred : {false, true}) {
        SCOPED_TRACE(bodyCentred ? "body-centred" : "cubic");
        const std::vector<Particle> ps = latticeParticles(4, bodyCentred);
        loadAndReduce(ps, 0.01f);
        int sectors = 0;
        for (int c = 1; c <= ServerHexPipeline().mesher.numCells(); ++c)
            for (int j = 1; j <= ServerHexPipeline().mesher.hexCells[size_t(c)].numFaces(); ++j) {
                const int n =
                    int(ServerHexPipeline().mesher.hexCells[size_t(c)].faces[size_t(j)].size());
                if (n >= 3 && n <= 9) sectors += n - 2;
            }
        MeshOutput* out = partitionQuietly(2, 1, 0.6f);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ServerHexPipeline().mesher.numHexes(), sectors * 7);
        int subFaces = 0;
        for (int c = 1; c <= ServerHexPipeline().mesher.numCells(); ++c)
            subFaces += ServerHexPipeline().mesher.hexCells[size_t(c)].numSubFaces - 1;
        EXPECT_EQ(out->numTriangles, 2 * subFaces);
        // Every face turns counter-clockwise seen from outside, as the cube's:
        // all hexahedra have the orientation of the cube's.
        const HexMesher loaded = ServerHexPipeline().mesher;
        setCube(0.4f);
        releaseMeshOutput(partitionQuietly(1, 1, 0.5f));
        const double sign = totalVolume() > 0 ? 1.0 : -1.0;
        ServerHexPipeline().mesher = loaded;
        InvalidateHexLookups(ServerHexPipeline());
        expectSoundHexahedra(sign);
        releaseMeshOutput(out);
    }
}

// The hashed lookups against plain scans: the whole mesher state and the
// drawing are identical, including on a lattice where many points coincide.
TEST(HexLookups, HashedEqualsPlainScansOnThePartition) {
    std::vector<std::vector<Particle>> loads = {randomParticles(21, 25)};
    std::vector<Particle> lattice;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) lattice.push_back({float(i), float(j), float(k), 0.2f});
    loads.push_back(lattice);
    for (const auto& ps : loads) {
        loadAndReduce(ps);
        const HexMesher start = ServerHexPipeline().mesher;
        std::vector<HexMesher> results;
        std::vector<std::vector<float>> drawings;
        for (bool linear : {false, true}) {
            ServerHexPipeline().mesher = start;
            SetLinearHexLookups(ServerHexPipeline(), linear);
            MeshOutput* out = partitionQuietly(1, 2, 0.5f);
            ASSERT_NE(out, nullptr);
            drawings.emplace_back(out->vertices, out->vertices + 3 * out->numVertices);
            results.push_back(ServerHexPipeline().mesher);
            releaseMeshOutput(out);
        }
        SetLinearHexLookups(ServerHexPipeline(), false);
        const HexMesher &a = results[0], &b = results[1];
        EXPECT_EQ(drawings[0], drawings[1]);
        ASSERT_EQ(a.numVertices(), b.numVertices());
        for (int v = 1; v <= a.numVertices(); ++v) {
            const HexVertex &x = a.hexVertices[size_t(v)], &y = b.hexVertices[size_t(v)];
            ASSERT_TRUE(std::equal(x.coord, x.coord + 3, y.coord)) << v;
            ASSERT_EQ(x.cells, y.cells) << v;
            ASSERT_EQ(x.boundary, y.boundary) << v;
        }
        for (int c = 1; c <= a.numCells(); ++c) {
            const HexCell &x = a.hexCells[size_t(c)], &y = b.hexCells[size_t(c)];
            ASSERT_EQ(x.numSubFaces, y.numSubFaces);
            for (int s = 1; s < x.numSubFaces; ++s) {
                ASSERT_TRUE(std::equal(x.subFaces[size_t(s)].v, x.subFaces[size_t(s)].v + 4,
                                       y.subFaces[size_t(s)].v));
                ASSERT_EQ(x.subFaceVfn[size_t(s)], y.subFaceVfn[size_t(s)]);
                ASSERT_EQ(x.subFaceOtherVfn[size_t(s)], y.subFaceOtherVfn[size_t(s)]);
            }
        }
        ASSERT_EQ(a.numHexes(), b.numHexes());
        for (int h = 0; h < a.numHexes(); ++h)
            ASSERT_TRUE(std::equal(a.hexahedra[size_t(h)].faces, a.hexahedra[size_t(h)].faces + 6,
                                   b.hexahedra[size_t(h)].faces));
    }
}

// The bookkeeping rules on a hand-made state.
TEST(HexLookups, VertexAndSubFaceRules) {
    setTetrahedron(0.5f);
    HexMesher& m = ServerHexPipeline().mesher;
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "plain scans" : "hashed");
        setTetrahedron(0.5f);
        SetLinearHexLookups(ServerHexPipeline(), linear);
        const float near[3] = {1 + 0.9e-5f, 1, 1 - 0.9e-5f}, far[3] = {1 + 1.1e-5f, 1, 1};
        EXPECT_EQ(FindOrAddVertex(ServerHexPipeline(), near, 0, 1), 1);
        EXPECT_EQ(FindOrAddVertex(ServerHexPipeline(), near, 1, 7), 1);
        EXPECT_EQ(m.hexVertices[1].boundary, 1);
        EXPECT_EQ(m.hexVertices[1].cells, (std::vector<int>{1, 7}));
        EXPECT_EQ(FindOrAddVertex(ServerHexPipeline(), near, 0, 7), 1);
        EXPECT_EQ(m.hexVertices[1].boundary, 1);
        EXPECT_EQ(m.hexVertices[1].cells.size(), 2u);
        const int added = FindOrAddVertex(ServerHexPipeline(), far, 0, 1);
        EXPECT_EQ(added, 5);
        // A point within tolerance of both 1 and 5: the lower number.
        const float between[3] = {1 + 0.6e-5f, 1, 1};
        EXPECT_EQ(FindOrAddVertex(ServerHexPipeline(), between, 0, 1), 1);

        HexCell& c = m.hexCells[1];
        c.numSubFaces = 1;
        c.subFaces.assign(1, SubFace());
        c.subFaceVfn.assign(1, 0);
        c.subFaceOtherVfn.assign(1, 0);
        InvalidateSubFaceLookup(ServerHexPipeline(), 1);
        for (int s = 1; s <= 4; ++s)
            EXPECT_EQ(
                FindSubFace(ServerHexPipeline(), 1, 10 * s, 10 * s + 1, 10 * s + 2, 10 * s + 3, 1),
                s);
        EXPECT_EQ(FindSubFace(ServerHexPipeline(), 1, 1, 2, 3, 4, 2), 5);
        EXPECT_EQ(FindSubFace(ServerHexPipeline(), 1, 3, 4, 1, 2, 2), 5);
        EXPECT_EQ(FindSubFace(ServerHexPipeline(), 1, 3, 2, 1, 4, 3), -5);
        EXPECT_EQ(c.subFaceOtherVfn[5], 3);
        EXPECT_EQ(FindSubFace(ServerHexPipeline(), 1, 1, 3, 2, 4, 2), 6);
    }
    SetLinearHexLookups(ServerHexPipeline(), false);
}

// The vertex index against the plain scan where its grid arithmetic has edges:
// negative coordinates and grid borders (within and just beyond the
// tolerance on either side), coordinates past the grid's limit, and points
// that are not finite (they match nothing but are still added).
TEST(HexLookups, HashedEqualsPlainScansAtGridBordersAndFarPoints) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::array<float, 3>> added = {
        {-0.001f, -0.002f, -1.0f},   {-0.0000051f, 0.0000049f, -0.0005f},
        {-2.0005f, 3.9995f, -0.75f}, {-5e6f, 5e6f, 1e12f},
        {-1e30f, 0.0f, 1e30f},       {nan, 0.0f, 0.0f},
        {inf, -inf, 1.0f},
    };
    const float shifts[] = {0.0f, 0.9e-5f, -0.9e-5f, 1.1e-5f, -1.1e-5f};
    std::vector<std::vector<int>> found[2];
    for (bool linear : {false, true}) {
        setTetrahedron(0.5f);
        SetLinearHexLookups(ServerHexPipeline(), linear);
        for (const auto& p : added) FindOrAddVertex(ServerHexPipeline(), p.data(), 0, 1);
        for (const auto& p : added)
            for (float d : shifts)
                for (int axis = 0; axis < 3; ++axis) {
                    std::array<float, 3> q = p;
                    q[size_t(axis)] += d;
                    // Looked up in a copy of the state, so every query sees the same table.
                    const HexMesher before = ServerHexPipeline().mesher;
                    const int v = FindOrAddVertex(ServerHexPipeline(), q.data(), 0, 1);
                    found[linear].push_back({v, ServerHexPipeline().mesher.numVertices()});
                    ServerHexPipeline().mesher = before;
                    InvalidateHexLookups(ServerHexPipeline());
                }
    }
    SetLinearHexLookups(ServerHexPipeline(), false);
    ASSERT_EQ(found[0].size(), found[1].size());
    for (size_t i = 0; i < found[0].size(); ++i) EXPECT_EQ(found[0][i], found[1][i]) << i;
    // Near points are found, not added: the first queries of the first point.
    EXPECT_EQ(found[0][0][0], 5);
    EXPECT_EQ(found[0][3][0], 5);
}

TEST(HexLookups, HexahedronTableGrowsInSteps) {
    setTetrahedron(0.5f);
    HexMesher& m = ServerHexPipeline().mesher;
    AddHex(ServerHexPipeline(), 1, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(m.hexCapacity, 50000);
    for (int i = 1; i < 50000; ++i) AddHex(ServerHexPipeline(), 1, i, 2, 3, 4, 5, 6);
    const std::string printed = printedBy([] { AddHex(ServerHexPipeline(), 1, 9, 9, 9, 9, 9, 9); });
    EXPECT_EQ(printed, "trying to reallocate from 50000 hexes\n");
    EXPECT_EQ(m.hexCapacity, 100000);
    EXPECT_EQ(m.numHexes(), 50001);
    EXPECT_EQ(m.hexahedra[49999].faces[0], 49999);
}

// ---- smoothing ------------------------------------------------------------

// A 2 x 2 x 2 block of unit cubes in one cell, each face stored once: the
// centre vertex (1, 1, 1) lies in 12 quadrilaterals.
void setCubeBlock() {
    HexMesher& m = ServerHexPipeline().mesher;
    m.clear();
    m.hexCells.assign(2, HexCell());
    HexCell& c = m.hexCells[1];
    c.site[0] = 0.3f;
    c.site[1] = 0.45f;
    c.site[2] = 0.65f;
    auto vid = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                HexVertex v;
                v.coord[0] = float(i);
                v.coord[1] = float(j);
                v.coord[2] = float(k);
                v.cells = {1};
                m.hexVertices.push_back(v);
            }
    c.numSubFaces = 1;
    c.subFaces.assign(1, SubFace());
    c.subFaceVfn.assign(1, 0);
    c.subFaceOtherVfn.assign(1, 0);
    auto add = [&](int a, int b, int d, int e) {
        SubFace f;
        f.count = 4;
        f.v[0] = a;
        f.v[1] = b;
        f.v[2] = d;
        f.v[3] = e;
        c.subFaces.push_back(f);
        c.subFaceVfn.push_back(1);
        c.subFaceOtherVfn.push_back(0);
        ++c.numSubFaces;
    };
    for (int a = 0; a < 3; ++a)  // planes x = a, y = a, z = a
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q) {
                add(vid(a, p, q), vid(a, p + 1, q), vid(a, p + 1, q + 1), vid(a, p, q + 1));
                add(vid(p, a, q), vid(p, a, q + 1), vid(p + 1, a, q + 1), vid(p + 1, a, q));
                add(vid(p, q, a), vid(p + 1, q, a), vid(p + 1, q + 1, a), vid(p, q + 1, a));
            }
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 0;
        m.boxMax[k] = 2;
    }
    m.vertexCapacity = m.numVertices() + 50001;
    m.stage = HexMesher::Partitioned;
    InvalidateHexLookups(ServerHexPipeline());
}

TEST(HexSmoothing, RegularGridIsAFixedPointAndADisplacedVertexMovesBack) {
    setCubeBlock();
    const int centre = 1 + 1 + 3 + 9;
    const HexMesher before = ServerHexPipeline().mesher;
    MeshOutput* out = nullptr;
    // Any arguments: one pass with fixed weights.
    const std::string printed =
        printedBy([&] { out = SmoothHexMesh(ServerHexPipeline(), 9, 0.7f, 2); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(printed,
              "\n\n\n Smoothing() is executed!!!\n\n--->End smoothing\n"
              "hexSmoothing: 0 of 0 hexahedra are inverted or flat\n");
    EXPECT_EQ(out->numTriangles, 2 * 36);
    EXPECT_EQ(out->numVertices, 4 * 36);
    releaseMeshOutput(out);
    for (int v = 1; v <= 27; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ServerHexPipeline().mesher.hexVertices[size_t(v)].coord[k],
                      before.hexVertices[size_t(v)].coord[k])
                << v;
    // Only the centre is free; every other vertex lies on the box.
    for (int v = 1; v <= 27; ++v)
        EXPECT_EQ(ServerHexPipeline().mesher.hexVertices[size_t(v)].boundary, v != centre);

    // Displaced by d on x: weight 8 of 56 stays on it, so it keeps d / 7.
    ServerHexPipeline().mesher.hexVertices[size_t(centre)].coord[0] = 1.35f;
    printedBy([&] { releaseMeshOutput(SmoothHexMesh(ServerHexPipeline(), 1, 0, 0)); });
    EXPECT_NEAR(ServerHexPipeline().mesher.hexVertices[size_t(centre)].coord[0], 1.0 + 0.35 / 7,
                1e-6);
    EXPECT_EQ(ServerHexPipeline().mesher.hexVertices[size_t(centre)].coord[1], 1.0f);
    // A vertex sharing one coordinate with the site is fixed as well.
    setCubeBlock();
    ServerHexPipeline().mesher.hexCells[1].site[1] = 1.0f;
    ServerHexPipeline().mesher.hexVertices[size_t(centre)].coord[0] = 1.35f;
    printedBy([&] { releaseMeshOutput(SmoothHexMesh(ServerHexPipeline(), 1, 0, 0)); });
    EXPECT_EQ(ServerHexPipeline().mesher.hexVertices[size_t(centre)].coord[0], 1.35f);
}

TEST(HexSmoothing, StepNeedsThePartition) {
    load(latticeParticles(3, false));
    MeshOutput* out = nullptr;
    std::string printed = printedBy([&] { out = RunHexSmoothing(1, 0.5f, 0); });
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(contains(printed, "hexSmoothing refused: the cells are not partitioned"))
        << printed;
    printedBy([] { releaseMeshOutput(RunHexVoronoi(0.01f, 0.8f)); });
    printedBy([&] { out = RunHexSmoothing(1, 0.5f, 0); });
    EXPECT_EQ(out, nullptr);
    printedBy([&] { releaseMeshOutput(RunHexPartition(1, 1, 0.5f, 0)); });
    printedBy([&] { out = RunHexSmoothing(1, 0.5f, 0); });
    ASSERT_NE(out, nullptr);
    int subFaces = 0;
    for (int c = 1; c <= ServerHexPipeline().mesher.numCells(); ++c)
        subFaces += ServerHexPipeline().mesher.hexCells[size_t(c)].numSubFaces - 1;
    EXPECT_EQ(out->numTriangles, 2 * subFaces);
    // Smoothing keeps the hexahedra sound on the lattice.
    expectSoundHexahedra(totalVolume() > 0 ? 1.0 : -1.0);
    releaseMeshOutput(out);
}

}  // namespace
