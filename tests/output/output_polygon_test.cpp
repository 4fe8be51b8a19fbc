/*
 * Feeds a unit square through the polygon and outline calls, reads the shared geometry record back
 * after each, and resets it at the end.
 */
#include "output/OutputPolygon.h"

#include "output/GeometryOutput.h"
#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

TEST(OutputPolygon, PassesThePolygonAndItsOffsetOutlines) {
    InitGeometryOutput();
    const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    OutputPolygon(4, square, normals);
    GeometryOutput* out = nullptr;
    CapturedStdout([&] { out = GetGeometryOutput(); });
    // Lengths count floats: 2 triangles * 3 corners * 3 coordinates = 18.
    EXPECT_EQ(out->vertex_len, 18);  // two fan triangles
    EXPECT_EQ(out->line_len, 0);

    OutputPolygonOutline(4, square, normals);
    CapturedStdout([&] { out = GetGeometryOutput(); });
    EXPECT_EQ(out->vertex_len, 36);
    // Two outlines of 4 segments, each segment two xyz end points.
    ASSERT_EQ(out->line_len, 2 * 4 * 6);
    // First outline at +0.005 along the normals, segment 3 closes the loop.
    const float* seg3 = out->line_buf + 3 * 6;
    EXPECT_EQ(seg3[0], 0.0f);
    EXPECT_EQ(seg3[1], 1.0f);
    EXPECT_FLOAT_EQ(seg3[2], 0.005f);
    EXPECT_EQ(seg3[3], 0.0f);
    EXPECT_EQ(seg3[4], 0.0f);
    EXPECT_FLOAT_EQ(seg3[5], 0.005f);
    // Float 24 starts the second outline, offset to the other side; its first segment ends at x =
    // 1.
    const float* second = out->line_buf + 4 * 6;
    EXPECT_FLOAT_EQ(second[2], -0.005f);
    EXPECT_EQ(second[3], 1.0f);
    ResetGeometryOutput();
}

}  // namespace
