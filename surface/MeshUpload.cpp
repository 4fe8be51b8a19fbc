#include "surface/MeshUpload.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "numeric/Check.h"
#include "output/GeometryOutput.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/SurfaceState.h"

// ---------------------------------------------------------------------------
// Input checks

int CheckUploadInput(const float* points, long long points_len, int nverts, const int* faces,
                     long long faces_len, int ntri) {
    if (nverts < 0 || ntri < 0) {
        std::printf("Upload refused: negative count (%d vertices, %d faces)\n", nverts, ntri);
        std::fflush(stdout);
        return 0;
    }
    if (3LL * nverts > points_len || 3LL * ntri > faces_len) {
        std::printf(
            "Upload refused: %d vertices and %d faces need %lld coordinates and %lld indices, "
            "but %lld and %lld were sent\n",
            nverts, ntri, 3LL * nverts, 3LL * ntri, points_len, faces_len);
        std::fflush(stdout);
        return 0;
    }
    if (nverts == 0) {
        std::printf("Upload refused: the mesh has no vertices\n");
        std::fflush(stdout);
        return 0;
    }
    // A NaN or an infinity has every exponent bit set. One branch-free sweep
    // says whether there is any; only then is the first one looked for.
    uint32_t all_exponent_bits = 0;
    for (long long i = 0; i < 3LL * nverts; ++i) {
        uint32_t bits;
        std::memcpy(&bits, points + i, sizeof bits);
        all_exponent_bits |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }
    for (long long i = 0; all_exponent_bits && i < 3LL * nverts; ++i) {
        if (!std::isfinite(points[i])) {
            std::printf(
                "Upload refused: vertex %lld has a coordinate that is not a finite number\n",
                i / 3);
            std::fflush(stdout);
            return 0;
        }
    }
    if (ntri == 0) return 1;
    long long smallest = LLONG_MAX;
    for (long long i = 0; i < 3LL * ntri; ++i) smallest = std::min<long long>(smallest, faces[i]);
    for (int t = 0; t < ntri; ++t) {
        const int* f = faces + 3LL * t;
        for (int k = 0; k < 3; ++k) {
            const long long shifted = static_cast<long long>(f[k]) - smallest;
            if (shifted >= nverts) {
                std::printf(
                    "Upload refused: face %d has the index %d, outside 0 .. %d after subtracting "
                    "the "
                    "smallest index %lld\n",
                    t, f[k], nverts - 1, smallest);
                std::fflush(stdout);
                return 0;
            }
        }
        if (f[0] == f[1] || f[0] == f[2] || f[1] == f[2]) {
            std::printf("Upload refused: face %d repeats a vertex (%d, %d, %d)\n", t, f[0], f[1],
                        f[2]);
            std::fflush(stdout);
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Upload-time mesh

void SortFaceIndices(int out[3], int a, int b, int c) {
    if (a < b) {
        if (b < c) {
            out[0] = a, out[1] = b, out[2] = c;
        } else if (a < c) {
            out[0] = a, out[1] = c, out[2] = b;
        } else {
            out[0] = c, out[1] = a, out[2] = b;
        }
    } else {
        if (a < c) {
            out[0] = b, out[1] = a, out[2] = c;
        } else if (b < c) {
            out[0] = b, out[1] = c, out[2] = a;
        } else {
            out[0] = c, out[1] = b, out[2] = a;
        }
    }
}

Mesh::Mesh(const float* points, int nverts_in, const int* faces_in, int ntri_in)
    : nverts(nverts_in), ntri(ntri_in), verts(nverts_in), faces(ntri_in) {
    // The box starts from the first vertex, so models far from the origin
    // (millimetres, geographic coordinates) are measured correctly.
    double box_min[3] = {0.0, 0.0, 0.0};
    double box_max[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < nverts; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float c = points[3LL * i + k];
            verts[i].coord[k] = c;
            if (i == 0 || c < box_min[k]) box_min[k] = c;
            if (i == 0 || c > box_max[k]) box_max[k] = c;
        }
    }
    long long smallest = 0;
    for (int t = 0; t < ntri; ++t) {
        const int* f = faces_in + 3LL * t;
        SortFaceIndices(faces[t].index, f[0], f[1], f[2]);
        if (t == 0 || faces[t].index[0] < smallest) smallest = faces[t].index[0];
    }
    normalize(box_min, box_max);
    shift = static_cast<int>(smallest);
    for (MeshFace& f : faces)
        for (int& i : f.index) i = static_cast<int>(static_cast<long long>(i) - smallest);
}

void Mesh::normalize(const double box_min[3], const double box_max[3]) {
    // In double precision: the centre and extent of a box far from the origin
    // lose digits in float, and max - min may overflow it.
    double centre[3];
    double factor = 0.0;
    bool have_factor = false;
    for (int k = 0; k < 3; ++k) {
        centre[k] = (box_max[k] + box_min[k]) / 2.0;
        const double extent = box_max[k] - box_min[k];
        if (extent > 0.0 && (!have_factor || 6.0 / extent < factor)) {
            factor = 6.0 / extent;
            have_factor = true;
        }
    }
    // All vertices at one place: they all go to the origin.
    if (!have_factor) factor = 1.0;
    for (MeshVertex& v : verts)
        for (int k = 0; k < 3; ++k)
            v.coord[k] = static_cast<float>((static_cast<double>(v.coord[k]) - centre[k]) * factor);
}

void Mesh::countValences(DiagnosticBuffer& out) {
    tri_start_.assign(static_cast<std::size_t>(nverts) + 1, 0);
    for (const MeshFace& f : faces)
        for (int w : f.index) ++tri_start_[w + 1];
    for (int v = 0; v < nverts; ++v) tri_start_[v + 1] += tri_start_[v];
    tri_list_.resize(static_cast<std::size_t>(tri_start_[nverts]));
    for (MeshVertex& v : verts) v.face_valence = v.edge_valence = 0;

    // Incident faces in ascending order (a face lists each vertex once).
    for (int t = 0; t < ntri; ++t)
        for (int w : faces[t].index) tri_list_[tri_start_[w] + verts[w].face_valence++] = t;
    // Distinct neighbour vertices, counted by marking each one the first time
    // a face of w shows it, which keeps a vertex of huge valence (the hub of a
    // triangle fan) linear instead of quadratic.
    std::vector<int> listed_for(static_cast<std::size_t>(nverts), -1);
    for (int w = 0; w < nverts; ++w) {
        MeshVertex& mv = verts[w];
        for (int n = 0; n < mv.face_valence; ++n) {
            const int* idx = faces[tri_list_[tri_start_[w] + n]].index;
            for (int k = 0; k < 3; ++k) {
                const int u = idx[k];
                if (u == w || listed_for[u] == w) continue;
                listed_for[u] = w;
                ++mv.edge_valence;
            }
        }
    }
    for (int i = 0; i < nverts; ++i) {
        out.text("vert ");
        out.number(i);
        out.text(": facevalence = ");
        out.number(verts[i].face_valence);
        out.text(", edgevalence = ");
        out.number(verts[i].edge_valence);
        out.text("\n");
        ORVEX_CHECK(verts[i].face_valence == tri_start_[i + 1] - tri_start_[i]);
        ORVEX_CHECK(verts[i].edge_valence <= 2 * verts[i].face_valence);
    }
}

int Mesh::triNeighbor(int v, int n) const {
    ORVEX_CHECK(n < verts[v].face_valence);
    return tri_list_[tri_start_[v] + n];
}

void Mesh::releaseIncidentLists() {
    std::vector<int>().swap(tri_start_);
    std::vector<int>().swap(tri_list_);
}

int Mesh::neighbourAcross(int t, int j) const {
    const int a = faces[t].index[(j + 1) % 3];
    const int b = faces[t].index[(j + 2) % 3];
    // The first face other than t holding both a and b, in ascending order. Both
    // incident lists are ascending, so the shorter one gives the same answer.
    const int w = verts[b].face_valence < verts[a].face_valence ? b : a;
    const int other = w == a ? b : a;
    const int n = verts[w].face_valence;
    const int* list = tri_list_.data() + tri_start_[w];
    for (int i = 0; i < n; ++i) {
        const int e = list[i];
        if (e == t) continue;
        const int* idx = faces[e].index;
        if (idx[0] == other || idx[1] == other || idx[2] == other) return e;
    }
    return -1;
}

int Mesh::orient(DiagnosticBuffer& out) {
    std::vector<char> visited(static_cast<std::size_t>(ntri), 0);
    std::vector<int> queue;  // first in, first out: read from head
    queue.reserve(static_cast<std::size_t>(ntri));
    int components = 0;
    for (int f = 0; f < ntri; ++f) {
        if (visited[f]) continue;
        ++components;
        visited[f] = 1;
        queue.clear();
        std::size_t head = 0;
        // A face is queued even when every neighbour is already visited: its
        // turn then changes nothing, which costs less than checking first.
        queue.push_back(f);
        while (head < queue.size()) {
            const int t = queue[head++];
            for (int j = 0; j < 3; ++j) {
                const int t2 = neighbourAcross(t, j);
                if (t2 == -1 || visited[t2]) continue;
                const int a = faces[t].index[(j + 1) % 3];
                const int b = faces[t].index[(j + 2) % 3];
                int* idx = faces[t2].index;
                int l = 0;
                while (l < 3 && idx[l] != a) ++l;
                ORVEX_CHECK(l < 3);
                if (idx[(l + 1) % 3] == b) {
                    // t2 runs the shared edge the same way as t: swap its other two corners.
                    idx[(l + 1) % 3] = idx[(l + 2) % 3];
                    idx[(l + 2) % 3] = b;
                } else {
                    ORVEX_CHECK(faces[t2].index[(l + 2) % 3] == b);
                }
                visited[t2] = 1;
                queue.push_back(t2);
            }
        }
    }
    out.print("number of component = %d\n", components);
    return components;
}

// ---------------------------------------------------------------------------
// The upload

bool IsUploadRecordKind(int howmany) { return howmany == 3 || howmany == 4 || howmany == 6; }

int UploadMesh(int item_no, int howmany, const float* points, int nverts, const int* faces,
               int ntri) {
    ORVEX_CHECK(item_no == 0);
    std::fflush(stdout);
    if (!CheckUploadInput(points, 3LL * (nverts > 0 ? nverts : 0), nverts, faces,
                          3LL * (ntri > 0 ? ntri : 0), ntri))
        return 0;

    DiagnosticBuffer out;
    Mesh mesh(points, nverts, faces, ntri);
    mesh.countValences(out);
    mesh.orient(out);
    mesh.releaseIncidentLists();

    // Checked before the previous surface is released: a refused upload keeps it.
    if (!IsUploadRecordKind(howmany)) {
        out.print("howmany = %d\n", howmany);
        out.print("Upload refused: the vertex record kind must be 3, 4 or 6\n");
        return 0;
    }

    // Build the new records before touching the state, so that a failed
    // allocation leaves the previous surface whole.
    // Each record is written once, defaults and data together: a second sweep
    // over arrays this large costs as much as the first.
    std::vector<VertexRecord> vertex_records;
    vertex_records.reserve(static_cast<std::size_t>(nverts));
    for (int i = 0; i < nverts; ++i) {
        VertexRecord& r = vertex_records.emplace_back();
        for (int k = 0; k < 3; ++k) r.coord[k] = mesh.verts[i].coord[k];
    }
    std::vector<TriangleRecord> triangle_records;
    triangle_records.reserve(static_cast<std::size_t>(ntri));
    for (int t = 0; t < ntri; ++t) {
        TriangleRecord& r = triangle_records.emplace_back();
        for (int k = 0; k < 3; ++k) r.v[k] = mesh.faces[t].index[k];
    }

    SurfaceStateRecord& s = SurfaceState;
    s.MeshState = kMeshUploaded;
    s.origin_vertex = nverts;
    s.origin_tri = ntri;
    s.normals_given = howmany == 6 ? 1 : 0;
    s.vertex_records.swap(vertex_records);
    s.triangle_records.swap(triangle_records);
    s.current_tri = s.origin_tri;
    s.uploaded_adjacency = false;

    out.flush();
    BeginGeometryObject();
    for (const VertexRecord& v : s.vertex_records)
        AddOutputPoint(v.coord[0], v.coord[1], v.coord[2]);
    EndGeometryObject();
    std::fflush(stdout);
    return 1;
}
