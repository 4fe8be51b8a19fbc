// Power cells of the hexahedral load against the radical Voronoi cells of the
// voro++ command (test-only oracle): every cell's volume, face count and
// neighbours, on random and lattice-like particle sets, and the cells tile
// the clipping box.
#include "tests/meshing/CellOracle.h"

using namespace orvex;

using namespace celltest;

namespace {

// Selects the branch of makeParticles. Only Random and JitteredBcc draw from the generator, so the
// seed has no effect on the other two.
enum class Kind { Random, CubeLattice, WeightedLattice, JitteredBcc };

struct VoroCase {
    const char* name;
    Kind kind;
    // A lattice takes the rounded cube root of n as its side, at least 2. JitteredBcc puts two
    // particles on each site, so n = 64 gives side 4 and 128 particles.
    int n;  // particles (lattices round to a cube of sites)
    unsigned seed;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const VoroCase& c, std::ostream* os) { *os << c.name; }

// The generator is seeded afresh on each call, so a case gives the same particles every time. A
// particle's index in the result is the id under which the test looks up its cell.
std::vector<Particle> makeParticles(const VoroCase& c) {
    std::mt19937 gen(c.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Particle> ps;
    const int side = std::max(2, int(std::round(std::cbrt(double(c.n)))));
    switch (c.kind) {
        case Kind::Random: {
            // Radii between 0.3 and 0.8 of the mean spacing: some particles are
            // hidden behind heavier neighbours.
            const float extent = std::cbrt(float(c.n));
            for (int i = 0; i < c.n; ++i) {
                // The extent is the cube root of n, which makes the mean spacing 1, so r needs no
                // scaling. The weight stored is r squared, from 0.09 to 0.64.
                const float r = 0.3f + 0.5f * unit(gen);
                ps.push_back({extent * unit(gen), extent * unit(gen), extent * unit(gen), r * r});
            }
            break;
        }
        // Equal weights cancel out of the radical planes, so each plane lies midway between its
        // two sites.
        case Kind::CubeLattice:  // every cell vertex is shared by eight cospherical sites
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    for (int k = 0; k < side; ++k)
                        ps.push_back({float(i), float(j), float(k), 0.25f});
            break;
        // Neighbours along an axis always differ in weight. At distance 1 their plane lies (1 +
        // 0.3 - 0.1) / 2 = 0.6 from the heavier site.
        case Kind::WeightedLattice:  // two weights on alternating sites
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    for (int k = 0; k < side; ++k)
                        ps.push_back(
                            {float(i), float(j), float(k), ((i + j + k) % 2) ? 0.3f : 0.1f});
            break;
        case Kind::JitteredBcc:  // body-centred lattice moved by a few units in the last place
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    for (int k = 0; k < side; ++k)
                        for (int b = 0; b < 2; ++b) {
                            const float h = b ? 0.5f : 0.0f;
                            // At most 5e-7 either way, drawn anew for each coordinate.
                            auto jit = [&] { return 1e-6f * (unit(gen) - 0.5f); };
                            ps.push_back({2.0f * (i + h) + jit(), 2.0f * (j + h) + jit(),
                                          2.0f * (k + h) + jit(), 0.2f});
                        }
            break;
    }
    return ps;
}

class HexCellsVsVoro : public testing::TestWithParam<VoroCase> {};

TEST_P(HexCellsVsVoro, VolumesFacesAndNeighboursAgree) {
    const VoroCase& c = GetParam();
    SCOPED_TRACE(testing::Message() << c.name << " seed " << c.seed);
    const std::vector<Particle> ps = makeParticles(c);
    // Fills the shared pipeline, so it must run before the store is fetched below.
    load(ps);
    const CellStore* store = ServerHexPipeline().cellStore.get();
    ASSERT_NE(store, nullptr);
    double lo[3], hi[3];
    loadBox(ps, lo, hi);

    // Both maps are keyed by particle index. A particle without a cell has no entry, hence the
    // count checks before at().
    const std::map<int, CellFacts> ours = storeCells(*store, ps);
    const std::map<int, CellFacts> voro = voroCells(ps, lo, hi);
    double total = 0;
    int mismatches = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        const int id = int(i);
        const bool inOurs = ours.count(id), inVoro = voro.count(id);
        EXPECT_EQ(inOurs, inVoro) << "particle " << id
                                  << (inOurs ? " has a cell only here" : " has no cell here");
        if (!inOurs || !inVoro) continue;
        const CellFacts& a = ours.at(id);
        const CellFacts& b = voro.at(id);
        total += a.volume;
        // The absolute 1e-9 keeps the volume test meaningful for tiny cells, where the relative
        // part almost vanishes.
        const bool same = std::fabs(a.volume - b.volume) <= 1e-5 * b.volume + 1e-9 &&
                          a.faces == b.faces && a.neighbours == b.neighbours &&
                          a.wallFaces == b.wallFaces;
        // The counter rises on each mismatch, but only the first five are printed; the check after
        // the loop still sees the full number.
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "particle " << id << ": volume " << a.volume << " vs " << b.volume
                          << ", faces " << a.faces << " vs " << b.faces << ", neighbours "
                          << a.neighbours.size() << " vs " << b.neighbours.size() << ", walls "
                          << a.wallFaces << " vs " << b.wallFaces;
    }
    EXPECT_EQ(mismatches, 0);
    // The total holds only cells present on both sides, so a cell missing from either also shows
    // up here as lost volume.
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    EXPECT_NEAR(total, box, 1e-9 * box) << "the cells tile the box";
}

// The names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
const VoroCase kCases[] = {
    {"random_n100", Kind::Random, 100, 7u},
    {"random_n1000", Kind::Random, 1000, 8u},
    {"random_n3000", Kind::Random, 3000, 9u},
    {"random_n10000_heavy", Kind::Random, 10000, 10u},
    {"cube_lattice_n125", Kind::CubeLattice, 125, 0u},
    {"cube_lattice_n343_heavy", Kind::CubeLattice, 343, 0u},
    {"weighted_lattice_n125", Kind::WeightedLattice, 125, 0u},
    {"weighted_lattice_n512_heavy", Kind::WeightedLattice, 512, 0u},
    {"jittered_bcc_n128", Kind::JitteredBcc, 64, 11u},
    {"jittered_bcc_n432_heavy", Kind::JitteredBcc, 216, 11u},
};

INSTANTIATE_TEST_SUITE_P(Cases, HexCellsVsVoro, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VoroCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
