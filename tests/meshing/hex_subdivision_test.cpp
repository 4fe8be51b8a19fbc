// Linear subdivision of the hexahedra and the mesh files: exact points and
// counts on one and two cubes, sound and conforming hexahedra after the
// partition of lattice loads, the hashed lookups against plain scans, and
// "newop.txt" read back.
#include "tests/meshing/HexMeshChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "base/ParallelParts.h"
#include "meshing/hex/HexPipeline.h"

using namespace orvex;

using namespace celltest;
using namespace hextest;

namespace {

// Vertices at (2i, 2j, 2k) for the corners given, in order; one cell whose
// site is far away so that nothing is fixed by it.
void setCorners(const std::vector<std::array<int, 3>>& corners) {
    HexMesher& m = ServerHexPipeline().mesher;
    m.clear();
    m.hexCells.assign(2, HexCell());
    HexCell& c = m.hexCells[1];
    c.site[0] = c.site[1] = c.site[2] = 50.5f;
    c.weight = 1;
    c.subFaces.assign(1, SubFace());
    c.subFaceVfn.assign(1, 0);
    c.subFaceOtherVfn.assign(1, 0);
    for (const auto& p : corners) {
        HexVertex v;
        for (int k = 0; k < 3; ++k) v.coord[k] = float(2 * p[size_t(k)]);
        v.cells = {1};
        m.hexVertices.push_back(v);
    }
    m.vertexCapacity = m.numVertices() + 50001;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = -100;
        m.boxMax[k] = 100;
    }
    m.stage = HexMesher::Partitioned;
    InvalidateHexLookups(ServerHexPipeline());
}

int addSubFace(int a, int b, int c, int d, int vfn) {
    HexCell& cell = ServerHexPipeline().mesher.hexCells[1];
    SubFace f;
    f.count = 4;
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.v[3] = d;
    cell.subFaces.push_back(f);
    cell.subFaceVfn.push_back(vfn);
    cell.subFaceOtherVfn.push_back(0);
    return cell.numSubFaces++;
}

// The cube [0, 2]^3 as one hexahedron; vertex 1 + i + 2j + 4k sits at
// (2i, 2j, 2k). Three faces are stored turned inwards and used reversed, the
// first face among them.
void setCube() {
    std::vector<std::array<int, 3>> corners;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) corners.push_back({i, j, k});
    setCorners(corners);
    const int bottom = addSubFace(2, 4, 3, 1, 5), top = addSubFace(5, 6, 8, 7, 6);
    const int front = addSubFace(1, 2, 6, 5, 1), back = addSubFace(4, 8, 7, 3, 2);
    const int left = addSubFace(1, 5, 7, 3, 3), right = addSubFace(6, 8, 4, 2, 4);
    AddHex(ServerHexPipeline(), 1, -bottom, top, front, -back, left, -right);
}

// Two cubes side by side, [0, 2]^3 and [2, 4] x [0, 2]^2, sharing the face
// x = 2; vertex 1 + i + 3j + 6k at (2i, 2j, 2k). The second cube starts with
// the shared face.
void setTwoCubes() {
    std::vector<std::array<int, 3>> corners;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) corners.push_back({i, j, k});
    setCorners(corners);
    auto v = [](int i, int j, int k) { return 1 + i + 3 * j + 6 * k; };
    // Outward from the first cube.
    const int shared = addSubFace(v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1), 7);
    for (int i = 0; i < 2; ++i) {
        const int bottom = addSubFace(v(i, 0, 0), v(i, 1, 0), v(i + 1, 1, 0), v(i + 1, 0, 0), 1);
        const int top = addSubFace(v(i, 0, 1), v(i + 1, 0, 1), v(i + 1, 1, 1), v(i, 1, 1), 2);
        const int front = addSubFace(v(i, 0, 0), v(i + 1, 0, 0), v(i + 1, 0, 1), v(i, 0, 1), 3);
        const int back = addSubFace(v(i, 1, 0), v(i, 1, 1), v(i + 1, 1, 1), v(i + 1, 1, 0), 4);
        if (i == 0) {
            const int left = addSubFace(v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0), 5);
            AddHex(ServerHexPipeline(), 1, bottom, top, front, back, left, shared);
        } else {
            const int right = addSubFace(v(2, 0, 0), v(2, 1, 0), v(2, 1, 1), v(2, 0, 1), 6);
            AddHex(ServerHexPipeline(), 1, -shared, bottom, top, front, back, right);
        }
    }
}

