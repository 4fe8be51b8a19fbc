// Both decimations keep a closed manifold surface closed and manifold: over
// generated surfaces (noisy, stretched, creased, with valence-3 vertices,
// 10^3 to 10^4 triangles) and over parameter sets from the client's dialog
// values to strong ones, every result in SurfaceState and in "tmp" is
// edge-manifold, has no repeated or degenerate triangle and keeps the Euler
// characteristic. Surfaces of 10^5 and 10^6 triangles are in the heavy suite
// (decimation_manifold_heavy_test.cpp).
#include <cstdio>
#include <functional>

#include "tests/surface/DecimationProperty.h"

namespace {

struct Surface {
    const char* name;
    std::function<TestMesh()> make;
};

const std::vector<Surface>& Surfaces() {
    static const std::vector<Surface> all = {
        {"noisy sphere", [] { return WithNoise(Icosphere(4), 0.3f, 1); }},
        {"sphere with valence-3 vertices",
         [] { return WithCentroidSplits(Icosphere(3), 0.5f, 0.0f, 2); }},
        {"lifted valence-3 vertices on a jittered sphere",
         [] {
             return WithCentroidSplits(JitteredOnSphere(Icosphere(4), 0.4f, 3), 0.3f, 0.05f, 4);
         }},
        {"flat ellipsoid", [] { return Stretched(Icosphere(4), 3.0f, 1.0f, 0.25f); }},
        {"stretched noisy torus",
         [] { return WithNoise(Stretched(Torus(80, 14, 2.0f, 0.5f), 1.0f, 2.5f, 1.0f), 0.2f, 5); }},
        {"creased cube", [] { return CreasedCube(10); }},
        {"noisy creased cube with valence-3 vertices",
         [] { return WithCentroidSplits(WithNoise(CreasedCube(12), 0.1f, 6), 0.4f, 0.02f, 7); }},
        {"creased box", [] { return Stretched(CreasedCube(9), 4.0f, 1.0f, 0.3f); }},
    };
    return all;
}

const LorqSetting kLorqSettings[] = {
    {20, 60, 20, 20, 3, 0},  // the client's dialog values
    {20, 60, 20, 20, 1, 1}, {20, 60, 20, 20, 2, 0}, {40, 90, 45, 5, 3, 1},
    {40, 90, 60, 2, 1, 0},  {30, 80, 50, 1, 2, 1},  {6, 30, 10, 10, 3, 0},
};

const TeldSetting kTeldSettings[] = {
    {5, 0.05f, 0.97f, 0.5f},  {10, 0.2f, 0.99f, 0.0f}, {10, 0.6f, 0.999f, -0.5f},
    {3, 1.5f, 0.999f, -1.0f}, {20, 0.3f, 0.95f, 0.3f},
};

// One case per surface, so each stays short under the sanitizers.
class DecimationManifold : public DecimationTest,
                           public testing::WithParamInterface<std::size_t> {};

TEST_P(DecimationManifold, LorqResultsStayClosedManifolds) {
    const Surface& surface = Surfaces()[GetParam()];
    const TestMesh mesh = surface.make();
    PrepareSurface(mesh);
    const int euler = EulerCharacteristic(UploadedCorners());
    int total = 0;  // the settings decimate every surface, not only keep it
    for (const LorqSetting& s : kLorqSettings) {
        int removed = 0;
        const std::string fault = LorqResultFault(s, euler, &removed);
        EXPECT_EQ(fault, "") << surface.name << " (" << mesh.ntri() << " triangles), " << s;
        total += removed;
    }
    EXPECT_GT(total, mesh.nverts() / 10) << surface.name;
}

TEST_P(DecimationManifold, TeldResultsStayClosedManifolds) {
    const Surface& surface = Surfaces()[GetParam()];
    const TestMesh mesh = surface.make();
    PrepareSurface(mesh);
    const int euler = EulerCharacteristic(UploadedCorners());
    int total = 0;
    unsigned seed = 1000 + 10 * static_cast<unsigned>(GetParam());
    for (const TeldSetting& s : kTeldSettings) {
        ++seed;
        int removed = 0;
        const std::string fault = TeldResultFault(s, seed, euler, &removed);
        EXPECT_EQ(fault, "") << surface.name << " (" << mesh.ntri() << " triangles), " << s
                             << ", ORVEX_TELD_SEED " << seed;
        total += removed;
    }
    EXPECT_GT(total, mesh.nverts() / 10) << surface.name;
    std::printf("%s: Teld visiting orders from ORVEX_TELD_SEED %u to %u\n", surface.name,
                seed - static_cast<unsigned>(std::size(kTeldSettings)) + 1, seed);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DecimationManifold,
                         testing::Range<std::size_t>(0, Surfaces().size()));

}  // namespace
