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
