// The input files of flows 2 and 7: generated ".pqr" atom files and RawIV
// volumes with closed-form fields, the refusals of missing or malformed
// files, and the two flows run on them.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "diffusion/DiffusionInputs.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace diffusion_test;

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A RawIV file over the box [-L, L]^3 with n^3 samples of f(x, y, z).
std::string rawIV(int n, float L, const std::function<float(float, float, float)>& f,
                  int32_t nverts = -1, uint32_t dimOverride = 0, size_t cut = 0) {
    std::string bytes;
    auto put = [&](uint32_t u) {
        const uint32_t b = htonl(u);
        bytes.append(reinterpret_cast<const char*>(&b), 4);
    };
    auto putf = [&](float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        put(u);
    };
    for (int k = 0; k < 3; ++k) putf(-L);
    for (int k = 0; k < 3; ++k) putf(L);
    put(static_cast<uint32_t>(nverts < 0 ? n * n * n : nverts));
    put(static_cast<uint32_t>((n - 1) * (n - 1) * (n - 1)));
    for (int k = 0; k < 3; ++k) put(dimOverride ? dimOverride : static_cast<uint32_t>(n));
    for (int k = 0; k < 3; ++k) putf(-L);
    for (int k = 0; k < 3; ++k) putf(2 * L / (n - 1));
    const float d = 2 * L / (n - 1);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) putf(f(-L + i * d, -L + j * d, -L + k * d));
    if (cut) bytes.resize(bytes.size() - cut);
    return bytes;
}

void writeVolume(const std::string& bytes) {
    mkdir("waterdensitymap", 0700);
    std::ofstream("waterdensitymap/ala_wat10angs.rawiv", std::ios::binary) << bytes;
}

TEST(DiffusionInputs, AtomFileResiduesAndRefusals) {
    const std::string here = InFreshDirectory::enter();
    AtomSet set;
    writeText("a.pqr",
              "6\n1 N 0 0 0 0.1 1\n1 CA 1 0 0 0 1\n2 C 2 0 0 0 1\n2 O 3 0 0 0 1\n"
              "2 H 4 0 0 0 1\n5 X 5 0 0 0 2\n");
    ASSERT_TRUE(loadAtomsPqr("a.pqr", &set));
    EXPECT_EQ(set.ends, (std::vector<int>{2, 5, 6}));
    EXPECT_FLOAT_EQ(set.atoms[6 * 5 + 4], 4.0f);  // squared radius
    EXPECT_FLOAT_EQ(set.atoms[3], 0.01f);         // squared charge
    writeText("b.pqr", "2\n3 N 0 0 0 0 1\n3 C 1 0 0 0 1\n");
    ASSERT_TRUE(loadAtomsPqr("b.pqr", &set));
    EXPECT_EQ(set.ends, (std::vector<int>{0, 2}));
    const std::pair<std::string, const char*> bad[] = {
        {"0\n", "does not start with an atom count"},
        {"-3\n", "does not start with an atom count"},
        {"x\n", "does not start with an atom count"},
        {"2\n1 N 0 0 0 0 1\n", "atom record 2"},
        {"1\n1 N 0 zero 0 0 1\n", "atom record 1"},
        {"1\n1 N 0 nan 0 0 1\n", "atom record 1"},
        {"1\n1 " + std::string(5000, 'N') + " 0 0 0 0 1\n", "atom record 1"},
    };
    for (const auto& [text, why] : bad) {
        writeText("c.pqr", text);
        std::string out = printedBy([&] { EXPECT_FALSE(loadAtomsPqr("c.pqr", &set)); });
        EXPECT_NE(out.find("MeanCurveFLW refused: "), std::string::npos) << out;
        EXPECT_NE(out.find(why), std::string::npos) << out;
    }
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MolecularDensityAndItsGradient) {
    // One atom of radius 1 at the origin: F = e^(0.4 * 5) - 1 at the centre.
    const float atoms[6] = {0, 0, 0, 0, 1, 1};
    const int ends[1] = {1};
    float g[3];
    const float x0[3] = {0, 0, 0};
    EXPECT_NEAR(molecularDensity(atoms, ends, 1, x0, -0.4f, 5.0f, g), std::exp(2.0) - 1, 1e-4);
    EXPECT_EQ(g[0], 0.0f);
    const float far[3] = {100, 0, 0};
    EXPECT_EQ(molecularDensity(atoms, ends, 1, far, -0.4f, 5.0f, g), -1.0f);
    // The gradient against central differences, over random atoms and points.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<float> many;
    for (int i = 0; i < 8; ++i) many.insert(many.end(), {u(rng), u(rng), u(rng), 0, 1.0f, 1});
    const int groups[3] = {3, 5, 8};
    for (int t = 0; t < 50; ++t) {
        const float x[3] = {u(rng), u(rng), u(rng)};
        molecularDensity(many.data(), groups, 3, x, -0.4f, 2.0f, g);
        for (int k = 0; k < 3; ++k) {
            float a[3] = {x[0], x[1], x[2]}, b[3] = {x[0], x[1], x[2]}, dummy[3];
            a[k] += 1e-3f, b[k] -= 1e-3f;
            const double fd = (molecularDensity(many.data(), groups, 3, a, -0.4f, 2.0f, dummy) -
                               molecularDensity(many.data(), groups, 3, b, -0.4f, 2.0f, dummy)) /
                              2e-3;
            EXPECT_NEAR(g[k], fd, 2e-2 * (1 + std::fabs(fd))) << t << " " << k;
        }
    }
}

