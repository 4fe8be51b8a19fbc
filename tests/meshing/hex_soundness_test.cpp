// The hexahedral meshes on realistic particle sets (jittered, clustered and
// random sets, lattices, the sample file; several merge lengths): no sub-face
// used by more than two hexahedra, no hole, the inverted and flat
// hexahedra counted after every step and never made more by a step, and
// radii that give no mirrored, degenerate or escaping elements.
#include "tests/meshing/HexMeshChecks.h"

#include "meshing/hex/HexQuality.h"

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace orvex;
using namespace celltest;
using namespace hextest;

namespace {

// An n^3 lattice of spacing 1, each coordinate moved by up to `jitter`,
// radii in [r0, r1].
std::vector<Particle> jittered(int n, float jitter, float r0, float r1, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> move(-jitter, jitter), rad(r0, r1);
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const float x = float(i) + move(rng), y = float(j) + move(rng),
                            z = float(k) + move(rng);
                ps.push_back({x, y, z, rad(rng)});
            }
    return ps;
}

// Tight groups of particles scattered in a box: cells of very different
// sizes, long thin faces between the groups.
std::vector<Particle> clustered(int groups, int perGroup, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> centre(0, 5), offset(-0.6f, 0.6f), rad(0.05f, 0.2f);
    std::vector<Particle> ps;
    for (int g = 0; g < groups; ++g) {
        const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
        for (int i = 0; i < perGroup; ++i)
            ps.push_back({cx + offset(rng), cy + offset(rng), cz + offset(rng), rad(rng)});
    }
    return ps;
}

std::vector<Particle> sampleFile() {
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/data/pts/particles-3d.txt");
    std::vector<Particle> ps;
    Particle p;
    while (in >> p.x >> p.y >> p.z >> p.w) ps.push_back(p);
    return ps;
}

struct ParticleSet {
    std::string name;
    std::vector<Particle> particles;
};

std::vector<ParticleSet> realisticSets() {
    return {{"jittered 3^3 seed 2", jittered(3, 0.2f, 0.2f, 0.4f, 2)},
            {"jittered 5^3 seed 1", jittered(5, 0.2f, 0.2f, 0.4f, 1)},
            {"jittered 5^3 seed 6", jittered(5, 0.2f, 0.2f, 0.4f, 6)},
            {"strongly jittered 4^3", jittered(4, 0.4f, 0.1f, 0.45f, 3)},
            {"clustered", clustered(6, 8, 5)},
            {"random", randomParticles(9, 60)},
            {"cubic lattice 4^3", latticeParticles(4, false)},
            {"sample file", sampleFile()}};
}

const float kMergeLengths[] = {0.0f, 0.05f, 0.1f, 0.2f};

// How many hexahedra use each sub-face, per (cell, sub-face), with the signs
// of the uses.
std::map<std::pair<int, int>, std::vector<int>> subFaceUses() {
    std::map<std::pair<int, int>, std::vector<int>> uses;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra)
        for (int r : h.faces) uses[{h.cell, std::abs(r)}].push_back(r > 0 ? 1 : -1);
    return uses;
}

void partition(int inner, int outer, float ratio) {
    printedBy([&] { releaseMeshOutput(RunHexPartition(inner, outer, ratio, 0)); });
}

}  // namespace

// Every sub-face lies between at most two hexahedra of its cell, used in
// opposite turns, and no sub-face repeats a corner.
TEST(HexSoundness, NoSubFaceIsUsedByMoreThanTwoHexahedra) {
    for (const ParticleSet& set : realisticSets())
        for (float mergeLength : kMergeLengths) {
            SCOPED_TRACE(set.name + ", merge length " + std::to_string(mergeLength));
            loadAndReduce(set.particles, mergeLength);
            partition(2, 1, 0.5f);
            const HexMesher& m = ServerHexPipeline().mesher;
            ASSERT_GT(m.numHexes(), 0);
            int overused = 0, misturned = 0, repeating = 0;
            for (const auto& u : subFaceUses()) {
                overused += u.second.size() > 2;
                misturned += u.second.size() == 2 && u.second[0] == u.second[1];
                const int* v = m.hexCells[size_t(u.first.first)].subFaces[size_t(u.first.second)].v;
                repeating += v[0] == v[1] || v[0] == v[2] || v[0] == v[3] || v[1] == v[2] ||
                             v[1] == v[3] || v[2] == v[3];
            }
            EXPECT_EQ(overused, 0);
            EXPECT_EQ(misturned, 0);
            EXPECT_EQ(repeating, 0);
        }
}

