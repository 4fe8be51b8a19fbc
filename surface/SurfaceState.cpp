#include "surface/SurfaceState.h"

#include <cmath>

SurfaceStateRecord SurfaceState;

void ClearSurfaceState() { SurfaceState = SurfaceStateRecord(); }

namespace {

std::string Indexed(const char* what, long long i, const char* problem) {
    return std::string(what) + "[" + std::to_string(i) + "] " + problem;
}

}  // namespace

std::string SurfaceStateProblem() {
    const SurfaceStateRecord& s = SurfaceState;
    if (s.MeshState < kMeshNothing || s.MeshState > kMeshDecimated)
        return "MeshState " + std::to_string(s.MeshState) + " outside 0 .. 3";
    if (s.MeshState == kMeshNothing) return "";
    if (s.origin_vertex < 0 || s.origin_tri < 0) return "negative origin counts";
    if (static_cast<int>(s.vertex_records.size()) != s.origin_vertex)
        return "vertex_records.size() != origin_vertex";
    if (static_cast<int>(s.triangle_records.size()) != s.origin_tri)
        return "triangle_records.size() != origin_tri";
    for (int i = 0; i < s.origin_vertex; ++i) {
        const VertexRecord& r = s.vertex_records[i];
        for (float c : r.coord)
            if (!std::isfinite(c) || std::fabs(c) > 3.0001f)
                return Indexed("vertex_records", i, "coord outside [-3, 3]");
        if (r.split_normals.size() % 3 != 0)
            return Indexed("vertex_records", i, "split_normals not a multiple of 3");
    }
    for (int t = 0; t < s.origin_tri; ++t) {
        const TriangleRecord& r = s.triangle_records[t];
        for (int k = 0; k < 3; ++k) {
            if (r.v[k] < 0 || r.v[k] >= s.origin_vertex)
                return Indexed("triangle_records", t, "corner outside the vertex range");
            if (r.v[k] == r.v[(k + 1) % 3])
                return Indexed("triangle_records", t, "repeats a corner");
            if (r.neighbour[k] < -1 || r.neighbour[k] >= s.origin_tri)
                return Indexed("triangle_records", t, "neighbour outside the triangle range");
            const int c = r.corner_normal[k];
            if (c < -1 || (c >= 0 && c >= s.vertex_records[r.v[k]].splitNormalCount()))
                return Indexed("triangle_records", t, "corner_normal without its split normal");
        }
    }
    if (s.MeshState >= kMeshNormals) {
        const std::size_t n = static_cast<std::size_t>(s.origin_vertex);
        if (s.facevalence.size() != n || s.edgevalence.size() != n ||
            s.vertex_triangles.size() != n || s.vertex_rings.size() != n)
            return "adjacency arrays do not have origin_vertex entries";
        if (s.MeshState == kMeshNormals) {
            for (int v = 0; v < s.origin_vertex; ++v) {
                if (static_cast<int>(s.vertex_triangles[v].size()) != s.facevalence[v])
                    return Indexed("vertex_triangles", v, "size() != facevalence");
                if (static_cast<int>(s.vertex_rings[v].size()) != s.edgevalence[v])
                    return Indexed("vertex_rings", v, "size() != edgevalence");
                for (int t : s.vertex_triangles[v])
                    if (t < 0 || t >= s.origin_tri)
                        return Indexed("vertex_triangles", v, "entry outside the triangle range");
                for (int w : s.vertex_rings[v])
                    if (w < 0 || w >= s.origin_vertex || w == v)
                        return Indexed("vertex_rings", v,
                                       "entry outside the vertex range or itself");
            }
        }
    }
    if (s.MeshState == kMeshDecimated) {
        if (s.current_tri < 0 || s.current_tri > static_cast<int>(s.decim_triangles.size()))
            return "current_tri outside the decimated records";
        for (int t = 0; t < s.current_tri; ++t)
            for (int k = 0; k < 3; ++k)
                if (s.decim_triangles[t].v[k] < 0 || s.decim_triangles[t].v[k] >= s.origin_vertex)
                    return Indexed("decim_triangles", t, "corner outside the vertex range");
    } else if (s.current_tri != s.origin_tri) {
        return "current_tri != origin_tri without a decimation";
    }
    return "";
}
