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
        {{0xd10d03b5e14b83b7, 0xcb23db3e2d97c5b9}, {0xb1ef2145b3b26a0a, 0xb1ef2145b3b26a0a},
         {0x0b46200e19f48aa2, 0x9fd9ea487176988b}, {0xb0e64b14089e5712, 0x935d3783358d8a9b},
         {0xa9c32ed5c4ce01e4, 0xdd53a156eab8023b}, {0x6986e0008da2d250, 0xfdf0acfc86df4e43},
         {0xd0a1af4cf8b003fa, 0x6469fbd757d252c4}},
        {{0x1a0089f65816e474, 0xfaf5ac352c320c64}, {0xcac68872dd4cc176, 0xcac68872dd4cc176},
         {0xb913654350f901b1, 0x3cc759b008794938}, {0xa74e958e0506ac99, 0x0255d26a839e6edb},
         {0x7e51229507f10a16, 0x9a6a25f4baa602b0}, {0x4a2aadebe31d5240, 0xa885de6d55185402},
         {0x5ed706f19ae94194, 0xe2864cfed080786c}},
        {{0x1fa6e42c4dcd4e98, 0xc2c81bcbc109e17b}, {0x44e319695e9ca2cb, 0x44e319695e9ca2cb},
         {0xe555c1ea25f0fb7c, 0xe20c6f07bc658b16}, {0x50c0240b4a3ee08b, 0xb942eec904147216},
         {0x0139e551226f9c41, 0x9e54303012860bd9}, {0x9e54303012860bd9, 0x8bc92af84b927ee4},
         {0xc571c7556d9f451c, 0x64266ce2ad0280ac}},
    };
    // subdivide then perturb (flow 1, fit), smooth then perturb (flow 4,
    // cotangents), perturb twice (flow 3, fit)
    const uint64_t initSums[3][3] = {
        {0x845ebbb407d0173e, 0x6e0960be70148a06, 0x4ed17cabeb43ff5c},
        {0x71259fcbee53648c, 0x6da2ee0ea8b218a9, 0x6d5dc2178fd1c4b9},
        {0x5e51686b86382349, 0xd91c38247cefa4fc, 0xc99153f4587c9990},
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
