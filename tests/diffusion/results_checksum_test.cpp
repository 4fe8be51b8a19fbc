// Recorded checksums of the surfaces the diffusion operations answer: a table
// of surfaces (regular, noisy, an open creased box), initialisations and the
// seven flows in both weight modes, each hashed bit for bit over the returned
// coordinates and triangles. Code that reorganises the subsystem must
// reproduce these numbers in every build.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diffusion/DiffusionInputs.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

// FNV-1a over raw bytes: floats are hashed by their bit patterns.
class Digest {
public:
    void bytes(const void* p, std::size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ c[i]) * 1099511628211ull;
    }
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    uint64_t result() const { return h_; }

private:
    uint64_t h_ = 1469598103934665603ull;
};

// Folds one answered surface (or its absence) into the digest, then releases it.
void fold(Digest& d, MeshOutput* m) {
    if (!m) {
        d.value(int32_t{-1});
        return;
    }
    d.value(m->numVertices);
    if (m->numVertices > 0) d.bytes(m->vertices, sizeof(float) * 3 * m->numVertices);
    d.value(m->numTriangles);
    if (m->numTriangles > 0) d.bytes(m->triangles, sizeof(int32_t) * 3 * m->numTriangles);
    releaseMeshOutput(m);
}

TestMesh NoisySphere() { return WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 7u), 0.1f, 3u); }

struct Surface {
    const char* name;
    TestMesh (*make)();
};
const Surface kSurfaces[] = {
    {"icosphere", [] { return Icosphere(2); }},
    {"noisy sphere", NoisySphere},
    {"open box", OpenBox},
};

// One initialisation request: perturbation factor, rings, option.
struct Init {
    float factor;
    int rings;
    int option;
};

struct Case {
    int surface;  // index into kSurfaces
    std::vector<Init> inits;
    int flow;
    int steady;
    float tau;
    uint64_t expected;
};

// The time step each flow is tried with: small enough to converge.
float tauOf(int flow) {
    switch (flow) {
        case 2: return 0.01f;
        case 4: return 0.01f;
        case 6: return 0.002f;
        case 7: return 0.01f;
        default: return 0.0005f;
    }
}

// Every case: load, the initialisations, then two steps and one more.
uint64_t run(const Case& c) {
    Digest d;
    const TestMesh mesh = kSurfaces[c.surface].make();
    d.value(load(mesh));
    for (const Init& i : c.inits)
        printedBy([&] { fold(d, diffusionInitialize(i.factor, 0, i.rings, i.option)); });
    printedBy([&] { fold(d, diffusionDiscretize(c.steady, 0, c.tau, 2, c.flow, 0.005f)); });
    printedBy([&] { fold(d, diffusionDiscretize(c.steady, 0, c.tau, 1, c.flow, 0.005f)); });
    return d.result();
}

std::vector<Case> cases() {
    // Flow 6 without the fit weights runs no step, and flow 5 with them has
    // every step rolled back on the open box: those requests answer nothing.
    // clang-format off
    const uint64_t flowSums[3][7][2] = {
        // steady 0, steady 1 for flows 1 .. 7
        {{0xefca8bfe1cad3fcc, 0x7897864e8845c1ca}, {0x73b9c5559ee3a6ba, 0x73b9c5559ee3a6ba},
         {0x1a4d7dccda66a340, 0x33d2c773fcab6911}, {0xbce84743aa79a95d, 0x1b4884544ab1ea92},
         {0x5de643107d67efe1, 0xd3ea2a8fb7b6b28f}, {0xfe236211d42d7e40, 0x22d6ba190095e028},
         {0x5ba55efd4b9d00dc, 0x379091e26cf52f0a}},
        {{0x96253541a28bddfc, 0x72023a2e76e6cc55}, {0x7efd18e3799de5e6, 0x7efd18e3799de5e6},
         {0x17dd31109e7427b5, 0x6fba1a6665a06fbb}, {0x998ab0af3fb53ba0, 0x086281cf8163abe0},
         {0x78a4147bda7fa0f7, 0xf5933b22b47e520a}, {0xe1221f8243dc5ef0, 0x07e15c305bf895ab},
         {0x91d1d45d904f10bb, 0x9a55d6e3af9bbe88}},
        {{0x10bf0f14a4303001, 0xe7d2f01db0552371}, {0x1453aaef4afcc53b, 0x1453aaef4afcc53b},
         {0xaa1366bd5330f31b, 0xee111d1be839de7a}, {0x3248ce6f0c23de66, 0xdd37d70cdb204df1},
         {0x56dcd2c9e4ffbc08, 0x124aa51c0071ba09}, {0x124aa51c0071ba09, 0xcc8a7b805fc2bbf1},
         {0xfed365c145a02a31, 0xd6af0d05bd0ca8a1}},
    };
    // subdivide then perturb (flow 1, fit), smooth then perturb (flow 4,
    // cotangents), perturb twice (flow 3, fit)
    const uint64_t initSums[3][3] = {
        {0xf7ae61becb35693b, 0xe8d1dcf4e6f12e11, 0x8d07e2e0c665e29f},
        {0xd194cd74cf8c7887, 0x9eaaa81e45fb8260, 0x19f0a43c9091ad5a},
        {0x2e5660bae042de11, 0x585ad6f0eecc8b01, 0x263e55727da7c5ae},
    };
    // clang-format on
    std::vector<Case> all;
    for (int s = 0; s < 3; ++s)
        for (int flow = 1; flow <= 7; ++flow)
            for (int steady = 0; steady < 2; ++steady)
                all.push_back(
                    {s, {{0.2f, 0, 0}}, flow, steady, tauOf(flow), flowSums[s][flow - 1][steady]});
    for (int s = 0; s < 3; ++s) {
        all.push_back({s, {{0, 0, 1}, {0.1f, 0, 0}}, 1, 1, tauOf(1), initSums[s][0]});
        all.push_back({s, {{0, 2, 2}, {0.2f, 0, 0}}, 4, 0, tauOf(4), initSums[s][1]});
        all.push_back({s, {{0.1f, 0, 0}, {0.3f, 0, 0}}, 3, 1, tauOf(3), initSums[s][2]});
    }
    return all;
}

TEST(DiffusionResults, RecordedChecksums) {
    const std::string here = InFreshDirectory::enter();
    // The inputs of flows 2 and 7: atoms around the origin whose density's
    // level set lies near the surfaces, and a volume growing away from it.
    mkdir("Molecule", 0700);
    writeText(kMoleculeFile,
              "4\n1 N 0.3 0 0 0.1 1.0\n1 C -0.3 0 0 0 1.0\n2 O 0 0.3 0.2 -0.2 0.9\n"
              "2 H 0 -0.3 -0.2 0 0.8\n");
    writeVolume(rawIV(17, 2.5f, [](float x, float y, float z) { return x * x + y * y + z * z; }));
    std::string table;
    for (const Case& c : cases()) {
        const uint64_t got = run(c);
        char line[160];
        std::snprintf(line, sizeof line, "%s, %zu init(s), flow %d, steady %d: 0x%016" PRIx64 "\n",
                      kSurfaces[c.surface].name, c.inits.size(), c.flow, c.steady, got);
        table += line;
        EXPECT_EQ(got, c.expected) << line;
    }
    InFreshDirectory::leave(here);
    if (HasFailure()) std::printf("%s", table.c_str());
}

}  // namespace
