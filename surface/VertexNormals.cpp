#include "surface/VertexNormals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Check.h"
#include "base/ParallelParts.h"
#include "numeric/linear_algebra.h"
#include "numeric/vector_geometry.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/SurfaceBudget.h"

namespace orvex {

namespace {

void PrintValenceLine(DiagnosticBuffer& out, int v, int n, int e) {
    out.print("facevalence[%d]  = %d, edgevalence[%d] = %d\n", v, n, v, e);
}

bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

// ---------------------------------------------------------------------------

void ComputeTriangleNormals(const std::vector<VertexRecord>& vertices,
                            std::vector<TriangleRecord>& triangles, int triangle_count) {
#if defined(__SSE2__)
    // The three coordinates side by side in SSE lanes: every lane does the
    // float operations the scalar code does for its coordinate, in the same
    // order (three divisions by the length in one instruction), so the bits
    // are the same; a degenerate triangle goes through
    // TriangleNormal for its message.
    auto load = [](const float* p) { return _mm_setr_ps(p[0], p[1], p[2], 0.0f); };
    auto store = [](__m128 x, float* p) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, x);
        p[0] = lanes[0];
        p[1] = lanes[1];
        p[2] = lanes[2];
    };
    // Each triangle writes only its own record: parts of the triangles run
    // side by side. The degenerate ones are noted and finished afterwards in
    // order, since TriangleNormal prints their message.
    constexpr int kTrianglesPerPart = 1 << 16;
    const int parts = orvex::BalancedPartsFor(triangle_count, kTrianglesPerPart);
    std::vector<std::vector<int>> degenerate(static_cast<std::size_t>(parts));
    orvex::RunParts(parts, triangle_count, [&](int part, int begin, int end) {
        for (int t = begin; t < end; ++t) {
            TriangleRecord& r = triangles[t];
            const float* p0 = vertices[r.v[0]].coord;
            const float* p1 = vertices[r.v[1]].coord;
            const float* p2 = vertices[r.v[2]].coord;
            const __m128 a = load(p0), b = load(p1), c = load(p2);
            // Cross3(p0 - p2, p1 - p2): lane k is u[k+1] v[k+2] - u[k+2] v[k+1].
            const __m128 u = _mm_sub_ps(a, c), v = _mm_sub_ps(b, c);
            const __m128 u1 = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 0, 2, 1));
            const __m128 u2 = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 0, 2));
            const __m128 v1 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
            const __m128 v2 = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
            const __m128 n = _mm_sub_ps(_mm_mul_ps(u1, v2), _mm_mul_ps(u2, v1));
            alignas(16) float nn[4];
            _mm_store_ps(nn, n);
            const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
            if (len == 0.0f) {
                degenerate[static_cast<std::size_t>(part)].push_back(t);
                continue;
            }
            store(_mm_div_ps(n, _mm_set1_ps(len)), r.normal);
        }
    });
    for (const std::vector<int>& list : degenerate)
        for (int t : list) {
            TriangleRecord& r = triangles[t];
            r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
            TriangleNormal(vertices[r.v[0]].coord, vertices[r.v[1]].coord, vertices[r.v[2]].coord,
                           r.normal);
        }
#else
    for (int t = 0; t < triangle_count; ++t) {
        TriangleRecord& r = triangles[t];
        const float* p0 = vertices[r.v[0]].coord;
        const float* p1 = vertices[r.v[1]].coord;
        const float* p2 = vertices[r.v[2]].coord;
        r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
        TriangleNormal(p0, p1, p2, r.normal);
    }
#endif
}

namespace {

// The averaged normal of vertex v from the sum of its triangles' normals
// (a vertex used by no triangle is isolated).
inline void FinishAverage(SurfaceStateRecord& s, int v, bool isolated, const float sum[3],
                          DiagnosticBuffer& out) {
    if (isolated) {
        out.print("The point %d is a isolated point\n", v);
        return;
    }
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        // Opposite faces cancel (a fold, or degenerate faces only): no direction
        // to take, so the vertex keeps what it had.
        out.text("the length of the vector is zero\n");
        return;
    }
    float* normal = s.vertex_records[v].normal;
    for (int k = 0; k < 3; ++k) normal[k] = sum[k] / length;
}

// AverageFaceNormals for one vertex, from its triangle list.
inline void AverageAtVertex(SurfaceStateRecord& s, int v, DiagnosticBuffer& out) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int t : s.vertex_triangles[v])
        for (int k = 0; k < 3; ++k) sum[k] += s.triangle_records[t].normal[k];
    FinishAverage(s, v, s.facevalence[v] < 1, sum, out);
}

}  // namespace

namespace {

// Vertices below which a loop over them is not worth a thread.
constexpr int kVerticesPerPart = 1 << 15;

// Parts of a loop over all uploaded vertices (each holding only its text).
int VertexParts() { return orvex::BalancedPartsFor(SurfaceState.origin_vertex, kVerticesPerPart); }

// body(part, begin, end, text) over `parts` ranges of `count` elements, on
// threads of their own when there are several; the text of each part
// reaches `out` in part order.
template <class Body>
void ForParts(int parts, int count, DiagnosticBuffer& out, Body body) {
    if (parts == 1) {
        body(0, 0, count, out);
        return;
    }
    std::deque<DiagnosticBuffer> texts;
    for (int p = 0; p < parts; ++p) texts.emplace_back(DiagnosticBuffer::Held{});
    orvex::RunParts(parts, count,
                    [&](int p, int begin, int end) { body(p, begin, end, texts[p]); });
    for (DiagnosticBuffer& text : texts) text.appendTo(out);
}

}  // namespace

void AverageFaceNormals(DiagnosticBuffer& out) {
    SurfaceStateRecord& s = SurfaceState;
    const std::size_t n = static_cast<std::size_t>(s.origin_vertex);
    // A vertex's list holds its triangles in ascending order (a triangle
    // once per corner at the vertex), so one pass over the triangles in that
    // order adds the same normals to each vertex's sum in the same order as a
    // walk over its list: the same bits, and no lists to build.
    std::vector<float> sums(3 * n, 0.0f);
    std::vector<unsigned char> used(n, 0);
    float* sum = sums.data();
    for (int t = 0; t < s.origin_tri; ++t) {
        const TriangleRecord& r = s.triangle_records[t];
        for (int v : r.v) {
            float* to = sum + 3 * static_cast<std::size_t>(v);
            to[0] += r.normal[0];
            to[1] += r.normal[1];
            to[2] += r.normal[2];
            used[v] = 1;
        }
    }
    ForParts(VertexParts(), s.origin_vertex, out,
             [&](int, int begin, int end, DiagnosticBuffer& text) {
                 for (int v = begin; v < end; ++v)
                     FinishAverage(s, v, used[v] == 0, sum + 3 * static_cast<std::size_t>(v), text);
             });
}

