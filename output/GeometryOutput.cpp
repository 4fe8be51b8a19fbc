#include "output/GeometryOutput.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

// The one output record of the process; zero until first initialised.
GeometryOutput g_output;

// Set by the first failed growth since the output was last started afresh.
bool g_growthFailed = false;

// One line per output, not per append: a worker that goes on appending after
// a failure would otherwise print it for every triangle.
void ReportGrowthFailure() {
    if (!g_growthFailed) std::printf("Can't reallocate the memory.\n");
    g_growthFailed = true;
}

// The capacity after `cap` when the array is full: doubled (at least `step`
// more), so that appending n elements copies O(n) in all; only `step` more
// near the 32-bit limit; -1 when not even that fits. Stays a multiple of
// `step` when `cap` is one.
int32_t NextCapacity(int32_t cap, int32_t step) {
    const int64_t doubled = static_cast<int64_t>(cap) + (cap > step ? cap : step);
    if (doubled <= INT32_MAX) return static_cast<int32_t>(doubled);
    if (cap <= INT32_MAX - step) return cap + step;
    return -1;
}

// Grows one array (or the vertex/normal pair) when it is full. The arrays and
// capacity stay as they were when any reallocation fails or the new capacity
// would not fit in 32 bits.
template <typename T>
int GrowArrays(T** first, T** second, int32_t len, int32_t* cap, int32_t step) {
    if (len < *cap) return 1;
    const int32_t newCap = NextCapacity(*cap, step);
    if (newCap < 0) {
        ReportGrowthFailure();
        return 0;
    }
    const size_t bytes = static_cast<size_t>(newCap) * sizeof(T);
    T* a = static_cast<T*>(std::realloc(*first, bytes));
    if (!a) {
        ReportGrowthFailure();
        return 0;
    }
    *first = a;
    if (second) {
        T* b = static_cast<T*>(std::realloc(*second, bytes));
        if (!b) {
            // Keep both arrays usable at the old capacity; the first one has
            // simply become larger than needed.
            ReportGrowthFailure();
            return 0;
        }
        *second = b;
    }
    *cap = newCap;
    return 1;
}

// A first allocation that fails leaves capacity 0, so the next append grows
// the array instead of writing through a missing pointer.
template <typename T>
T* AllocateArray(int32_t count, int32_t* cap) {
    T* p = static_cast<T*>(std::malloc(static_cast<size_t>(count) * sizeof(T)));
    *cap = p ? count : 0;
    return p;
}

void ReleaseArrays(GeometryOutput& g) {
    std::free(g.vertex_buf);
    std::free(g.normal_buf);
    std::free(g.line_buf);
    std::free(g.point_buf);
    std::free(g.face_buf);
    g.vertex_buf = g.normal_buf = g.line_buf = g.point_buf = nullptr;
    g.face_buf = nullptr;
}

void FreshObjectTable(GeometryOutput& g) {
    std::free(g.object_table);
    g.object_table = static_cast<int32_t(*)[4]>(std::malloc(sizeof(int32_t[4])));
    g.object_count = 0;
    g.object_cap = g.object_table ? 1 : 0;
}

void AppendVertex(GeometryOutput& g, const float* p, const float* n) {
    std::memcpy(g.vertex_buf + g.vertex_len, p, 3 * sizeof(float));
    std::memcpy(g.normal_buf + g.vertex_len, n, 3 * sizeof(float));
    g.vertex_len += 3;
}

}  // namespace

void InitGeometryOutput() {
    GeometryOutput& g = g_output;
    ReleaseArrays(g);
    g.deferred_points = nullptr;
    g.vertex_len = g.line_len = g.point_len = g.face_len = 0;

    int32_t normalCap = 0;
    g.vertex_buf = AllocateArray<float>(kOutputVertexStep, &g.vertex_cap);
    g.normal_buf = AllocateArray<float>(kOutputVertexStep, &normalCap);
    if (normalCap == 0) {
        // The vertex capacity describes both arrays: without normals, neither.
        std::free(g.vertex_buf);
        g.vertex_buf = g.normal_buf = nullptr;
        g.vertex_cap = 0;
    }
    g.line_buf = AllocateArray<float>(kOutputLineStep, &g.line_cap);
    g.point_buf = AllocateArray<float>(kOutputPointStep, &g.point_cap);
    g.face_buf = AllocateArray<int32_t>(kOutputFaceStep, &g.face_cap);
    FreshObjectTable(g);
    g_growthFailed = false;
}

