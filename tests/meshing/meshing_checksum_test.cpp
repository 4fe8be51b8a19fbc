// Recorded results of both meshing pipelines: every step's drawing and every
// file written, as 64-bit FNV-1a sums, on generated inputs (lattices, jittered
// and overlapping sets). A sum that changes means the meshes changed; the
// values were recorded from the pipelines as they stood and must be the same
// in the Release and the sanitizer build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "meshing/Meshing.h"

using namespace orvex;

namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ULL;
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ULL;
    }
    template <class T>
    void value(T v) {
        bytes(&v, sizeof v);
    }
};

// The drawing's counts, coordinates (bit patterns) and indices; 0 for null.
uint64_t sumOf(const MeshOutput* m) {
    if (!m) return 0;
    Fnv f;
    f.value(m->numVertices);
    f.value(m->numTriangles);
    f.value(m->numLines);
    if (m->vertices) f.bytes(m->vertices, sizeof(float) * 3 * size_t(m->numVertices));
    if (m->triangles) f.bytes(m->triangles, sizeof(int32_t) * 3 * size_t(m->numTriangles));
    if (m->lines) f.bytes(m->lines, sizeof(int32_t) * 2 * size_t(m->numLines));
    return f.h;
}

uint64_t taken(MeshOutput* m) {
    const uint64_t s = sumOf(m);
    releaseMeshOutput(m);
    return s;
}

// The file's bytes; 0 when it is missing.
uint64_t fileSum(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return 0;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Fnv f;
    f.bytes(text.data(), text.size());
    return f.h;
}

class MeshingChecksumTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/meshing_checksum_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // Both pipelines print a great deal; the sums are what is checked.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    void TearDown() override {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        ASSERT_EQ(chdir(old_.c_str()), 0);
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string dir_, old_;
    int saved_ = -1;
};

// ---- hexahedral ----------------------------------------------------------------

// x y z weight per particle: an n^3 lattice of spacing 1, each point moved by
// up to `jitter` per coordinate, radii in [r0, r1].
std::vector<float> particles3d(int n, float jitter, float r0, float r1, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> move(-jitter, jitter), rad(r0, r1);
    std::vector<float> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                p.push_back(float(i) + (jitter > 0 ? move(rng) : 0.0f));
                p.push_back(float(j) + (jitter > 0 ? move(rng) : 0.0f));
                p.push_back(float(k) + (jitter > 0 ? move(rng) : 0.0f));
                p.push_back(r1 > r0 ? rad(rng) : r0);
            }
    return p;
}

struct HexCase {
    const char* name;
    int n;
    float jitter, r0, r1;
    unsigned seed;
    float mergeLength;
    int inner, outer;
    float ratio;
    // voronoi, partition, smoothing, subdivision, "newop.txt"
    uint64_t sums[5];
};

TEST_F(MeshingChecksumTest, HexPipelineStepsKeepTheirRecordedResults) {
    // clang-format off
    const HexCase cases[] = {
        {"lattice 3^3", 3, 0.0f, 0.25f, 0.25f, 1, 0.05f, 1, 1, 0.5f,
         {0x1e1759e098ec6024ULL, 0x2cce1bddf3e45469ULL, 0xa7b409758650d256ULL, 0xed7048c5f7a0fc21ULL, 0x210f14a5ef1686deULL}},
        {"jittered 3^3", 3, 0.2f, 0.2f, 0.4f, 7, 0.05f, 2, 1, 0.6f,
         {0x29415aced7e519fdULL, 0xa746408e4b98e6cbULL, 0x28ddf3d0c411d10bULL, 0x1bd81ed2f59c52a6ULL, 0xe0c191ba287e64e4ULL}},
        {"jittered 4^3, two layers", 4, 0.3f, 0.15f, 0.35f, 11, 0.02f, 2, 2, 0.5f,
         {0x843ffdbdbbe31e46ULL, 0x8ba6f694f9adf881ULL, 0xa95035ab315e9114ULL, 0x875094443d94793aULL, 0x857667fa9ff7e828ULL}},
    };
    // clang-format on
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = particles3d(c.n, c.jitter, c.r0, c.r1, c.seed);
        std::remove("newop.txt");
        RunHexLoad(int(p.size() / 4), p.data());
        const uint64_t got[5] = {taken(RunHexVoronoi(c.mergeLength, 0.8f)),
                                 taken(RunHexPartition(c.inner, c.outer, c.ratio, 0)),
                                 taken(RunHexSmoothing(1, 0.5f, 0)),
                                 taken(RunHexSubdivision(1, 0.5f, 1)), fileSum("newop.txt")};
        for (int k = 0; k < 5; ++k) {
            EXPECT_NE(got[k], 0u) << "step " << k;
            EXPECT_EQ(got[k], c.sums[k]) << "step " << k;
        }
    }
}

