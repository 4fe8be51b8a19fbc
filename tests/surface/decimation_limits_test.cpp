// Bounds of a decimation request: pass counts above the limit and parameters
// that are not finite are refused with a line and change nothing; Lorq skips
// the passes that could only repeat two passes that changed nothing.
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "surface/DecimationLimits.h"
#include "surface/LorqDecimation.h"
#include "surface/TeldDecimation.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using DecimationLimits = DecimationTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string TmpBytes() {
    std::ifstream in("tmp", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DecimationLimits, LongOrNonFiniteRequestsAreRefusedAndChangeNothing) {
    PrepareSurface(Icosphere(2));
    int r = 0;
    StdoutOf([&] { r = RunLorqDecimation(4, 40, 30, 5, 0, 0, 3, 0, 0); });
    ASSERT_EQ(r, 1);
    const std::vector<int> decimated = DecimatedCorners();
    const std::vector<int> valence = SurfaceState.facevalence;
    const std::string tmp = TmpBytes();
    const std::string notFinite = "Decimation parameters must be finite numbers, exit\n";
    struct Case {
        bool teld;
        int passes;
        float a, b, c;
        std::string line;
    } cases[] = {
        {false, 1001, 40, 30, 5, "iterateTime 1001 is above the limit of 1000 passes, exit\n"},
        {false, INT_MAX, 40, 30, 5,
         "iterateTime 2147483647 is above the limit of 1000 passes, exit\n"},
        {false, 10, kNaN, 30, 5, notFinite},
        {false, 10, 40, kInf, 5, notFinite},
        {false, 10, 40, 30, -kInf, notFinite},
        {true, 1001, 0.1f, 0.9f, 0.5f,
         "iterateTime 1001 is above the limit of 1000 passes, exit\n"},
        {true, INT_MAX, 0.1f, 0.9f, 0.5f,
         "iterateTime 2147483647 is above the limit of 1000 passes, exit\n"},
        {true, 10, kNaN, 0.9f, 0.5f, notFinite},
        {true, 10, 0.1f, kInf, 0.5f, notFinite},
        {true, 10, 0.1f, 0.9f, kNaN, notFinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.teld ? "Teld " : "Lorq ") << c.passes << " " << c.a
                                        << " " << c.b << " " << c.c);
        const std::string text = StdoutOf([&] {
            r = c.teld ? RunTeldDecimation(c.passes, c.a, c.b, c.c, 1, 0)
                       : RunLorqDecimation(c.passes, c.a, c.b, c.c, 1, 0, 3, 0, 0);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(text, c.line);
        EXPECT_EQ(SurfaceState.MeshState, 3);
        EXPECT_EQ(DecimatedCorners(), decimated);
        EXPECT_EQ(SurfaceState.facevalence, valence);
        EXPECT_EQ(TmpBytes(), tmp);
    }
    // The limit itself runs.
    StdoutOf([&] { r = RunLorqDecimation(kMaxDecimationPasses, 40, 30, 5, 0, 0, 3, 0, 0); });
    EXPECT_EQ(r, 1);
}

TEST_F(DecimationLimits, LorqSkipsPassesThatCanOnlyRepeatTwoQuietOnes) {
    // A flat grid loses every interior vertex in the first pass; its boundary
    // vertices are never candidates, so passes 1 and 2 change nothing and
    // meet no cone threshold.
    PrepareSurface(OpenGrid(8, 6));
    int r = 0;
    std::string text = StdoutOf([&] { r = RunLorqDecimation(1000, 30, 20, 0.5f, 1, 0, 3, 0, 0); });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(CountOf(text, "Begin Out Loop "), 3);
    EXPECT_EQ(
        CountOf(text,
                "Passes 3 to 999 would repeat the last two, which changed nothing: skipped\n"),
        1);
    const std::string skipped = TmpBytes();
    const std::vector<int> objects = OutputObjectTriangles();
    EXPECT_EQ(objects.size(), 502u);  // the upload's points, one after every even pass, the result
    // Three passes of the same run give the same surface.
    ResetGeometryOutput();
    text = StdoutOf([&] { r = RunLorqDecimation(3, 30, 20, 0.5f, 0, 0, 3, 0, 0); });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(CountOf(text, "skipped"), 0);
    EXPECT_EQ(TmpBytes(), skipped);
    EXPECT_EQ(objects.back(), SurfaceState.current_tri);

    // On a sphere a narrow cone turns vertices away in every pass: no pass
    // is skipped, since a looser threshold may still remove them.
    PrepareSurface(Icosphere(3));
    text = StdoutOf([&] { r = RunLorqDecimation(40, 2, 20, 10, 0, 0, 3, 0, 0); });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(CountOf(text, "Begin Out Loop "), 40);
    EXPECT_EQ(CountOf(text, "skipped"), 0);
}

}  // namespace
