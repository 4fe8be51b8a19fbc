#include "output/MeshOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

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

constexpr std::size_t kHugePage = std::size_t(2) << 20;

[[noreturn]] void outOfMemory() {
    std::printf("MeshOutput: out of memory\n");
    std::fflush(stdout);
    throw std::bad_alloc();
}

template <class T>
void applyMode(int mode, T*& ptr, int32_t& count, int32_t& capacity, const ArraySpec& spec) {
    if (mode == 0) {
        ptr = nullptr;
        count = 0;
        capacity = 0;
    } else if (mode == 1) {
        if (!ptr) {
            void* p = std::malloc(size_t(spec.initial) * spec.bytesPerUnit);
            if (!p) outOfMemory();
            adviseHugePages(p, size_t(spec.initial) * spec.bytesPerUnit);
            ptr = static_cast<T*>(p);
            count = 0;
            capacity = spec.initial;
        } else {
            // At least the fixed step, and half the capacity once that is
            // larger: appending stays linear for results of millions of items.
            int64_t grown = int64_t(capacity) + std::max<int64_t>(spec.step, capacity / 2);
            if (grown > INT32_MAX) grown = INT32_MAX;
            if (grown <= capacity) outOfMemory();
            void* p = std::realloc(ptr, size_t(grown) * spec.bytesPerUnit);
            if (!p) outOfMemory();
            adviseHugePages(p, size_t(grown) * spec.bytesPerUnit);
            ptr = static_cast<T*>(p);
            capacity = int32_t(grown);
        }
    }
}

template <class T>
void freshBuffer(T*& ptr, int32_t& count, int32_t& capacity, int n, size_t bytesPerUnit) {
    if (n < 0) n = 0;
    std::free(ptr);
    ptr = nullptr;
    count = 0;
    capacity = 0;
    void* p = std::malloc(size_t(n) * bytesPerUnit + 1);  // +1: a valid buffer also for n = 0
    if (!p) outOfMemory();
    adviseHugePages(p, size_t(n) * bytesPerUnit);
    ptr = static_cast<T*>(p);
    capacity = n;
}

template <class T>
void reserveArray(T*& ptr, int32_t& count, int32_t& capacity, int n, const ArraySpec& spec) {
    if (n < 0) return;
    if (!ptr) applyMode(1, ptr, count, capacity, spec);
    if (n <= capacity) return;
    // A fresh buffer advised before the contents are copied in: realloc
    // would copy into (and so first touch) small pages.
    void* p = std::malloc(size_t(n) * spec.bytesPerUnit);
    if (!p) outOfMemory();
    adviseHugePages(p, size_t(n) * spec.bytesPerUnit);
    if (count > 0) std::memcpy(p, ptr, size_t(count) * spec.bytesPerUnit);
    std::free(ptr);
    ptr = static_cast<T*>(p);
    capacity = n;
}

}  // namespace

void MeshOutput::allocate(int recordsMode, int trianglesMode, int linesMode, int verticesMode) {
    applyMode(recordsMode, records, numRecords, maxRecords, kRecords);
    applyMode(trianglesMode, triangles, numTriangles, maxTriangles, kTriangles);
    applyMode(linesMode, lines, numLines, maxLines, kLines);
    applyMode(verticesMode, vertices, numVertices, maxVertices, kVertices);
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
    freshBuffer(lines, numLines, maxLines, n, kLines.bytesPerUnit);
}

void MeshOutput::initVertices(int n) {
    clearMissing();
    freshBuffer(vertices, numVertices, maxVertices, n, kVertices.bytesPerUnit);
}

void MeshOutput::growVertices() { allocate(-1, -1, -1, 1); }

void MeshOutput::growTriangles() { allocate(-1, 1, -1, -1); }

void MeshOutput::reserve(int triangleCount, int vertexCount) {
    reserveArray(triangles, numTriangles, maxTriangles, triangleCount, kTriangles);
    reserveArray(vertices, numVertices, maxVertices, vertexCount, kVertices);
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
    return m;
}

void adviseHugePages(void* p, std::size_t bytes) {
    if (!p || bytes < 2 * kHugePage) return;
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (a + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (a + bytes) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void releaseMeshOutput(MeshOutput* m) {
    if (!m) return;
    std::free(m->records);
    std::free(m->triangles);
    std::free(m->lines);
    std::free(m->vertices);
    std::free(m);
}

}  // namespace orvex
