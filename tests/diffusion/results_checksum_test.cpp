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

#include "base/ParallelParts.h"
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
        {{0xdc5b360b14f4fb93, 0x3ec1b5d18200210f}, {0xb1ef2145b3b26a0a, 0xb1ef2145b3b26a0a},
         {0x5a3805ee0cb22f8b, 0x113746286bf9bf9f}, {0x10aa4595d3e5022d, 0xf21df0074aff4923},
         {0x48ccf31c31e26dce, 0x630354bd0cda42cd}, {0x6986e0008da2d250, 0x3c72e242fc8c93cf},
         {0xb5d54f13d74fe15a, 0x1f4c4dcf52f505e6}},
        {{0x6cb5b580b51702af, 0x3a7b8803f1dd45ef}, {0xcac68872dd4cc176, 0xcac68872dd4cc176},
         {0x6dd2fd52f213b100, 0x24bde08a8a7fb113}, {0xbf438a87649d4561, 0x5752e61558e6d91a},
         {0xbbdbccf50dac08ae, 0xe74b553b06d1d139}, {0x4a2aadebe31d5240, 0xbf4e3a419e07963d},
         {0x7e0f15097309eaf1, 0x7fa1b3d9741d20c1}},
        {{0xa2c365fc91e55b7c, 0xfcb50ffcdab3fc93}, {0x44e319695e9ca2cb, 0x44e319695e9ca2cb},
         {0xa7de1d3f86fe935e, 0x9e808a42a8ac8618}, {0x82a0344a93b5912a, 0x95b892afb9321776},
         {0x96abc56f3802bdaa, 0x25a8b9b9fcefa224}, {0x9e54303012860bd9, 0xe82f08cd0f891b94},
         {0xa9700de1c5296190, 0x642710c25a9c661f}},
    };
    // subdivide then perturb (flow 1, fit), smooth then perturb (flow 4,
    // cotangents), perturb twice (flow 3, fit)
    const uint64_t initSums[3][3] = {
        {0xea28b2a2b5973f81, 0x24e3c5d8f3e06351, 0xd47a0b8776b1c569},
        {0x7ee2b089e2ec89a6, 0xe6524f4d486f2191, 0x39f20065c735464b},
        {0xfe1be7f8584c7d08, 0xd551b70352df5679, 0xdcf6973f50598285},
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

void expectRecordedChecksums() {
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
    if (::testing::Test::HasFailure()) std::printf("%s", table.c_str());
}

TEST(DiffusionResults, RecordedChecksums) { expectRecordedChecksums(); }

// The per-vertex loops of a step split over threads even on these small
// surfaces: every part must compute what the one loop does. The whole table
// again: in the slow set.
TEST(DiffusionResults, HeavyRecordedChecksumsWithTheVertexLoopsSplit) {
    struct Parts {
        Parts() { ForcedParts() = 3; }
        ~Parts() { ForcedParts() = 0; }
    } split;
    expectRecordedChecksums();
}

}  // namespace