void ResetGeometryOutput() {
    GeometryOutput& g = g_output;
    ReleaseArrays(g);
    g.deferred_points = nullptr;
    g.vertex_len = g.line_len = g.point_len = g.face_len = 0;
    g.vertex_cap = g.line_cap = g.point_cap = g.face_cap = 0;
    FreshObjectTable(g);
    g_growthFailed = false;
}

bool GeometryOutputGrowthFailed() { return g_growthFailed; }

ReplacingGeometryOutput::ReplacingGeometryOutput() {
    // Set aside whole: the request may change what deferred points are
    // written from before the earlier output is put back.
    HoldDeferredOutputPoints();
    earlier_ = g_output;
    earlierFailed_ = g_growthFailed;
    g_output = GeometryOutput{};
    ResetGeometryOutput();
}

ReplacingGeometryOutput::~ReplacingGeometryOutput() {
    GeometryOutput& g = g_output;
    GeometryOutput& gone = kept_ ? earlier_ : g;
    ReleaseArrays(gone);
    std::free(gone.object_table);
    if (!kept_) {
        g = earlier_;
        g_growthFailed = earlierFailed_;
    }
}

GeometryOutput* GetGeometryOutput() {
    PrintGeometryOutputSizes();
    HoldDeferredOutputPoints();
    return &g_output;
}

const GeometryOutput* ReadGeometryOutput() { return &g_output; }

void WriteOutputPoints(float* out) {
    const GeometryOutput& g = g_output;
    if (g.point_len <= 0) return;
    if (g.deferred_points)
        g.deferred_points(out);
    else
        std::memcpy(out, g.point_buf, static_cast<size_t>(g.point_len) * sizeof(float));
}

int HoldDeferredOutputPoints() {
    GeometryOutput& g = g_output;
    if (!g.deferred_points) return 1;
    void (*write)(float*) = g.deferred_points;
    g.deferred_points = nullptr;
    const int32_t count = g.point_len / 3;
    g.point_len = 0;
    if (!ReserveOutputPoints(count)) return 0;
    write(g.point_buf);
    g.point_len = 3 * count;
    return 1;
}

int AddDeferredOutputPoints(int32_t count, void (*write)(float* out)) {
    GeometryOutput& g = g_output;
    if (count <= 0) return 1;
    if (3 * static_cast<int64_t>(count) > INT32_MAX) {
        ReportGrowthFailure();
        return 0;
    }
    if (g.point_len == 0 && !g.deferred_points) {
        g.deferred_points = write;
        g.point_len = 3 * count;
        return 1;
    }
    if (!ReserveOutputPoints(count)) return 0;
    write(g.point_buf + g.point_len);
    g.point_len += 3 * count;
    return 1;
}

void PrintGeometryOutputSizes() {
    const GeometryOutput& g = g_output;
    std::printf("The point array size = %d, total %d points.\n", g.point_len, g.point_len / 3);
    std::printf("The line array size = %d, total %d lines.\n", g.line_len, g.line_len / 6);
    std::printf("The vertex array size = %d, total %d vertices.\n", g.vertex_len, g.vertex_len / 3);
    std::printf("The faces size = %d, total %d triangles\n", g.face_len, g.face_len / 3);
}