// The vertices some sub-face uses, as grid points (coordinates / 2 * 2).
std::set<std::array<float, 3>> usedPoints() {
    const HexMesher& m = ServerHexPipeline().mesher;
    std::set<std::array<float, 3>> points;
    for (int c = 1; c <= m.numCells(); ++c)
        for (int s = 1; s < m.hexCells[size_t(c)].numSubFaces; ++s)
            for (int v : m.hexCells[size_t(c)].subFaces[size_t(s)].v) {
                const float* p = m.hexVertices[size_t(v)].coord;
                points.insert({p[0], p[1], p[2]});
            }
    return points;
}

std::set<std::array<float, 3>> gridPoints(int nx, int ny, int nz) {
    std::set<std::array<float, 3>> points;
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j)
            for (int k = 0; k <= nz; ++k) points.insert({float(i), float(j), float(k)});
    return points;
}

std::set<int> cornersOf(const Hexahedron& h) {
    std::set<int> corners;
    for (int r : h.faces)
        for (int v : usedCorners(h.cell, r)) corners.insert(v);
    return corners;
}

std::vector<double> volumes() {
    std::vector<double> v;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra) v.push_back(hexVolume(h));
    return v;
}

// Per hexahedron the sign of its volume when it turns that way at every
// corner, else 0: the sign its pieces must have (0: any).
std::vector<double> piecesSigns() {
    std::vector<double> sign;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra) {
        const double s = hexVolume(h) > 0 ? 1.0 : -1.0;
        sign.push_back(turnsAtEveryCorner(h, s) ? s : 0.0);
    }
    return sign;
}

TEST(HexSubdivision, CubeBecomesEightUnitCubes) {
    setCube();
    MeshOutput* out = nullptr;
    const std::string printed = printedBy([&] { out = SubdivideHexMesh(ServerHexPipeline()); });
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(printed,
              "In the LinearSubdivide code with 1 cells...\n"
              "Hexahedrons in MLCS= 0 out of /1\n"
              " num hex=9 num subfaces of cell 1=43 num vertices = 27\n"
              "\n Useless hex # = 0 "
              // This cube turns the other way from the partition's hexahedra.
              "\nhexSubdivision: 8 of 8 hexahedra are inverted or flat"
              "\nFinal Results =  num hex=8  Max num subfaces of cell 1 = 37/713513 "
              " num vertices = 27\n --->End subdividing \n");
    const HexMesher& m = ServerHexPipeline().mesher;
    ASSERT_EQ(m.numHexes(), 8);
    EXPECT_EQ(m.hexCells[1].numSubFaces, 37);
    EXPECT_EQ(m.numVertices(), 27);
    EXPECT_EQ(usedPoints(), gridPoints(2, 2, 2));
    EXPECT_EQ(out->numTriangles, 2 * 36);
    EXPECT_EQ(out->numVertices, 4 * 36);
    // Each piece is a unit cube turned as the cube was, holding the corner
    // the order of pieces gives: U1, U2, U4, U3, Q1, Q2, Q4, Q3 with the first
    // face Q = (2, 4, 3, 1) and U above it.
    const int corner[8] = {6, 8, 5, 7, 2, 4, 1, 3};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::set<int> c = cornersOf(m.hexahedra[size_t(i)]);
        EXPECT_EQ(c.size(), 8u);
        EXPECT_EQ(c.count(corner[i]), 1u);
        EXPECT_DOUBLE_EQ(hexVolume(m.hexahedra[size_t(i)]), 1.0);
    }
    expectSoundHexahedra(1.0);
    releaseMeshOutput(out);
}

