// The closed-manifold property of both decimations on large surfaces (10^5
// and 10^6 triangles: noisy, with valence-3 vertices, creased), a few
// parameter sets each; the fast suite covers many more sets on small ones.
#include <cstdio>
#include <functional>

#include "tests/surface/DecimationProperty.h"

namespace {

struct Surface {
    const char* name;
    std::function<TestMesh()> make;
    bool million = false;  // 10^6 triangles
};

// Under AddressSanitizer a 10^6-triangle case takes about 20 minutes; the
// sanitizer build checks the property on the 10^5 surfaces and the Release
// build on all of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const Surface kSurfaces[] = {
    {"noisy sphere with valence-3 vertices, 10^5",
     [] { return WithCentroidSplits(WithNoise(Icosphere(6), 0.2f, 8), 0.2f, 0.0f, 9); }},
    {"noisy creased box with valence-3 vertices, 10^5",
     [] {
         return WithCentroidSplits(
             WithNoise(Stretched(CreasedCube(90), 2.0f, 1.0f, 0.5f), 0.1f, 10), 0.2f, 0.01f, 11);
     }},
    {"jittered sphere with lifted valence-3 vertices, 10^6",
     [] { return WithCentroidSplits(JitteredOnSphere(Icosphere(8), 0.3f, 12), 0.1f, 0.02f, 13); },
     true},
    {"noisy stretched torus, 10^6",
     [] { return WithNoise(Stretched(Torus(1000, 500, 2.0f, 0.6f), 1.0f, 2.0f, 1.0f), 0.25f, 14); },
     true},
};

const LorqSetting kLorqSettings[] = {{20, 60, 20, 20, 3, 0}, {40, 90, 60, 2, 1, 1}};
const TeldSetting kTeldSettings[] = {{5, 0.05f, 0.97f, 0.5f}, {10, 0.6f, 0.999f, -0.5f}};

// One case per surface, so that they can run side by side.
class DecimationManifoldLarge : public DecimationTest,
                                public testing::WithParamInterface<std::size_t> {};

TEST_P(DecimationManifoldLarge, BothDecimationsKeepLargeSurfacesClosedManifolds) {
    const Surface& surface = kSurfaces[GetParam()];
    if (kSanitized && surface.million) GTEST_SKIP() << surface.name << ": run in the Release build";
    unsigned seed = 3000 + 10 * static_cast<unsigned>(GetParam());
    const TestMesh mesh = surface.make();
    PrepareSurface(mesh);
    const int euler = EulerCharacteristic(UploadedCorners());
    for (const LorqSetting& s : kLorqSettings) {
        int removed = 0;
        EXPECT_EQ(LorqResultFault(s, euler, &removed), "")
            << surface.name << " (" << mesh.ntri() << " triangles), " << s;
        EXPECT_GT(removed, 0) << surface.name << ", " << s;
    }
    for (const TeldSetting& s : kTeldSettings) {
        ++seed;
        int removed = 0;
        EXPECT_EQ(TeldResultFault(s, seed, euler, &removed), "")
            << surface.name << " (" << mesh.ntri() << " triangles), " << s << ", ORVEX_TELD_SEED "
            << seed;
        EXPECT_GT(removed, 0) << surface.name << ", " << s;
    }
    std::printf("%s: Teld visiting orders up to ORVEX_TELD_SEED %u\n", surface.name, seed);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DecimationManifoldLarge,
                         testing::Range<std::size_t>(0, std::size(kSurfaces)));

}  // namespace