namespace {

// Faces of ten or more sides among the loaded cells.
int manySidedFaces() {
    const HexMesher& m = ServerHexPipeline().mesher;
    int n = 0;
    for (int c = 1; c <= m.numCells(); ++c)
        for (const std::vector<int>& face : m.hexCells[size_t(c)].faces) n += face.size() >= 10;
    return n;
}

}  // namespace

// The hexahedra of a cell fill its ball without a hole: a sub-face used by
// one hexahedron lies on the particle's sphere, every other one is used by
// exactly two (more is refused by the test above). Faces of ten and more sides are cut like any
// other.
TEST(HexSoundness, EveryFaceIsCutAndTheBallHasNoHole) {
    const std::vector<ParticleSet> sets = {{"sample file", sampleFile()},
                                           {"random", randomParticles(9, 60)},
                                           {"clustered", clustered(6, 8, 5)},
                                           {"jittered 5^3", jittered(5, 0.2f, 0.2f, 0.4f, 1)}};
    int manySided = 0;
    for (const ParticleSet& set : sets)
        for (float mergeLength : kMergeLengths) {
            SCOPED_TRACE(set.name + ", merge length " + std::to_string(mergeLength));
            loadAndReduce(set.particles, mergeLength);
            manySided += manySidedFaces();
            std::string printed =
                printedBy([] { releaseMeshOutput(RunHexPartition(2, 1, 0.5f, 0)); });
            EXPECT_FALSE(contains(printed, "The # of sides"));
            const HexMesher& m = ServerHexPipeline().mesher;
            // The partition makes the points of the sphere slice (its ring
            // corners, centres and chord midpoints) fixed, and no point inside.
            int holes = 0, inside = 0;
            for (const auto& u : subFaceUses()) {
                const HexCell& cell = m.hexCells[size_t(u.first.first)];
                bool onSphere = true;
                for (int v : cell.subFaces[size_t(u.first.second)].v)
                    onSphere = onSphere && m.hexVertices[size_t(v)].boundary == 1;
                holes += u.second.size() == 1 && !onSphere;
                inside += u.second.size() == 2;
            }
            EXPECT_EQ(holes, 0);
            EXPECT_GT(inside, 0);
        }
    // The table holds faces of ten and more sides.
    EXPECT_GT(manySided, 0);
}

namespace {

// The count a step printed in its "<step>: N of M hexahedra are inverted or
// flat" line, with M; {-1, -1} without one.
std::pair<int, int> printedCount(const std::string& printed, const std::string& step) {
    const std::string key = step + ": ";
    const size_t at = printed.rfind(key);
    int n = -1, total = -1;
    if (at == std::string::npos ||
        std::sscanf(printed.c_str() + at + key.size(), "%d of %d hexahedra are inverted or flat",
                    &n, &total) != 2)
        return {-1, -1};
    return {n, total};
}

// Which hexahedra turn the partition's way at every corner: by the
// independent corner test of the helpers, or by the pipeline's measure
// (which also counts a corner of rounding size as flat).
std::vector<bool> turningHexahedra() {
    std::vector<bool> sound;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra)
        sound.push_back(turnsAtEveryCorner(h, -1.0));
    return sound;
}

std::vector<bool> soundHexahedra() {
    std::vector<bool> sound;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra)
        sound.push_back(!HexInvertedOrFlat(ServerHexPipeline().mesher, h));
    return sound;
}

}  // namespace

