// The cell store filled from a power diagram: every number of workers and
// every chunk size gives the store of the plain one-cell-after-another run,
// bit for bit (numbering, coordinates, planes, cell lists), and that store
// is the recorded one. Sets: random and jittered particles of varied
// weights, a cubic lattice (cospherical groups, faces of no area), and tight
// clusters with repeated and hidden particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "meshing/hex/CellStore.h"
#include "tests/support/BitDigest.h"

using namespace orvex;

namespace {

struct Particle {
    double x, y, z, w;
};

std::vector<Particle> randomSet(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double extent = std::cbrt(double(n));
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i) {
        const double r = 0.3 + 0.5 * unit(gen);
        ps.push_back({extent * unit(gen), extent * unit(gen), extent * unit(gen), r * r});
    }
    return ps;
}

// A lattice of spacing 1 and side `side`, each point moved by up to `jitter`
// per coordinate; radius 0.3..0.8, or 0.4 throughout when not jittered.
std::vector<Particle> latticeSet(int side, double jitter, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Particle> ps;
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) {
                if (jitter == 0) {
                    ps.push_back({double(x), double(y), double(z), 0.16});
                    continue;
                }
                const double r = 0.3 + 0.5 * unit(gen);
                ps.push_back({x + jitter * (2 * unit(gen) - 1), y + jitter * (2 * unit(gen) - 1),
                              z + jitter * (2 * unit(gen) - 1), r * r});
            }
    return ps;
}

// Tight Gaussian clusters with weights from 0.001 to 0.051 (large balls hide small
// neighbours), and every twentieth particle repeated exactly.
std::vector<Particle> clusteredSet(int clusters, int perCluster, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> spread(0.0, 0.15);
    std::vector<Particle> ps;
    for (int c = 0; c < clusters; ++c) {
        const double cx = 6 * unit(gen), cy = 6 * unit(gen), cz = 6 * unit(gen);
        for (int i = 0; i < perCluster; ++i) {
            ps.push_back({cx + spread(gen), cy + spread(gen), cz + spread(gen),
                          0.001 + 0.05 * unit(gen) * unit(gen)});
            if (i % 20 == 0) ps.push_back(ps.back());
        }
    }
    return ps;
}

// The particles' diagram and the box the load clips to (their bounding box
// enlarged by 10, its maximum starting at the origin).
struct Loaded {
    ZyArray<ZyWPoint3d> points;
    CellStore::Diagram diagram;
    ZyWPoint3d lo, hi;

    explicit Loaded(const std::vector<Particle>& ps) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = 100000.0;
            hi[k] = 0.0;
        }
        for (const Particle& p : ps) {
            ZyWPoint3d pt;
            pt[0] = p.x, pt[1] = p.y, pt[2] = p.z;
            pt.setWeight(p.w);
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], pt[k]);
                hi[k] = std::max(hi[k], pt[k]);
            }
            points.add(pt);
        }
        for (int k = 0; k < 3; ++k) {
            lo[k] -= 10.0;
            hi[k] += 10.0;
        }
        diagram.triangulate(points);
    }
};

// Every value the store answers, in numbering order.
uint64_t storeDigest(const CellStore& s) {
    Digest d;
    d.value(s.getNumCells());
    for (int c = 1; c <= s.getNumCells(); ++c) {
        for (int k = 0; k < 3; ++k) d.value(s.getCellSite(c, k));
        d.value(s.getCellWeight(c));
        d.value(s.getNumFaces(c));
        for (int f = 1; f <= s.getNumFaces(c); ++f) {
            const int n = s.getFaceEntry(c, f, 0);
            for (int k = 0; k <= n; ++k) d.value(s.getFaceEntry(c, f, k));
            const HyperPlane<3>& p = s.getFacePlane(c, f);
            for (int k = 0; k < 3; ++k) d.value(p.getNormal()[k]);
            d.value(p.getOffset());
        }
    }
    d.value(s.getNumVertices());
    for (int v = 1; v <= s.getNumVertices(); ++v) {
        for (int k = 0; k < 3; ++k) d.value(s.getVertexCoordExact(v, k));
        const int n = s.getVertexCellEntry(v, 0);
        for (int k = 0; k <= n; ++k) d.value(s.getVertexCellEntry(v, k));
    }
    return d.result();
}

struct StoreCase {
    const char* name;
    std::vector<Particle> (*make)();
    int cells;
    uint64_t digest;  // recorded from the one-cell-after-another run
};

const StoreCase kCases[] = {
    {"random2000", [] { return randomSet(2000, 7u); }, 1974, 0xeddd4a3022230baeull},
    {"jittered12", [] { return latticeSet(12, 0.2, 11u); }, 1728, 0x1bce5f67bbd10133ull},
    {"lattice8", [] { return latticeSet(8, 0.0, 0u); }, 512, 0xf396b97a8da9af3cull},
    {"clustered", [] { return clusteredSet(12, 60, 5u); }, 582, 0x8d53c6a3b396137eull},
};

class CellStoreExtraction : public testing::TestWithParam<StoreCase> {};

TEST_P(CellStoreExtraction, RecordedStore) {
    const StoreCase& c = GetParam();
    Loaded l(c.make());
    CellStore s;
    s.extractPowerCells(l.diagram, l.lo, l.hi);
    std::printf("%s: %d cells, %d vertices, digest 0x%016llx\n", c.name, s.getNumCells(),
                s.getNumVertices(), (unsigned long long)storeDigest(s));
    EXPECT_EQ(s.getNumCells(), c.cells);
    EXPECT_EQ(storeDigest(s), c.digest);
}

// Chunks of one cell and of a few, odd worker counts, more workers than
// processors: the same store every time, filled again in the same object.
TEST_P(CellStoreExtraction, AnyWorkersAndChunksGiveTheRecordedStore) {
    const StoreCase& c = GetParam();
    Loaded l(c.make());
    CellStore s;
    for (int workers : {1, 2, 3, 8, 16})
        for (int chunk : {1, 5, 0}) {
            s.extractPowerCells(l.diagram, l.lo, l.hi, workers, chunk);
            EXPECT_EQ(storeDigest(s), c.digest) << workers << " workers, chunks of " << chunk;
        }
}

INSTANTIATE_TEST_SUITE_P(Sets, CellStoreExtraction, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StoreCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
