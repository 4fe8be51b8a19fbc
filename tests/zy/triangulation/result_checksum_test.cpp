// Results of the regular triangulation and the power diagram pinned by
// checksums on a fixed set of inputs: every stored simplex in store order
// (handle, vertices in their order, neighbour slots, flat mark), the hull
// records, the store's order after removals and moves, and every power cell
// (faces in order, neighbours, face planes bit for bit). The expected values
// were recorded from the code as it stood before its speed work; any change
// of a result, a handle or an order fails here. A deliberate change of
// results must record new values (ZY_PRINT_CHECKSUMS=1 prints them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/zy/triangulation/TriangulationTestSupport.h"
#include "zy/zycg/zypowerdiagram/ZyPowerDiagram.h"

namespace {

template <int N>
using Pt = typename zytest::Types<N>::Point;

// FNV-1a over 64-bit words.
struct Checksum {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::int64_t v) {
        std::uint64_t u = static_cast<std::uint64_t>(v);
        for (int b = 0; b < 8; ++b) {
            h ^= (u >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void add(double d) {
        std::int64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        add(bits);
    }
};

template <int N>
std::uint64_t complexChecksum(const ZySimplicialComplex<Pt<N>, N>& t) {
    Checksum c;
    c.add(std::int64_t(t.getNumSimplices()));
    c.add(std::int64_t(t.getStatus()));
    for (auto it = t.firstSimplex(true); it.isValid(); ++it) {
        const auto& s = *it;
        c.add(std::int64_t(it.getHandle()));
        c.add(std::int64_t(s.getDimension()));
        c.add(std::int64_t(s.isDegenerate()));
        for (int i = 0; i <= s.getDimension(); ++i) {
            c.add(std::int64_t(s.getVertex(i)));
            c.add(std::int64_t(s.isValidAdjacency(i) ? s.getNeighbor(i) : -1000000));
        }
    }
    // The last stored simplex starts every point location.
    c.add(std::int64_t(t.lastSimplex().getHandle()));
    for (int b = t.firstBoundaryFacet(); b >= 0; b = t.nextBoundaryFacet(b)) {
        const auto& f = t.getBoundaryFacet(b);
        c.add(std::int64_t(b));
        c.add(std::int64_t(f.simplex));
        c.add(std::int64_t(f.facet));
        for (int p = 0; p < N; ++p) c.add(std::int64_t(f.adjacent[p]));
    }
    return c.h;
}

template <int N>
std::uint64_t powerChecksum(const ZyPowerDiagram<Pt<N>, N>& d) {
    Checksum c;
    for (auto it = d.begin(); it.isValid(); ++it) {
        const auto& cell = *it;
        c.add(std::int64_t(cell.getVertex()));
        const int faces = cell.getNumFaces();
        c.add(std::int64_t(faces));
        for (int f = 0; f < faces; ++f) {
            c.add(std::int64_t(cell.getNeighbour(f)));
            HyperPlane<N> plane;
            cell.getFacePlane(f, plane);
            for (int k = 0; k < N; ++k) c.add(plane.getNormal()[k]);
            c.add(plane.getOffset());
        }
    }
    return c.h;
}

enum class Kind { Random, Hidden, Lattice, LatticeWeighted, Planes, Sphere, Coincident };

// Inputs by kind; every generator is seeded and uses only exact operations
// on the random integers (no library distributions, whose algorithms may
// differ between standard libraries).
template <int N>
std::vector<Pt<N>> makeInput(Kind kind, int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    auto unit = [&gen]() { return double(gen() >> 11) * (1.0 / 9007199254740992.0); };
    std::vector<Pt<N>> out;
    switch (kind) {
        case Kind::Random:
        case Kind::Hidden: {
            const double extent = 2.0 * std::sqrt(double(n));
            for (int i = 0; i < n; ++i) {
                Pt<N> p;
                for (int k = 0; k < N; ++k) p[k] = (unit() - 0.5) * extent;
                const double w = kind == Kind::Random ? unit() * 4.0 : unit() * unit() * 40.0;
                p.setWeight(w);
                out.push_back(p);
            }
            break;
        }
        case Kind::Lattice:
        case Kind::LatticeWeighted: {
            int side = 1;
            while ((N == 3 ? (side + 1) * (side + 1) * (side + 1) : (side + 1) * (side + 1)) <= n)
                ++side;
            out = zytest::latticePoints<N>(side);
            for (Pt<N>& p : out)
                p.setWeight(kind == Kind::Lattice ? 0.0 : double(gen() % 4) * 0.125);
            const int total = int(out.size());
            // A seeded shuffle of our own (std::shuffle's is not specified).
            for (int i = total - 1; i > 0; --i)
                std::swap(out[size_t(i)], out[size_t(gen() % unsigned(i + 1))]);
            break;
        }
        case Kind::Planes:
            for (int i = 0; i < n; ++i) {
                Pt<N> p;
                for (int k = 0; k < N - 1; ++k) p[k] = unit() * 10.0;
                p[N - 1] = double(i % 4);
                p.setWeight(0.0);
                out.push_back(p);
            }
            break;
        case Kind::Sphere:
            // Integer points of the sphere |x|^2 = r2 with r2 = n: all cospherical.
            out = zytest::integerSpherePoints<N>(n);
            break;
        case Kind::Coincident:
            // Points of a small grid, most positions taken two or three times with
            // differing weights.
            for (int i = 0; i < n; ++i) {
                Pt<N> p;
                for (int k = 0; k < N; ++k) p[k] = double(gen() % 7);
                p.setWeight(double(int(gen() % 5)) - 2.0);
                out.push_back(p);
            }
            break;
    }
    return out;
}

struct Case {
    const char* name;
    int dim;
    Kind kind;
    int n;
    unsigned seed;
    std::uint64_t inserted;  // after insertAllVertices
    std::uint64_t changed;   // after removals and moves
    std::uint64_t cells;     // power cells of the same input
};

bool printOnly() { return std::getenv("ZY_PRINT_CHECKSUMS") != nullptr; }

template <int N>
void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::vector<Pt<N>> input = makeInput<N>(c.kind, c.n, c.seed);
    const int n = int(input.size());
    std::uint64_t inserted, changed, cells;
    {
        ZyArray<Pt<N>> pts;
        for (const auto& p : input) pts.add(p);
        ZyRegularTriangulation<Pt<N>, N> t;
        t.attachPointSet(pts);
        ASSERT_TRUE(t.insertAllVertices());
        inserted = complexChecksum<N>(t);
        // A seeded tenth of the points removed, then as many moved by a
        // quarter step; each operation leaves handles that the next reuses.
        std::mt19937_64 gen(c.seed + 1000u);
        const int ops = std::min(60, std::max(4, n / 10));
        for (int i = 0; i < ops; ++i) {
            const long v = long(gen() % unsigned(n));
            if (t.isVertex(v)) (void)t.removeVertex(v);
        }
        for (int i = 0; i < ops; ++i) {
            const long v = long(gen() % unsigned(n));
            Pt<N> p = pts[int(v)];
            p[int(gen() % N)] += 0.25;
            t.moveVertex(v, p);
        }
        changed = complexChecksum<N>(t);
    }
    {
        ZyArray<Pt<N>> pts;
        for (const auto& p : input) pts.add(p);
        ZyPowerDiagram<Pt<N>, N> d;
        d.setPointSet(pts);
        ASSERT_TRUE(d.insertAllVertices());
        cells = powerChecksum<N>(d);
    }
    if (printOnly()) {
        std::printf("%s: 0x%016llxull, 0x%016llxull, 0x%016llxull\n", c.name,
                    (unsigned long long)inserted, (unsigned long long)changed,
                    (unsigned long long)cells);
        return;
    }
    EXPECT_EQ(inserted, c.inserted) << "simplices after insertion";
    EXPECT_EQ(changed, c.changed) << "simplices after removals and moves";
    EXPECT_EQ(cells, c.cells) << "power cells";
}

// Recorded from the code before its speed work (see the file's head).
const Case kCases[] = {
    {"random3", 3, Kind::Random, 8000, 1u, 0xd7ba6cd38821a19cull, 0x98289a628abdd080ull,
     0xf0d2dac42658bff6ull},
    {"hidden3", 3, Kind::Hidden, 5000, 2u, 0x881dd99efc07e704ull, 0x489fa751f29ac7daull,
     0x240069116b14f705ull},
    {"lattice3", 3, Kind::Lattice, 512, 3u, 0xe7fc7ca53218e5aeull, 0x5970c0a4ac740a64ull,
     0xea04986a9f128a98ull},
    {"latticeWeighted3", 3, Kind::LatticeWeighted, 343, 4u, 0x93672e7d727651fbull,
     0xca3533feeb9fcafeull, 0x752c34f9194f9384ull},
    {"planes3", 3, Kind::Planes, 1000, 5u, 0xe355aab0258ab969ull, 0xaef29d34c362ce8full,
     0x4d55a05d7de3c5f7ull},
    {"sphere3", 3, Kind::Sphere, 50, 6u, 0xfc3b0c1705791a93ull, 0x5e38e17f55776025ull,
     0x751fac3954b945e7ull},
    {"coincident3", 3, Kind::Coincident, 600, 7u, 0x5247b8e227296cb9ull, 0xef95765b4fa2d2d5ull,
     0x5a65514b5d7554c7ull},
    {"random2", 2, Kind::Random, 20000, 8u, 0x0054ec761148a455ull, 0xfdab2a03b6db7d28ull,
     0x1019559380c93795ull},
    {"hidden2", 2, Kind::Hidden, 5000, 9u, 0xa305656124265bb0ull, 0x0cdabb541cdacd12ull,
     0x3c9aa5c2d3f11fa2ull},
    {"lattice2", 2, Kind::Lattice, 900, 10u, 0x768abda7d4bc0288ull, 0xd765fdf4d23efe02ull,
     0x4fd44e9b57b7d316ull},
    {"planes2", 2, Kind::Planes, 1000, 11u, 0xc348d4702d69d84bull, 0xd3dea386a76e7ac5ull,
     0xe4afcb7ccbf60471ull},
    {"sphere2", 2, Kind::Sphere, 5525, 12u, 0x48c41bea1b240c44ull, 0xc95d034ef3f981daull,
     0x685fdd047a9d5543ull},
    {"coincident2", 2, Kind::Coincident, 300, 13u, 0x06414a33f041edc3ull, 0x5b17639fc72c52faull,
     0xe217a26e8627690cull},
};

TEST(ResultChecksums, EveryInputAsRecorded) {
    std::streambuf* old = std::cerr.rdbuf(nullptr);  // progress lines
    std::streambuf* oldOut = std::cout.rdbuf(nullptr);
    for (const Case& c : kCases) {
        if (c.dim == 3)
            runCase<3>(c);
        else
            runCase<2>(c);
    }
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(old);
}

}  // namespace
