// Both decimations over IIOP on a private server: upload, normals, the
// decimation, getGeometryObject and the file "tmp" in the server's directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/SameGeometry.h"
#include "tests/support/SurfaceOverCorba.h"

namespace {

// The server inherits the environment: a fixed Teld visiting order.
const bool kTeldSeeded = setenv("ORVEX_TELD_SEED", "424242", 1) == 0;

// Both counts stay at -1 when the file can't be opened or is empty, so a missing "tmp" fails the
// caller's check for more than zero triangles instead of passing as an empty surface.
struct Tmp {
    int nverts = -1, ntri = -1;
    std::vector<std::array<double, 3>> verts;
    std::vector<std::array<int, 3>> tris;
};

// Expects the two counts, then one line per vertex, then the triangles as zero-based indices into
// those vertices.
Tmp ReadTmp(const std::string& path) {
    Tmp t;
    std::ifstream in(path);
    in >> t.nverts >> t.ntri;
    std::string line;
    // The extraction above stops before the newline. Without this call the first vertex would be
    // read from the empty rest of the count line, and every later vertex would move up by one.
    std::getline(in, line);
    for (int i = 0; i < t.nverts && std::getline(in, line); ++i) {
        std::array<double, 3> p{};
        // Only the first three numbers of a vertex line are used; taking the whole line drops
        // whatever follows them. The triangles below are read number by number, so nothing may
        // stand between their triples.
        std::istringstream(line) >> p[0] >> p[1] >> p[2];
        t.verts.push_back(p);
    }
    for (int i = 0; i < t.ntri; ++i) {
        std::array<int, 3> c{};
        in >> c[0] >> c[1] >> c[2];
        t.tris.push_back(c);
    }
    return t;
}

// The helper reads the file and fetches the object at the moment it is called, so it belongs
// directly after a decimation that returned 1, before another upload or run.
class DecimationOverCorba : public SurfaceOverCorbaTest {
protected:
    // The fetched triangles must be those of "tmp" (as sets of corner
    // positions), one object's worth `copies` times over.
    void expectResultMatchesTmp(int copies) {
        GeometryObj_var g = orvex->getGeometryObject();
        const Tmp tmp = ReadTmp(server.workDir() + "/tmp");
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_GT(tmp.ntri, 0);
        // Three corners of three coordinates make nine floats a triangle: 100 triangles and one
        // copy need a length of 900.
        ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(9 * tmp.ntri * copies));
        // Here nverts counts the floats of the array, not the vertices.
        EXPECT_EQ(g->nverts, static_cast<CORBA::Long>(g->vertArray.length()));
        EXPECT_EQ(g->npoints, 0);
        // Each triangle as its sorted corners; "tmp" rounds to six decimals.
        using Corners = std::array<std::array<double, 3>, 3>;
        std::vector<Corners> fetched, written;
        // Only the last copy is compared. With 100 triangles and three copies it starts at float
        // 1800; with one copy, at 0.
        const CORBA::ULong last = static_cast<CORBA::ULong>(9 * tmp.ntri * (copies - 1));
        for (int t = 0; t < tmp.ntri; ++t) {
            Corners a, b;
            for (int k = 0; k < 3; ++k) {
                const CORBA::ULong at = last + static_cast<CORBA::ULong>(9 * t + 3 * k);
                a[static_cast<std::size_t>(k)] = {g->vertArray[at], g->vertArray[at + 1],
                                                  g->vertArray[at + 2]};
                b[static_cast<std::size_t>(k)] = tmp.verts[static_cast<std::size_t>(
                    tmp.tris[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)])];
            }
            // Sorting the corners, and later the triangles, makes the comparison independent of
            // the order in which either side lists them. It also drops the winding, so a flipped
            // triangle would not be noticed here.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            fetched.push_back(a);
            written.push_back(b);
        }
        std::sort(fetched.begin(), fetched.end());
        std::sort(written.begin(), written.end());
        for (std::size_t t = 0; t < fetched.size(); ++t)
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(
                        fetched[t][static_cast<std::size_t>(k)][static_cast<std::size_t>(c)],
                        written[t][static_cast<std::size_t>(k)][static_cast<std::size_t>(c)], 1e-6)
                        << "triangle " << t;
    }
};

