// The hexahedral pipeline's load and Voronoi step on named fixtures: the
// result record, the drawing list, the clipper, the cell store, the load's
// refusals, the mesher state it leaves, and the edge reduction (against a
// plain reference of the reduction on generated loads).
#include "tests/meshing/CellOracle.h"

#include <array>
#include <cstring>
#include <functional>

#include "base/ParallelParts.h"
#include "meshing/hex/GrObject.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/TemporaryCell.h"

using namespace orvex;

using namespace celltest;

namespace {

// ---- result record -----------------------------------------------------

TEST(MeshOutputRecord, TriangleSetUpAndGrowth) {
    MeshOutput* m = newMeshOutput();
    m->allocate(0, 1, 0, 1);
    EXPECT_EQ(m->numTriangles, 0);
    EXPECT_EQ(m->maxTriangles, 200000);
    EXPECT_EQ(m->numVertices, 0);
    EXPECT_EQ(m->maxVertices, 200000);
    EXPECT_EQ(m->lines, nullptr);
    EXPECT_EQ(m->records, nullptr);
    EXPECT_EQ(m->maxLines, 0);
    EXPECT_EQ(m->maxRecords, 0);
    const float p[3] = {1, 2, 3}, q[3] = {4, 5, 6}, r[3] = {7, 8, 9};
    m->addTriangleByPoints(p, q, r);
    EXPECT_EQ(m->numVertices, 3);
    EXPECT_EQ(std::vector<int>(m->triangles, m->triangles + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m->vertices[5], 6.0f);
    for (int i = 1; i < 200001; ++i) m->addTriangle(i, i + 1, i + 2);
    EXPECT_EQ(m->numTriangles, 200001);
    EXPECT_EQ(m->maxTriangles, 300000);
    EXPECT_EQ(m->triangles[0], 0);
    EXPECT_EQ(m->triangles[3 * 199999 + 2], 199999 + 2);
    EXPECT_EQ(m->triangles[3 * 200000], 200000);
    EXPECT_EQ(m->addVertex(p), 3);
    releaseMeshOutput(m);
}

TEST(MeshOutputRecord, LineSetGrowsByFixedSteps) {
    MeshOutput* m = newMeshOutput();
    const int n = 10;
    m->initLines(n);
    m->initVertices(2 * n);
    EXPECT_EQ(m->maxTriangles, 0);
    EXPECT_EQ(m->triangles, nullptr);
    const float p[3] = {0, 0, 0}, q[3] = {1, 1, 1};
    for (int i = 0; i < n; ++i) m->addLineByPoints(p, q);
    EXPECT_EQ(m->maxLines, n);
    EXPECT_EQ(m->maxVertices, 2 * n);
    m->addLineByPoints(p, q);
    EXPECT_EQ(m->maxLines, n + 100000);
    EXPECT_EQ(m->maxVertices, 2 * n + 100000);
    EXPECT_EQ(m->lines[2 * n], 2 * n);
    EXPECT_EQ(m->lines[2 * n + 1], 2 * n + 1);
    // clearMissing leaves existing arrays alone.
    const int lines = m->numLines;
    m->clearMissing();
    EXPECT_EQ(m->numLines, lines);
    releaseMeshOutput(m);
}

// Past the first fixed steps an array grows by half its capacity: a few dozen
// reallocations for millions of items, every item where it was put.
TEST(MeshOutputRecord, LargeResultsGrowGeometrically) {
    MeshOutput* m = newMeshOutput();
    m->allocate(0, 1, 0, 1);
    const int n = 3000000;
    int growths = 0, capacity = m->maxVertices;
    std::vector<int> capacities;
    for (int i = 0; i < n; ++i) {
        const float p[3] = {float(i), float(-i), 0.5f};
        ASSERT_EQ(m->addVertex(p), i);
        if (m->maxVertices != capacity) {
            ++growths;
            capacities.push_back(m->maxVertices);
            capacity = m->maxVertices;
        }
    }
    EXPECT_EQ((std::vector<int>(capacities.begin(), capacities.begin() + 3)),
              (std::vector<int>{300000, 450000, 675000}));
    EXPECT_LT(growths, 10);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(m->vertices[3 * size_t(i)], float(i)) << i;
        ASSERT_EQ(m->vertices[3 * size_t(i) + 1], float(-i)) << i;
        ASSERT_EQ(m->vertices[3 * size_t(i) + 2], 0.5f) << i;
    }
    releaseMeshOutput(m);
}

// A reserved record takes its whole result without another reallocation,
// keeps what it held, and a smaller or negative request changes nothing.
TEST(MeshOutputRecord, ReserveHoldsTheWholeResult) {
    struct Case {
        int before;     // triangles added before the reserve
        int triangles;  // reserve's requests
        int vertices;
        int expectTriangles;  // capacities after it
        int expectVertices;
    };
    const Case cases[] = {
        {0, 1000000, 3000000, 1000000, 3000000},
        {5, 250000, -1, 250000, 200000},
        {3, 10, 10, 200000, 200000},
        {0, -5, -5, 200000, 200000},
        {7, 700001, 2100003, 700001, 2100003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        MeshOutput* m = newMeshOutput();
        m->allocate(0, 1, 0, 1);
        const float p[3] = {1, 2, 3};
        for (int i = 0; i < c.before; ++i) m->addTriangleByPoints(p, p, p);
        m->reserve(c.triangles, c.vertices);
        EXPECT_EQ(m->maxTriangles, c.expectTriangles);
        EXPECT_EQ(m->maxVertices, c.expectVertices);
        EXPECT_EQ(m->numTriangles, c.before);
        EXPECT_EQ(m->numVertices, 3 * c.before);
        const int32_t* triangles = m->triangles;
        const float* vertices = m->vertices;
        while (m->numTriangles < m->maxTriangles && m->numVertices + 3 <= m->maxVertices) {
            const float q[3] = {float(m->numTriangles), 0.5f, -1.0f};
            m->addTriangleByPoints(q, q, q);
        }
        EXPECT_EQ(m->triangles, triangles) << "the triangles moved";
        EXPECT_EQ(m->vertices, vertices) << "the vertices moved";
        for (int i = 0; i < m->numTriangles; ++i) {
            ASSERT_EQ(m->triangles[3 * size_t(i) + 2], 3 * i + 2);
            ASSERT_EQ(m->vertices[9 * size_t(i)], i < c.before ? 1.0f : float(i));
        }
        releaseMeshOutput(m);
    }
    // A record without a triangle array gets one.
    MeshOutput* lines = newMeshOutput();
    lines->initLines(4);
    lines->initVertices(8);
    lines->reserve(300000, -1);
    EXPECT_NE(lines->triangles, nullptr);
    EXPECT_EQ(lines->numTriangles, 0);
    EXPECT_EQ(lines->maxTriangles, 300000);
    EXPECT_EQ(lines->maxVertices, 8);
    releaseMeshOutput(lines);
}

// ---- drawing-operation list ---------------------------------------------

TEST(DrawingList, BeginReplacesEndOnlyClearsTheFlag) {
    GrRecorder recorder;
    EndGrObject(recorder);
    EXPECT_EQ(recorder.recording, 0);
    GrObject* first = BeginGrObject(recorder);
    AppendGrOperation(recorder, GrOperation{});
    GrObject* second = BeginGrObject(recorder);
    EXPECT_EQ(recorder.current.get(), second);
    EXPECT_EQ(second->ops.size(), 0u);
    EXPECT_EQ(second->capacity, 512);
    EXPECT_EQ(recorder.recording, 1);
    for (int i = 0; i < 513; ++i) AppendGrOperation(recorder, GrOperation{});
    EXPECT_EQ(second->capacity, 1024);
    EndGrObject(recorder);
    EXPECT_EQ(recorder.recording, 0);
    EXPECT_EQ(recorder.current.get(), second);
    (void)first;
}

// ---- clipping polyhedron -------------------------------------------------

HyperPlane<3> plane(double nx, double ny, double nz, double offset) {
    HyperPlane<3> p;
    ZyVector<double, 3> n;
    n[0] = nx;
    n[1] = ny;
    n[2] = nz;
    double pt[3] = {0, 0, 0};
    p.setThroughPoint(pt, n);
    p.setOffset(offset);
    return p;
}

// Closed, consistently oriented: every edge is used once in each direction,
// every face's corners lie on its plane, whose normal points away from the
// polyhedron's centroid; Euler's formula holds.
void expectClosedConvex(const TemporaryCell& t) {
    std::map<std::pair<int, int>, int> edges;
    double centroid[3] = {0, 0, 0};
    for (int v = 0; v < t.numVertices(); ++v)
        for (int k = 0; k < 3; ++k) centroid[k] += t.vertex(v).x[k] / t.numVertices();
    for (int f = 0; f < t.numFaces(); ++f) {
        const std::vector<int>& face = t.face(f);
        ASSERT_GE(face.size(), 3u);
        for (size_t i = 0; i < face.size(); ++i) {
            ++edges[{face[i], face[(i + 1) % face.size()]}];
            EXPECT_NEAR(t.facePlane(f).signedDistance(t.vertex(face[i]).x), 0.0, 1e-9);
        }
        EXPECT_LT(t.facePlane(f).signedDistance(centroid), 0.0) << "face " << f;
    }
    for (const auto& e : edges) {
        EXPECT_EQ(e.second, 1);
        EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u);
    }
    EXPECT_EQ(t.numVertices() - int(edges.size()) / 2 + t.numFaces(), 2);
}

TEST(ClippingPolyhedron, HalvingTheUnitBox) {
    TemporaryCell t;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    t.initBox(lo, hi);
    t.cutByPlane(plane(1, 0, 0, -0.5));
    ASSERT_EQ(t.numVertices(), 8);
    ASSERT_EQ(t.numFaces(), 6);
    // The kept corners 5..8 of the box, renumbered, then the new ones on x = 0.5.
    const double kept[4][3] = {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.vertex(v).x[k], kept[v][k]);
    for (int v = 4; v < 8; ++v) EXPECT_EQ(t.vertex(v).x[0], 0.5);
    const HyperPlane<3>& last = t.facePlane(5);
    EXPECT_NEAR(last.getNormal()[0], 1.0, 1e-15);
    EXPECT_NEAR(last.getOffset(), -0.5, 1e-15);
    expectClosedConvex(t);
}

TEST(ClippingPolyhedron, CornerCutsAndGrazingPlanes) {
    struct Case {
        const char* name;
        HyperPlane<3> cut;
        int vertices, faces;
    };
    const double s = 1.0 / std::sqrt(3.0);
    const Case cases[] = {
        {"corner (1,1,1) cut off", plane(s, s, s, -2.5 * s), 10, 7},
        {"plane beyond the box", plane(1, 0, 0, -1.0), 8, 6},
        {"plane within 1e-9 of a face", plane(1, 0, 0, -1.0 + 1e-9), 8, 6},
        // Through the edge x = 1, y = 0 and the edge x = 0, y = 1: the corners
        // on it stay and are reused, no new vertex.
        {"plane through two box edges",
         plane(s * std::sqrt(1.5), s * std::sqrt(1.5), 0, -std::sqrt(0.5)), 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryCell t;
        const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        t.initBox(lo, hi);
        t.cutByPlane(c.cut);
        EXPECT_EQ(t.numVertices(), c.vertices);
        EXPECT_EQ(t.numFaces(), c.faces);
        expectClosedConvex(t);
    }
}

TEST(ClippingPolyhedron, EverythingCutAway) {
    TemporaryCell t;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    t.initBox(lo, hi);
    t.cutByPlane(plane(-1, 0, 0, 2.0));  // keeps x >= 2
    EXPECT_EQ(t.numVertices(), 0);
    EXPECT_EQ(t.numFaces(), 0);
}

// A near-parallel cut: the face x = 1 and a plane tilted by 1e-6 about the
// y axis through it. The crossing points stay on the edges.
TEST(ClippingPolyhedron, NearlyParallelCutStaysOnTheEdges) {
    TemporaryCell t;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    t.initBox(lo, hi);
    const double a = 1e-5;
    const double n = std::sqrt(1 + a * a);
    t.cutByPlane(plane(1 / n, 0, a / n, -(1 - 0.5 * a) / n));  // x + a z = 1 - a/2
    expectClosedConvex(t);
    for (int v = 0; v < t.numVertices(); ++v)
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(t.vertex(v).x[k], -1e-12);
            EXPECT_LE(t.vertex(v).x[k], 1 + 1e-12);
        }
}

// ---- cell store ----------------------------------------------------------

TEST(CellStoreVertices, ToleranceAndCellLists) {
    CellStore s;
    const double p[3] = {1, 2, 3};
    EXPECT_EQ(s.addVertex(p, 1), 1);
    const double near[3] = {1 + 5e-9, 2 - 5e-9, 3 + 5e-9};
    EXPECT_EQ(s.findVertex(near), 1);
    EXPECT_EQ(s.addVertex(near, 2), 1);
    const double far[3] = {1 + 2e-8, 2, 3};
    EXPECT_EQ(s.findVertex(far), 0);
    EXPECT_EQ(s.addVertex(far, 2), 2);
    EXPECT_EQ(s.addVertex(p, 1), 1);  // a listed cell is not listed again
    EXPECT_EQ(s.getVertexCellEntry(1, 0), 2);
    EXPECT_EQ(s.getVertexCellEntry(1, 1), 1);
    EXPECT_EQ(s.getVertexCellEntry(1, 2), 2);
    // Both vertices within tolerance of a point: the lower number is found.
    const double between[3] = {1 + 1e-8, 2, 3};
    EXPECT_EQ(s.findVertex(between), 1);
    // Many cells at one vertex: no limit.
    for (int c = 3; c <= 40; ++c) s.addVertex(p, c);
    EXPECT_EQ(s.getVertexCellEntry(1, 0), 40);
    EXPECT_EQ(s.getVertexCellEntry(1, 40), 40);
}

// Two sites (weights 1 and 0, distance 2 along x) split the box at the
// radical plane x = (4 + 1 - 0) / 4 = 1.25: two cells of six faces sharing
// the four corners on that plane, stored once, listing both cells in order.
// (The load refuses two particles; the store takes the cells as clipped.)
TEST(CellStoreCells, TwoSitesByHand) {
    ZyWPoint3d a, b;
    for (int k = 0; k < 3; ++k) a[k] = b[k] = 0;
    b[0] = 2;
    a.setWeight(1);
    b.setWeight(0);
    const double lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
    CellStore s;
    TemporaryCell t;
    t.initBox(lo, hi);
    t.cutByPlane(plane(1, 0, 0, -1.25));
    s.AddCell(a, t);
    t.initBox(lo, hi);
    t.cutByPlane(plane(-1, 0, 0, 1.25));
    s.AddCell(b, t);
    ASSERT_EQ(s.getNumCells(), 2);
    EXPECT_EQ(s.getNumFaces(1), 6);
    EXPECT_EQ(s.getNumFaces(2), 6);
    EXPECT_EQ(s.getNumVertices(), 12);
    EXPECT_EQ(s.getCellWeight(1), 1.0f);
    EXPECT_EQ(s.getCellSite(2, 0), 2.0f);
    EXPECT_NEAR(cellVolume(s, 1), 11.25 * 400, 1e-9);
    EXPECT_NEAR(cellVolume(s, 2), 8.75 * 400, 1e-9);
    int shared = 0;
    for (int v = 1; v <= 12; ++v) {
        if (s.getVertexCellEntry(v, 0) != 2) continue;
        ++shared;
        EXPECT_EQ(s.getVertexCoord(v, 0), 1.25f);
        EXPECT_EQ(s.getVertexCellEntry(v, 1), 1);
        EXPECT_EQ(s.getVertexCellEntry(v, 2), 2);
    }
    EXPECT_EQ(shared, 4);
    // The cut's face comes last, on the radical plane, facing the other site.
    EXPECT_NEAR(s.getFacePlane(1, 6).getNormal()[0], 1.0, 1e-15);
    EXPECT_NEAR(s.getFacePlane(2, 6).getNormal()[0], -1.0, 1e-15);
}

// The radical plane the diagram gives for that pair is the one used above.
TEST(CellStoreCells, DiagramFacePlaneOfTwoSites) {
    std::vector<Particle> ps = {{0, 0, 0, 1}, {2, 0, 0, 0}, {1, 5, 0, 0}, {1, 1, 5, 0}};
    load(ps);
    const CellStore* s = ServerHexPipeline().cellStore.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getNumCells(), 4);
    bool found = false;
    for (int f = 1; f <= s->getNumFaces(1); ++f) {
        const HyperPlane<3>& p = s->getFacePlane(1, f);
        if (std::fabs(p.getNormal()[0] - 1.0) < 1e-12) {
            EXPECT_NEAR(p.getOffset(), -1.25, 1e-12);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    double total = 0;
    for (int c = 1; c <= 4; ++c) total += cellVolume(*s, c);
    EXPECT_NEAR(total, 22.0 * 25.0 * 25.0, 1e-8);  // box [-10, 12] x [-10, 15] x [-10, 15]
}

// ---- the load ------------------------------------------------------------

std::vector<Particle> cubeLattice(int n, float w) {
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) ps.push_back({float(i), float(j), float(k), w});
    return ps;
}

// Sites on the unit lattice 0..n-1 with equal weights: cubes of side 1 inside,
// reaching the box (10 beyond the outer sites) at the rim; the cells' corners
// are the (n+1)^3 points of the half-integer grid and the box.
TEST(HexLoad, CubeLatticeByHand) {
    const int n = 4;
    const std::vector<Particle> ps = cubeLattice(n, 0.25f);
    load(ps);
    const CellStore* s = ServerHexPipeline().cellStore.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getNumCells(), n * n * n);
    EXPECT_EQ(s->getNumVertices(), (n + 1) * (n + 1) * (n + 1));
    auto span = [&](int i) { return (i == 0 || i == n - 1) ? 10.5 : 1.0; };
    int c = 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, ++c) {
                EXPECT_EQ(s->getCellSite(c, 0), float(i));  // input order kept
                EXPECT_EQ(s->getCellSite(c, 2), float(k));
                EXPECT_EQ(s->getNumFaces(c), 6);
                EXPECT_NEAR(cellVolume(*s, c), span(i) * span(j) * span(k), 1e-9) << i << j << k;
            }
    const HexMesher& m = ServerHexPipeline().mesher;
    EXPECT_EQ(m.numCells(), n * n * n);
    EXPECT_EQ(m.numVertices(), (n + 1) * (n + 1) * (n + 1));
    EXPECT_EQ(m.vertexCapacity, m.numVertices() + 50001);
    EXPECT_EQ(m.numHexes(), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.boxMin[k], -10.0f);
        EXPECT_EQ(m.boxMax[k], float(n - 1) + 10.0f);
    }
    int boundary = 0;
    for (int v = 1; v <= m.numVertices(); ++v) {
        const HexVertex& hv = m.hexVertices[size_t(v)];
        bool onBox = false;
        for (int k = 0; k < 3; ++k)
            onBox = onBox || hv.coord[k] == m.boxMin[k] || hv.coord[k] == m.boxMax[k];
        EXPECT_EQ(hv.boundary, onBox ? 1 : 0);
        boundary += hv.boundary;
        EXPECT_EQ(hv.cellCount(), s->getVertexCellEntry(v, 0));
    }
    EXPECT_EQ(boundary, (n + 1) * (n + 1) * (n + 1) - (n - 1) * (n - 1) * (n - 1));
    for (int cell = 1; cell <= m.numCells(); ++cell) {
        const HexCell& hc = m.hexCells[size_t(cell)];
        EXPECT_EQ(hc.numSubFaces, 1);
        EXPECT_EQ(hc.numFaces(), 6);
        EXPECT_EQ(hc.weight, 0.25f);
    }
}