TEST(DiffusionInputs, VolumeGradientOfALinearAndAQuadraticField) {
    const std::string here = InFreshDirectory::enter();
    writeVolume(rawIV(21, 4.0f, [](float x, float y, float z) { return 3 * x - 2 * y + z; }));
    Volume v;
    printedBy([&] { ASSERT_TRUE(loadRawIV(kVolumeFile, &v)); });
    float g[3];
    const float p[3] = {0.37f, -1.1f, 2.2f};
    ASSERT_TRUE(sampleVolumeGradient(v, p, g));
    EXPECT_NEAR(g[0], 3.0f, 1e-4);
    EXPECT_NEAR(g[1], -2.0f, 1e-4);
    EXPECT_NEAR(g[2], 1.0f, 1e-4);
    // Outside the grid, or without room for the differences, there is no sample.
    for (const float q : {3.9f, -3.9f, 40.0f, std::nanf("")}) {
        const float o[3] = {0, q, 0};
        EXPECT_FALSE(sampleVolumeGradient(v, o, g)) << q;
    }
    writeVolume(rawIV(21, 4.0f, [](float x, float y, float z) { return x * x + y * y + z * z; }));
    printedBy([&] { ASSERT_TRUE(loadRawIV(kVolumeFile, &v)); });
    ASSERT_TRUE(sampleVolumeGradient(v, p, g));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], 2 * p[k], 2e-2);
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MalformedVolumesAreRefused) {
    const std::string here = InFreshDirectory::enter();
    auto flat = [](float, float, float) { return 0.0f; };
    const std::pair<std::string, const char*> cases[] = {
        {std::string(30, '\0'), "is shorter than its header"},
        {rawIV(5, 1.0f, flat, 0), "has nverts <= 0"},
        {rawIV(5, 1.0f, flat, -1, 2), "has a dimension below 3"},
        {rawIV(5, 1.0f, flat, -1, 0, 4), "is shorter than its grid"},
        {rawIV(5, 1.0f, flat, -1, 6), "is shorter than its grid"},
        {rawIV(5, 1.0f, flat, -1, 0xFFFFFFFFu), "is shorter than its grid"},
        {rawIV(5, 0.0f, flat), "has an empty or non-finite box"},
    };
    for (const auto& [bytes, why] : cases) {
        writeVolume(bytes);
        Volume v;
        const std::string out = printedBy([&] { EXPECT_FALSE(loadRawIV(kVolumeFile, &v)); });
        EXPECT_NE(
            out.find(std::string("KivelFLW refused: the volume \"") + kVolumeFile + "\" " + why),
            std::string::npos)
            << out;
    }
    InFreshDirectory::leave(here);
}