int BeginGeometryObject() {
    GeometryOutput& g = g_output;
    if (g.object_count >= g.object_cap) {
        // A table that cannot grow fails like any other array: the request
        // sees GeometryOutputGrowthFailed and ends, the server goes on.
        const int32_t newCap = NextCapacity(g.object_cap, kOutputObjectStep);
        if (newCap < 0) {
            ReportGrowthFailure();
            return 0;
        }
        auto* t = static_cast<int32_t(*)[4]>(
            std::realloc(g.object_table, static_cast<size_t>(newCap) * sizeof(int32_t[4])));
        if (!t) {
            ReportGrowthFailure();
            return 0;
        }
        g.object_table = t;
        g.object_cap = newCap;
    }
    int32_t* entry = g.object_table[g.object_count];
    entry[0] = g.vertex_len;
    entry[1] = g.line_len;
    entry[2] = g.point_len;
    entry[3] = g.face_len;
    return 1;
}

void EndGeometryObject() {
    GeometryOutput& g = g_output;
    // After a failed BeginGeometryObject there is no entry to close.
    if (g.object_count < g.object_cap) ++g.object_count;
}

int GrowOutputVertices() {
    GeometryOutput& g = g_output;
    return GrowArrays(&g.vertex_buf, &g.normal_buf, g.vertex_len, &g.vertex_cap, kOutputVertexStep);
}

int GrowOutputLines() {
    GeometryOutput& g = g_output;
    return GrowArrays<float>(&g.line_buf, nullptr, g.line_len, &g.line_cap, kOutputLineStep);
}

int GrowOutputPoints() {
    if (!HoldDeferredOutputPoints()) return 0;
    GeometryOutput& g = g_output;
    return GrowArrays<float>(&g.point_buf, nullptr, g.point_len, &g.point_cap, kOutputPointStep);
}

int GrowOutputFaces() {
    GeometryOutput& g = g_output;
    return GrowArrays<int32_t>(&g.face_buf, nullptr, g.face_len, &g.face_cap, kOutputFaceStep);
}

int ReserveOutputPoints(int32_t count) {
    if (!HoldDeferredOutputPoints()) return 0;
    GeometryOutput& g = g_output;
    const int64_t needed = static_cast<int64_t>(g.point_len) + 3 * static_cast<int64_t>(count);
    if (count <= 0 || needed <= g.point_cap) return 1;
    if (needed > INT32_MAX) {
        ReportGrowthFailure();
        return 0;
    }
    float* p =
        static_cast<float*>(std::realloc(g.point_buf, static_cast<size_t>(needed) * sizeof(float)));
    if (!p) {
        ReportGrowthFailure();
        return 0;
    }
    g.point_buf = p;
    g.point_cap = static_cast<int32_t>(needed);
    return 1;
}

int AddOutputPoint(float x, float y, float z) {
    if (!GrowOutputPoints()) return 0;
    GeometryOutput& g = g_output;
    float* p = g.point_buf + g.point_len;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    g.point_len += 3;
    return 1;
}

int AddOutputLine(float x0, float y0, float z0, float x1, float y1, float z1) {
    if (!GrowOutputLines()) return 0;
    GeometryOutput& g = g_output;
    float* p = g.line_buf + g.line_len;
    p[0] = x0;
    p[1] = y0;
    p[2] = z0;
    p[3] = x1;
    p[4] = y1;
    p[5] = z1;
    g.line_len += 6;
    return 1;
}

int AddOutputPolygon(int n, const float* points, const float* normals) {
    GeometryOutput& g = g_output;
    const float* p0 = points;
    const float* n0 = normals;
    for (int i = 0; i + 2 < n; ++i) {
        if (!GrowOutputVertices()) return 0;
        const float* p1 = points + 3 * (i + 1);
        const float* p2 = points + 3 * (i + 2);
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float c[3];
        Cross3(e1, e2, c);
        // The first corner's normal decides the winding of every fan triangle.
        const float d = Dot3(c, n0);
        AppendVertex(g, p0, n0);
        if (d > 0) {
            AppendVertex(g, p1, normals + 3 * (i + 1));
            AppendVertex(g, p2, normals + 3 * (i + 2));
        } else {  // also when d is NaN
            AppendVertex(g, p2, normals + 3 * (i + 2));
            AppendVertex(g, p1, normals + 3 * (i + 1));
        }
    }
    return 1;
}

}  // namespace orvex