// The side of the jittered lattice whose hexahedra are counted on threads.
// Under the sanitizers 4^3 particles: 8,904 hexahedra after the partition
// (71,232 after the subdivision), still several chunks of the threaded count,
// in half the time of 5^3 (a third of the test there); Release runs 5^3.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kThreadedSide = 4;
#else
constexpr int kThreadedSide = 5;
#endif

// Every step prints how many hexahedra are inverted or flat (every one the
// corner test finds not turning the partition's way among them). Smoothing
// turns no sound hexahedron over or flat and so never raises the count; a
// subdivision never raises the share.
TEST(HexSoundness, InvertedHexahedraAreCountedAndNoStepMakesMore) {
    const std::vector<ParticleSet> sets = {{"cubic lattice 3^3", latticeParticles(3, false)},
                                           {"body-centred lattice", latticeParticles(2, true)},
                                           {"jittered 3^3", jittered(3, 0.2f, 0.2f, 0.4f, 3)},
                                           {"clustered", clustered(4, 6, 5)},
                                           {"sample file", sampleFile()},
                                           // Enough hexahedra to be counted on threads.
                                           {"jittered " + std::to_string(kThreadedSide) + "^3",
                                            jittered(kThreadedSide, 0.3f, 0.2f, 0.45f, 8)}};
    const char* steps[] = {"hexPartition", "hexSmoothing", "hexSmoothing", "hexSubdivision",
                           "hexSmoothing"};
    for (const ParticleSet& set : sets) {
        SCOPED_TRACE(set.name);
        loadAndReduce(set.particles, 0.05f);
        double share = 1.0;
        int count = 0;
        for (const char* step : steps) {
            SCOPED_TRACE(step);
            const std::vector<bool> before = soundHexahedra();
            const std::string printed = printedBy([&] {
                const std::string s = step;
                if (s == "hexPartition") releaseMeshOutput(RunHexPartition(1, 1, 0.6f, 0));
                if (s == "hexSmoothing") releaseMeshOutput(RunHexSmoothing(1, 0.5f, 0));
                if (s == "hexSubdivision") releaseMeshOutput(RunHexSubdivision(1, 0.5f, 0));
            });
            const std::pair<int, int> got = printedCount(printed, step);
            const HexMesher& m = ServerHexPipeline().mesher;
            ASSERT_EQ(got.second, m.numHexes());
            // The printed count is every hexahedron measured again one by one
            // (the steps count only what they may have changed, on threads).
            int recount = 0;
            for (const Hexahedron& h : m.hexahedra)
                recount += h.cell >= 1 && HexInvertedOrFlat(m, h);
            EXPECT_EQ(got.first, recount);
            const std::vector<bool> after = turningHexahedra();
            const int notTurning = int(std::count(after.begin(), after.end(), false));
            EXPECT_GE(got.first, notTurning);
            // Counted in the partition's turn: a measure turned the other way
            // would count nearly all.
            EXPECT_LT(got.first, m.numHexes() / 2);
            if (std::string(step) == "hexSmoothing") {
                EXPECT_LE(got.first, count);
                int turnedOver = 0;
                for (size_t h = 0; h < after.size(); ++h) turnedOver += before[h] && !after[h];
                EXPECT_EQ(turnedOver, 0);
            }
            const double now = double(got.first) / m.numHexes();
            EXPECT_LE(now, share);
            share = now;
            count = got.first;
        }
    }
}

namespace {

// How far the hexahedra's corners of each cell reach beyond the cell's own
// power cell: the largest excess of a corner's power distance to its own
// site over that to another particle (0 or below: inside or on the cell).
double worstEscape(const std::vector<Particle>& ps) {
    const HexMesher& m = ServerHexPipeline().mesher;
    auto power = [](const float* x, const Particle& p) {
        const double dx = double(x[0]) - p.x, dy = double(x[1]) - p.y, dz = double(x[2]) - p.z;
        return dx * dx + dy * dy + dz * dz - p.w;
    };
    double worst = -HUGE_VAL;
    for (const Hexahedron& h : m.hexahedra) {
        const float* site = m.hexCells[size_t(h.cell)].site;
        const auto own = std::find_if(ps.begin(), ps.end(), [&](const Particle& p) {
            return p.x == site[0] && p.y == site[1] && p.z == site[2];
        });
        if (own == ps.end()) return HUGE_VAL;
        for (int v : HexCornerVertices(m, h)) {
            const float* x = m.hexVertices[size_t(v)].coord;
            const double mine = power(x, *own);
            for (const Particle& p : ps)
                if (&p != &*own) worst = std::max(worst, mine - power(x, p));
        }
    }
    return worst;
}

}  // namespace

