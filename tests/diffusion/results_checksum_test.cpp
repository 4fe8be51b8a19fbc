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
        {{0x771242420e4cedbc, 0x86acc153d6ec721a}, {0xb1ef2145b3b26a0a, 0xb1ef2145b3b26a0a},
         {0x0c6004adafa32ef0, 0x597bbfb40d73d6a1}, {0xd930036d6533c44d, 0xc57bc8c48caa5e82},
         {0x2eab385adea7b7b1, 0x55dcfe037b89a89f}, {0x6986e0008da2d250, 0x421526783dde8978},
         {0x2565cc50e8db752c, 0x8ad47dfd8f3d9d3a}},
        {{0xc7bb19ad9bfd65ec, 0xe9534b47c3722c85}, {0xcac68872dd4cc176, 0xcac68872dd4cc176},
         {0x09a0b54c8a81cf65, 0x97464ef1f3dfe8eb}, {0xa00cb61a57a522b0, 0x48db48210be853b0},
         {0xd0baa7193f60d767, 0x4ee4d353de2e187a}, {0x4a2aadebe31d5240, 0xaf8a2215a0bfd67b},
         {0x243ba446c0dcad4b, 0x3921444c4d585258}},
        {{0xcdc9c24274de1851, 0x297179babccbc9a1}, {0x44e319695e9ca2cb, 0x44e319695e9ca2cb},
         {0xb1c743fe749fbb6b, 0x0364934a4abc768a}, {0x80d56f8625f8f836, 0x0002e5c8acd2df81},
         {0xa0a799b9b96667b8, 0x9e54303012860bd9}, {0x9e54303012860bd9, 0x73b1d10da6ff8f21},
         {0xcf6ddca52c11fcc1, 0x977941b7cc392f91}},
    };
    // subdivide then perturb (flow 1, fit), smooth then perturb (flow 4,
    // cotangents), perturb twice (flow 3, fit)
    const uint64_t initSums[3][3] = {
        {0x973d1502d25eeb33, 0x84b9e02d148d8a31, 0xdec51d5c073a3fdf},
        {0x848e26ba8ed96fef, 0xfb58be02cd986c60, 0x413ab6da5eed499a},
        {0x14803876a3131761, 0xcedcd8721cd159e1, 0x85da4d4d60e8f52e},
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