using Result = std::unique_ptr<MeshOutput, void (*)(MeshOutput*)>;

Result runFlow(int flow, float tau, int steps, std::string* out) {
    MeshOutput* m = nullptr;
    *out = printedBy([&] { m = diffusionDiscretize(1, 0, tau, steps, flow, 0.005f); });
    return Result(m, releaseMeshOutput);
}

TEST(DiffusionInputs, VolumeFlowPushesOutwardWhereTheFieldGrows) {
    const std::string here = InFreshDirectory::enter();
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        writeVolume(rawIV(
            41, 4.0f, [&](float x, float y, float z) { return sign * (x * x + y * y + z * z); }));
        ASSERT_EQ(load(Icosphere(2)), 1);
        printedBy([] { releaseMeshOutput(diffusionInitialize(0.0f, 0, 0, 0)); });
        double before = 0;
        for (int v = 0; v < comp().numbpts; ++v) {
            const float* p = vert(v).current;
            before += std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / comp().numbpts;
        }
        std::string out;
        Result r = runFlow(7, 0.05f, 2, &out);
        ASSERT_TRUE(r);
        EXPECT_NE(out.find("dim    = 41, 41, 41,68921,64000\n"), std::string::npos);
        EXPECT_NE(out.find("In the Kivel Flow, edge = 0.005000\n"), std::string::npos);
        for (int s = 0; s < 2; ++s)
            EXPECT_NE(out.find("End Computing the matrix M^n s= " + std::to_string(s) +
                               ", Positive = " + (sign > 0 ? "162" : "0") + "\n"),
                      std::string::npos)
                << out.substr(out.find("End Computing the matrix M^n s="), 60);
        // Pushed twice by 0.05 against a small smoothing shrink, or only shrunk.
        double radius = 0;
        for (int v = 0; v < r->numVertices; ++v) {
            const float* p = r->vertices + 3 * v;
            radius += std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / r->numVertices;
        }
        std::printf("mean distance from the origin %f, before %f\n", radius, before);
        if (sign > 0)
            EXPECT_GT(radius, before + 0.05);
        else
            EXPECT_LT(radius, before);
    }
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MolecularFlowEvaluatesTheDensityAtTheFreeVertices) {
    const std::string here = InFreshDirectory::enter();
    mkdir("Molecule", 0700);
    writeText("Molecule/A_chain.pqr", "3\n1 N 0 0 0 0 1.5\n1 C 0.5 0 0 0 1.5\n2 O 0 0.5 0 0 1.2\n");
    ASSERT_EQ(load(Icosphere(1)), 1);
    printedBy([] { releaseMeshOutput(diffusionInitialize(0.2f, 0, 0, 0)); });
    std::string out;
    Result r = runFlow(2, 0.01f, 3, &out);
    ASSERT_TRUE(r);
    EXPECT_NE(out.find("after loal atoms, numb_atom = 3, numb_residual = 2\n"), std::string::npos);
    EXPECT_NE(out.find("i = 1, 0.500000, 0.000000, 0.000000\n"), std::string::npos);
    size_t funcs = 0;
    for (size_t at = out.find("Func = "); at != std::string::npos; at = out.find("Func = ", at + 1))
        ++funcs;
    EXPECT_EQ(funcs, 3u * 42u);
    EXPECT_EQ(diffusionSurface.stage, kDiffusionFlowRun);
    InFreshDirectory::leave(here);
}

}  // namespace