namespace {

// cos(j * 2 pi / k) for j = 1 .. k, by the same float expression the ring
// weights use, so that a table entry and a computed weight are the same bits.
float LoopWeight(int j, int k) {
    const float theta = 2.0f * 3.1415926f / static_cast<float>(k);
    return std::cos(static_cast<float>(j) * theta);
}

// The weights of every fan size the Loop normals accept (3 .. 30) and a
// little more, computed once: the cosines were most of the per-vertex work.
constexpr int kLoopTableSize = 32;

const float* LoopWeights(int k) {
    struct Table {
        float w[kLoopTableSize + 1][kLoopTableSize + 1];
        Table() {
            // Read through a volatile so the compiler cannot fold the cosines
            // at build time (its folding need not round like the library).
            volatile int size = kLoopTableSize;
            for (int kk = 1; kk <= size; ++kk)
                for (int j = 1; j <= kk; ++j) w[kk][j] = LoopWeight(j, kk);
        }
    };
    static const Table table;
    return k <= kLoopTableSize ? table.w[k] : nullptr;
}

}  // namespace

int LoopTangents(const float* ring, int k, float out[3]) {
    if (k < 1) return 0;
    const float* weights = LoopWeights(k);
    float t1[3] = {0.0f, 0.0f, 0.0f};
    float t2[3] = {0.0f, 0.0f, 0.0f};
#if defined(__SSE2__)
    // x, y and z in three lanes, each summed as the scalar loop sums it.
    __m128 s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps();
    for (int j = 1; j <= k; ++j) {
        const int shifted = j == k ? 1 : j + 1;
        const float w1 = weights ? weights[j] : LoopWeight(j, k);
        const float w2 = weights ? weights[shifted] : LoopWeight(shifted, k);
        const float* p = ring + 3 * (j - 1);
        const __m128 point = _mm_setr_ps(p[0], p[1], p[2], 0.0f);
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(w1), point));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(w2), point));
    }
    alignas(16) float lanes1[4], lanes2[4];
    _mm_store_ps(lanes1, s1);
    _mm_store_ps(lanes2, s2);
    for (int c = 0; c < 3; ++c) {
        t1[c] = lanes1[c];
        t2[c] = lanes2[c];
    }
#else
    for (int j = 1; j <= k; ++j) {
        const int shifted = j == k ? 1 : j + 1;
        const float w1 = weights ? weights[j] : LoopWeight(j, k);
        const float w2 = weights ? weights[shifted] : LoopWeight(shifted, k);
        for (int c = 0; c < 3; ++c) {
            t1[c] += w1 * ring[3 * (j - 1) + c];
            t2[c] += w2 * ring[3 * (j - 1) + c];
        }
    }
#endif
    float n[3];
    Cross3(t1, t2, n);
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // For k = 2 the tangents are opposite and span nothing; a fan whose points
    // are collinear gives the same. Relative to the tangent sizes, so that a
    // rounding residue is not taken for a direction.
    const float scale = std::sqrt(Dot3(t1, t1) * Dot3(t2, t2));
    if (!(length > 1e-6f * scale) || !std::isfinite(length)) return 0;
    for (int c = 0; c < 3; ++c) out[c] = n[c] / length;
    return 1;
}

namespace {

// The length BuildVertexRings gives v's ring, from v's triangle list alone:
// its distinct other corners, at most facevalence + 2 of them.
int RingLength(const SurfaceStateRecord& s, int v) {
    const VertexLists::List fan = s.vertex_triangles[v];
    const int room = static_cast<int>(fan.size()) + 2;
    constexpr int kSearched = 64;
    if (room <= kSearched) {
        int seen[kSearched];
        int count = 0;
        for (int t : fan)
            for (int w : s.triangle_records[t].v) {
                if (w == v || count >= room) continue;
                if (std::find(seen, seen + count, w) == seen + count) seen[count++] = w;
            }
        return count;
    }
    std::vector<int> corners;
    corners.reserve(2 * fan.size());
    for (int t : fan)
        for (int w : s.triangle_records[t].v)
            if (w != v) corners.push_back(w);
    std::sort(corners.begin(), corners.end());
    const int distinct =
        static_cast<int>(std::unique(corners.begin(), corners.end()) - corners.begin());
    return std::min(distinct, room);
}

// RingLength of v from the two other corners of each of its n fan
// triangles (`others`, in fan order; a corner equal to v stands for none):
// the distinct ones, at most n + 2 of them. A triangle's corners other than
// v are exactly its pair, so the count is the same; the records are not
// read again.
int RingLengthByScan(const int (*others)[2], int n, int v) {
    constexpr int kMost = 64;
    int seen[kMost];
    int count = 0;
    const int room = n + 2;
    for (int i = 0; i < n && count < room; ++i)
        for (int w : others[i]) {
            if (w == v || count >= room) continue;
            int j = 0;
            while (j < count && seen[j] != w) ++j;
            if (j == count) seen[count++] = w;
        }
    return count;
}

int RingLengthOf(const int (*others)[2], int n, int v) {
#if defined(__SSE2__)
    // The first eight distinct corners in two vectors, each new one shifted
    // in at the front; lanes not yet used hold v, which is never looked up.
    // A ninth goes back to the scan.
    const int room = n + 2;
    __m128i low = _mm_set1_epi32(v), high = low;
    int count = 0;
    for (int i = 0; i < n; ++i)
        for (int w : others[i]) {
            if (w == v) continue;
            const __m128i x = _mm_set1_epi32(w);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(low, x), _mm_cmpeq_epi32(high, x))))
                continue;
            if (count == 8) return RingLengthByScan(others, n, v);
            high = _mm_or_si128(_mm_slli_si128(high, 4), _mm_srli_si128(low, 12));
            low = _mm_or_si128(_mm_slli_si128(low, 4), _mm_cvtsi32_si128(w));
            if (++count == room) return count;
        }
    return count;