// The mesher's copy of the store is made by ranges of cells and of vertices
// on threads of their own: at any number of ranges every record is the
// store's (faces, sites, weights, coordinates, cell lists in order, box and
// boundary flags).
TEST(HexLoad, CopyByRangesHoldsTheStore) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> ps;
    for (int i = 0; i < 400; ++i)
        ps.push_back({6 * unit(gen), 2 * unit(gen), 6 * unit(gen), 0.3f * unit(gen)});
    for (int ranges : {1, 3, 7, 64}) {
        SCOPED_TRACE(ranges);
        ForcedParts() = ranges;
        load(ps);
        ForcedParts() = 0;
        const CellStore* s = ServerHexPipeline().cellStore.get();
        const HexMesher& m = ServerHexPipeline().mesher;
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(m.numCells(), s->getNumCells());
        ASSERT_EQ(m.numVertices(), s->getNumVertices());
        bool same = true;
        for (int c = 1; c <= m.numCells(); ++c) {
            const HexCell& hc = m.hexCells[size_t(c)];
            same = same && hc.numFaces() == s->getNumFaces(c) && hc.weight == s->getCellWeight(c) &&
                   hc.site[1] == s->getCellSite(c, 1);
            for (int j = 1; same && j <= hc.numFaces(); ++j) {
                const std::vector<int>& face = hc.faces[size_t(j)];
                same = int(face.size()) == s->getFaceEntry(c, j, 0);
                for (int k = 1; same && k <= int(face.size()); ++k)
                    same = face[size_t(k) - 1] == s->getFaceEntry(c, j, k);
            }
            ASSERT_TRUE(same) << "cell " << c;
        }
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (int v = 1; v <= m.numVertices(); ++v)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], s->getVertexCoord(v, k));
                hi[k] = std::max(hi[k], s->getVertexCoord(v, k));
            }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.boxMin[k], lo[k]);
            EXPECT_EQ(m.boxMax[k], hi[k]);
        }
        for (int v = 1; v <= m.numVertices(); ++v) {
            const HexVertex& hv = m.hexVertices[size_t(v)];
            bool onBox = false;
            for (int k = 0; k < 3; ++k) {
                same = same && hv.coord[k] == s->getVertexCoord(v, k);
                onBox = onBox || hv.coord[k] == lo[k] || hv.coord[k] == hi[k];
            }
            same = same && hv.boundary == (onBox ? 1 : 0) &&
                   hv.cellCount() == s->getVertexCellEntry(v, 0);
            for (int e = 1; same && e <= hv.cellCount(); ++e)
                same = hv.cells.begin()[e - 1] == s->getVertexCellEntry(v, e);
            ASSERT_TRUE(same) << "vertex " << v;
        }
    }
}

