// The server's output geometry: capacities, growth, the fan winding of
// polygons and the object table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "output/GeometryOutput.h"

using namespace orvex;

namespace {

// Returns a reference to the live record, not a snapshot, so a test can fetch it once and watch
// lengths and capacities change. It must not be called while another stdout capture is active,
// because GoogleTest allows one at a time.
const GeometryOutput& record() {
    testing::internal::CaptureStdout();  // GetGeometryOutput prints the sizes
    const GeometryOutput* g = GetGeometryOutput();
    testing::internal::GetCapturedStdout();
    return *g;
}

// vertex_len counts floats, not vertices: a triangle adds 9.
std::vector<float> vertices() {
    const GeometryOutput& g = record();
    return std::vector<float>(g.vertex_buf, g.vertex_buf + g.vertex_len);
}
// Normals have no length of their own; they run parallel to the vertices, three floats for each
// corner.
std::vector<float> normals() {
    const GeometryOutput& g = record();
    return std::vector<float>(g.normal_buf, g.normal_buf + g.vertex_len);
}

std::string sizesText() {
    testing::internal::CaptureStdout();
    PrintGeometryOutputSizes();
    return testing::internal::GetCapturedStdout();
}

// The corners run counter-clockwise seen from +z and the normals agree, so the order is stored
// unchanged. A failed assertion here leaves just this helper, not the calling test.
void addTriangle(float base) {
    const float p[9] = {base, 0, 0, base + 1, 0, 0, base, 1, 0};
    const float n[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    ASSERT_EQ(AddOutputPolygon(3, p, n), 1);
}

}  // namespace

// Runs first in its process: the record before any initialisation.
TEST(GeometryOutputZeroState, EveryAppendGrowsFromNothing) {
    // This needs a record that nothing has touched; an earlier initialisation or append in the
    // same process would leave capacities behind.
    EXPECT_EQ(sizesText(),
              "The point array size = 0, total 0 points.\n"
              "The line array size = 0, total 0 lines.\n"
              "The vertex array size = 0, total 0 vertices.\n"
              "The faces size = 0, total 0 triangles\n");
    const GeometryOutput& g = record();
    EXPECT_EQ(g.vertex_buf, nullptr);
    EXPECT_EQ(g.object_table, nullptr);
    EXPECT_EQ(g.vertex_cap + g.line_cap + g.point_cap + g.face_cap + g.object_cap, 0);

    EXPECT_EQ(AddOutputPoint(1, 2, 3), 1);
    EXPECT_EQ(AddOutputLine(1, 2, 3, 4, 5, 6), 1);
    addTriangle(0);
    BeginGeometryObject();
    // One growth step is room for 1000 items: 3 floats for a point, 6 for a line and 9 for a
    // triangle.
    EXPECT_EQ(g.point_cap, 3000);
    EXPECT_EQ(g.line_cap, 6000);
    EXPECT_EQ(g.vertex_cap, 9000);
    EXPECT_EQ(g.object_cap, 1000);
    EXPECT_EQ(g.face_cap, 0);
    // Beginning an object writes its table entry but does not count it; the count rises when the
    // object ends.
    EXPECT_EQ(g.object_count, 0);
    // An entry holds the array lengths at the moment the object begins, in the order vertices,
    // lines, points, faces, counted in array elements.
    EXPECT_EQ(std::vector<int>(g.object_table[0], g.object_table[0] + 4),
              (std::vector<int>{9, 6, 3, 0}));
}

TEST(GeometryOutput, InitGivesFirstCapacitiesAndEmptyArrays) {
    // Gives the initialisation something to discard, so the zero lengths below are not just those
    // of an unused record.
    addTriangle(0);
    InitGeometryOutput();
    const GeometryOutput& g = record();
    EXPECT_EQ(g.vertex_cap, 9000);
    EXPECT_EQ(g.line_cap, 6000);
    EXPECT_EQ(g.point_cap, 3000);
    EXPECT_EQ(g.face_cap, 3000);
    EXPECT_EQ(g.object_cap, 1);
    EXPECT_EQ(g.object_count, 0);
    EXPECT_EQ(g.vertex_len + g.line_len + g.point_len + g.face_len, 0);
    EXPECT_NE(g.vertex_buf, nullptr);
    EXPECT_NE(g.normal_buf, nullptr);
    EXPECT_NE(g.line_buf, nullptr);
    EXPECT_NE(g.point_buf, nullptr);
    EXPECT_NE(g.face_buf, nullptr);
}

TEST(GeometryOutput, ResetReleasesArraysAndFirstTriangleAllocatesOneStep) {
    InitGeometryOutput();
    addTriangle(0);
    AddOutputPoint(1, 1, 1);
    BeginGeometryObject();
    EndGeometryObject();
    ResetGeometryOutput();
    const GeometryOutput& g = record();
    EXPECT_EQ(g.vertex_buf, nullptr);
    EXPECT_EQ(g.normal_buf, nullptr);
    EXPECT_EQ(g.line_buf, nullptr);
    EXPECT_EQ(g.point_buf, nullptr);
    EXPECT_EQ(g.face_buf, nullptr);
    EXPECT_EQ(g.vertex_len + g.line_len + g.point_len + g.face_len, 0);
    EXPECT_EQ(g.vertex_cap + g.line_cap + g.point_cap + g.face_cap, 0);
    // Unlike the four arrays, the object table still has room for one entry after a reset.
    EXPECT_EQ(g.object_cap, 1);
    EXPECT_EQ(g.object_count, 0);

    addTriangle(0);
    EXPECT_EQ(g.vertex_cap, 9000);
    EXPECT_EQ(g.vertex_len, 9);
    EXPECT_EQ(vertices(), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(normals(), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

// The unit square, each corner with its own normal; the first corner's normal
// decides the winding of both fan triangles.
TEST(GeometryOutput, QuadrilateralFanWindsAlongFirstNormal) {
    const float p[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign > 0 ? "normals +z" : "normals -z");
        // The x components 0, 0.1, 0.2 and 0.3 tag the corners, so a normal paired with the wrong
        // vertex shows up in the comparison.
        const float n[12] = {0.0f, 0, sign, 0.1f, 0, sign, 0.2f, 0, sign, 0.3f, 0, sign};
        ResetGeometryOutput();
        ASSERT_EQ(AddOutputPolygon(4, p, n), 1);
        // Expected corner order per triangle.
        const std::vector<int> order =
            sign > 0 ? std::vector<int>{0, 1, 2, 0, 2, 3} : std::vector<int>{0, 2, 1, 0, 3, 2};
        std::vector<float> wantV, wantN;
        // Builds the expected arrays by copying three floats for each listed corner. The fan
        // triangles are (0,1,2) and (0,2,3); a first normal facing the other way swaps the last
        // two corners of both.
        for (int c : order) {
            wantV.insert(wantV.end(), p + 3 * c, p + 3 * c + 3);
            wantN.insert(wantN.end(), n + 3 * c, n + 3 * c + 3);
        }
        EXPECT_EQ(vertices(), wantV);
        EXPECT_EQ(normals(), wantN);
    }
}

// d = 0 (collinear corners) and d = NaN both take the swapped order.
TEST(GeometryOutput, UndecidedWindingSwapsLastTwoCorners) {
    // A NaN fails a greater-than-zero test just as 0 does, so both cases end on the swapping side.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float p[9];
        float n0[3];
    } cases[] = {
        {"collinear", {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1}},
        {"NaN normal", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {nan, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float n[9] = {c.n0[0], c.n0[1], c.n0[2], 0, 0, 1, 0, 0, 1};
        ResetGeometryOutput();
        ASSERT_EQ(AddOutputPolygon(3, c.p, n), 1);
        const std::vector<float> v = vertices();
        ASSERT_EQ(v.size(), 9u);
        // The second stored vertex must be input corner 2 and the third input corner 1.
        EXPECT_EQ(std::vector<float>(v.begin() + 3, v.begin() + 6),
                  std::vector<float>(c.p + 6, c.p + 9));
        EXPECT_EQ(std::vector<float>(v.begin() + 6, v.end()), std::vector<float>(c.p + 3, c.p + 6));
    }
}

TEST(GeometryOutput, PolygonOfFewerThanThreeCornersAppendsNothing) {
    ResetGeometryOutput();
    const float p[6] = {0, 0, 0, 1, 0, 0};
    const float n[6] = {0, 0, 1, 0, 0, 1};
    for (int corners : {0, 1, 2}) {
        // Too few corners still returns 1: nothing is appended, but this does not count as a
        // failure. The zero capacity below shows that no array is allocated either.
        EXPECT_EQ(AddOutputPolygon(corners, p, n), 1);
    }
    EXPECT_EQ(record().vertex_len, 0);
    EXPECT_EQ(record().vertex_cap, 0);
}

// Growth by fixed steps keeps what was appended: the 1001st triangle, point
// and segment each add one step.
TEST(GeometryOutput, ArraysGrowByOneStepAndKeepContents) {
    InitGeometryOutput();
    const GeometryOutput& g = record();
    for (int i = 0; i < 1001; ++i) {
        addTriangle(static_cast<float>(i));
        ASSERT_EQ(AddOutputPoint(i, -i, 2.0f * i), 1);
        ASSERT_EQ(AddOutputLine(i, 0, 0, 0, i, 1), 1);
        // The thousandth item has just filled the first step exactly, 1000 * 9 = 9000 for the
        // vertices, so growth must not have happened yet.
        if (i == 999) {
            EXPECT_EQ(g.vertex_cap, 9000);
            EXPECT_EQ(g.point_cap, 3000);
            EXPECT_EQ(g.line_cap, 6000);
        }
    }
    EXPECT_EQ(g.vertex_cap, 18000);
    EXPECT_EQ(g.point_cap, 6000);
    EXPECT_EQ(g.line_cap, 12000);
    EXPECT_EQ(g.vertex_len, 9009);
    EXPECT_EQ(g.point_len, 3003);
    EXPECT_EQ(g.line_len, 6006);
    // Samples the start, the middle, the last item before growth and the first one after it, so
    // contents lost in the move would show.
    for (int i : {0, 500, 999, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.vertex_buf[9 * i], static_cast<float>(i));
        EXPECT_EQ(g.vertex_buf[9 * i + 3], static_cast<float>(i + 1));
        EXPECT_EQ(g.normal_buf[9 * i + 8], 1.0f);
        EXPECT_EQ(g.point_buf[3 * i + 2], 2.0f * i);
        EXPECT_EQ(g.line_buf[6 * i + 4], static_cast<float>(i));
    }
    EXPECT_EQ(sizesText(),
              "The point array size = 3003, total 1001 points.\n"
              "The line array size = 6006, total 1001 lines.\n"
              "The vertex array size = 9009, total 3003 vertices.\n"
              "The faces size = 0, total 0 triangles\n");
}

// Reserving points for an output of known size: exactly what is needed past
// what is held, contents kept, nothing when there is room already; a size past
// 32 bits fails as growth does and changes nothing.
TEST(GeometryOutput, ReservedPointsTakeExactlyTheirRoom) {
    InitGeometryOutput();
    const GeometryOutput& g = record();
    ASSERT_EQ(AddOutputPoint(1, 2, 3), 1);
    // One point is held, and 999 more need 3 + 2997 = 3000 floats, which just fits, so the
    // capacity stays.
    EXPECT_EQ(ReserveOutputPoints(999), 1);
    EXPECT_EQ(g.point_cap, 3000);
    // 3 + 5000 * 3 = 15003. A reservation is not rounded up to a growth step.
    EXPECT_EQ(ReserveOutputPoints(5000), 1);
    EXPECT_EQ(g.point_cap, 15003);
    EXPECT_EQ(g.point_buf[2], 3.0f);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(AddOutputPoint(i, i, i), 1);
    EXPECT_EQ(g.point_cap, 15003);
    EXPECT_EQ(g.point_len, 15003);

    testing::internal::CaptureStdout();
    // The request alone is 2147483646 floats, just inside the 32-bit limit; adding the 15003
    // already held exceeds it. A check that ignored the held points would miss this.
    EXPECT_EQ(ReserveOutputPoints(std::numeric_limits<int32_t>::max() / 3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't reallocate the memory.\n");
    EXPECT_TRUE(GeometryOutputGrowthFailed());
    EXPECT_EQ(g.point_cap, 15003);
    EXPECT_EQ(g.point_buf[15002], 4999.0f);
}

TEST(GeometryOutput, ObjectTableRecordsWhereEachObjectBegins) {
    InitGeometryOutput();
    const GeometryOutput& g = record();
    BeginGeometryObject();
    AddOutputPoint(0, 0, 0);
    BeginGeometryObject();  // no End between: overwrites the same entry
    AddOutputLine(0, 0, 0, 1, 1, 1);
    EndGeometryObject();
    EXPECT_EQ(g.object_count, 1);
    // The 3 comes from the second begin, which ran after the point was appended; the first one had
    // recorded 0.
    EXPECT_EQ(std::vector<int>(g.object_table[0], g.object_table[0] + 4),
              (std::vector<int>{0, 0, 3, 0}));

    BeginGeometryObject();  // table of one entry is full: grows by 1000 (at least)
    addTriangle(0);
    EndGeometryObject();
    EXPECT_EQ(g.object_cap, 1001);
    EXPECT_EQ(g.object_count, 2);
    EXPECT_EQ(std::vector<int>(g.object_table[1], g.object_table[1] + 4),
              (std::vector<int>{0, 6, 3, 0}));
    // The loop adds 1000 objects to the two present. The last of them is number 1002, one more
    // than the 1001 entries available, which triggers the doubling.
    for (int i = 2; i < 1002; ++i) {
        BeginGeometryObject();
        EndGeometryObject();
    }
    EXPECT_EQ(g.object_count, 1002);
    EXPECT_EQ(g.object_cap, 2002);  // a full table doubles
    EXPECT_EQ(std::vector<int>(g.object_table[1001], g.object_table[1001] + 4),
              (std::vector<int>{9, 6, 3, 0}));
}

namespace {

// Deferred points come from a source the test changes after the output has
// taken them.
std::vector<float> g_source;
// Copies the source as it is at the moment of the call, not as it was when the points were added.
// The output must have room for its whole length.
void writeSource(float* out) { std::copy(g_source.begin(), g_source.end(), out); }
void writeSeven(float* out) {
    out[0] = 7;
    out[1] = 8;
    out[2] = 9;
}

}  // namespace

// Deferred points are written from their source where they are read, and
// held (written into the point array) before anything else changes the
// array or sets the output aside; from then on the source may change.
TEST(GeometryOutput, DeferredPointsAreHeldBeforeTheArrayChanges) {
    const std::vector<float> taken = {1, 2, 3, 4, 5, 6};
    // Each change is something that must force the deferred points into the array, and appended
    // lists the floats it adds after them.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<float> appended;
    };
    const Case cases[] = {
        {"a point appended", [] { AddOutputPoint(7, 8, 9); }, {7, 8, 9}},
        {"more deferred points", [] { AddDeferredOutputPoints(1, writeSeven); }, {7, 8, 9}},
        {"room reserved", [] { ReserveOutputPoints(10); }, {}},
        {"held by their owner", [] { HoldDeferredOutputPoints(); }, {}},
        {"the record handed out", [] { record(); }, {}},
        {"the output set aside and put back", [] { ReplacingGeometryOutput aside; }, {}},
    };
    for (const Case& c : cases) {
        InitGeometryOutput();
        BeginGeometryObject();
        g_source = taken;
        ASSERT_EQ(AddDeferredOutputPoints(2, writeSource), 1);
        EndGeometryObject();
        // The record is read this way because fetching it through record() would itself hold the
        // points, as one of the cases above checks.
        const GeometryOutput& g = *ReadGeometryOutput();
        // The length already includes deferred points, 2 * 3 floats, before they are written to
        // the array.
        EXPECT_EQ(g.point_len, 6);
        ASSERT_NE(g.deferred_points, nullptr) << c.what;
        std::vector<float> read(6);
        WriteOutputPoints(read.data());
        EXPECT_EQ(read, taken);

        c.change();
        // Spoils the source after the change. If the points were still read from it, -1 would
        // appear in place of the original values.
        g_source.assign(6, -1.0f);
        std::vector<float> expected = taken;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        const GeometryOutput& held = *ReadGeometryOutput();
        EXPECT_EQ(held.deferred_points, nullptr) << c.what;
        ASSERT_EQ(held.point_len, static_cast<int32_t>(expected.size())) << c.what;
        EXPECT_EQ(std::vector<float>(held.point_buf, held.point_buf + held.point_len), expected)
            << c.what;
        read.assign(expected.size(), 0.0f);
        WriteOutputPoints(read.data());
        EXPECT_EQ(read, expected) << c.what;
    }
    // Starting afresh drops them unread.
    for (void (*fresh)() : {InitGeometryOutput, ResetGeometryOutput}) {
        InitGeometryOutput();
        ASSERT_EQ(AddDeferredOutputPoints(2, writeSource), 1);
        // The deferred points are discarded without being written, so the length returns to 0 as
        // well.
        fresh();
        EXPECT_EQ(ReadGeometryOutput()->deferred_points, nullptr);
        EXPECT_EQ(ReadGeometryOutput()->point_len, 0);
    }
}