#else
    return RingLengthByScan(others, n, v);
#endif
}

// A vertex whose Loop normal was refused, with its two valences for the line.
struct RefusedVertex {
    int v, facevalence, edgevalence;
};

// LoopLimitNormals over the vertices begin .. end - 1; the vertices refused
// are appended to `refused`.
void LoopLimitNormalsOf(int begin, int end, DiagnosticBuffer& out,
                        std::vector<RefusedVertex>& refused) {
    SurfaceStateRecord& s = SurfaceState;
    constexpr int kMaxFan = 30;
    float ring[3 * kMaxFan];
    int others[kMaxFan][2];  // the two corners other than v of each fan triangle, in record order
    // The triangles of a vertex and its ring's points lie anywhere in the
    // records: the triangles of a vertex a few ahead are fetched meanwhile,
    // and the corners of those fetched before (hints only).
    constexpr int kAhead = 6;
    for (int v = begin; v < end; ++v) {
        if (v + 2 * kAhead < end)
            for (int t : s.vertex_triangles[static_cast<std::size_t>(v + 2 * kAhead)])
                __builtin_prefetch(s.triangle_records[static_cast<std::size_t>(t)].v);
        if (v + kAhead < end)
            for (int t : s.vertex_triangles[static_cast<std::size_t>(v + kAhead)])
                for (int w : s.triangle_records[static_cast<std::size_t>(t)].v)
                    __builtin_prefetch(s.vertex_records[static_cast<std::size_t>(w)].coord);
        AverageAtVertex(s, v, out);
        const int n = s.facevalence[v];
        // n = 2 admits a fold whose two tangents are opposite: no normal follows.
        if (n > kMaxFan || n < 3) {
            refused.push_back({v, n, RingLength(s, v)});
            continue;
        }
        const VertexLists::List fan = s.vertex_triangles[v];
        for (int i = 0; i < n; ++i) {
            const int* c = s.triangle_records[fan[i]].v;
            others[i][0] = c[0] == v ? c[1] : c[0];
            others[i][1] = c[2] == v ? c[1] : c[2];
        }
        const int e = RingLengthOf(others, n, v);
        if (n != e) {
            refused.push_back({v, n, e});
            continue;
        }
        int start = others[0][0], current = others[0][1];
        int count = 0;
        auto append = [&](int w) {
            const float* p = s.vertex_records[w].coord;
            for (int k = 0; k < 3; ++k) ring[3 * count + k] = p[k];
            ++count;
        };
        append(start);
        append(current);
        // Around the fan from the first triangle's last corner. A triangle
        // holding `current` (never v) steps to its third corner; the walk goes
        // on through the fan in list order within a pass, as it always has.
        int previous = fan[0];
        for (int passes = 0; current != start && count < n && passes < n; ++passes) {
            for (int i = 0; i < n; ++i) {
                if (fan[i] == previous) continue;
                if (others[i][0] != current && others[i][1] != current) continue;
                current = others[i][0] == current ? others[i][1] : others[i][0];
                if (current != start) {
                    previous = fan[i];
                    if (count < n) append(current);
                }
            }
        }
        float limit[3];
        if (!LoopTangents(ring, count, limit)) {
            refused.push_back({v, n, e});
            continue;
        }
        float* normal = s.vertex_records[v].normal;
        if (Dot3(limit, normal) < 0.0f)
            for (float& c : limit) c = -c;
        for (int k = 0; k < 3; ++k) normal[k] = limit[k];
    }
}

}  // namespace

void LoopLimitNormals(DiagnosticBuffer& out) {
    SurfaceStateRecord& s = SurfaceState;
    // The averaged normal of each vertex (its fallback and orientation) is
    // computed in the same pass, while its fan is at hand; the averaging's
    // lines come first, so the refused vertices' lines wait for the end.
    const int parts = VertexParts();
    std::vector<std::vector<RefusedVertex>> refused(static_cast<std::size_t>(parts));
    ForParts(parts, s.origin_vertex, out, [&](int p, int begin, int end, DiagnosticBuffer& text) {
        LoopLimitNormalsOf(begin, end, text, refused[static_cast<std::size_t>(p)]);
    });
    for (const std::vector<RefusedVertex>& list : refused)
        for (const RefusedVertex& r : list)
            PrintValenceLine(out, r.v, r.facevalence, r.edgevalence);
}

