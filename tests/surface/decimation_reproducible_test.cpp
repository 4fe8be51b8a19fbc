// Small decimations whose exact output is known: the number of triangles and
// a checksum of every byte of "tmp". The Release and the sanitizer build run
// the same arithmetic, so both must give these numbers; a compiler
// transformation that changes a rounding somewhere in the pipeline (normals,
// normal shell, re-triangulation) shows up here as a different surface.
#include <cstdint>
#include <fstream>
#include <iterator>

#include "surface/LorqDecimation.h"
#include "surface/TeldDecimation.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using ReproducibleDecimation = DecimationTest;

std::uint64_t TmpChecksum() {
    std::ifstream in("tmp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

struct Expected {
    const char* name;
    int triangles;
    std::uint64_t checksum;
};

TEST_F(ReproducibleDecimation, LorqOnALevel2IcosphereGivesKnownSurfaces) {
    struct Case {
        Expected expected;
        int passes;
        float control, variation, inner;
        int grouping, reTriWays;
    } cases[] = {
        {{"dialog values", 16, 0x685fb6408be6940dULL}, 20, 60, 20, 20, 0, 3},
        {{"dialog values, grouping", 84, 0xf714c86dceeab64fULL}, 20, 60, 20, 20, 1, 3},
        {{"projection", 96, 0x0418e0be72d916ceULL}, 8, 25, 20, 10, 0, 3},
        {{"angle fill", 40, 0xf374f55a4a8afd6eULL}, 6, 40, 30, 5, 0, 1},
        {{"shortest diagonal", 62, 0x99a33b5fa16dd442ULL}, 6, 40, 30, 5, 1, 2},
    };
    PrepareSurface(Icosphere(2));
    for (const Case& c : cases) {
        int r = 0;
        StdoutOf([&] {
            r = RunLorqDecimation(c.passes, c.control, c.variation, c.inner, 0, c.grouping,
                                  c.reTriWays, 1, 0);
        });
        ASSERT_EQ(r, 1);
        EXPECT_EQ(SurfaceState.current_tri, c.expected.triangles) << c.expected.name;
        EXPECT_EQ(TmpChecksum(), c.expected.checksum)
            << c.expected.name << ": 0x" << std::hex << TmpChecksum();
    }
}

TEST_F(ReproducibleDecimation, TeldWithAFixedOrderGivesKnownSurfaces) {
    struct Case {
        Expected expected;
        int passes;
        float err, aspect, dihedral;
    } cases[] = {
        {{"fine", 818, 0x1bb962674aabe958ULL}, 5, 0.05f, 0.97f, 0.5f},
        {{"coarse", 198, 0x8e27d675c641446bULL}, 8, 0.3f, 0.99f, 0.0f},
    };
    PrepareSurface(JitteredOnSphere(Icosphere(3), 0.3f, 5));
    for (const Case& c : cases) {
        setenv("ORVEX_TELD_SEED", "42", 1);
        int r = 0;
        StdoutOf([&] { r = RunTeldDecimation(c.passes, c.err, c.aspect, c.dihedral, 0, 1); });
        unsetenv("ORVEX_TELD_SEED");
        ASSERT_EQ(r, 1);
        EXPECT_EQ(SurfaceState.current_tri, c.expected.triangles) << c.expected.name;
        EXPECT_EQ(TmpChecksum(), c.expected.checksum)
            << c.expected.name << ": 0x" << std::hex << TmpChecksum();
    }
}

}  // namespace
