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
    EXPECT_EQ(values(again->vertArray), values(g->vertArray));
    EXPECT_EQ(values(again->pointArray), values(g->pointArray));
    EXPECT_EQ(again->nverts, g->nverts);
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