// ---- quadrilateral -------------------------------------------------------------

// x y radius per particle: an n x n lattice of spacing 10, jittered, radii in
// [r0, r1] (above 5 the circles of neighbours overlap).
std::vector<float> particles2d(int n, float jitter, float r0, float r1, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> move(-jitter, jitter), rad(r0, r1);
    std::vector<float> p;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            p.push_back(10.0f * float(i) + (jitter > 0 ? move(rng) : 0.0f));
            p.push_back(10.0f * float(j) + (jitter > 0 ? move(rng) : 0.0f));
            p.push_back(r1 > r0 ? rad(rng) : r0);
        }
    return p;
}

// Clustered, overlapping circles: several tight groups on a plane.
std::vector<float> clustered2d(int groups, int perGroup, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> centre(0, 60), offset(-6, 6), rad(2.5f, 4.5f);
    std::vector<float> p;
    for (int g = 0; g < groups; ++g) {
        const float cx = centre(rng), cy = centre(rng);
        for (int i = 0; i < perGroup; ++i) {
            p.push_back(cx + offset(rng));
            p.push_back(cy + offset(rng));
            p.push_back(rad(rng));
        }
    }
    return p;
}

struct QuadCase {
    const char* name;
    std::vector<float> particles;
    int inner, outer;
    float ratio, angle;
    int smoothingMode;
    // voronoi, partition, smoothing, subdivision, "myKnots.pts", "Quadri.index"
    uint64_t sums[6];
};

TEST_F(MeshingChecksumTest, QuadPipelineStepsKeepTheirRecordedResults) {
    // clang-format off
    const QuadCase cases[] = {
        {"lattice 5x5", particles2d(5, 0, 2.0f, 2.0f, 1), 1, 1, 0.5f, 0.3f, 0,
         {0xbe73fdfdbb5a145bULL, 0x509f1f82339956b2ULL, 0xe0f5b1dcd73b24f6ULL, 0x45adc58498a9bab4ULL, 0xe2a2b459877ce360ULL, 0x11bb018c7f7a5c0dULL}},
        {"jittered 6x6", particles2d(6, 2.0f, 1.0f, 2.5f, 3), 2, 2, 0.5f, 0.3f, 1,
         {0xd02ffcf75d2d3b22ULL, 0xb82a740bd6d2aae5ULL, 0x6759222fb11fbdc1ULL, 0x612836058a1e94f6ULL, 0x5e54e5876aaf5345ULL, 0x8386840a30731fe9ULL}},
        {"jittered 6x6, overlapping", particles2d(6, 1.5f, 5.5f, 7.5f, 5), 2, 1, 0.6f, 0.4f, 0,
         {0xb264fed9c93a428cULL, 0x59e6efd47e3d718bULL, 0x7664bbf03f95f68fULL, 0xcfc20edf869f09eeULL, 0x8f83e6d9869c75feULL, 0x4629ca7667f10780ULL}},
        {"clustered, overlapping", clustered2d(5, 8, 9), 1, 2, 0.5f, 0.3f, 1,
         {0x30df08ddcccb800fULL, 0xfed6c1842f465042ULL, 0x583b7195853009d6ULL, 0x6d39c206dc60b883ULL, 0xf7e66e2918182eb0ULL, 0xe348ec1372bae30aULL}},
    };
    // clang-format on
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = c.particles;
        std::remove("myKnots.pts");
        std::remove("Quadri.index");
        RunQuadLoad(int(p.size() / 3), p.data());
        const uint64_t voronoi = taken(RunQuadVoronoi(0.01f, 1.0f));
        const uint64_t partition = taken(RunQuadPartition(c.inner, c.outer, c.ratio, c.angle));
        const uint64_t smoothing = taken(RunQuadSmoothing(3, 0.5f, c.smoothingMode));
        const uint64_t subdivision = taken(RunQuadSubdivision());
        RunQuadMeshFiles();
        const uint64_t got[6] = {voronoi,
                                 partition,
                                 smoothing,
                                 subdivision,
                                 fileSum("myKnots.pts"),
                                 fileSum("Quadri.index")};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NE(got[k], 0u) << "step " << k;
            EXPECT_EQ(got[k], c.sums[k]) << "step " << k;
        }
    }
}

}  // namespace