TEST(HexLoad, BoxMaximumStartsAtTheOrigin) {
    std::vector<Particle> ps = {{-5, -5, -5, 0}, {-3, -5, -5, 0}, {-5, -3, -5, 0}, {-5, -5, -3, 0}};
    load(ps);
    const HexMesher& m = ServerHexPipeline().mesher;
    ASSERT_GT(m.numCells(), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.boxMax[k], 10.0f);
        EXPECT_EQ(m.boxMin[k], -15.0f);
    }
}

std::string printedBy(const std::function<void()>& f) {
    std::fflush(stdout);
    char name[] = "/tmp/orvex-hexout-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::ifstream in(name);
    std::getline(in, text, '\0');
    close(fd);
    std::remove(name);
    return text;
}

TEST(HexLoad, PrintsEveryParticleAndTheFigures) {
    std::vector<float> f = {1, 2, 3, 0.5f, 4, 2, 3, 0.5f, 1, 5, 3, 0.5f, 1, 2, 6, 0.5f};
    const std::string out = printedBy([&] { RunHexLoad(4, f.data()); });
    EXPECT_EQ(out.rfind("1.000000, 2.000000, 3.000000, weight=0.500000, pt.getWeight()=0.500000\n"
                        "4.000000, 2.000000, 3.000000, weight=0.500000, pt.getWeight()=0.500000\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("Number of sites = 4\nUsed seed: "), std::string::npos);
    EXPECT_NE(out.find("Triangulation is    1\n    Degeneracy of points : "), std::string::npos);
    EXPECT_NE(out.find("Hi there\nnumcells in loaddata =4\n"), std::string::npos);
}

// The particle lines hold the numbers exactly as "%lf" prints them: noisy
// values of every magnitude, halfway cases of the sixth decimal, negative
// zero and values beyond the fast formatting.
TEST(HexLoad, ParticleLinesAsPrintfWritesThem) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> f;
    for (int i = 0; i < 300; ++i)
        f.insert(f.end(), {1000 * unit(gen), std::ldexp(unit(gen), -(i % 30)),
                           std::ldexp(unit(gen), i % 40), std::fabs(unit(gen))});
    f.insert(f.end(), {0.0000005f, 0.0000015f, -0.0f, 0.0000025f});
    f.insert(f.end(), {3e38f, -1.5e13f, 9.5e12f, 1e-30f});
    const int n = int(f.size() / 4);
    std::string expected;
    char line[512];
    for (int i = 0; i < n; ++i) {
        const float* p = &f[4 * size_t(i)];
        std::snprintf(line, sizeof line, "%lf, %lf, %lf, weight=%lf, pt.getWeight()=%lf\n",
                      double(p[0]), double(p[1]), double(p[2]), double(p[3]), double(p[3]));
        expected += line;
    }
    const std::string out = printedBy([&] { RunHexLoad(n, f.data()); });
    EXPECT_EQ(out.substr(0, expected.size()), expected);
}

// n particles on the plane x + 2y - 3z = 1 (exactly, in floats), on few
// distinct places: flat and full of repeats, the worst case for the exact
// tests of a triangulation, refused before it.
std::vector<float> tiltedPlane(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        const float y = float(i % 13), z = float(i % 7);
        v.insert(v.end(), {1 - 2 * y + 3 * z, y, z, 0.25f * float(i % 3)});
    }
    return v;
}