TEST_F(DecimationOverCorba, LorqRefusedBeforeNormalsThenRunsAfterThem) {
    const TestMesh sphere = Icosphere(3);
    upload(sphere);
    // The same parameters are sent twice, so the normals computed in between are what turns the
    // refusal into a run.
    LorqDeciInfo info = LorqParameters(4, 30, 20, 10);
    info.grouping = true;
    EXPECT_EQ(orvex->execLorqMethod(info), 0);
    // The refusal leaves the upload's result: its vertices as points.
    GeometryObj_var kept = orvex->getGeometryObject();
    EXPECT_EQ(kept->vertArray.length(), 0u);
    EXPECT_EQ(kept->pointArray.length(), static_cast<CORBA::ULong>(3 * sphere.nverts()));

    orvex->execLoopLimitNormal();
    const std::string text = printedBy([&] { EXPECT_EQ(orvex->execLorqMethod(info), 1); });
    // A search backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with these lines.
    EXPECT_EQ(text.rfind("Begin Lorq Decimation\nLorq's Decimation is on\nBegin Out Loop 0\n", 0),
              0u)
        << text;
    // Four passes: empty objects after passes 0 and 2, then the result.
    expectResultMatchesTmp(1);
    const Tmp tmp = ReadTmp(server.workDir() + "/tmp");
    EXPECT_LT(tmp.nverts, sphere.nverts());
}

TEST_F(DecimationOverCorba, TeldWithAFixedSeed) {
    // The variable is set during static initialisation, before any test body runs; a failed setenv
    // is reported here rather than as an unstable result further down.
    ASSERT_TRUE(kTeldSeeded);
    uploadWithNormals(Torus(32, 12, 2.0f, 0.6f));
    TeldDeciInfo info;
    info.showPoly = true;
    info.saveNorm = true;
    info.iterateTime = 5;
    info.controlErr = 0.05f;
    info.aspectRatio = 0.95f;
    info.dihedralAngle = 0.5f;
    const std::string text = printedBy([&] { EXPECT_EQ(orvex->execTeldMethod(info), 1); });
    EXPECT_NE(text.find("Teld's Decimation is on"), std::string::npos);
    EXPECT_NE(text.find("end of teld's decimation. return value = 1\n"), std::string::npos) << text;
    expectResultMatchesTmp(1);
    const Tmp tmp = ReadTmp(server.workDir() + "/tmp");
    // The torus is uploaded with 32 * 12 = 384 vertices, so at least one must have gone.
    EXPECT_LT(tmp.nverts, 32 * 12);
    // The server runs with ORVEX_TELD_SEED set: a second run repeats the first.
    GeometryObj_var first = orvex->getGeometryObject();
    // No new upload comes between the runs, so the second must not depend on what the first left
    // behind.
    EXPECT_EQ(orvex->execTeldMethod(info), 1);
    GeometryObj_var second = orvex->getGeometryObject();
    EXPECT_TRUE(SameGeometry(second.in(), first.in(), kVertArray));
}