// A particle's ball reaching beyond its power cell is cut to the cell (the
// partition says how many were), so no hexahedron reaches into a neighbour's
// cell; balls inside their cells are left as they are.
TEST(HexSoundness, NoHexahedronLeavesItsCell) {
    std::vector<Particle> big = latticeParticles(4, false);
    for (Particle& p : big) p.w = 0.8f;
    struct Case {
        std::string name;
        std::vector<Particle> particles;
        bool someReachOut;
    };
    const std::vector<Case> cases = {
        {"cubic lattice, radius 0.8", big, true},
        {"cubic lattice, radius 0.25", latticeParticles(4, false), false},
        {"jittered, radii to 0.9", jittered(4, 0.2f, 0.5f, 0.9f, 4), true},
        {"clustered", clustered(6, 8, 5), true},
        {"random", randomParticles(9, 60), true},
        {"sample file", sampleFile(), true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        celltest::load(k.particles);
        printedBy([] { releaseMeshOutput(RunHexVoronoi(0.0f, 1.0f)); });
        const std::string printed =
            printedBy([] { releaseMeshOutput(RunHexPartition(2, 1, 0.5f, 0)); });
        int clamped = -1, cells = -1;
        const size_t at = printed.find("hexPartition: ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(printed.c_str() + at,
                              "hexPartition: %d of %d particle spheres reach beyond their cells",
                              &clamped, &cells),
                  2);
        EXPECT_EQ(cells, ServerHexPipeline().mesher.numCells());
        EXPECT_EQ(clamped > 0, k.someReachOut) << clamped;
        ASSERT_GT(ServerHexPipeline().mesher.numHexes(), 0);
        // Power distances of coordinates of a few units: rounding of floats.
        EXPECT_LE(worstEscape(k.particles), 1e-5);
    }
}

// The fourth value is the sphere's radius in the partition: where a cell's is
// zero or below, the partition is refused with a line naming how many, and
// the mesher is left as it was; the load accepts such weights (they are power
// weights too).
TEST(HexSoundness, PartitionRefusesSpheresWithoutPositiveRadius) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Particle>&)> change;
        float scale;
        const char* line;
    };
    const Case cases[] = {
        {"one radius zero", [](std::vector<Particle>& ps) { ps[13].w = 0; }, 1.0f,
         "hexPartition refused: 1 of 27 particles have no positive radius\n"},
        {"all radii negated",
         [](std::vector<Particle>& ps) {
             for (Particle& p : ps) p.w = -p.w;
         },
         1.0f, "hexPartition refused: 27 of 27 particles have no positive radius\n"},
        {"radius scale 0", [](std::vector<Particle>&) {}, 0.0f,
         "hexPartition refused: 27 of 27 particles have no positive radius\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Particle> ps = jittered(3, 0.2f, 0.2f, 0.4f, 2);
        k.change(ps);
        celltest::load(ps);
        ASSERT_EQ(ServerHexPipeline().mesher.numCells(), 27);
        printedBy([&] { releaseMeshOutput(RunHexVoronoi(0.05f, k.scale)); });
        const HexMesher before = ServerHexPipeline().mesher;
        MeshOutput* out = nullptr;
        const std::string printed = printedBy([&] { out = RunHexPartition(2, 1, 0.5f, 0); });
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(printed, k.line);
        expectSameState(before, ServerHexPipeline().mesher);
        EXPECT_EQ(ServerHexPipeline().mesher.stage, HexMesher::Reduced);
    }
}
