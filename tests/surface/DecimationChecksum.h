// Checksums of everything a decimation leaves behind: the "tmp" file, the
// output geometry, the decimated records and the adjacency of SurfaceState.
// Two runs that agree on these agree bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/GeometryOutput.h"
#include "surface/SurfaceState.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

// FNV-1a over bytes, fed piece by piece.
class Fnv1a {
public:
    void bytes(const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            hash_ ^= p[i];
            hash_ *= 1099511628211ULL;
        }
    }
    template <class T>
    void value(const T& x) {
        bytes(&x, sizeof x);
    }
    template <class T>
    void values(const std::vector<T>& v) {
        value(static_cast<std::uint64_t>(v.size()));
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
    std::uint64_t get() const { return hash_; }

private:
    std::uint64_t hash_ = 1469598103934665603ULL;
};

inline std::uint64_t ChecksumOfText(const std::string& text) {
    Fnv1a h;
    h.bytes(text.data(), text.size());
    return h.get();
}

inline std::uint64_t ChecksumOfFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ChecksumOfText(bytes);
}

// An uploaded triangle's centroid is hashed as the normal estimation computed
// it; a decimated one keeps its own.
inline void HashCentroid(Fnv1a& h, const TriangleRecord& t) {
    float c[3];
    UploadedCentroid(t, c);
    h.value(c);
}

inline void HashCentroid(Fnv1a& h, const DecimatedTriangleRecord& t) { h.value(t.centroid); }

// An uploaded triangle has no decimation fields; it counts as one whose are
// 0, so that both kinds hash alike.
inline void HashDecimationFields(Fnv1a& h, const TriangleRecord&) {
    const int none = 0;
    for (int k = 0; k < 3; ++k) h.value(none);
}

inline void HashDecimationFields(Fnv1a& h, const DecimatedTriangleRecord& t) {
    h.value(t.attached_begin);
    h.value(t.attached_end);
    h.value(t.status);
}

// A decimated triangle keeps its corner normals; an uploaded one (triangle i
// of SurfaceState's) has them in the state's table.
inline void HashCornerNormals(Fnv1a& h, const TriangleRecord&, std::size_t i) {
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = SurfaceState.corner_normals.at(i, k);
    h.value(c);
}

inline void HashCornerNormals(Fnv1a& h, const DecimatedTriangleRecord& t, std::size_t) {
    h.value(t.corner_normal);
}

template <class Record>
void HashTriangles(Fnv1a& h, const std::vector<Record>& tris) {
    h.value(static_cast<std::uint64_t>(tris.size()));
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const Record& t = tris[i];
        h.value(t.v);
        h.value(t.neighbour);
        HashCentroid(h, t);
        h.value(t.normal);
        HashCornerNormals(h, t, i);
        HashDecimationFields(h, t);
    }
}

// The decimated surface held by SurfaceState: MeshState, current_tri, every
// decimated record (in use or not), the attached and kept vertex lists.
inline std::uint64_t ChecksumOfDecimatedState() {
    const SurfaceStateRecord& s = SurfaceState;
    Fnv1a h;
    h.value(s.MeshState);
    h.value(s.current_tri);
    HashTriangles(h, s.decim_triangles);
    h.values(s.decim_vertex_list);
    h.values(s.decim_vertex_map);
    return h.get();
}

// The rest of SurfaceState a decimation may touch: vertex records (normals and
// split normals), uploaded triangles and the adjacency lists.
inline std::uint64_t ChecksumOfSurfaceRest() {
    const SurfaceStateRecord& s = SurfaceState;
    Fnv1a h;
    h.value(s.origin_vertex);
    h.value(s.origin_tri);
    h.value(static_cast<std::uint64_t>(s.vertex_records.size()));
    for (std::size_t i = 0; i < s.vertex_records.size(); ++i) {
        const VertexRecord& v = s.vertex_records[i];
        h.value(v.coord);
        h.value(v.normal);
        // The vertex's split normals as a list: their number of floats, then the floats.
        const int vertex = static_cast<int>(i);
        const std::size_t floats = 3 * static_cast<std::size_t>(s.split_normals.count(vertex));
        h.value(static_cast<std::uint64_t>(floats));
        if (floats > 0) h.bytes(s.split_normals.of(vertex), floats * sizeof(float));
    }
    HashTriangles(h, s.triangle_records);
    h.values(s.facevalence);
    h.values(s.edgevalence);
    h.value(static_cast<std::uint64_t>(s.vertex_triangles.size()));
    for (const std::vector<int>& l : s.vertex_triangles.lists()) h.values(l);
    h.value(static_cast<std::uint64_t>(s.vertex_rings.size()));
    for (const std::vector<int>& l : s.vertex_rings.lists()) h.values(l);
    return h.get();
}

// Every object, vertex, normal, line and point of the output geometry.
inline std::uint64_t ChecksumOfOutput(const GeometryOutput& g) {
    Fnv1a h;
    h.value(g.vertex_len);
    h.value(g.line_len);
    h.value(g.point_len);
    h.value(g.object_count);
    if (g.vertex_len > 0) {
        h.bytes(g.vertex_buf, sizeof(float) * static_cast<std::size_t>(g.vertex_len));
        h.bytes(g.normal_buf, sizeof(float) * static_cast<std::size_t>(g.vertex_len));
    }
    if (g.line_len > 0) h.bytes(g.line_buf, sizeof(float) * static_cast<std::size_t>(g.line_len));
    if (g.point_len > 0)
        h.bytes(g.point_buf, sizeof(float) * static_cast<std::size_t>(g.point_len));
    for (int i = 0; i < g.object_count; ++i) h.value(g.object_table[i]);
    return h.get();
}
