// The decimation output file "tmp" of both decimations is written whole or not
// at all: a full disk keeps the earlier file and says so, and a link named
// "tmp" is replaced, never followed.
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>

#include "surface/LorqDecimation.h"
#include "surface/TeldDecimation.h"
#include "tests/output/FileTestSupport.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using namespace filetest;
using TmpFileWrites = DecimationTest;

struct Decimation {
    const char* name;
    std::function<int()> run;  // prints on stdout
};

const Decimation kDecimations[] = {
    {"Lorq", [] { return RunLorqDecimation(4, 40, 30, 5, 0, 0, 3, 0, 0); }},
    {"Teld", [] { return RunTeldDecimation(3, 0.3f, 0.95f, 0.5f, 0, 0); }},
};

class SeededTeld {
public:
    SeededTeld() { setenv("ORVEX_TELD_SEED", "20261213", 1); }
    ~SeededTeld() { unsetenv("ORVEX_TELD_SEED"); }
};

TEST_F(TmpFileWrites, FullDiskKeepsTheEarlierFileAndSaysSo) {
    const SeededTeld seed;
    for (const Decimation& d : kDecimations) {
        SCOPED_TRACE(d.name);
        PrepareSurface(Icosphere(3));  // a "tmp" of more than 1 kB
        WriteAll("tmp", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n");
        int result = -1;
        const std::string printed = PipedStdoutOf([&] {
            const FileSizeLimit limit(200);
            result = d.run();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ReadAll("tmp"), "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n");
        EXPECT_EQ(CountOf(printed,
                          "The file \"tmp\" was not written (File too large); an earlier "
                          "file of that name is kept.\n"),
                  1)
            << printed;
        EXPECT_EQ(Entries(), std::set<std::string>{"tmp"});
        EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri);  // the run itself went on

        // With room again the next run writes the whole result.
        StdoutOf([&] { ASSERT_EQ(d.run(), 1); });
        const TmpFile f = ReadTmp();
        EXPECT_EQ(f.ntri, SurfaceState.current_tri);
        EXPECT_EQ(static_cast<int>(f.triangles.size()), f.ntri);
        EXPECT_FALSE(f.trailing);
    }
}

TEST_F(TmpFileWrites, LinkNamedTmpIsReplacedAndItsTargetKept) {
    const SeededTeld seed;
    for (const Decimation& d : kDecimations) {
        SCOPED_TRACE(d.name);
        std::filesystem::remove("tmp");
        std::filesystem::remove("elsewhere");
        WriteAll("victim", "precious\n");
        for (const char* target : {"victim", "elsewhere"}) {
            SCOPED_TRACE(target);
            std::filesystem::remove("tmp");
            ASSERT_EQ(symlink(target, "tmp"), 0);
            PrepareSurface(Icosphere(2));
            StdoutOf([&] { ASSERT_EQ(d.run(), 1); });
            struct stat st;
            ASSERT_EQ(lstat("tmp", &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(ReadTmp().ntri, SurfaceState.current_tri);
            EXPECT_EQ(ReadAll("victim"), "precious\n");
            EXPECT_FALSE(std::filesystem::exists("elsewhere"));
        }
    }
}

}  // namespace
