// Conversion of a meshing or diffusion result into the GeometryObj the client
// receives (item counts, segments expanded to their end points).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "server/GeometryObjConversion.h"

using namespace orvex;

namespace {

// A record as a producer hands it over: everything from malloc.
MeshOutput* makeRecord(const std::vector<float>& verts, const std::vector<int>& tris,
                       const std::vector<int>& lines) {
    auto* m = static_cast<MeshOutput*>(std::calloc(1, sizeof(MeshOutput)));
    auto copy = [](const auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        T* p = static_cast<T*>(std::malloc(sizeof(T) * (v.size() + 1)));
        if (!v.empty()) std::memcpy(p, v.data(), sizeof(T) * v.size());
        return p;
    };
    m->vertices = copy(verts);
    m->triangles = copy(tris);
    m->lines = copy(lines);
    m->records = std::malloc(32);
    m->numVertices = m->maxVertices = static_cast<int>(verts.size() / 3);
    m->numTriangles = m->maxTriangles = static_cast<int>(tris.size() / 3);
    m->numLines = m->maxLines = static_cast<int>(lines.size() / 2);
    return m;
}

template <typename Seq>
std::vector<double> values(const Seq& s) {
    std::vector<double> v;
    for (CORBA::ULong i = 0; i < s.length(); ++i) v.push_back(s[i]);
    return v;
}

// Tetrahedron corners 0..3: vertex i at (i, 10 + i, 20 + i).
const std::vector<float> kFourVertices = {0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23};

}  // namespace

