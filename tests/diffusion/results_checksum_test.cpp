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
#include "tests/support/BitDigest.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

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
        {{0x750a5288b6bc4a3b, 0x613ba3719c5a8e44}, {0xb1ef2145b3b26a0a, 0xb1ef2145b3b26a0a},
         {0x0c4db5b502308d30, 0xdd65e06ad46b2780}, {0x7e0c97c12b9d9ea8, 0x5bc47bae5ed04dce},
         {0x64871f8daa09d37c, 0x0da1d647eb71308c}, {0x6986e0008da2d250, 0x56a4c2080498857a},
         {0x18160ace5eda826d, 0x18a6971f8db9f50b}},
        {{0xbedec033f4a528d9, 0xff81d0ab2ffe6404}, {0xcac68872dd4cc176, 0xcac68872dd4cc176},
         {0x0d10277621edda76, 0xe3f0da0dd1f13f87}, {0x1ced0a10b267efd5, 0x80f44c7fd20537f6},
         {0x11cfc18e2991af10, 0x68f52590b2e8791f}, {0x4a2aadebe31d5240, 0x76b49cc7dfc73dcf},
         {0xc6d65928755d71f0, 0x5d756b300b66237f}},
        {{0x59f3a53e6ca1dd34, 0x2bf15c897e1150db}, {0x44e319695e9ca2cb, 0x44e319695e9ca2cb},
         {0xc4fcf83200888955, 0x83ae7bc22dc2a4ec}, {0xe3a771dc1dd8b4d1, 0x61558840f591b104},
         {0xc02e049e2e58569a, 0x9e54303012860bd9}, {0x9e54303012860bd9, 0x8776d59faede31ea},
         {0x385ec06c2edbdcc5, 0xa0326c28490aab7c}},
    };
    // subdivide then perturb (flow 1, fit), smooth then perturb (flow 4,
    // cotangents), perturb twice (flow 3, fit)
    const uint64_t initSums[3][3] = {
        {0x60d4d1f2b024e02f, 0x2ec81e1f9bdb2e4c, 0x3b0cbdb804a6b8ed},
        {0xcd20eae9670bbb81, 0x26f77f3d9e91ba05, 0x456e5a91c607a1ee},
        {0x6fdc85f836b75074, 0x6a637da002df0c2e, 0x955c9375df057737},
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