namespace {

constexpr int kFitColumns = 10;
constexpr int kFitMaxRows = 76;

// The fitting matrix of FitQuadricAtVertex with the centre's row weighted c;
// element (i, j) at a[kStride * (i * kFitColumns + j)].
template <int kStride = 1>
void FillFitMatrix(double* a, const float centre[3], const float* ring1, int n1, const float* ring2,
                   int n2, double c) {
    auto fill_row = [&](int row, const float* p, double w) {
        const double dx = static_cast<double>(p[0]) - centre[0];
        const double dy = static_cast<double>(p[1]) - centre[1];
        const double dz = static_cast<double>(p[2]) - centre[2];
        double* r = a + kStride * row * kFitColumns;
        r[0] = w;
        r[kStride * 1] = w * dx * dx;
        r[kStride * 2] = w * dx * dy;
        r[kStride * 3] = w * dx * dz;
        r[kStride * 4] = w * dy * dy;
        r[kStride * 5] = w * dy * dz;
        r[kStride * 6] = w * dz * dz;
        r[kStride * 7] = w * dx;
        r[kStride * 8] = w * dy;
        r[kStride * 9] = w * dz;
    };
    for (int j = 0; j < kFitColumns; ++j) a[kStride * j] = 0.0;
    a[0] = c;
    for (int i = 0; i < n1; ++i) fill_row(1 + i, ring1 + 3 * i, 0.5);
    for (int i = 0; i < n2; ++i) fill_row(1 + n1 + i, ring2 + 3 * i, 0.25);
}

// The first column of a first fitting matrix (c = 1) depends on the ring
// sizes alone, and so does its Householder reflection: made once per size.
struct FirstReflection {
    bool made = false;
    int code = 0;  // HouseholderColumnReflector's result
    double h = 0.0;
    double v[3] = {0.0, 0.0, 0.0};  // the vector's value in the centre's row, ring 1, ring 2
};

const FirstReflection& FirstReflectionOf(FirstReflection (&table)[26][51], int n1, int n2) {
    FirstReflection& f = table[n1][n2];
    if (!f.made) {
        f.made = true;
        const int rows = 1 + n1 + n2;
        double column[kFitMaxRows], v[kFitMaxRows];
        column[0] = 1.0;
        for (int i = 0; i < n1; ++i) column[1 + i] = 0.5;
        for (int i = 0; i < n2; ++i) column[1 + n1 + i] = 0.25;
        f.code = HouseholderColumnReflector(column, rows, v, &f.h);
        if (f.code == 1) {
            f.v[0] = v[0];
            f.v[1] = n1 > 0 ? v[1] : 0.0;
            f.v[2] = n2 > 0 ? v[1 + n1] : 0.0;
        }
    }
    return f;
}

// The block of R whose smallest right singular vector is the fit's normal,
// column-major.
void NormalBlock(const double* r, double block[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) block[i + 3 * j] = r[(7 + i) * kFitColumns + 7 + j];
}

// SvdRightVectors3 of a first iteration's NormalBlock, already made, and
// when solved, that iteration's BackSubstitution too.
struct FirstSvd {
    bool ok = false;
    bool solved = false;
    double s[3], v[9];
    float a1[7];
};

// The fit's direction from the right singular vectors, as floats.
void FitDirection(const double v[9], float g[3]) {
    g[0] = static_cast<float>(v[6]);
    g[1] = static_cast<float>(v[7]);
    g[2] = static_cast<float>(v[8]);
}

// R11 a1 = -R12 g, back substitution from the last row up, for kCount
// systems at once (each its own chain of operations, interleaved so that
// one's divisions need not wait for the other's).
template <int kCount>
void BackSubstitute(const double* const r[kCount], const float (*g)[3], float (*a1)[7]) {
    for (int i = 6; i >= 0; --i) {
        float sum[kCount];
        for (int c = 0; c < kCount; ++c) {
            const double* row = r[c] + i * kFitColumns;
            sum[c] = -static_cast<float>(row[7] * g[c][0] + row[8] * g[c][1] + row[9] * g[c][2]);
        }
        for (int j = i + 1; j < 7; ++j)
            for (int c = 0; c < kCount; ++c)
                sum[c] -= static_cast<float>(r[c][i * kFitColumns + j]) * a1[c][j];
        for (int c = 0; c < kCount; ++c)
            a1[c][i] = sum[c] / static_cast<float>(r[c][i * kFitColumns + i]);
    }
}

// Two first fitting matrices (c = 1) of the same size side by side, matrix l
// in lane l of x (element (i, j) at x[2 (i kFitColumns + j) + l]), column 0
// already the first reflection's vector v[l] (centre's row, ring 1, ring 2):
// FillFitMatrix<2> of both with column 0 replaced, each product of the two
// lanes in one operation.
void FillFitPair(double* x, int rows, const float* const centre[2], const float* const ring1[2],
                 const int n1[2], const float* const ring2[2], const double (*v)[3]) {
#if defined(__SSE2__)
    __m128d* row = reinterpret_cast<__m128d*>(x);
    row[0] = _mm_set_pd(v[1][0], v[0][0]);
    for (int j = 1; j < kFitColumns; ++j) row[j] = _mm_setzero_pd();
    const __m128d cx = _mm_set_pd(centre[1][0], centre[0][0]);
    const __m128d cy = _mm_set_pd(centre[1][1], centre[0][1]);
    const __m128d cz = _mm_set_pd(centre[1][2], centre[0][2]);
    for (int i = 1; i < rows; ++i) {
        const float* p[2];
        double w[2], first[2];
        for (int l = 0; l < 2; ++l) {
            const bool inner = i <= n1[l];
            p[l] = inner ? ring1[l] + 3 * (i - 1) : ring2[l] + 3 * (i - 1 - n1[l]);
            w[l] = inner ? 0.5 : 0.25;
            first[l] = inner ? v[l][1] : v[l][2];
        }
        const __m128d dx = _mm_sub_pd(_mm_set_pd(p[1][0], p[0][0]), cx);
        const __m128d dy = _mm_sub_pd(_mm_set_pd(p[1][1], p[0][1]), cy);
        const __m128d dz = _mm_sub_pd(_mm_set_pd(p[1][2], p[0][2]), cz);
        const __m128d wl = _mm_set_pd(w[1], w[0]);
        const __m128d wx = _mm_mul_pd(wl, dx), wy = _mm_mul_pd(wl, dy), wz = _mm_mul_pd(wl, dz);
        __m128d* r = row + i * kFitColumns;
        r[0] = _mm_set_pd(first[1], first[0]);
        r[1] = _mm_mul_pd(wx, dx);
        r[2] = _mm_mul_pd(wx, dy);
        r[3] = _mm_mul_pd(wx, dz);
        r[4] = _mm_mul_pd(wy, dy);
        r[5] = _mm_mul_pd(wy, dz);
        r[6] = _mm_mul_pd(wz, dz);
        r[7] = wx;
        r[8] = wy;
        r[9] = wz;
    }
#else
    for (int l = 0; l < 2; ++l) {
        FillFitMatrix<2>(x + l, centre[l], ring1[l], n1[l], ring2[l], rows - 1 - n1[l], 1.0);
        x[l] = v[l][0];
        for (int i = 1; i < rows; ++i) x[2 * kFitColumns * i + l] = i <= n1[l] ? v[l][1] : v[l][2];
    }
#endif
}

// FitQuadricAtVertex; first_r, when given, is the factorisation of the first
// iteration's matrix already made (HouseholderR's result first_code, R in its
// first ten rows), and first_svd, when given, the decomposition of its block.
//
// The library's decomposition, needed where the direct one fails, prints its
// own failure lines: where `out` is held for a part of a parallel loop
// (library_here false) nothing is computed and the result is kNeedsLibrary,
// for the fit to be made again on the calling thread.
constexpr int kNeedsLibrary = -1;

int FitQuadric(const float centre[3], const float* ring1, int n1, const float* ring2, int n2,
               float normal[3], float second[6], float tol, DiagnosticBuffer& out,
               const double* first_r, int first_code, const FirstSvd* first_svd,
               bool library_here = true) {
    constexpr int kCols = kFitColumns;
    ORVEX_CHECK(n1 >= 0 && n1 <= 25 && n2 >= 0 && n2 <= 50);
    const int rows = n1 + n2 + 1;
    if (rows < 10) {
        out.print("The number of fitting points < 10, -- %d\n", rows);
        return 0;
    }
    static thread_local double a[kFitMaxRows * kCols];

    double c = 1.0;
    double d = 1000000.0;
    int iterations = 0;
    while (d > tol) {
        if (iterations == kMaxQuadricIterations) {
            out.print("The quadric fit did not come within %f of the vertex in %d iterations\n",
                      static_cast<double>(tol), iterations);
            return 0;
        }
        ++iterations;
        int qr;
        const double* rm = a;  // R
        if (iterations == 1 && first_r) {
            rm = first_r;
            qr = first_code;
        } else {
            FillFitMatrix(a, centre, ring1, n1, ring2, n2, c);
            qr = HouseholderR(a, rows, kCols);
        }
        // HouseholderLeastSquares' failure line, then the fit's.
        if (qr != 1) {
            out.text(qr == 0 ? "fail:row<column!\n" : "fail:column-linear-dependent!\n");
            out.print("The fitting matrix is column linear dependent\n");
            return 0;
        }
        // Smallest right singular vector of R22 minimises |R22 g| over unit g.
        double r22[9], sv[3], u[9], vsv[9];
        NormalBlock(rm, r22);
        bool direct;
        if (iterations == 1 && first_r && first_svd) {
            direct = first_svd->ok;
            if (direct) {
                std::copy(first_svd->s, first_svd->s + 3, sv);
                std::copy(first_svd->v, first_svd->v + 9, vsv);
            }
        } else {
            direct = SvdRightVectors3(r22, sv, vsv);
        }
        if (!direct) {
            if (!library_here) return kNeedsLibrary;
            out.release();  // the library prints its own failure line
            if (!SvdDecompose(r22, 3, 3, 3, sv, u, 3, vsv, 3)) {
                out.print("The quadric fit gave no finite normal\n");
                return 0;
            }
        }
        float direction[1][3], solution[1][7];
        FitDirection(vsv, direction[0]);
        if (iterations == 1 && first_r && first_svd && first_svd->ok && first_svd->solved) {
            std::copy(first_svd->a1, first_svd->a1 + 7, solution[0]);
        } else {
            const double* const r[1] = {rm};
            BackSubstitute<1>(r, direction, solution);
        }
        const float* g = direction[0];
        const float* a1 = solution[0];
        const float quad = a1[1] * g[0] * g[0] + a1[2] * g[0] * g[1] + a1[3] * g[0] * g[2] +
                           a1[4] * g[1] * g[1] + a1[5] * g[1] * g[2] + a1[6] * g[2] * g[2];
        const float a0 = a1[0];
        float t;
        if (std::fabs(quad) < tol / 100.0f) {
            t = -a0;
        } else {
            const float disc = 1.0f - 4.0f * quad * a0;
            t = disc < 0.0f ? 100000.0f : (std::sqrt(disc) - 1.0f) / (2.0f * quad);
        }
        if (!std::isfinite(t) || !Finite3(g)) {
            out.print("The quadric fit gave no finite normal\n");
            return 0;
        }
        d = std::fabs(t);
        for (int k = 0; k < 3; ++k) normal[k] = g[k];
        second[0] = 2.0f * a1[1];
        second[1] = a1[2];
        second[2] = a1[3];
        second[3] = 2.0f * a1[4];
        second[4] = a1[5];
        second[5] = 2.0f * a1[6];
        c += 1.0;
    }
    return 1;
}

}  // namespace