// Every refusal prints its line and keeps the previous load and the steps run
// on it; after each a good load goes through.
TEST(HexLoad, RefusalsThenAGoodLoad) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        int count;
        std::vector<float> values;
        const char* printed;
    };
    const Case cases[] = {
        {"negative count", -2, {}, "hexLoadPts refused: numPoints = -2 is negative\n"},
        {"NaN coordinate",
         4,
         {0, 0, 0, 0, 1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0},
         "hexLoadPts refused: particle 2 has a non-finite coordinate\n"},
        {"infinite weight",
         4,
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, inf},
         "hexLoadPts refused: particle 3 has a non-finite weight\n"},
        {"no particle", 0, {}, "hexLoadPts refused: fewer than four particles\n"},
        {"three particles",
         3,
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0},
         "hexLoadPts refused: fewer than four particles\n"},
        {"one plane",
         5,
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 3, 0, 1},
         "hexLoadPts refused: the particles lie on one plane or one point\n"},
        {"one point",
         4,
         {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0},
         "hexLoadPts refused: the particles lie on one plane or one point\n"},
        {"one line",
         5,
         {0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2, 0, 0, 0, 0, 1, 3, 3, 3, 0},
         "hexLoadPts refused: the particles lie on one plane or one point\n"},
        {"tilted plane, many repeats", 4000, tiltedPlane(4000),
         "hexLoadPts refused: the particles lie on one plane or one point\n"},
    };
    const std::vector<Particle> good = cubeLattice(2, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(good);
        printedBy([] {
            releaseMeshOutput(RunHexVoronoi(0.1f, 1.0f));
            releaseMeshOutput(RunHexPartition(1, 1, 0.5f, 0));
        });
        const CellStore* before = ServerHexPipeline().cellStore.get();
        ASSERT_NE(before, nullptr);
        const int hexes = ServerHexPipeline().mesher.numHexes();
        ASSERT_GT(hexes, 0);
        std::vector<float> values = c.values;
        const std::string out = printedBy([&] { RunHexLoad(c.count, values.data()); });
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(ServerHexPipeline().cellStore.get(), before);
        EXPECT_EQ(ServerHexPipeline().mesher.numCells(), 8);
        EXPECT_EQ(ServerHexPipeline().mesher.numHexes(), hexes);
        // The partition is still there to smooth.
        MeshOutput* smoothed = nullptr;
        printedBy([&] { smoothed = RunHexSmoothing(1, 0.5f, 2); });
        EXPECT_NE(smoothed, nullptr);
        releaseMeshOutput(smoothed);
    }
    load(good);
    EXPECT_EQ(ServerHexPipeline().cellStore.get()->getNumCells(), 8);
}

