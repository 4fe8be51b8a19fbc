// A fit that runs out of memory part way: it ends at once with one line, the
// files it was writing are not committed, and the earlier result stays to
// fetch. Memory is made to run out in a child process whose address space is
// limited just above what it holds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fitting/FitRun.h"
#include "fitting/PatchFitting.h"
#include "output/GeometryOutput.h"
#include "tests/fitting/FittingTestSupport.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The size of the process's address space now, from /proc/self/statm.
long long AddressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

class FitMemory : public FittingTest {};

// Runs `fit` in a child limited to `headroom` bytes more address space than
// it holds, after an earlier fit of the same surface; the child prints to
// `log` and exits 0 when the fit answered 0 and the earlier output is intact.
void RunOutOfMemory(const char* name, int (*fit)(), int (*earlierFit)(), const std::string& log) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (!out) _exit(10);
        if (earlierFit() != 1) _exit(11);
        const OutputSoup earlier = CurrentOutputSoup();
        std::fflush(stdout);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + (96LL << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(12);
        const int r = fit();
        std::fflush(stdout);
        if (r != 0) _exit(13);
        const OutputSoup after = CurrentOutputSoup();
        if (after.points != earlier.points || after.normals != earlier.normals) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name << "\n" << ReadWholeFile(log).substr(0, 2000);
}

TEST_F(FitMemory, AFitThatRunsOutOfMemoryEndsOnceAndKeepsTheEarlierResult) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    LoadSurface(Icosphere(2));
    const struct {
        const char* name;
        int (*fit)();
        const char* line;
    } cases[] = {
        // About 2.8 million output triangles (400 MB) in a 96 MB allowance.
        {"Bezier", [] { return FitBezierPatches(0, 0, 0, 0, 100); },
         "execBezierPatchFit: out of memory, the request is abandoned and the earlier result "
         "kept\n"},
        {"Hermite", [] { return HermiteSubdivide(0, 7, 0); },
         "execHermiteSubdivide: out of memory, the request is abandoned and the earlier result "
         "kept\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = std::string(c.name) + ".log";
        RunOutOfMemory(
            c.name, c.fit, [] { return FitBezierPatches(0, 0, 0, 0, 4); }, log);
        const std::string printed = ReadWholeFile(log);
        const auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = printed.find(what); at != std::string::npos;
                 at = printed.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count(c.line), 1u) << printed.substr(0, 2000);
        EXPECT_LE(count("Can't reallocate the memory.\n"), 1u);
        EXPECT_LT(printed.size(), 4000u) << printed.substr(0, 2000);
        struct stat st;
        EXPECT_NE(stat("tmp3.glx", &st), 0) << "an abandoned fit must not build tmp3.glx";
    }
}

// Takes every byte the limited address space has left, large blocks first;
// Release gives them back.
class Ballast {
public:
    Ballast() { blocks_.reserve(1u << 20); }  // room for every block before the limit
    void fill() {
        for (std::size_t size = 64u << 20; size >= 16; size /= 2)
            while (blocks_.size() < blocks_.capacity())
                if (void* p = std::malloc(size))
                    blocks_.push_back(p);
                else
                    break;
    }
    void release() {
        for (void* p : blocks_) std::free(p);
        blocks_.clear();
    }

private:
    std::vector<void*> blocks_;
};

// The object table of the output cannot grow while a fit runs: the fit ends
// the way any other growth failure ends it (one line, the earlier result
// kept) and the server process lives on.
TEST_F(FitMemory, AnObjectTableThatCannotGrowEndsTheFitNotTheProcess) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    LoadSurface(Icosphere(1));
    const std::string log = "table.log";
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (!out) _exit(10);
        if (FitBezierPatches(0, 0, 0, 0, 4) != 1) _exit(11);
        const OutputSoup earlier = CurrentOutputSoup();
        std::printf("earlier fit kept\n");  // stdout's buffer exists before memory runs out
        std::fflush(stdout);
        static Ballast ballast;
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + (16LL << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(12);
        int begun = -1;
        bool tableFull = false;
        const int r = RunFit("execPatchFit", [&] {
            // An output of many objects, the table full when memory has run out.
            while (!tableFull) {
                begun = BeginGeometryObject();
                EndGeometryObject();
                const GeometryOutput* g = GetGeometryOutput();
                tableFull = g->object_count == g->object_cap;
            }
            ballast.fill();
            begun = BeginGeometryObject();
            EndGeometryObject();
            AddOutputPoint(0, 0, 0);
            StopIfOutputFailed();
            return true;
        });
        ballast.release();
        std::fflush(stdout);
        if (begun != 0) _exit(13);
        if (r != 0) _exit(14);
        const OutputSoup after = CurrentOutputSoup();
        if (after.points != earlier.points || after.normals != earlier.normals) _exit(15);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string printed = ReadWholeFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << printed.substr(0, 2000);
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed.substr(0, 2000);
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = printed.find(what); at != std::string::npos;
             at = printed.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("execPatchFit: out of memory, the request is abandoned and the earlier result "
                    "kept\n"),
              1u)
        << printed.substr(0, 2000);
    EXPECT_EQ(count("Can't reallocate the memory.\n"), 1u) << printed.substr(0, 2000);
}

}  // namespace