int FitQuadricAtVertex(const float centre[3], const float* ring1, int n1, const float* ring2,
                       int n2, float normal[3], float second[6], float tol, DiagnosticBuffer& out) {
    return FitQuadric(centre, ring1, n1, ring2, n2, normal, second, tol, out, nullptr, 0, nullptr);
}

namespace {

// Appends "vertex  %d, Least square Fit. info = %d\n" in one piece.
void FitLine(DiagnosticBuffer& out, int vertex, int info) {
    static const char kHead[] = "vertex  ";
    static const char kMiddle[] = ", Least square Fit. info = ";
    char line[sizeof kHead + sizeof kMiddle + 2 * 12];
    std::size_t len = 0;
    auto put = [&](const char* text, std::size_t size) {
        std::memcpy(line + len, text, size);
        len += size;
    };
    auto put_number = [&](int value) {
        char digits[12];
        int count = 0;
        unsigned magnitude =
            value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) digits[count++] = '-';
        while (count > 0) line[len++] = digits[--count];
    };
    put(kHead, sizeof kHead - 1);
    put_number(vertex);
    put(kMiddle, sizeof kMiddle - 1);
    put_number(info);
    line[len++] = '\n';
    out.append(line, len);
}

}  // namespace

namespace {

// A work block of the fit on pages of its own (ListPages), given back when it
// goes: the server's heap would keep what it grew by beside the next upload.
// Fresh pages read 0, and the allocator leaves them as they are.
template <class T>
using FitArray = std::vector<T, ListAllocator<T>>;

template <class T>
FitArray<T> MakeFitArray(std::size_t n) {
    return FitArray<T>(n, ListAllocator<T>(ListPages::kOwnMapping));
}

constexpr int kFitBlock = 32;

// Blocks each part fits in one round of FitVertexNormals.
constexpr int kFitRoundBlocksPerPart = 256;

// What FitVerticesOf works in, made once per part of the vertices and kept
// across its calls: nothing is allocated per vertex or per block. The
// arrays of every part lie in one block (a slot of SlotBytes each): mapped
// apart they would cost a fresh small page each time a part first touches
// one, on one block of huge pages next to nothing.
struct FitScratch {
    struct Job {
        int n1 = 0, n2 = 0, rows = 0;
        int qr = 0;    // 0: no first factorisation made
        FirstSvd svd;  // of the first factorisation's block, when qr is 1
        float ring1[25 * 3], ring2[50 * 3];
    };
    static constexpr std::size_t kJobBytes = kFitBlock * sizeof(Job);
    static constexpr std::size_t kMatrixBytes =
        sizeof(double) * kFitBlock * kFitColumns * kFitColumns;
    static constexpr std::size_t kSingleBytes = sizeof(double) * kFitMaxRows * kFitColumns;
    static constexpr std::size_t kPairBytes =
        sizeof(double) * kFitBlock / 2 * 2 * kFitMaxRows * kFitColumns;
    static constexpr std::size_t Rounded(std::size_t bytes) {
        return (bytes + 63) & ~std::size_t{63};
    }
    // Bytes of one part's slot for `vertex_count` vertices.
    static std::size_t SlotBytes(int vertex_count) {
        return Rounded(kJobBytes) + Rounded(kMatrixBytes) + Rounded(kSingleBytes) +
               Rounded(kPairBytes) + Rounded(static_cast<std::size_t>(vertex_count));
    }
    // The arrays in `slot` (zeroed, SlotBytes long, 64-byte aligned).
    explicit FitScratch(unsigned char* slot) {
        jobs = reinterpret_cast<Job*>(slot);
        for (int b = 0; b < kFitBlock; ++b) new (jobs + b) Job;
        slot += Rounded(kJobBytes);
        matrices = reinterpret_cast<double*>(slot);
        slot += Rounded(kMatrixBytes);
        single = reinterpret_cast<double*>(slot);
        slot += Rounded(kSingleBytes);
        pair_buffers = reinterpret_cast<double*>(slot);
        slot += Rounded(kPairBytes);
        seen = slot;
    }
    Job* jobs;
    // R of each job's first factorisation (ten rows).
    double* matrices;
    // A whole fitting matrix, and pairs interleaved (16-byte aligned).
    double* single;
    double* pair_buffers;
    // seen[w] == 1: w is the vertex being gathered, in its first ring or
    // already in its second ring; every mark is taken off again once the
    // vertex is gathered. A byte per vertex, one such array per part.
    unsigned char* seen;
};

// FitVertexNormals' fits of the vertices begin .. end - 1, printing their
// lines. With library_here false (`out` held for a part of a parallel loop)
// it stops at the first vertex whose fit needs the library's decomposition
// and returns it; otherwise it returns end.
int FitVerticesOf(const VertexLists& rings, int begin, int end, float tol, DiagnosticBuffer& out,
                  bool library_here, FitScratch& scratch) {
    SurfaceStateRecord& s = SurfaceState;
    // Vertices go in blocks: their rings are gathered and their first fitting
    // matrices factorised first, two of the same size at a time (each QR is a
    // chain of dependent sums; two side by side take little longer than one),
    // then each vertex's fit runs in order, printing as before.
    constexpr int kBlock = kFitBlock;
    using Job = FitScratch::Job;
    Job* const jobs = scratch.jobs;
    auto matrix = [&](int b) { return scratch.matrices + b * kFitColumns * kFitColumns; };
    double* const single = scratch.single;
    struct PairSlot {
        double* x;  // two fitting matrices interleaved
        int lanes[2];
        int rows;
        double first_h[2];
    };
    PairSlot slots[kBlock / 2];
    for (int p = 0; p < kBlock / 2; ++p)
        slots[p].x = scratch.pair_buffers + p * 2 * kFitMaxRows * kFitColumns;
    static thread_local FirstReflection first_reflections[26][51];
    unsigned char* const seen = scratch.seen;
    for (int base = begin; base < end; base += kBlock) {
        const int count = std::min(kBlock, end - base);
        for (int b = 0; b < count; ++b) {
            const int v = base + b;
            Job& job = jobs[b];
            const VertexLists::List ring = rings[v];
            const int n1 = std::min(static_cast<int>(ring.size()), 25);
            for (int i = 0; i < n1; ++i)
                for (int k = 0; k < 3; ++k)
                    job.ring1[3 * i + k] = s.vertex_records[ring[i]].coord[k];
            seen[v] = 1;
            for (int w : ring) seen[w] = 1;
            int n2 = 0;
            int second[50];
            for (int i = 0; i < n1 && n2 < 50; ++i) {
                for (int w : rings[ring[i]]) {
                    if (n2 >= 50) break;
                    if (seen[w]) continue;
                    seen[w] = 1;
                    for (int k = 0; k < 3; ++k)
                        job.ring2[3 * n2 + k] = s.vertex_records[w].coord[k];
                    second[n2++] = w;
                }
            }
            seen[v] = 0;
            for (int w : ring) seen[w] = 0;
            for (int i = 0; i < n2; ++i) seen[second[i]] = 0;
            job.n1 = n1;
            job.n2 = n2;
            job.rows = n1 + n2 + 1;
            job.qr = 0;
            job.svd.ok = job.svd.solved = false;
        }
        // One matrix alone, R into its job's slot.
        auto alone = [&](int b) {
            const Job& job = jobs[b];
            FillFitMatrix(single, s.vertex_records[base + b].coord, job.ring1, job.n1, job.ring2,
                          job.n2, 1.0);
            const int code = HouseholderR(single, job.rows, kFitColumns);
            std::copy(single, single + kFitColumns * kFitColumns, matrix(b));
            return code;
        };
        auto pairable = [&](int b) {
            const Job& job = jobs[b];
            return job.qr == 0 && job.rows >= 10 &&
                   FirstReflectionOf(first_reflections, job.n1, job.n2).code == 1;
        };
        // Matrices of the same size paired, each pair side by side in one
        // interleaved buffer with its first reflection from the table.
        int pairs = 0;
        bool taken[kBlock] = {};
        for (int b = 0; b < count; ++b) {
            Job& job = jobs[b];
            if (taken[b] || job.rows < 10) continue;
            if (!pairable(b)) {
                job.qr = alone(b);
                continue;
            }
            int partner = b + 1;
            while (partner < count &&
                   (taken[partner] || jobs[partner].rows != job.rows || !pairable(partner)))
                ++partner;
            if (partner == count) {
                job.qr = alone(b);
                continue;
            }
            taken[b] = taken[partner] = true;
            PairSlot& slot = slots[pairs++];
            slot.lanes[0] = b;
            slot.lanes[1] = partner;
            slot.rows = job.rows;
            const float* centre[2];
            const float* ring1[2];
            const float* ring2[2];
            int n1[2];
            double v[2][3];
            for (int l = 0; l < 2; ++l) {
                const Job& lj = jobs[slot.lanes[l]];
                centre[l] = s.vertex_records[base + slot.lanes[l]].coord;
                ring1[l] = lj.ring1;
                ring2[l] = lj.ring2;
                n1[l] = lj.n1;
                const FirstReflection& f = FirstReflectionOf(first_reflections, lj.n1, lj.n2);
                slot.first_h[l] = f.h;
                std::copy(f.v, f.v + 3, v[l]);
            }
            FillFitPair(slot.x, job.rows, centre, ring1, n1, ring2, v);
        }
        // A few pairs at a time, so that their work overlaps.
        constexpr int kPairsAtOnce = 4;
        for (int first = 0; first < pairs; first += kPairsAtOnce) {
            const int group = std::min(kPairsAtOnce, pairs - first);
            double* x[kPairsAtOnce];
            int m[kPairsAtOnce];
            const double* h[kPairsAtOnce];
            double* r[2 * kPairsAtOnce];
            int result[2 * kPairsAtOnce];
            for (int p = 0; p < group; ++p) {
                PairSlot& slot = slots[first + p];
                x[p] = slot.x;
                m[p] = slot.rows;
                h[p] = slot.first_h;
                r[2 * p] = matrix(slot.lanes[0]);
                r[2 * p + 1] = matrix(slot.lanes[1]);
            }
            HouseholderR10Pairs(group, x, m, h, r, result);
            for (int p = 0; p < group; ++p)
                for (int l = 0; l < 2; ++l) {
                    const int b = slots[first + p].lanes[l];
                    jobs[b].qr = result[2 * p + l] == 1 ? 1 : alone(b);
                }
        }
        // The blocks of the factorised ones decomposed, two and four at a
        // time (SvdRightVectors3Pairs).
        double blocks[kBlock][9];
        const double* block_of[kBlock];
        double* s_of[kBlock];
        double* v_of[kBlock];
        int decomposed[kBlock];
        int blocks_made = 0;
        for (int b = 0; b < count; ++b) {
            if (jobs[b].qr != 1) continue;
            NormalBlock(matrix(b), blocks[blocks_made]);
            block_of[blocks_made] = blocks[blocks_made];
            s_of[blocks_made] = jobs[b].svd.s;
            v_of[blocks_made] = jobs[b].svd.v;
            decomposed[blocks_made++] = b;
        }
        bool svd_ok[kBlock];
        SvdRightVectors3Pairs(blocks_made / 2, block_of, s_of, v_of, svd_ok);
        if (blocks_made % 2 == 1) {
            const int last = blocks_made - 1;
            svd_ok[last] = SvdRightVectors3(block_of[last], s_of[last], v_of[last]);
        }
        for (int k = 0; k < blocks_made; ++k) jobs[decomposed[k]].svd.ok = svd_ok[k];
        // Their first back substitutions, four at a time (each a chain of
        // divisions waiting on the one before).
        int solvable[kBlock];
        int solvables = 0;
        for (int b = 0; b < count; ++b)
            if (jobs[b].qr == 1 && jobs[b].svd.ok) solvable[solvables++] = b;
        for (int first = 0; first < solvables; first += 4) {
            const int group = std::min(4, solvables - first);
            const double* r[4];
            float g[4][3], a1[4][7];
            for (int k = 0; k < group; ++k) {
                const int b = solvable[first + k];
                r[k] = matrix(b);
                FitDirection(jobs[b].svd.v, g[k]);
            }
            switch (group) {
                case 4: BackSubstitute<4>(r, g, a1); break;
                case 3: BackSubstitute<3>(r, g, a1); break;
                case 2: BackSubstitute<2>(r, g, a1); break;
                default: BackSubstitute<1>(r, g, a1); break;
            }
            for (int k = 0; k < group; ++k) {
                FirstSvd& svd = jobs[solvable[first + k]].svd;
                std::copy(a1[k], a1[k] + 7, svd.a1);
                svd.solved = true;
            }
        }
        for (int b = 0; b < count; ++b) {
            const int v = base + b;
            const Job& job = jobs[b];
            float fitted[3], second[6];
            const int r =
                FitQuadric(s.vertex_records[v].coord, job.ring1, job.n1, job.ring2, job.n2, fitted,
                           second, tol, out, job.qr != 0 ? matrix(b) : nullptr, job.qr,
                           job.qr == 1 ? &job.svd : nullptr, library_here);
            if (r == kNeedsLibrary) return v;
            FitLine(out, v, r);
            if (r == 1) {
                float* normal = s.vertex_records[v].normal;
                if (Dot3(fitted, normal) < 0.0f)
                    for (float& c : fitted) c = -c;
                for (int k = 0; k < 3; ++k) normal[k] = fitted[k];
            }
        }
    }
    return end;
}

}  // namespace

