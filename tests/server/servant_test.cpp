// The servant called directly (no ORB in between): how operations treat the
// output geometry, and getGeometryObject's array-length counts.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "output/GeometryOutput.h"
#include "server/Orvex_impl.h"
#include "surface/SurfaceState.h"
#include "tests/support/SameGeometry.h"

using namespace orvex;

namespace {

template <typename Seq>
std::vector<float> values(const Seq& s) {
    std::vector<float> v;
    for (CORBA::ULong i = 0; i < s.length(); ++i) v.push_back(static_cast<float>(s[i]));
    return v;
}

// One triangle wound along +z, one segment, two points.
void fillOutput() {
    InitGeometryOutput();
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float n[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    BeginGeometryObject();
    AddOutputPolygon(3, p, n);
    AddOutputLine(0, 0, 0, 0, 0, 2);
    AddOutputPoint(5, 6, 7);
    AddOutputPoint(8, 9, 10);
    EndGeometryObject();
}

bool outputIsEmpty(Orvex_impl& servant) {
    testing::internal::CaptureStdout();
    GeometryObj_var g = servant.getGeometryObject();
    testing::internal::GetCapturedStdout();
    return g->nverts == 0 && g->nlines == 0 && g->npoints == 0 && g->nfaces == 0 &&
           g->vertArray.length() == 0 && g->lineArray.length() == 0 && g->pointArray.length() == 0;
}

}  // namespace

TEST(Servant, GeometryObjectCountsAreArrayLengths) {
    Orvex_impl servant;
    fillOutput();
    testing::internal::CaptureStdout();
    GeometryObj_var g = servant.getGeometryObject();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The point array size = 6, total 2 points.\n"
              "The line array size = 6, total 1 lines.\n"
              "The vertex array size = 9, total 3 vertices.\n"
              "The faces size = 0, total 0 triangles\n"
              "The length of vertices = 3\n"
              "The length of lines = 2\n"
              "The length of points = 2\n");
    EXPECT_EQ(g->nverts, 9);
    EXPECT_EQ(g->nlines, 6);
    EXPECT_EQ(g->npoints, 6);
    EXPECT_EQ(g->nfaces, 0);
    EXPECT_EQ(values(g->vertArray), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(values(g->normalArray), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(values(g->lineArray), (std::vector<float>{0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(values(g->pointArray), (std::vector<float>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(g->faceArray.length(), 0u);
    EXPECT_EQ(g->colorArray.length(), 0u);

    // Reading leaves the record as it was: the same object again.
    testing::internal::CaptureStdout();
    GeometryObj_var again = servant.getGeometryObject();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(SameGeometry(again.in(), g.in()));
}

// A non-finite coordinate in the output (a triangle corner, a segment end or a
// point) refuses the reply: the empty object and a line naming it. The output
// itself stays, so the client can still fetch it once it is mended.
TEST(Servant, NonFiniteOutputIsNotSent) {
    Orvex_impl servant;
    struct Case {
        const char* line;
        std::function<void(GeometryOutput&)> spoil;
    } cases[] = {
        {"getGeometryObject refused: vertex 1 has a non-finite coordinate; the result is not "
         "sent\n",
         [](GeometryOutput& o) { o.vertex_buf[4] = std::nanf(""); }},
        {"getGeometryObject refused: segment end 1 has a non-finite coordinate; the result is "
         "not sent\n",
         [](GeometryOutput& o) { o.line_buf[5] = -std::numeric_limits<float>::infinity(); }},
        {"getGeometryObject refused: point 0 has a non-finite coordinate; the result is not "
         "sent\n",
         [](GeometryOutput& o) { o.point_buf[0] = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fillOutput();
        testing::internal::CaptureStdout();
        GeometryOutput* out = GetGeometryOutput();
        testing::internal::GetCapturedStdout();
        c.spoil(*out);
        testing::internal::CaptureStdout();
        GeometryObj_var g = servant.getGeometryObject();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        EXPECT_EQ(g->nverts + g->nlines + g->npoints + g->nfaces, 0);
        EXPECT_EQ(g->vertArray.length() + g->normalArray.length() + g->lineArray.length() +
                      g->pointArray.length(),
                  0u);
        EXPECT_EQ(out->vertex_len, 9);
        EXPECT_EQ(out->line_len, 6);
        EXPECT_EQ(out->point_len, 6);
    }
}

// The decimations, the fittings and Hermite subdivision replace the output
// only once they run: refused here (no surface is loaded), they leave it to
// fetch, as the other operations do.
TEST(Servant, RefusedResultOperationsLeaveTheOutput) {
    Orvex_impl servant;
    const PatchFitInfo fit{};
    struct Case {
        const char* name;
        std::function<void()> call;
        bool empties;
    } cases[] = {
        {"execTeldMethod", [&] { servant.execTeldMethod(TeldDeciInfo{}); }, false},
        {"execLorqMethod", [&] { servant.execLorqMethod(LorqDeciInfo{}); }, false},
        {"execPatchFit", [&] { servant.execPatchFit(fit); }, false},
        {"execPatchFitNURB", [&] { servant.execPatchFitNURB(fit); }, false},
        {"execHermiteSubdivide", [&] { servant.execHermiteSubdivide(HermSubInfo{}); }, false},
        {"execBezierPatchFit", [&] { servant.execBezierPatchFit(BezierFitInfo{}); }, false},
        {"execMarkSharpEdge", [&] { servant.execMarkSharpEdge(10); }, false},
        {"execReset", [&] { servant.execReset(); }, false},
        {"getGeoIndex", [&] { GeometryObjIndex_var g = servant.getGeoIndex(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillOutput();
        testing::internal::CaptureStdout();
        c.call();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(outputIsEmpty(servant), c.empties);
    }
}

// An upload starts the output afresh at its first capacities; a refused
// upload leaves it alone.
TEST(Servant, UploadReinitialisesTheOutputUnlessRefused) {
    Orvex_impl servant;
    // A sequence's new elements are not initialised: the triangle must be set,
    // or leftover heap bytes (a NaN) get the second upload refused too.
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    FloatSeq points;
    points.length(9);
    for (CORBA::ULong i = 0; i < 9; ++i) points[i] = corners[i];
    LongSeq faces;
    faces.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) faces[i] = i;

    fillOutput();
    testing::internal::CaptureStdout();
    servant.uploadPts(3, points, 4, faces, 1);  // 4 vertices claimed, 3 sent
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(outputIsEmpty(servant));

    ResetGeometryOutput();
    testing::internal::CaptureStdout();
    servant.uploadPts(3, points, 3, faces, 1);
    testing::internal::GetCapturedStdout();
    const GeometryOutput* g = GetGeometryOutput();
    EXPECT_EQ(g->vertex_cap, 9000);
    EXPECT_EQ(g->point_cap, 3000);
    EXPECT_EQ(g->object_cap, 1);
}

// The upload frees the sequences of a request that came over the wire once it
// has read them; a call made in this process passes the caller's own, which
// must come back as they were.
TEST(Servant, InProcessUploadLeavesTheCallersSequences) {
    Orvex_impl servant;
    const float corners[12] = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    const CORBA::Long corner_faces[6] = {0, 1, 2, 0, 3, 1};
    FloatSeq points;
    points.length(12);
    for (CORBA::ULong i = 0; i < 12; ++i) points[i] = corners[i];
    LongSeq faces;
    faces.length(6);
    for (CORBA::ULong i = 0; i < 6; ++i) faces[i] = corner_faces[i];
    testing::internal::CaptureStdout();
    servant.uploadPts(3, points, 4, faces, 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SurfaceState.origin_tri, 2);
    ASSERT_EQ(points.length(), 12u);
    ASSERT_EQ(faces.length(), 6u);
    for (CORBA::ULong i = 0; i < 12; ++i) EXPECT_EQ(points[i], corners[i]) << i;
    for (CORBA::ULong i = 0; i < 6; ++i) EXPECT_EQ(faces[i], corner_faces[i]) << i;
}

// Under an address-space limit a request gives the heap's free pages back when
// it ends, so that the next one can map memory of its own (as the meshing
// stores do) where the heap would otherwise keep that room.
TEST(Servant, RequestEndGivesTheHeapBackUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#else
    constexpr size_t kMB = size_t(1) << 20;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The server's heap settings (main): free pages are kept, not trimmed.
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        unsigned long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max =
            pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 700 * kMB;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        // A request's working memory: 400 blocks of 1 MB from the heap.
        std::vector<void*> blocks;
        blocks.reserve(400);
        for (int i = 0; i < 400; ++i) {
            void* p = std::malloc(kMB);
            if (!p) _exit(98);
            std::memset(p, 1, kMB);
            blocks.push_back(p);
        }
        for (void* p : blocks) std::free(p);
        Orvex_impl servant;
        servant.execReset();  // a request ends
        void* mapped =
            mmap(nullptr, 700 * kMB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(mapped == MAP_FAILED ? 1 : 0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
#endif
}

namespace {

// Every coordinate of a reply's vertices, lines and points is finite.
bool allFinite(const GeometryObj& g) {
    for (const std::vector<float>& v :
         {values(g.vertArray), values(g.lineArray), values(g.pointArray)})
        for (float x : v)
            if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

// The quadrilateral steps' parameters that cannot make sense are refused with
// a line, the pipeline left as it was (the next partition draws the same
// lines as the one before); those that are accepted give a defined answer
// and the server goes on serving. Each row starts from the same load.
TEST(Servant, QuadParametersAreRefusedOrDefined) {
    char dir[] = "/tmp/servant_quad_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    Orvex_impl servant;
    FloatSeq particles;
    particles.length(108);
    std::srand(5);
    for (CORBA::ULong k = 0; k < 36; ++k) {
        const float jitter = float(std::rand() % 1000) / 1000.0f - 0.5f;
        particles[3 * k] = 10.0f * float(k % 6) + 3 * jitter;
        particles[3 * k + 1] = 10.0f * float(k / 6) - 2 * jitter;
        particles[3 * k + 2] = 2.0f + 2 * std::fabs(jitter);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<GeometryObj*()> call;
        const char* refusal;  // the line's start; null when accepted
    } cases[] = {
        {"merge length NaN", [&] { return servant.quadVoronoi(nan, 1e30f); },
         "quadVoronoi refused: the merge length nan must be a finite length of at least 0\n"},
        {"merge length -1", [&] { return servant.quadVoronoi(-1, 1e30f); },
         "quadVoronoi refused: the merge length -1.000000 must be "},
        {"merge length infinite", [&] { return servant.quadVoronoi(inf, 1); },
         "quadVoronoi refused: the merge length inf must be "},
        {"radius factor NaN", [&] { return servant.quadVoronoi(0.01f, nan); },
         "quadVoronoi refused: the radius factor "},
        {"merge length 0, radius factor 1e30", [&] { return servant.quadVoronoi(0, 1e30f); },
         nullptr},
        {"merge length 0", [&] { return servant.quadVoronoi(0, 1); }, nullptr},
        {"merge length 10", [&] { return servant.quadVoronoi(10, 1); }, nullptr},
        {"ratio 2, angle 0, a thousand layers",
         [&] { return servant.quadPartition(1000, 1000, 2.0f, 0); },
         "quadPartition refused: ratio = 2.000000 must lie between 0 and 1\n"},
        {"ratio 0", [&] { return servant.quadPartition(1, 1, 0, 0.3f); },
         "quadPartition refused: ratio = 0.000000 must lie between 0 and 1\n"},
        {"ratio NaN", [&] { return servant.quadPartition(1, 1, nan, 0.3f); },
         "quadPartition refused: ratio nan and angle 0.300000 must be finite\n"},
        {"angle -infinity", [&] { return servant.quadPartition(1, 1, 0.5f, -inf); },
         "quadPartition refused: ratio 0.500000 and angle -inf must be finite\n"},
        {"angle -1, layers below 1", [&] { return servant.quadPartition(-4, 0, 0.5f, -1); },
         nullptr},
    };
    auto quiet = [](const std::function<GeometryObj*()>& f, std::string* printed = nullptr) {
        testing::internal::CaptureStdout();
        GeometryObj_var g = f();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return std::vector<float>(values(g->lineArray));
    };
    auto partition = [&] { return servant.quadPartition(1, 1, 0.5f, 0.3f); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quiet([&] {
            servant.quadLoadPts(36, particles);
            return servant.quadVoronoi(0.01f, 1);
        });
        const std::vector<float> before = quiet(partition);
        ASSERT_FALSE(before.empty());
        testing::internal::CaptureStdout();
        GeometryObj_var g = c.call();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (c.refusal) {
            EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
            EXPECT_EQ(g->nlines + g->nverts + g->nfaces, 0);
            EXPECT_EQ(quiet(partition), before);
        } else {
            EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
            EXPECT_GT(g->nlines, 0);
            EXPECT_TRUE(allFinite(g.in()));
            std::string next;
            const std::vector<float> after = quiet(partition, &next);
            EXPECT_FALSE(after.empty()) << next;
        }
    }
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(std::system((std::string("rm -rf '") + dir + "'").c_str()), 0);
}