// An old vertex within the tolerance of an edge midpoint stands for that
// midpoint, and the points made from it follow it: the centre of the side face
// across the edge and the centre of the first face, not the exact midpoints.
TEST(HexSubdivision, PointsMadeFromAFoundMidpointFollowIt) {
    setCube();
    const float offset = 4e-6f;
    const float nearMidpoint[3] = {1 + offset, 0, 0};  // of the first face's edge 1-2
    ASSERT_EQ(FindOrAddVertex(ServerHexPipeline(), nearMidpoint, 0, 1), 9);
    MeshOutput* out = nullptr;
    printedBy([&] { out = SubdivideHexMesh(ServerHexPipeline()); });
    ASSERT_NE(out, nullptr);
    releaseMeshOutput(out);
    ASSERT_EQ(ServerHexPipeline().mesher.numHexes(), 8);
    EXPECT_EQ(ServerHexPipeline().mesher.numVertices(), 27);
    const std::set<std::array<float, 3>> used = usedPoints();
    auto nearest = [&used](float x, float y, float z) {
        double best = HUGE_VAL;
        for (const auto& p : used)
            best =
                std::min(best, std::max({std::fabs(double(p[0]) - x), std::fabs(double(p[1]) - y),
                                         std::fabs(double(p[2]) - z)}));
        return best;
    };
    struct Moved {
        float x, y, z;  // where the exact midpoints would put the point
        float by;       // how far it moves along x
    };
    // The edge's midpoint, the front face's centre (half way to the top
    // edge's midpoint) and the bottom face's centre (a quarter of the four).
    for (const Moved& p :
         {Moved{1, 0, 0, offset}, Moved{1, 0, 1, offset / 2}, Moved{1, 1, 0, offset / 4}}) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        EXPECT_EQ(used.count({p.x, p.y, p.z}), 0u);
        EXPECT_LT(nearest(p.x + p.by, p.y, p.z), 3e-7);
    }
    EXPECT_EQ(used.count({1, 1, 1}), 1u);  // the centre is made from the old corners
}

TEST(HexSubdivision, TwoCubesShareTheSplitFace) {
    setTwoCubes();
    ASSERT_DOUBLE_EQ(hexVolume(ServerHexPipeline().mesher.hexahedra[0]), 8.0);
    ASSERT_DOUBLE_EQ(hexVolume(ServerHexPipeline().mesher.hexahedra[1]), 8.0);
    MeshOutput* out = nullptr;
    printedBy([&] { out = SubdivideHexMesh(ServerHexPipeline()); });
    ASSERT_NE(out, nullptr);
    const HexMesher& m = ServerHexPipeline().mesher;
    EXPECT_EQ(m.numHexes(), 16);
    // 12 corners and 19 + 19 - 5 new points; 36 + 36 - 4 sub-faces.
    EXPECT_EQ(m.numVertices(), 12 + 33);
    EXPECT_EQ(m.hexCells[1].numSubFaces - 1, 68);
    EXPECT_EQ(usedPoints(), gridPoints(4, 2, 2));
    // Four sub-faces are used by a piece of each cube, in opposite turns.
    std::map<int, std::set<int>> users;
    for (int i = 0; i < m.numHexes(); ++i)
        for (int r : m.hexahedra[size_t(i)].faces) users[std::abs(r)].insert(i / 8);
    int shared = 0;
    for (const auto& u : users) shared += u.second.size() == 2;
    EXPECT_EQ(shared, 4);
    expectSoundHexahedra(1.0);
    for (double v : volumes()) EXPECT_DOUBLE_EQ(v, 1.0);
    releaseMeshOutput(out);
}