void FitVertexNormals(const VertexLists& rings, float tol, DiagnosticBuffer& out) {
    const int count = SurfaceState.origin_vertex;
    // The averaged normals (the fallback and the orientation) from the
    // triangle lists at hand: the same bits as AverageFaceNormals, without
    // its sums beside the rings.
    ForParts(VertexParts(), count, out, [&](int, int begin, int end, DiagnosticBuffer& text) {
        for (int v = begin; v < end; ++v) AverageAtVertex(SurfaceState, v, text);
    });
    // Parts of whole blocks, so that each block holds the vertices it holds
    // in one loop over all. A vertex whose fit needs the library is left by
    // its part, which goes on after it; it is fitted here, in order, between
    // the text of the vertices before it and after it.
    const int blocks = (count + kFitBlock - 1) / kFitBlock;
    const int parts = orvex::PartsFor(blocks, kVerticesPerPart / kFitBlock);
    if (parts == 1) {
        FitArray<unsigned char> block = MakeFitArray<unsigned char>(FitScratch::SlotBytes(count));
        FitScratch scratch(block.data());
        FitVerticesOf(rings, 0, count, tol, out, true, scratch);
        return;
    }
    // Per part: its text in pieces, a piece ending at each vertex left.
    struct Part {
        std::deque<DiagnosticBuffer> texts;
        std::vector<int> left;
    };
    // The parts run over the vertices in rounds, the text of each round
    // handed on before the next starts: a line per vertex held for all of
    // them at once was most of the memory of the fit.
    // A slot per part and one for the fits made here.
    const std::size_t slot_bytes = FitScratch::SlotBytes(count);
    FitArray<unsigned char> block =
        MakeFitArray<unsigned char>(slot_bytes * static_cast<std::size_t>(parts + 1));
    auto slot = [&](int p) { return block.data() + slot_bytes * static_cast<std::size_t>(p); };
    std::vector<std::unique_ptr<FitScratch>> scratches(static_cast<std::size_t>(parts));
    std::unique_ptr<FitScratch> here;
    const int round_blocks = parts * kFitRoundBlocksPerPart;
    for (int round = 0; round < blocks; round += round_blocks) {
        const int round_end = std::min(blocks, round + round_blocks);
        std::vector<Part> done(static_cast<std::size_t>(parts));
        orvex::RunParts(parts, round, round_end - round, [&](int p, int first, int last) {
            std::unique_ptr<FitScratch>& scratch = scratches[static_cast<std::size_t>(p)];
            if (!scratch) scratch = std::make_unique<FitScratch>(slot(p));
            Part& part = done[static_cast<std::size_t>(p)];
            const int end = std::min(count, last * kFitBlock);
            for (int from = first * kFitBlock; from < end;) {
                part.texts.emplace_back(DiagnosticBuffer::Held{});
                const int stopped =
                    FitVerticesOf(rings, from, end, tol, part.texts.back(), false, *scratch);
                if (stopped == end) break;
                part.left.push_back(stopped);
                from = stopped + 1;
            }
        });
        for (Part& part : done)
            for (std::size_t i = 0; i < part.texts.size(); ++i) {
                part.texts[i].appendTo(out);
                if (i >= part.left.size()) continue;
                if (!here) here = std::make_unique<FitScratch>(slot(parts));
                FitVerticesOf(rings, part.left[i], part.left[i] + 1, tol, out, true, *here);
            }
    }
}