TEST(HexOutputConversion, TrianglesVerticesAndLinesBecomeItemCounts) {
    MeshOutput* m = makeRecord(kFourVertices, {0, 1, 2, 0, 2, 3}, {1, 3});
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(m, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n hexOutput2GeometryObj called...\n"
              "Result has 6 lines and 12 vertices and 6 tris \n");
    EXPECT_EQ(g->nverts, 4);
    EXPECT_EQ(g->nfaces, 2);
    EXPECT_EQ(g->nlines, 1);
    EXPECT_EQ(g->npoints, 0);
    EXPECT_EQ(values(g->vertArray),
              std::vector<double>(kFourVertices.begin(), kFourVertices.end()));
    EXPECT_EQ(values(g->faceArray), (std::vector<double>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(values(g->lineArray), (std::vector<double>{1, 11, 21, 3, 13, 23}));
    EXPECT_EQ(g->pointArray.length() + g->normalArray.length() + g->colorArray.length(), 0u);
}

TEST(HexOutputConversion, LineSetHasNoFaces) {
    // Two segments sharing no vertices, as the by-points producers build them.
    MeshOutput* m = makeRecord(kFourVertices, {}, {0, 1, 2, 3});
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(m, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->nverts, 4);
    EXPECT_EQ(g->nfaces, 0);
    EXPECT_EQ(g->faceArray.length(), 0u);
    EXPECT_EQ(g->nlines, 2);
    EXPECT_EQ(values(g->lineArray),
              (std::vector<double>{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}));
}

TEST(HexOutputConversion, QuadrilateralsSplitIntoTwoTriangles) {
    MeshOutput* m = makeRecord(kFourVertices, {0, 1, 2, 3, 3, 2, 1, 0}, {});
    m->numTriangles = 2;  // two quadrilaterals of four indices
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(m, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n hexOutput2GeometryObj called...\n"
              "Result has 0 lines and 12 vertices and 12 tris \n");
    EXPECT_EQ(values(g->faceArray), (std::vector<double>{0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3}));
    EXPECT_EQ(g->nfaces, 4);
}

TEST(HexOutputConversion, NoRecordGivesTheEmptyObject) {
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n hexOutput2GeometryObj called...\n");
    GeometryObj_var e = makeEmptyGeometryObj();
    for (const GeometryObj* obj : {&g.in(), &e.in()}) {
        EXPECT_EQ(obj->pointArray.length() + obj->lineArray.length() + obj->vertArray.length() +
                      obj->normalArray.length() + obj->colorArray.length() +
                      obj->faceArray.length(),
                  0u);
        EXPECT_EQ(obj->npoints + obj->nlines + obj->nverts + obj->nfaces, 0);
    }
}

// Records that reserved their size (operator new[] storage) hand their arrays
// to the reply: the same reply as a copy would give, also when the record
// grew past what it reserved, carries segments, or holds quadrilaterals. The
// sanitizer build checks that every buffer is released the way it was made.
TEST(HexOutputConversion, ReservedRecordsGiveTheSameReply) {
    struct Case {
        const char* name;
        int reserveTriangles, reserveVertices;  // what the producer reserved
        bool withLines;
        int quad;
    };
    const Case cases[] = {{"exact size", 2, 4, false, 0},
                          {"reserved less", 1, 1, false, 0},
                          {"with segments", 2, 4, true, 0},
                          {"quadrilaterals", 2, 4, false, 1},
                          {"reserve after the first items", -1, -1, true, 0}};
    const std::vector<int> tris = {0, 1, 2, 0, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshOutput* m = newMeshOutput();
        m->allocate(0, 1, 0, 1);
        if (c.withLines) m->initLines(1);
        const bool reserveLater = c.reserveTriangles < 0;
        if (!reserveLater) m->reserve(c.reserveTriangles, c.reserveVertices);
        for (int v = 0; v < 4; ++v) {
            m->addVertex(&kFourVertices[size_t(3 * v)]);
            if (reserveLater && v == 1) m->reserve(2, 4);
        }
        if (c.quad)
            m->addTriangle(0, 1, 2), m->addTriangle(3, 0, 0);  // one quadrilateral (0, 1, 2, 3)
        else
            m->addTriangle(0, 1, 2), m->addTriangle(0, 2, 3);
        if (c.quad) m->numTriangles = 1;
        if (c.withLines) m->addLine(1, 3);
        ASSERT_EQ(m->newArrays, 1);

        GeometryObj_var expected;
        {
            std::vector<int> t = c.quad ? std::vector<int>{0, 1, 2, 3} : tris;
            MeshOutput* copy = makeRecord(
                kFourVertices, t, c.withLines ? std::vector<int>{1, 3} : std::vector<int>{});
            if (c.quad) copy->numTriangles = 1;
            testing::internal::CaptureStdout();
            expected = hexOutput2GeometryObj(copy, c.quad);
            testing::internal::GetCapturedStdout();
        }
        testing::internal::CaptureStdout();
        GeometryObj_var g = hexOutput2GeometryObj(m, c.quad);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Result has"), std::string::npos);
        EXPECT_EQ(values(g->vertArray), values(expected->vertArray));
        EXPECT_EQ(values(g->faceArray), values(expected->faceArray));
        EXPECT_EQ(values(g->lineArray), values(expected->lineArray));
        EXPECT_EQ(g->nverts, 4);
        EXPECT_EQ(g->nfaces, 2);
        EXPECT_EQ(g->nlines, c.withLines ? 1 : 0);
    }
    // Grown past its first capacity after the reserve: every item kept.
    MeshOutput* m = newMeshOutput();
    m->allocate(0, 1, 0, 1);
    m->reserve(1, 1);
    const int n = 3 * m->maxVertices / 2 + 7;
    for (int v = 0; v < n; ++v) {
        const float p[3] = {float(v), -float(v), 0.5f};
        m->addVertex(p);
    }
    m->addTriangle(0, n / 2, n - 1);
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(m, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g->nverts, n);
    bool same = true;
    for (int v = 0; v < n; ++v)
        same = same && g->vertArray[CORBA::ULong(3 * v)] == float(v) &&
               g->vertArray[CORBA::ULong(3 * v + 1)] == -float(v) &&
               g->vertArray[CORBA::ULong(3 * v + 2)] == 0.5f;
    EXPECT_TRUE(same);
    EXPECT_EQ(values(g->faceArray), (std::vector<double>{0, double(n / 2), double(n - 1)}));
}

TEST(HexOutputConversionDeathTest, SegmentEndOutsideTheVerticesIsAProducerFault) {
    EXPECT_DEATH(
        {
            MeshOutput* m = makeRecord(kFourVertices, {}, {0, 4});
            GeometryObj_var g = hexOutput2GeometryObj(m, 0);
        },
        "Check failed: a >= 0 && a < V && b >= 0 && b < V");
}

// A vertex with a NaN or infinite coordinate anywhere (a line end included)
// keeps the whole result off the wire: the empty object, one printed line.
TEST(HexOutputConversion, NonFiniteCoordinateIsRefused) {
    const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        for (int at : {0, 5, 11}) {
            SCOPED_TRACE("value " + std::to_string(value) + " at " + std::to_string(at));
            std::vector<float> verts = kFourVertices;
            verts[at] = value;
            MeshOutput* m = makeRecord(verts, {0, 1, 2}, {3, 0});
            testing::internal::CaptureStdout();
            GeometryObj_var g = hexOutput2GeometryObj(m, 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "\n hexOutput2GeometryObj called...\n"
                      "hexOutput2GeometryObj refused: vertex " +
                          std::to_string(at / 3) +
                          " has a non-finite coordinate; the result is not sent\n");
            EXPECT_EQ(g->vertArray.length() + g->lineArray.length() + g->faceArray.length(), 0u);
            EXPECT_EQ(g->npoints + g->nlines + g->nverts + g->nfaces, 0);
        }
    }
    // Extreme but finite values still go through.
    std::vector<float> big = kFourVertices;
    big[4] = std::numeric_limits<float>::max();
    big[7] = -std::numeric_limits<float>::max();
    testing::internal::CaptureStdout();
    GeometryObj_var g = hexOutput2GeometryObj(makeRecord(big, {0, 1, 2}, {}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->nverts, 4);
}

// A reply past one message's limit would reach the client as a broken
// connection: it is refused with a line, the empty object answered. The limit
// counts the headers too, so a reply just under it is refused as well.
TEST(HexOutputConversion, ReplyPastTheMessageLimitIsRefused) {
    struct Row {
        std::size_t limit;
        bool sent;
    };
    // Four vertices, one triangle, one segment: 4 * (12 + 3 + 6) = 84 bytes.
    for (const Row row : {Row{0, true}, Row{1 << 20, true}, Row{4096 + 84, true},
                          Row{4096 + 83, false}, Row{1024, false}}) {
        SCOPED_TRACE("limit " + std::to_string(row.limit));
        setReplyMessageLimit(row.limit);
        testing::internal::CaptureStdout();
        GeometryObj_var g = hexOutput2GeometryObj(makeRecord(kFourVertices, {0, 1, 2}, {3, 0}), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        setReplyMessageLimit(0);
        if (row.sent) {
            EXPECT_EQ(g->nverts, 4);
            EXPECT_EQ(g->nfaces, 1);
            EXPECT_EQ(g->nlines, 1);
        } else {
            EXPECT_NE(printed.find("hexOutput2GeometryObj refused: the reply would take about"),
                      std::string::npos)
                << printed;
            EXPECT_EQ(g->vertArray.length() + g->lineArray.length() + g->faceArray.length(), 0u);
            EXPECT_EQ(g->npoints + g->nlines + g->nverts + g->nfaces, 0);
        }
    }
}