// Which new points are fixed: an edge midpoint when both ends are, a face
// centre when its four edge midpoints are (a side face: its two), never the
// centre.
TEST(HexSubdivision, FixedPointsFollowTheirCorners) {
    struct Case {
        const char* name;
        std::function<bool(const int*)> cornerFixed;  // grid point (0..1 each)
        std::function<bool(const float*)> expected;   // coordinates 0..2
    };
    const Case cases[] = {
        {"bottom face", [](const int* g) { return g[2] == 0; },
         [](const float* p) { return p[2] == 0; }},
        {"side face", [](const int* g) { return g[0] == 0; },
         [](const float* p) { return p[0] == 0; }},
        {"every corner", [](const int*) { return true; },
         [](const float* p) { return !(p[0] == 1 && p[1] == 1 && p[2] == 1); }},
        {"one edge", [](const int* g) { return g[0] == 0 && g[1] == 0; },
         [](const float* p) { return p[0] == 0 && p[1] == 0; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        setCube();
        for (int v = 1; v <= 8; ++v) {
            const int g[3] = {(v - 1) & 1, ((v - 1) >> 1) & 1, ((v - 1) >> 2) & 1};
            ServerHexPipeline().mesher.hexVertices[size_t(v)].boundary = k.cornerFixed(g) ? 1 : 0;
        }
        printedBy([] { releaseMeshOutput(SubdivideHexMesh(ServerHexPipeline())); });
        for (int v = 1; v <= ServerHexPipeline().mesher.numVertices(); ++v) {
            const float* p = ServerHexPipeline().mesher.hexVertices[size_t(v)].coord;
            EXPECT_EQ(ServerHexPipeline().mesher.hexVertices[size_t(v)].boundary,
                      k.expected(p) ? 1 : 0)
                << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

// A hexahedron whose faces do not close around it keeps its place and its
// sub-faces; the others are subdivided.
TEST(HexSubdivision, OpenHexahedronIsKeptWhole) {
    setTwoCubes();
    HexMesher& m = ServerHexPipeline().mesher;
    // The second cube's last face no longer meets its first face's edges.
    Hexahedron& second = m.hexahedra[1];
    const int first = std::abs(second.faces[0]);
    second.faces[4] = second.faces[0] > 0 ? first : -first;
    second.faces[2] = second.faces[4];
    const std::set<int> keptCorners = cornersOf(second);
    std::string printed;
    MeshOutput* out = nullptr;
    printed = printedBy([&] { out = SubdivideHexMesh(ServerHexPipeline()); });
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(
        contains(printed, "hexahedron 1 of cell 1 has no four opposite corners; kept whole"))
        << printed;
    ASSERT_EQ(m.numHexes(), 9);
    // Kept first, the pieces of the other behind it.
    EXPECT_EQ(m.hexahedra[0].cell, 1);
    const HexCell& c = m.hexCells[1];
    for (int r : m.hexahedra[0].faces) {
        ASSERT_LT(std::abs(r), c.numSubFaces);
        EXPECT_EQ(c.subFaces[size_t(std::abs(r))].count, 4);
    }
    EXPECT_EQ(cornersOf(m.hexahedra[0]), keptCorners);
    for (int h = 1; h < 9; ++h) EXPECT_DOUBLE_EQ(hexVolume(m.hexahedra[size_t(h)]), 1.0);
    releaseMeshOutput(out);
}

// Partition of lattice loads, then subdivisions (two of the cubic one): eight pieces per
// hexahedron, closed and sharing split faces within the cell. A piece has the
// volume of its parent's sign when the parent turns that way at all its
// corners (the partition also makes hexahedra bent at a corner, whose pieces
// there may come out flat or turned over).
TEST(HexSubdivision, PartitionedLatticesStaySound) {
    for (bool bodyCentred : {false, true}) {
        SCOPED_TRACE(bodyCentred ? "body-centred" : "cubic");
        loadAndReduce(latticeParticles(2, bodyCentred), 0.01f);
        printedBy([] { releaseMeshOutput(RunHexPartition(1, 1, 0.6f, 0)); });
        for (int round = 0; round < (bodyCentred ? 1 : 2); ++round) {
            SCOPED_TRACE(round);
            const std::vector<double> before = volumes();
            const std::vector<double> sign = piecesSigns();
            EXPECT_GT(std::count_if(sign.begin(), sign.end(), [](double x) { return x != 0; }),
                      int(before.size()) / 2);
            const int vertices = ServerHexPipeline().mesher.numVertices();
            MeshOutput* out = nullptr;
            printedBy([&] { out = RunHexSubdivision(0, 0, 0); });
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(ServerHexPipeline().mesher.numHexes(), 8 * int(before.size()));
            EXPECT_GT(ServerHexPipeline().mesher.numVertices(), vertices);
            expectSoundHexahedra([&](int i) { return sign[size_t(i / 8)]; });
            // The pieces fill their parent: volumes agree up to the bending of
            // non-planar faces.
            const std::vector<double> after = volumes();
            for (size_t p = 0; p < before.size(); ++p) {
                double sum = 0;
                for (size_t i = 8 * p; i < 8 * p + 8; ++i) sum += after[i];
                ASSERT_NEAR(sum, before[p], 1e-3 * std::fabs(before[p])) << p;
            }
            int subFaces = 0;
            for (int c = 1; c <= ServerHexPipeline().mesher.numCells(); ++c)
                subFaces += ServerHexPipeline().mesher.hexCells[size_t(c)].numSubFaces - 1;
            EXPECT_EQ(out->numTriangles, 2 * subFaces);
            releaseMeshOutput(out);
        }
        // Smoothing after the subdivision keeps them closed and conforming.
        printedBy([] { releaseMeshOutput(RunHexSmoothing(1, 0.5f, 1)); });
        expectSoundHexahedra([](int) { return 0.0; });
    }
}

TEST(HexSubdivision, StepNeedsThePartition) {
    ServerHexPipeline().mesher.clear();
    InvalidateHexLookups(ServerHexPipeline());
    MeshOutput* out = nullptr;
    std::string printed = printedBy([&] { out = RunHexSubdivision(1, 0.5f, 0); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(printed, "hexSubdivision refused: no cells are loaded\n");
    loadAndReduce(latticeParticles(2, false), 0.01f);
    printed = printedBy([&] { out = RunHexSubdivision(1, 0.5f, 1); });
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(printed,
              "hexSubdivision refused: the cells are not partitioned since the last load or "
              "Voronoi step\n");
    EXPECT_EQ(LastHexMeshFile(), nullptr);
}

// The same mesher state, the same drawing, whether lookups go through the
// indexes or scan.
TEST(HexLookups, HashedEqualsPlainScansOnTheSubdivision) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0, 4), rad(0.2f, 0.5f);
    std::vector<Particle> random;
    for (int i = 0; i < 8; ++i) random.push_back({pos(rng), pos(rng), pos(rng), rad(rng)});
    for (const auto& ps : {random, latticeParticles(2, false)}) {
        loadAndReduce(ps, 0.05f);
        printedBy([] { releaseMeshOutput(RunHexPartition(1, 1, 0.5f, 0)); });
        const HexMesher start = ServerHexPipeline().mesher;
        std::vector<HexMesher> results;
        std::vector<std::vector<float>> drawings;
        for (bool linear : {false, true}) {
            ServerHexPipeline().mesher = start;
            SetLinearHexLookups(ServerHexPipeline(), linear);
            MeshOutput* out = nullptr;
            printedBy([&] { out = SubdivideHexMesh(ServerHexPipeline()); });
            ASSERT_NE(out, nullptr);
            drawings.emplace_back(out->vertices, out->vertices + 3 * out->numVertices);
            results.push_back(ServerHexPipeline().mesher);
            releaseMeshOutput(out);
        }
        SetLinearHexLookups(ServerHexPipeline(), false);
        EXPECT_EQ(drawings[0], drawings[1]);
        expectSameState(results[0], results[1]);
    }
}

// The partition's and the subdivision's drawings and the subdivided state are
// the same however many ranges of cells (or hexahedra) run on threads: each
// range writes its own part at offsets counted beforehand.
TEST(HexSubdivision, ThreadedDrawingAndCompactionMatchOneRange) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f), rad(0.2f, 0.45f);
    std::vector<Particle> ps;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                ps.push_back({i + jitter(rng), j + jitter(rng), k + jitter(rng), rad(rng)});
    std::vector<std::vector<float>> drawings;
    std::vector<std::vector<int32_t>> triangles;
    std::vector<HexMesher> results;
    for (int ranges : {1, 3, 7, 64}) {
        SCOPED_TRACE(ranges);
        ForcedParts() = ranges;
        loadAndReduce(ps, 0.02f);
        std::vector<float> drawn;
        std::vector<int32_t> tris;
        for (int step = 0; step < 2; ++step) {
            MeshOutput* out = nullptr;
            printedBy([&] {
                out = step == 0 ? RunHexPartition(1, 1, 0.5f, 0) : RunHexSubdivision(1, 0.5f, 0);
            });
            ASSERT_NE(out, nullptr);
            drawn.insert(drawn.end(), out->vertices, out->vertices + 3 * out->numVertices);
            tris.insert(tris.end(), out->triangles, out->triangles + 3 * out->numTriangles);
            releaseMeshOutput(out);
        }
        ForcedParts() = 0;
        drawings.push_back(drawn);
        triangles.push_back(tris);
        results.push_back(ServerHexPipeline().mesher);
    }
    for (size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(drawings[i], drawings[0]) << i;
        EXPECT_EQ(triangles[i], triangles[0]) << i;
        expectSameState(results[i], results[0]);
    }
}

// ---- mesh files -------------------------------------------------------------

// Runs f in a fresh directory made the working directory.
void inTemporaryDirectory(const std::function<void(const std::string&)>& f) {
    char dir[] = "/tmp/orvex-hexsub-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<char> saved(4096);
    ASSERT_NE(getcwd(saved.data(), saved.size()), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    f(dir);
    ASSERT_EQ(chdir(saved.data()), 0);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

struct MeshFile {
    std::vector<std::pair<int, std::array<int, 6>>> hexes;
    std::map<int, std::vector<std::array<int, 4>>> subFaces;  // cell -> sub-face 1.. at [0..]
    std::vector<std::array<float, 3>> vertices;               // [0] the origin line
    int cellsListed = 0;
};

// Reads "newop.txt" back; fails the test on any line out of its format.
MeshFile readMeshFile(const std::string& path) {
    MeshFile f;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    std::getline(in, line);
    const int numHexes = std::stoi(line);
    for (int h = 0; h < numHexes; ++h) {
        std::getline(in, line);
        std::istringstream s(line);
        std::pair<int, std::array<int, 6>> x;
        s >> x.first;
        for (int& r : x.second) s >> r;
        EXPECT_FALSE(s.fail()) << line;
        f.hexes.push_back(x);
    }
    std::getline(in, line);
    EXPECT_EQ(line, "Now, the cells start");
    int cell = 0;
    while (std::getline(in, line) && line != "Now, the verts start") {
        int c, faces, next;
        if (std::sscanf(line.c_str(), "new %d cell starts %d %d", &c, &faces, &next) == 3) {
            EXPECT_EQ(c, cell + 1);
            cell = c;
            ++f.cellsListed;
            continue;
        }
        std::istringstream s(line);
        std::array<int, 4> q;
        for (int& v : q) s >> v;
        EXPECT_FALSE(s.fail()) << line;
        f.subFaces[cell].push_back(q);
    }
    std::getline(in, line);
    const int numVertices = std::stoi(line);
    for (int v = 0; v <= numVertices; ++v) {
        std::getline(in, line);
        std::istringstream s(line);
        std::array<float, 3> p;
        for (float& x : p) s >> x;
        EXPECT_FALSE(s.fail()) << v << ": " << line;
        f.vertices.push_back(p);
    }
    EXPECT_FALSE(std::getline(in, line)) << "after the vertices: " << line;
    return f;
}

// Every hexahedron of the file: eight distinct corners, a closed surface, a
// volume of the sign `signOf` gives (0: any); every sub-face used at most
// twice, in opposite turns.
void expectConsistent(const MeshFile& f, const std::function<double(int)>& signOf) {
    std::map<std::pair<int, int>, std::vector<int>> uses;
    for (size_t i = 0; i < f.hexes.size(); ++i) {
        SCOPED_TRACE("hexahedron " + std::to_string(i));
        const int cell = f.hexes[i].first;
        auto it = f.subFaces.find(cell);
        ASSERT_TRUE(it != f.subFaces.end());
        std::set<int> corners;
        std::map<std::pair<int, int>, int> edges;
        double vol = 0;
        for (int r : f.hexes[i].second) {
            const int s = std::abs(r);
            ASSERT_GE(s, 1);
            ASSERT_LE(s, int(it->second.size()));
            uses[{cell, s}].push_back(r > 0 ? 1 : -1);
            std::array<int, 4> q = it->second[size_t(s) - 1];
            if (r < 0) std::reverse(q.begin(), q.end());
            double ctr[3] = {0, 0, 0};
            for (int v : q) {
                ASSERT_GE(v, 1);
                ASSERT_LT(v, int(f.vertices.size()));
                corners.insert(v);
                for (int k = 0; k < 3; ++k) ctr[k] += f.vertices[size_t(v)][size_t(k)] / 4.0;
            }
            for (int k = 0; k < 4; ++k) {
                ++edges[{q[size_t(k)], q[size_t((k + 1) % 4)]}];
                const auto& a = f.vertices[size_t(q[size_t(k)])];
                const auto& b = f.vertices[size_t(q[size_t((k + 1) % 4)])];
                vol += (ctr[0] * (double(a[1]) * b[2] - double(a[2]) * b[1]) -
                        ctr[1] * (double(a[0]) * b[2] - double(a[2]) * b[0]) +
                        ctr[2] * (double(a[0]) * b[1] - double(a[1]) * b[0])) /
                       6.0;
            }
        }
        EXPECT_EQ(corners.size(), 8u);
        for (const auto& e : edges) EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u);
        if (signOf(int(i)) != 0) {
            EXPECT_GT(signOf(int(i)) * vol, 0.0);
        }
    }
    for (const auto& u : uses) {
        ASSERT_LE(u.second.size(), 2u);
        if (u.second.size() == 2) {
            EXPECT_EQ(u.second[0], -u.second[1]);
        }
    }
}

TEST(HexMeshFile, SubdividedLatticeReadsBackConsistent) {
    inTemporaryDirectory([](const std::string& dir) {
        loadAndReduce(latticeParticles(2, false), 0.01f);
        printedBy([] { releaseMeshOutput(RunHexPartition(1, 1, 0.5f, 0)); });
        const std::vector<double> parents = piecesSigns();
        MeshOutput* out = nullptr;
        const std::string printed = printedBy([&] { out = RunHexSubdivision(2, 0.5f, 1); });
        ASSERT_NE(out, nullptr);
        const std::string path = dir + "/newop.txt";
        ASSERT_NE(LastHexMeshFile(), nullptr) << printed;
        EXPECT_EQ(std::string(LastHexMeshFile()), path);
        const MeshFile f = readMeshFile(path);
        const HexMesher& m = ServerHexPipeline().mesher;
        ASSERT_EQ(int(f.hexes.size()), m.numHexes());
        EXPECT_EQ(int(f.hexes.size()), 8 * int(parents.size()));
        EXPECT_EQ(f.cellsListed, m.numCells());
        ASSERT_EQ(int(f.vertices.size()), m.numVertices() + 1);
        for (int v = 0; v <= m.numVertices(); ++v)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(f.vertices[size_t(v)][size_t(k)], m.hexVertices[size_t(v)].coord[k],
                            1e-6)
                    << v;
        for (int c = 1; c <= m.numCells(); ++c) {
            auto it = f.subFaces.find(c);
            const size_t listed = it == f.subFaces.end() ? 0 : it->second.size();
            EXPECT_EQ(int(listed), m.hexCells[size_t(c)].numSubFaces - 1) << c;
        }
        expectConsistent(f, [&](int i) { return parents[size_t(i / 8)]; });
        releaseMeshOutput(out);
        // Without the save flag nothing is written.
        std::remove(path.c_str());
        printedBy([&] { releaseMeshOutput(RunHexSubdivision(2, 0.5f, 0)); });
        EXPECT_EQ(LastHexMeshFile(), nullptr);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    });
}

TEST(HexMeshFile, UnwritableFileIsReportedAndTheResultStillReturned) {
    inTemporaryDirectory([](const std::string& dir) {
        setCube();
        // A directory where the file should go cannot be replaced.
        const std::string path = dir + "/newop.txt";
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        MeshOutput* out = nullptr;
        const std::string printed = printedBy([&] { out = RunHexSubdivision(1, 0.5f, 1); });
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->numTriangles, 72);
        EXPECT_TRUE(contains(printed, "Couldn't open the file " + path + ".. nothing written"))
            << printed;
        EXPECT_EQ(LastHexMeshFile(), nullptr);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        releaseMeshOutput(out);
    });
}

TEST(HexMeshFile, SearchTableFindsEveryKeyAndOnlyThose) {
    const int small[4] = {2, 4, 6, 8};
    const int expected[10] = {-1, -1, 0, -1, 1, -1, 2, -1, 3, -1};
    for (int key = 0; key < 10; ++key) EXPECT_EQ(SearchTable(small, 4, key), expected[key]) << key;
    EXPECT_EQ(SearchTable(small, 0, 2), -1);
    const unsigned seed = 19u;
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + int(rng() % 200);
        std::set<int> keys;
        while (int(keys.size()) < n) keys.insert(int(rng() % 1000) * 2);
        const std::vector<int> t(keys.begin(), keys.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(SearchTable(t.data(), n, t[size_t(i)]), i) << seed;
        for (int key = -1; key <= 2001; key += 2) ASSERT_EQ(SearchTable(t.data(), n, key), -1);
    }
}

TEST(HexMeshFile, CellMeshesNumberTheirVertices) {
    inTemporaryDirectory([](const std::string&) {
        setTwoCubes();
        printedBy([] { releaseMeshOutput(SubdivideHexMesh(ServerHexPipeline())); });
        char name[] = "base.ext";
        const std::string printed = printedBy([&] { WriteCellMeshes(ServerHexPipeline(), name); });
        EXPECT_EQ(std::string(name), "base");
        EXPECT_EQ(printed,
                  "base01.mesh\nTable is sorted\nSaving the mesh is done --> base01.mesh\n");
        std::ifstream in("base01.mesh");
        int cell = 0, next = 0;
        in >> cell >> next;
        EXPECT_EQ(cell, 1);
        EXPECT_EQ(next, 69);
        std::vector<std::array<int, 4>> quads(68);
        for (auto& q : quads) {
            int count, vfn, other;
            in >> count >> q[0] >> q[1] >> q[2] >> q[3] >> vfn >> other;
            EXPECT_EQ(count, 4);
        }
        int n = 0;
        in >> n;
        ASSERT_EQ(n, 45);
        std::vector<std::array<float, 3>> points(45);
        for (auto& p : points) in >> p[0] >> p[1] >> p[2];
        ASSERT_FALSE(in.fail());
        // Positions from 0 name the file's own vertex lines: the quadrilaterals
        // read through them are the cell's.
        const HexCell& c = ServerHexPipeline().mesher.hexCells[1];
        for (size_t s = 0; s < quads.size(); ++s)
            for (int i = 0; i < 4; ++i) {
                const float* x =
                    ServerHexPipeline().mesher.hexVertices[size_t(c.subFaces[s + 1].v[i])].coord;
                const auto& p = points[size_t(quads[s][size_t(i)])];
                EXPECT_EQ(p[0], x[0]);
                EXPECT_EQ(p[1], x[1]);
                EXPECT_EQ(p[2], x[2]);
            }
    });
}

}  // namespace