void OrientTriangleNormals(std::vector<TriangleRecord>& triangles, int triangle_count,
                           const std::vector<VertexRecord>& vertices) {
    for (int t = 0; t < triangle_count; ++t) {
        TriangleRecord& r = triangles[t];
        float sum = 0.0f;
        for (int v : r.v) sum += Dot3(r.normal, vertices[v].normal);
        if (sum < 0.0f)
            for (float& c : r.normal) c = -c;
    }
}

void TriangleGradient(const float p0[3], const float p1[3], const float p2[3], const float n[3],
                      float a, float b, float c, float gradient[3]) {
    double m[9];
    for (int k = 0; k < 3; ++k) {
        m[k] = static_cast<double>(p1[k]) - p0[k];
        m[3 + k] = static_cast<double>(p2[k]) - p0[k];
        m[6 + k] = n[k];
    }
    const double rhs[3] = {static_cast<double>(b) - a, static_cast<double>(c) - a, 0.0};
    if (!GaussInverseScaled(m, 3, 1e-8)) {
        gradient[0] = gradient[1] = gradient[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        gradient[i] =
            static_cast<float>(m[3 * i] * rhs[0] + m[3 * i + 1] * rhs[1] + m[3 * i + 2] * rhs[2]);
}

void VertexGradients(DiagnosticBuffer& out) {
    SurfaceStateRecord& s = SurfaceState;
    if (s.vertex_data.size() < 4 * static_cast<std::size_t>(s.origin_vertex)) return;
    float* data = s.vertex_data.data();
    for (int v = 0; v < s.origin_vertex; ++v)
        data[4 * v + 1] = data[4 * v + 2] = data[4 * v + 3] = 0.0f;
    out.release();
    for (int t = 0; t < s.origin_tri; ++t) {
        const TriangleRecord& r = s.triangle_records[t];
        float g[3];
        TriangleGradient(s.vertex_records[r.v[0]].coord, s.vertex_records[r.v[1]].coord,
                         s.vertex_records[r.v[2]].coord, r.normal, data[4 * r.v[0]],
                         data[4 * r.v[1]], data[4 * r.v[2]], g);
        for (int v : r.v)
            for (int k = 0; k < 3; ++k) data[4 * v + 1 + k] += g[k];
    }
    for (int v = 0; v < s.origin_vertex; ++v) {
        if (s.facevalence[v] < 1) {
            out.print("The point %d is a isolated point\n", v);
            continue;
        }
        for (int k = 1; k <= 3; ++k) data[4 * v + k] /= static_cast<float>(s.facevalence[v]);
    }
}

void ComputeNormals(int method) {
    SurfaceStateRecord& s = SurfaceState;
    std::fflush(stdout);
    if (s.MeshState == kMeshNothing) {
        std::printf("No data is loaded, exit\n");
        std::fflush(stdout);
        return;
    }
    const orvex::SurfaceRequest kind =
        method == kNormalsLoopLimit      ? orvex::SurfaceRequest::LoopLimitNormals
        : method == kNormalsLeastSquares ? orvex::SurfaceRequest::LeastSquaresNormals
                                         : orvex::SurfaceRequest::FaceAverageNormals;
    if (!orvex::SurfaceRequestFitsBudget(kind, 1, s.origin_vertex, s.origin_tri)) return;
    ComputeTriangleNormals(s.vertex_records, s.triangle_records, s.origin_tri);
    // From a decimated surface back to the uploaded one: the later stages loop
    // over current_tri triangles of the uploaded surface at MeshState 2.
    if (s.MeshState == kMeshDecimated) s.current_tri = s.origin_tri;
    s.MeshState = kMeshNormals;
    // Each method builds only the adjacency it reads; what a decimation left
    // in the arrays describes another surface.
    ReleaseStaleAdjacency();
    DiagnosticBuffer out;
    if (s.normals_given == 0) {
        if (method == kNormalsFaceAverage) AverageFaceNormals(out);
        if (s.data_kind == 4) {
            UseUploadedTriangleLists();
            VertexGradients(out);
        }
        if (method == kNormalsLoopLimit) {
            UseUploadedTriangleLists();
            LoopLimitNormals(out);
        }
        if (method == kNormalsLeastSquares) {
            UseUploadedTriangleLists();
            if (s.uploaded_adjacency.has(UploadedAdjacencyParts::kRings)) {
                FitVertexNormals(s.vertex_rings, 0.01f, out);
            } else {
                // Rings for this request alone, on pages given back when it
                // ends: held on, they and the heap they took would stay
                // beside the next upload. A later stage builds its own.
                VertexLists rings(ListPages::kOwnMapping);
                {
                    std::vector<int> lengths;
                    BuildVertexRings(s.triangle_records, s.origin_vertex, s.vertex_triangles,
                                     s.facevalence, rings, lengths);
                }
                FitVertexNormals(rings, 0.01f, out);
            }
        }
    } else {
        OrientTriangleNormals(s.triangle_records, s.origin_tri, s.vertex_records);
    }
    out.flush();
}

}  // namespace orvex
