// The meshing and diffusion result record: room reserved all or nothing.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "output/MeshOutput.h"

using namespace orvex;

namespace {

const float kCorners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// A triangle record as a producer starts one (malloc'd arrays), with two
// triangles over four vertices.
MeshOutput* fourVertexRecord() {
    MeshOutput* m = newMeshOutput();
    m->allocate(0, 1, 0, 1);
    for (const float* p : kCorners) m->addVertex(p);
    m->addTriangle(0, 1, 2);
    m->addTriangle(0, 2, 3);
    return m;
}

std::vector<int> trianglesOf(const MeshOutput& m) {
    return std::vector<int>(m.triangles, m.triangles + 3 * m.numTriangles);
}
std::vector<float> verticesOf(const MeshOutput& m) {
    return std::vector<float>(m.vertices, m.vertices + 3 * m.numVertices);
}

}  // namespace

// newArrays says how both arrays are released: a reserve that runs out of
// memory for either buffer must leave both arrays, their counts and the
// flag as they were, or releasing the record frees a buffer the wrong way.
TEST(MeshOutputReserve, OutOfMemoryLeavesTheRecordAsItWas) {
    struct Case {
        const char* name;
        bool reservedBefore;  // the arrays already in new[] storage
        int failing;          // failingBuffer(): 1 the triangles', 2 the vertices'
    };
    const Case cases[] = {
        {"malloc arrays, the vertex buffer fails", false, 2},
        {"malloc arrays, the triangle buffer fails", false, 1},
        {"new[] arrays, the vertex buffer fails", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshOutput* m = fourVertexRecord();
        if (c.reservedBefore) m->reserve(4, 8);
        const MeshOutput before = *m;
        const std::vector<int> triangles = trianglesOf(*m);
        const std::vector<float> vertices = verticesOf(*m);
        const int more = before.maxTriangles + before.maxVertices;

        failingBuffer() = c.failing;
        testing::internal::CaptureStdout();
        EXPECT_THROW(m->reserve(more, more), std::bad_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "MeshOutput: out of memory\n");
        EXPECT_EQ(failingBuffer(), 0);
        EXPECT_EQ(m->triangles, before.triangles);
        EXPECT_EQ(m->vertices, before.vertices);
        EXPECT_EQ(m->numTriangles, before.numTriangles);
        EXPECT_EQ(m->maxTriangles, before.maxTriangles);
        EXPECT_EQ(m->numVertices, before.numVertices);
        EXPECT_EQ(m->maxVertices, before.maxVertices);
        EXPECT_EQ(m->newArrays, before.newArrays);
        EXPECT_EQ(trianglesOf(*m), triangles);
        EXPECT_EQ(verticesOf(*m), vertices);

        // The same request once memory is there: both arrays moved, their
        // items kept.
        m->reserve(more, more);
        EXPECT_EQ(m->newArrays, 1);
        EXPECT_GE(m->maxTriangles, more);
        EXPECT_GE(m->maxVertices, more);
        EXPECT_EQ(trianglesOf(*m), triangles);
        EXPECT_EQ(verticesOf(*m), vertices);
        releaseMeshOutput(m);  // each buffer as it was obtained (checked under ASan)
    }
}