// A heavy particle hides a light one at the same place: only cells of
// particles that keep one are stored, in input order.
TEST(HexLoad, HiddenParticleHasNoCell) {
    std::vector<Particle> ps = cubeLattice(2, 0.0f);
    ps.insert(ps.begin() + 1, Particle{0.5f, 0.5f, 0.5f, -5.0f});
    load(ps);
    const CellStore* s = ServerHexPipeline().cellStore.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getNumCells(), 8);
    EXPECT_EQ(s->getCellSite(1, 2), 0.0f);
    EXPECT_EQ(s->getCellSite(2, 2), 1.0f);  // particle 2 (the lattice's second)
}

// Particles repeated at the same place with a lighter weight: only the
// heaviest of each place keeps a cell, and the cells still tile the box.
TEST(HexLoad, CoincidentParticlesKeepOneCellEach) {
    std::mt19937 gen(21u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> ps;
    for (int i = 0; i < 120; ++i) {
        const Particle p{4 * unit(gen), 4 * unit(gen), 4 * unit(gen), 0.1f + 0.2f * unit(gen)};
        ps.push_back(p);
        ps.push_back({p.x, p.y, p.z, p.w - 0.05f});
    }
    load(ps);
    const CellStore* s = ServerHexPipeline().cellStore.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getNumCells(), 120);
    double total = 0;
    for (int c = 1; c <= s->getNumCells(); ++c) {
        total += cellVolume(*s, c);
        // Cells follow the input order, so cell c is the heavy particle 2(c-1).
        EXPECT_EQ(s->getCellWeight(c), ps[2 * size_t(c - 1)].w);
        EXPECT_EQ(s->getCellSite(c, 0), ps[2 * size_t(c - 1)].x);
    }
    double lo[3], hi[3];
    loadBox(ps, lo, hi);
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    EXPECT_NEAR(total, box, 1e-9 * box);
}

