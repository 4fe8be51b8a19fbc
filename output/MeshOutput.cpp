#include "output/MeshOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/HugePages.h"

namespace orvex {

namespace {

struct ArraySpec {
    int initial;
    int step;
    size_t bytesPerUnit;
};

// Triangles reserve 24 bytes per unit although a triangle uses 12: the
// buffer holds room for twice the capacity it counts.
constexpr ArraySpec kRecords{1000, 1000, 32};
constexpr ArraySpec kTriangles{200000, 100000, 24};
constexpr ArraySpec kLines{200000, 100000, 8};
constexpr ArraySpec kVertices{200000, 100000, 12};

[[noreturn]] void outOfMemory() {
    std::printf("MeshOutput: out of memory\n");
    std::fflush(stdout);
    throw std::bad_alloc();
}

// Buffers come from malloc, or from operator new[] (fromNew) once reserve()
// has run: a reply's sequence can then take them over without a copy.
void* obtain(bool fromNew, size_t bytes) {
    int& failing = failingBuffer();
    if (failing > 0 && --failing == 0) outOfMemory();
    void* p = fromNew ? ::operator new[](bytes, std::nothrow) : std::malloc(bytes);
    if (!p) outOfMemory();
    AdviseHugePages(p, bytes);
    return p;
}

void giveBack(bool fromNew, void* p) {
    if (fromNew)
        ::operator delete[](p);
    else
        std::free(p);
}

template <class T>
void applyMode(int mode, T*& ptr, int32_t& count, int32_t& capacity, const ArraySpec& spec,
               bool fromNew) {
    if (mode == 0) {
        ptr = nullptr;
        count = 0;
        capacity = 0;
    } else if (mode == 1) {
        if (!ptr) {
            ptr = static_cast<T*>(obtain(fromNew, size_t(spec.initial) * spec.bytesPerUnit));
            count = 0;
            capacity = spec.initial;
        } else {
            // At least the fixed step, and half the capacity once that is
            // larger: appending stays linear for results of millions of items.
            int64_t grown = int64_t(capacity) + std::max<int64_t>(spec.step, capacity / 2);
            if (grown > INT32_MAX) grown = INT32_MAX;
            if (grown <= capacity) outOfMemory();
            const size_t bytes = size_t(grown) * spec.bytesPerUnit;
            void* p;
            if (fromNew) {
                p = obtain(true, bytes);
                std::memcpy(p, ptr, size_t(count) * spec.bytesPerUnit);
                giveBack(true, ptr);
            } else {
                p = std::realloc(ptr, bytes);
                if (!p) outOfMemory();
                AdviseHugePages(p, bytes);
            }
            ptr = static_cast<T*>(p);
            capacity = int32_t(grown);
        }
    }
}

template <class T>
void freshBuffer(T*& ptr, int32_t& count, int32_t& capacity, int n, size_t bytesPerUnit,
                 bool fromNew) {
    if (n < 0) n = 0;
    if (ptr) giveBack(fromNew, ptr);
    ptr = nullptr;
    count = 0;
    capacity = 0;
    // +1: a valid buffer also for n = 0.
    ptr = static_cast<T*>(obtain(fromNew, size_t(n) * bytesPerUnit + 1));
    capacity = n;
}

// The capacity of the operator new[] buffer reserve() moves an array into
// for room for n items, or -1 when the array keeps the buffer it has.
template <class T>
int32_t reservedCapacity(const T* ptr, int32_t capacity, int n, const ArraySpec& spec,
                         bool fromNew) {
    if (n < 0 && (fromNew || !ptr)) return -1;
    const int32_t want = std::max<int32_t>({n, ptr ? capacity : spec.initial});
    if (fromNew && ptr && want <= capacity) return -1;
    return want;
}

// A fresh buffer for reservedCapacity's `want` items (none for -1),
// advised before the contents are copied in (realloc would first touch
// small pages).
void* reservedBuffer(int32_t want, const ArraySpec& spec) {
    return want < 0 ? nullptr : obtain(true, size_t(want) * spec.bytesPerUnit);
}

// The array moved into `buffer` (from reservedBuffer), the first `count`
// items kept and the old buffer given back.
template <class T>
void moveInto(void* buffer, int32_t want, T*& ptr, int32_t& count, int32_t& capacity,
              const ArraySpec& spec, bool fromNew) {
    if (want < 0) return;
    if (ptr) {
        if (count > 0) std::memcpy(buffer, ptr, size_t(count) * spec.bytesPerUnit);
        giveBack(fromNew, ptr);
    } else {
        count = 0;
    }
    ptr = static_cast<T*>(buffer);
    capacity = want;
}

}  // namespace

int& failingBuffer() {
    static int failing = 0;
    return failing;
}

void MeshOutput::allocate(int recordsMode, int trianglesMode, int linesMode, int verticesMode) {
    applyMode(recordsMode, records, numRecords, maxRecords, kRecords, false);
    applyMode(trianglesMode, triangles, numTriangles, maxTriangles, kTriangles, newArrays != 0);
    applyMode(linesMode, lines, numLines, maxLines, kLines, false);
    applyMode(verticesMode, vertices, numVertices, maxVertices, kVertices, newArrays != 0);
}

MeshOutput* MeshOutput::clearMissing() {
    if (!records) numRecords = maxRecords = 0;
    if (!triangles) numTriangles = maxTriangles = 0;
    if (!lines) numLines = maxLines = 0;
    if (!vertices) numVertices = maxVertices = 0;
    return this;
}

void MeshOutput::initLines(int n) {
    clearMissing();
    freshBuffer(lines, numLines, maxLines, n, kLines.bytesPerUnit, false);
}

void MeshOutput::initVertices(int n) {
    clearMissing();
    freshBuffer(vertices, numVertices, maxVertices, n, kVertices.bytesPerUnit, newArrays != 0);
}

void MeshOutput::growVertices() { allocate(-1, -1, -1, 1); }

void MeshOutput::growTriangles() { allocate(-1, 1, -1, -1); }

void MeshOutput::reserve(int triangleCount, int vertexCount) {
    const bool fromNew = newArrays != 0;
    const int32_t triangleRoom =
        reservedCapacity(triangles, maxTriangles, triangleCount, kTriangles, fromNew);
    const int32_t vertexRoom =
        reservedCapacity(vertices, maxVertices, vertexCount, kVertices, fromNew);
    // Both buffers before either array moves: newArrays says how both arrays
    // are released, so when the second buffer cannot be had the record stays
    // as it was (the first given back).
    void* triangleBuffer = reservedBuffer(triangleRoom, kTriangles);
    void* vertexBuffer;
    try {
        vertexBuffer = reservedBuffer(vertexRoom, kVertices);
    } catch (...) {
        if (triangleBuffer) giveBack(true, triangleBuffer);
        throw;
    }
    moveInto(triangleBuffer, triangleRoom, triangles, numTriangles, maxTriangles, kTriangles,
             fromNew);
    moveInto(vertexBuffer, vertexRoom, vertices, numVertices, maxVertices, kVertices, fromNew);
    newArrays = 1;
}

int MeshOutput::addLine(int a, int b) {
    if (numLines + 1 > maxLines) allocate(-1, -1, 1, -1);
    int32_t* l = lines + 2 * size_t(numLines);
    l[0] = a;
    l[1] = b;
    return numLines++;
}

void MeshOutput::addLineByPoints(const float p[3], const float q[3]) {
    const int a = addVertex(p);
    const int b = addVertex(q);
    addLine(a, b);
}

MeshOutput* newMeshOutput() {
    auto* m = static_cast<MeshOutput*>(std::malloc(sizeof(MeshOutput)));
    if (!m) outOfMemory();
    m->records = nullptr;
    m->triangles = nullptr;
    m->lines = nullptr;
    m->vertices = nullptr;
    m->newArrays = 0;
    return m;
}

void releaseMeshOutput(MeshOutput* m) {
    if (!m) return;
    std::free(m->records);
    giveBack(m->newArrays != 0, m->triangles);
    std::free(m->lines);
    giveBack(m->newArrays != 0, m->vertices);
    std::free(m);
}

}  // namespace orvex