// A refused decimation, whatever refuses it (too many passes, a value that
// is not a number, an unknown re-triangulation, a request past the budget),
// leaves the last result to fetch, unchanged.
TEST_F(DecimationOverCorba, RefusedDecimationsLeaveTheLastResult) {
    ASSERT_TRUE(kTeldSeeded);
    auto expectUnchanged = [&](const GeometryObj& earlier) {
        GeometryObj_var g = orvex->getGeometryObject();
        EXPECT_TRUE(SameGeometry(g.in(), earlier, kVertArray | kNormalArray | kPointArray));
    };
    TeldDeciInfo teld{};
    teld.showPoly = true;
    teld.saveNorm = false;
    teld.iterateTime = 3;
    teld.controlErr = 0.05f;
    teld.aspectRatio = 0.95f;
    teld.dihedralAngle = 0.5f;
    const LorqDeciInfo lorq = LorqParameters(2);
    // Each row sets exactly one of the two function pointers and spoils a single field of
    // parameters that are otherwise accepted, which ties the refusal to that field.
    struct Case {
        const char* name;
        void (*spoilLorq)(LorqDeciInfo&);  // null: Teld's row
        void (*spoilTeld)(TeldDeciInfo&);
        const char* printed;
    };
    const Case cases[] = {
        {"Lorq, 2000 passes", [](LorqDeciInfo& i) { i.iterateTime = 2000; }, nullptr,
         "iterateTime 2000 is above the limit of 1000 passes, exit\n"},
        {"Lorq, NaN angle", [](LorqDeciInfo& i) { i.variationAngle = NAN; }, nullptr,
         "Decimation parameters must be finite numbers, exit\n"},
        {"Lorq, re-triangulation 0", [](LorqDeciInfo& i) { i.reTriWays = 0; }, nullptr,
         "Wrong ReTriWays value!! It must be 1 or 2 or 3\n"},
        {"Teld, 2000 passes", nullptr, [](TeldDeciInfo& i) { i.iterateTime = 2000; },
         "iterateTime 2000 is above the limit of 1000 passes, exit\n"},
        {"Teld, infinite error", nullptr, [](TeldDeciInfo& i) { i.controlErr = INFINITY; },
         "Decimation parameters must be finite numbers, exit\n"},
    };
    // Each kind of result: Lorq's and Teld's triangles.
    for (const bool lastWasTeld : {false, true}) {
        SCOPED_TRACE(lastWasTeld ? "after Teld" : "after Lorq");
        // A fresh upload gives both rounds the same starting surface, whatever the round before
        // left.
        uploadWithNormals(Torus(24, 10, 2.0f, 0.6f));
        if (lastWasTeld)
            ASSERT_EQ(orvex->execTeldMethod(teld), 1);
        else
            ASSERT_EQ(orvex->execLorqMethod(lorq), 1);
        GeometryObj_var earlier = orvex->getGeometryObject();
        // Guards the comparisons below, which two empty results would also pass.
        ASSERT_GT(earlier->vertArray.length(), 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string text = printedBy([&] {
                if (c.spoilLorq) {
                    // The row spoils a copy, so its bad value can't carry over into the next row.
                    LorqDeciInfo info = lorq;
                    c.spoilLorq(info);
                    EXPECT_EQ(orvex->execLorqMethod(info), 0);
                } else {
                    TeldDeciInfo info = teld;
                    c.spoilTeld(info);
                    EXPECT_EQ(orvex->execTeldMethod(info), 0);
                }
            });
            EXPECT_NE(text.find(c.printed), std::string::npos) << text;
            // Comparing after every row lets the trace name the request that changed the result.
            expectUnchanged(earlier.in());
        }
    }
    // Past the request budget: a thousand passes over 163,842 vertices. The
    // last result is then the upload's points.
    uploadWithNormals(Icosphere(7));
    GeometryObj_var uploaded = orvex->getGeometryObject();
    // The level 7 sphere has 10 * 4^7 + 2 = 163,842 vertices, each with three coordinates, so
    // 491,526 floats.
    ASSERT_EQ(uploaded->pointArray.length(), 3u * 163842u);
    LorqDeciInfo many = lorq;
    // Exactly 1000 passes is still within the pass limit, so this request gets past that check and
    // is refused for its estimated cost instead.
    many.iterateTime = 1000;
    TeldDeciInfo manyTeld = teld;
    manyTeld.iterateTime = 1000;
    const std::string text = printedBy([&] {
        EXPECT_EQ(orvex->execLorqMethod(many), 0);
        EXPECT_EQ(orvex->execTeldMethod(manyTeld), 0);
    });
    // The match ends before the estimate, so the test doesn't depend on the exact figure.
    EXPECT_NE(text.find("execLorqMethod refused: it would take about "), std::string::npos) << text;
    EXPECT_NE(text.find("execTeldMethod refused: it would take about "), std::string::npos) << text;
    expectUnchanged(uploaded.in());
    EXPECT_TRUE(server.serverRunning());
}

}  // namespace