// ---- Voronoi step ----------------------------------------------------------

// Triangles of the Voronoi output: one per corner of every face of three or
// more vertices, taken from the mesher state after the step.
int expectedTriangles() {
    const HexMesher& m = ServerHexPipeline().mesher;
    int n = 0;
    for (int c = 1; c <= m.numCells(); ++c)
        for (int j = 1; j <= m.hexCells[size_t(c)].numFaces(); ++j) {
            const size_t k = m.hexCells[size_t(c)].faces[size_t(j)].size();
            if (k > 2) n += int(k);
        }
    return n;
}

TEST(HexVoronoi, WeightScaleAndTriangleSoup) {
    struct Case {
        float scale;
        float factor;
    };
    for (const Case& c : {Case{-0.5f, 1.0f}, Case{2.0f, 1.0f}, Case{0.5f, 0.5f}, Case{0.0f, 0.0f},
                          Case{NAN, 1.0f}}) {
        SCOPED_TRACE(c.scale);
        load(cubeLattice(3, 0.25f));
        MeshOutput* m = nullptr;
        const std::string out = printedBy([&] { m = RunHexVoronoi(0.0f, c.scale); });
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ServerHexPipeline().mesher.hexCells[1].weight, 0.25f * c.factor);
        // Threshold 0: one pass that merges nothing; 27 cubes, 6 quadrilaterals each.
        EXPECT_EQ(out,
                  "The number of times to reduce edges = 0\nVoronoi3D returned 648 faces and 1944 "
                  "verts\n");
        EXPECT_EQ(m->numTriangles, 27 * 6 * 4);
        EXPECT_EQ(m->numVertices, 3 * m->numTriangles);
        // The first corner triangle of cell 1's face 1 is (w_n, w_1, w_2).
        const HexCell& cell = ServerHexPipeline().mesher.hexCells[1];
        const std::vector<int>& w = cell.faces[1];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m->vertices[k],
                      ServerHexPipeline().mesher.hexVertices[size_t(w.back())].coord[k]);
            EXPECT_EQ(m->vertices[3 + k],
                      ServerHexPipeline().mesher.hexVertices[size_t(w[0])].coord[k]);
        }
        releaseMeshOutput(m);
    }
}

