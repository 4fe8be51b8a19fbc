/*
 * Turns a mesh record into the GeometryObj sent as a reply, consuming the record on the way.
 * hexOutput2GeometryObj first tests the coordinates and the reply size, then fills lines, vertices
 * and faces in that order, and finally releases what is left of the record. A failed test releases
 * the record and returns an empty object, not null, with the reason printed. The size test uses a
 * process-wide limit that setReplyMessageLimit has to set beforehand; until then it refuses
 * nothing.
 */
#include "server/GeometryObjConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Check.h"

namespace orvex {

// The caller owns the returned object.
GeometryObj* makeEmptyGeometryObj() {
    GeometryObj* g = new GeometryObj;
    g->npoints = 0;
    g->nlines = 0;
    g->nverts = 0;
    g->nfaces = 0;
    return g;
}

// count is a number of floats, not of points: coords[7] belongs to item 7 / 3 = 2. Stops at the
// first bad value.
bool coordinatesFinite(const char* op, const char* what, const float* coords, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(coords[i])) {
            std::printf("%s refused: %s %zu has a non-finite coordinate; the result is not sent\n",
                        op, what, i / 3);
            return false;
        }
    }
    return true;
}

namespace {

// 0 means no limit.
std::size_t g_replyMessageLimit = 0;

// Room for the GIOP and reply headers and the object's four counts and six
// sequence lengths.
constexpr double kReplyHeaderBytes = 4096;

}  // namespace

void setReplyMessageLimit(std::size_t bytes) { g_replyMessageLimit = bytes; }

bool replyFitsMessage(const char* op, double bytes) {
    if (g_replyMessageLimit == 0 || bytes + kReplyHeaderBytes <= double(g_replyMessageLimit))
        return true;
    std::printf(
        "%s refused: the reply would take about %.0f MB, more than the message limit of %.0f MB; "
        "the result is not sent\n",
        op, (bytes + kReplyHeaderBytes) / 1048576.0, double(g_replyMessageLimit) / 1048576.0);
    return false;
}

GeometryObj* hexOutput2GeometryObj(MeshOutput* m, int quad) {
    std::printf("\n hexOutput2GeometryObj called...\n");
    GeometryObj* g = makeEmptyGeometryObj();
    if (!m) return g;

    const int32_t V = m->numVertices;
    const int32_t T = m->numTriangles;
    const int32_t L = m->numLines;
    ORVEX_CHECK(V >= 0 && T >= 0);
    ORVEX_CHECK(V == 0 || m->vertices != nullptr);
    // Segments copy their ends from the vertices, so these are all the
    // coordinates the reply would carry.
    if (V != 0 && !coordinatesFinite("hexOutput2GeometryObj", "vertex", m->vertices,
                                     3 * static_cast<std::size_t>(V))) {
        releaseMeshOutput(m);
        std::fflush(stdout);
        return g;
    }
    // Four bytes per item, computed in double so that large counts cannot overflow: 8 vertices, 12
    // triangles and no lines give 4 * (24 + 36) = 240 bytes.
    const double replyBytes =
        4.0 * (3.0 * V + (quad ? 6.0 : 3.0) * T + 6.0 * std::max<int32_t>(L, 0));
    if (!replyFitsMessage("hexOutput2GeometryObj", replyBytes)) {
        releaseMeshOutput(m);
        std::fflush(stdout);
        return g;
    }
    // Arrays in operator new[] storage become the reply's own buffers (the
    // sequences release them with delete[]); others are copied.
    static_assert(sizeof(CORBA::Float) == sizeof(float) && sizeof(CORBA::Long) == sizeof(int32_t),
                  "the reply's sequences hold the record's items as they are");
    const bool adopt = m->newArrays != 0;
    if (L > 0) {
        // The segments read the vertices: before the vertices are handed over.
        ORVEX_CHECK(m->lines != nullptr);
        g->lineArray.length(6 * L);
        float* out = g->lineArray.get_buffer();
        for (int32_t s = 0; s < L; ++s) {
            const int32_t a = m->lines[2 * s];
            const int32_t b = m->lines[2 * s + 1];
            // Both indices are checked before they address the vertices; the segment then becomes
            // six floats, its two end points written out in full.
            ORVEX_CHECK(a >= 0 && a < V && b >= 0 && b < V);
            std::memcpy(out + 6 * s, m->vertices + 3 * a, 3 * sizeof(float));
            std::memcpy(out + 6 * s + 3, m->vertices + 3 * b, 3 * sizeof(float));
        }
        g->nlines = L;
    }
    if (V != 0) {
        ORVEX_CHECK(m->vertices != nullptr);
        const CORBA::ULong n = CORBA::ULong(3 * V);
        if (adopt) {
            // The true flag passes ownership to the sequence; the pointer is then cleared so that
            // releaseMeshOutput does not free the buffer again.
            g->vertArray.replace(n, n, reinterpret_cast<CORBA::Float*>(m->vertices), true);
            m->vertices = nullptr;
        } else {
            g->vertArray.length(n);
            std::memcpy(g->vertArray.get_buffer(), m->vertices, sizeof(float) * n);
        }
        g->nverts = V;
    }
    if (T != 0) {
        ORVEX_CHECK(m->triangles != nullptr);
        const int32_t* t = m->triangles;
        if (!quad) {
            const CORBA::ULong n = CORBA::ULong(3 * T);
            if (adopt) {
                g->faceArray.replace(n, n, reinterpret_cast<CORBA::Long*>(m->triangles), true);
                m->triangles = nullptr;
            } else {
                g->faceArray.length(n);
                std::memcpy(g->faceArray.get_buffer(), t, sizeof(int32_t) * n);
            }
        } else {
            // Here each of the T items is four indices, split along the q[0]-q[2] diagonal with
            // the winding kept: 4 5 6 7 becomes 4 5 6 and 6 7 4. Six indices replace four, so the
            // record's buffer is not adopted.
            g->faceArray.length(6 * T);
            for (int32_t i = 0; i < T; ++i) {
                const int32_t* q = t + 4 * i;
                CORBA::Long* f = g->faceArray.get_buffer() + 6 * i;
                f[0] = q[0];
                f[1] = q[1];
                f[2] = q[2];
                f[3] = q[2];
                f[4] = q[3];
                f[5] = q[0];
            }
        }
        // Counts triangles, not quads: T = 5 quads give 30 indices and 10 faces.
        g->nfaces = g->faceArray.length() / 3;
    }
    // Adopted arrays are null by now; the lines, any copied arrays and the record itself are freed
    // here.
    releaseMeshOutput(m);

    std::printf("Result has %d lines and %d vertices and %d tris \n",
                static_cast<int>(g->lineArray.length()), static_cast<int>(g->vertArray.length()),
                static_cast<int>(g->faceArray.length()));
    std::fflush(stdout);
    return g;
}

}  // namespace orvex
