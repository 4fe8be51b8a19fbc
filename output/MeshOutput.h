#pragma once
// Result record of the meshing and diffusion steps: a growable soup of
// vertices, triangles and line segments, built with malloc (the triangles and
// vertices with operator new[] after reserve(), see newArrays) by the step
// that returns it. The caller that receives a record owns it and every buffer
// in it, and releases it with releaseMeshOutput.
//
// A producer obtains a record with newMeshOutput() and sets it up once:
//   triangle meshes: allocate(0, 1, 0, 1);
//   line sets:       initLines(n), then initVertices(2 * n).
// Vertex indices are 0-based positions in `vertices` of the same record.
// Arrays start at 200,000 items (records: 1,000) and grow by 100,000 items
// (records: 1,000) or by half their capacity when that is more, keeping their
// contents. Memory exhaustion prints
// "MeshOutput: out of memory\n" and throws std::bad_alloc; the record stays
// consistent (what was added before is kept).

#include <cstddef>
#include <cstdint>

namespace orvex {

struct MeshOutput {
    void* records;       // 32-byte entries; never filled, never read
    int32_t* triangles;  // 3 vertex indices per triangle (0-based)
    int32_t* lines;      // 2 vertex indices per segment
    float* vertices;     // x, y, z per vertex
    int32_t numRecords;
    int32_t maxRecords;
    int32_t numTriangles;
    int32_t maxTriangles;
    int32_t numVertices;
    int32_t maxVertices;
    int32_t numLines;
    int32_t maxLines;
    // 0: the triangle and vertex buffers come from malloc; 1 (set by
    // reserve()): from operator new[], so that a reply's sequences can take
    // them over instead of copying them.
    int32_t newArrays;

    // Per array (records, triangles, lines, vertices): mode 1 creates the
    // buffer at its initial capacity when the pointer is null, else grows it
    // by the growth step or half its capacity, whichever is more; mode 0 forgets the array (null,
    // count and capacity 0; only for arrays without a buffer); any other mode leaves it alone.
    void allocate(int recordsMode, int trianglesMode, int linesMode, int verticesMode);
    // Count and capacity 0 for every array whose pointer is null.
    MeshOutput* clearMissing();
    // clearMissing, then a new line (vertex) buffer for exactly n items,
    // count 0. A previous buffer of that array is released.
    void initLines(int n);
    void initVertices(int n);
    // Room for at least `triangleCount` triangles and `vertexCount` vertices
    // in all, each array reallocated at most once, to exactly that capacity
    // when it is smaller (a step that knows the size of its result asks for
    // it before adding, and nothing is copied while it is built). An array
    // without a buffer gets one. Negative counts ask for nothing. Both arrays
    // then live in operator new[] storage (newArrays = 1). All or nothing:
    // when memory runs out the record is left exactly as it was.
    void reserve(int triangleCount, int vertexCount);
    // Append one item, growing its array first when it is full; return the
    // new item's index.
    int addVertex(const float p[3]) {
        if (numVertices >= maxVertices) growVertices();
        float* v = vertices + 3 * size_t(numVertices);
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
        return numVertices++;
    }
    int addTriangle(int a, int b, int c) {
        if (numTriangles >= maxTriangles) growTriangles();
        int32_t* t = triangles + 3 * size_t(numTriangles);
        t[0] = a;
        t[1] = b;
        t[2] = c;
        return numTriangles++;
    }
    int addLine(int a, int b);
    // Three (two) new vertices, then the item over them in the same order;
    // never shares vertices with earlier items.
    void addTriangleByPoints(const float p[3], const float q[3], const float r[3]) {
        const int a = addVertex(p);
        const int b = addVertex(q);
        const int c = addVertex(r);
        addTriangle(a, b, c);
    }
    void addLineByPoints(const float p[3], const float q[3]);

private:
    // The growth of allocate(.., 1, ..), out of the appends' way.
    void growVertices();
    void growTriangles();
};

// A new record (malloc) with the four pointers null; its counts and
// capacities are undefined until one of the set-ups above.
MeshOutput* newMeshOutput();

// For tests: above 0, the buffer a record obtains that many buffers from
// now (1: the next one) fails as when memory runs out; it counts down to 0
// (the default, none fails). Buffers grown with realloc do not count.
int& failingBuffer();

// Releases the four buffers (each as it was obtained) and the record itself.
// A null record is accepted and ignored.
void releaseMeshOutput(MeshOutput* m);

}  // namespace orvex