// A hand-made mesher state for the merge rules: box [0, 10]^3.
void twoCellState(const std::vector<std::array<float, 3>>& coords,
                  const std::vector<std::vector<int>>& cellFaces) {
    HexMesher& m = ServerHexPipeline().mesher;
    m.clear();
    m.hexCells.assign(cellFaces.size() + 1, HexCell());
    for (size_t c = 0; c < cellFaces.size(); ++c) {
        m.hexCells[c + 1].faces.assign(1, {});
        m.hexCells[c + 1].faces.push_back(cellFaces[c]);
    }
    m.hexVertices.assign(coords.size() + 1, HexVertex());
    for (size_t v = 0; v < coords.size(); ++v)
        for (int k = 0; k < 3; ++k) m.hexVertices[v + 1].coord[k] = coords[v][k];
    for (size_t c = 0; c < cellFaces.size(); ++c)
        for (int v : cellFaces[c]) {
            auto& cells = m.hexVertices[size_t(v)].cells;
            if (std::find(cells.begin(), cells.end(), int(c + 1)) == cells.end())
                cells.push_back(int(c + 1));
        }
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 0;
        m.boxMax[k] = 10;
    }
}

TEST(HexVoronoi, MergeRulesAtTheBox) {
    struct Case {
        const char* name;
        std::array<float, 3> a, b;
        int result;
        std::array<float, 3> kept;  // coordinates of the vertex that stays
        int keptVertex;
    };
    const Case cases[] = {
        {"a on a face the edge leaves", {0, 5, 5}, {1, 5, 5}, 1, {0, 5, 5}, 1},
        {"b on a face the edge leaves", {1, 5, 5}, {0, 5, 5}, 1, {0, 5, 5}, 2},
        {"along a box face: midpoint", {0, 4, 5}, {0, 6, 5}, 1, {0, 5, 5}, 1},
        {"interior: midpoint", {4, 4, 4}, {6, 6, 6}, 1, {5, 5, 5}, 1},
        {"face to face: refused", {0, 4, 5}, {3, 10, 5}, 0, {0, 4, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        twoCellState({c.a, c.b, {5, 9, 9}}, {{1, 2, 3}, {2, 1, 3}});
        EXPECT_EQ(MergeVertices(ServerHexPipeline(), 1, 2), c.result);
        const HexMesher& m = ServerHexPipeline().mesher;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.hexVertices[size_t(c.keptVertex)].coord[k], c.kept[k]);
        if (c.result == 1) {
            // The merged triangles keep two vertices, the survivor and vertex 3.
            for (int cell = 1; cell <= 2; ++cell) {
                const std::vector<int>& face = m.hexCells[size_t(cell)].faces[1];
                EXPECT_EQ(face.size(), 2u);
                EXPECT_NE(std::find(face.begin(), face.end(), c.keptVertex), face.end());
            }
        }
    }
}

TEST(HexVoronoi, FacesBelowTwoVerticesDisappearAtTheNextReplacement) {
    twoCellState({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {{1, 2}});
    HexCell& cell = ServerHexPipeline().mesher.hexCells[1];
    cell.faces.push_back({1, 3, 4});
    ReplaceVertexInCell(ServerHexPipeline(), 1, 2, 1);  // face 1 (1, 2) keeps only 1
    ASSERT_EQ(cell.numFaces(), 2);
    EXPECT_EQ(cell.faces[1], std::vector<int>{1});
    // Drops face 1; face 2 behind it still gets the replacement (left
    // holding vertex 4, it would no longer meet its neighbours).
    ReplaceVertexInCell(ServerHexPipeline(), 1, 4, 3);
    ASSERT_EQ(cell.numFaces(), 1);
    EXPECT_EQ(cell.faces[1], (std::vector<int>{1, 3}));
}

// The step's reduction visits only the cells a merge can change; a plain
// reduction that visits every cell (the merge outside the step) must leave
// the same faces, coordinates and output.
struct Snapshot {
    std::vector<std::vector<std::vector<int>>> faces;
    std::vector<std::array<float, 3>> coords;
    std::vector<std::vector<int>> cells;
    bool operator==(const Snapshot& o) const {
        return faces == o.faces && coords == o.coords && cells == o.cells;
    }
};

Snapshot snapshot() {
    const HexMesher& m = ServerHexPipeline().mesher;
    Snapshot s;
    for (const HexCell& c : m.hexCells) s.faces.push_back(c.faces);
    for (const HexVertex& v : m.hexVertices) {
        s.coords.push_back({v.coord[0], v.coord[1], v.coord[2]});
        s.cells.push_back(v.cells);
    }
    return s;
}

void plainReduction(float threshold) {
    HexMesher& m = ServerHexPipeline().mesher;
    int repeats = 0, previous = -1, count;
    do {
        count = 0;
        for (int c = 1; c <= m.numCells(); ++c) {
            HexCell& cell = m.hexCells[size_t(c)];
            for (int j = 1; j <= cell.numFaces(); ++j) {
                if (cell.faces[size_t(j)].empty()) continue;
                int a = cell.faces[size_t(j)].front(), b = cell.faces[size_t(j)].back();
                if (VertexDistance(ServerHexPipeline(), a, b) < threshold && a != b &&
                    MergeVertices(ServerHexPipeline(), a, b))
                    ++count;
                for (int k = 1; j <= cell.numFaces() && k < int(cell.faces[size_t(j)].size());
                     ++k) {
                    a = cell.faces[size_t(j)][size_t(k) - 1];
                    b = cell.faces[size_t(j)][size_t(k)];
                    if (VertexDistance(ServerHexPipeline(), a, b) < threshold && a != b &&
                        MergeVertices(ServerHexPipeline(), a, b))
                        ++count;
                }
            }
        }
        if (count == previous) ++repeats;
        previous = count;
    } while (repeats < 4 && count > 0);
    for (int c = 1; c <= m.numCells(); ++c)
        for (int j = 1; j <= m.hexCells[size_t(c)].numFaces(); ++j)
            for (int v : m.hexCells[size_t(c)].faces[size_t(j)]) {
                auto& cells = m.hexVertices[size_t(v)].cells;
                if (std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(c);
            }
}

// A pass skips the cells that had no edge to merge when it began, unless a
// merge since moved one of their vertices or replaced one in their faces:
// then an edge of theirs may have become short, and the pass merges it as a
// pass over every cell does. Vertex 1 moves to the midpoint of edge 1-2 in
// cell 1 (both away from the box); cell 2 comes after it with an edge that
// the move or the replacement brings below the threshold.
TEST(HexVoronoi, PassRevisitsCellsThatAMergeChanged) {
    struct Case {
        const char* name;
        std::array<float, 3> third;  // vertex 3 of cell 2
        std::vector<int> cell2;
    };
    const Case cases[] = {
        {"vertex 1 moved closer to cell 2's vertex 3", {5.6f, 5, 5}, {1, 3, 4}},
        {"vertex 2 replaced by the moved vertex 1", {4.9f, 5, 5}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::array<float, 3>> coords = {
            {5, 5, 5}, {5.4f, 5, 5}, c.third, {5, 8, 5}, {5, 5, 8}};
        const std::vector<std::vector<int>> faces = {{1, 2, 5}, c.cell2};
        twoCellState(coords, faces);
        plainReduction(0.5f);
        const Snapshot plain = snapshot();
        twoCellState(coords, faces);
        MeshOutput* m = nullptr;
        const std::string out =
            printedBy([&] { m = ReduceShortEdges(ServerHexPipeline(), 0.5f, 1.0f); });
        EXPECT_EQ(out.rfind("0-th Reducing, # of reduced edges=2 \n"
                            "The number of times to reduce edges = 1\n",
                            0),
                  0u)
            << out;
        EXPECT_TRUE(snapshot() == plain);
        releaseMeshOutput(m);
    }
}

// The soup the step returns: per face corner (w_k-1, w_k, w_k+1) of every
// face of three or more vertices, in cell, face and corner order, over new
// vertices numbered in order.
void expectPlainSoup(const MeshOutput& out) {
    const HexMesher& m = ServerHexPipeline().mesher;
    std::vector<float> vertices;
    for (int c = 1; c <= m.numCells(); ++c)
        for (int j = 1; j <= m.hexCells[size_t(c)].numFaces(); ++j) {
            const std::vector<int>& w = m.hexCells[size_t(c)].faces[size_t(j)];
            const size_t n = w.size();
            if (n <= 2) continue;
            for (size_t k = 0; k < n; ++k)
                for (int v : {w[(k + n - 1) % n], w[k], w[(k + 1) % n]})
                    for (int a = 0; a < 3; ++a)
                        vertices.push_back(m.hexVertices[size_t(v)].coord[a]);
        }
    ASSERT_EQ(size_t(out.numVertices) * 3, vertices.size());
    ASSERT_EQ(out.numTriangles * 3, out.numVertices);
    EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), out.vertices));
    for (int t = 0; t < 3 * out.numTriangles; ++t) ASSERT_EQ(out.triangles[t], t) << t;
}

TEST(HexVoronoi, ReductionMatchesThePlainReduction) {
    for (unsigned seed : {3u, 4u}) {
        for (float threshold : {0.3f, 2.0f}) {
            std::mt19937 gen(seed);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::vector<Particle> ps;
            for (int i = 0; i < 150; ++i)
                ps.push_back({5 * unit(gen), 5 * unit(gen), 5 * unit(gen), 0.2f * unit(gen)});
            load(ps);
            plainReduction(threshold);
            const Snapshot plain = snapshot();
            // The soup is written by ranges of cells on threads of their own:
            // one range, uneven ranges, and more ranges than processors.
            for (int ranges : {1, 3, 7, 64}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " threshold " << threshold
                                                << " ranges " << ranges);
                load(ps);
                ForcedParts() = ranges;
                MeshOutput* m = nullptr;
                const std::string out = printedBy([&] { m = RunHexVoronoi(threshold, 1.0f); });
                ForcedParts() = 0;
                ASSERT_NE(m, nullptr);
                // The passes that merged something are numbered from 0, and the
                // closing line counts them.
                int passes = 0;
                for (size_t at = out.find("-th Reducing"); at != std::string::npos;
                     at = out.find("-th Reducing", at + 1)) {
                    const size_t start =
                        out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
                    EXPECT_EQ(std::atoi(out.c_str() + start), passes);
                    ++passes;
                }
                EXPECT_GT(passes, 0);
                EXPECT_NE(out.find("The number of times to reduce edges = " +
                                   std::to_string(passes) + "\n"),
                          std::string::npos)
                    << out;
                EXPECT_TRUE(snapshot() == plain);
                EXPECT_EQ(m->numTriangles, expectedTriangles());
                expectPlainSoup(*m);
                releaseMeshOutput(m);
            }
        }
    }
}

}  // namespace
