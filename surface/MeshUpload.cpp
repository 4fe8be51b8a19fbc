#include "surface/MeshUpload.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/Check.h"
#include "output/GeometryOutput.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/SurfaceState.h"

namespace orvex {

// ---------------------------------------------------------------------------
// Input checks

namespace {

// CheckUploadInput, also giving the smallest face index (LLONG_MAX without faces).
int CheckUpload(const float* points, long long points_len, int nverts, const int* faces,
                long long faces_len, int ntri, long long& smallest) {
    smallest = LLONG_MAX;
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
    int least = faces[0];
    for (long long i = 0; i < 3LL * ntri; ++i) least = std::min(least, faces[i]);
    smallest = least;
    // As for the coordinates: one branch-free sweep, and only when it finds a
    // fault the search for the first one. Index minus smallest lies in
    // 0 .. 2^32 - 1, so it is exact in unsigned 32-bit arithmetic.
    unsigned faulty = 0;
    const unsigned base = static_cast<unsigned>(least), limit = static_cast<unsigned>(nverts);
    for (long long t = 0; t < ntri; ++t) {
        const int* f = faces + 3 * t;
        faulty |= (static_cast<unsigned>(f[0]) - base >= limit ? 1u : 0u) |
                  (static_cast<unsigned>(f[1]) - base >= limit ? 1u : 0u) |
                  (static_cast<unsigned>(f[2]) - base >= limit ? 1u : 0u) |
                  (f[0] == f[1] ? 1u : 0u) | (f[0] == f[2] ? 1u : 0u) | (f[1] == f[2] ? 1u : 0u);
    }
    for (int t = 0; faulty && t < ntri; ++t) {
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

}  // namespace

int CheckUploadInput(const float* points, long long points_len, int nverts, const int* faces,
                     long long faces_len, int ntri) {
    long long smallest;
    return CheckUpload(points, points_len, nverts, faces, faces_len, ntri, smallest);
}

// ---------------------------------------------------------------------------
// Valences, neighbours and orientation

namespace {

// SortFaceIndices, inlined where the upload sorts every face several times.
// Without branches: the order of a face's corners is not predictable.
inline void SortThree(int out[3], int a, int b, int c) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    out[0] = std::min(lo, c);
    out[1] = std::max(lo, std::min(hi, c));
    out[2] = std::max(hi, c);
}

}  // namespace

void SortFaceIndices(int out[3], int a, int b, int c) { SortThree(out, a, b, c); }

namespace {

// The received faces as the upload sees them: the corners of a face shifted
// to start at 0 and in ascending order, and once the orientation has run,
// with two of them swapped where it turned the face. They are read from the
// received array each time instead of being copied: a copy would sit in
// memory beside the new records.
class UploadFaces {
public:
    UploadFaces(const int* faces, int ntri, long long smallest)
        : faces_(faces), ntri_(ntri), smallest_(smallest) {}

    int count() const { return ntri_; }

    // Shifted corner k of face t (unsorted).
    int corner(int t, int k) const {
        return static_cast<int>(static_cast<long long>(faces_[3LL * t + k]) - smallest_);
    }

    // The corners of face t, ascending. Subtracting one value from all three
    // keeps their order, so sorting the shifted indices sorts the received ones.
    void sorted(int t, int out[3]) const {
        SortThree(out, corner(t, 0), corner(t, 1), corner(t, 2));
    }

    // The corners of face t, ascending, then turned by `turn` (Orient).
    void turned(int t, unsigned char turn, int out[3]) const {
        sorted(t, out);
        if (turn >= 2) {
            const int l = turn - 2;
            std::swap(out[(l + 1) % 3], out[(l + 2) % 3]);
        }
    }

private:
    const int* faces_;
    int ntri_;
    long long smallest_;
};

// Appends the decimal digits of `value` to `p`; returns the end.
char* AppendNumber(char* p, int value) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (value < 0) *p++ = '-';
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (magnitude < 10) {
        *p++ = static_cast<char>('0' + magnitude);
        return p;
    }
    char digits[12];
    char* d = digits + sizeof digits;
    while (magnitude >= 100) {
        const unsigned pair = magnitude % 100;
        magnitude /= 100;
        *--d = kPairs[2 * pair + 1];
        *--d = kPairs[2 * pair];
    }
    if (magnitude >= 10) {
        *--d = kPairs[2 * magnitude + 1];
        *--d = kPairs[2 * magnitude];
    } else {
        *--d = static_cast<char>('0' + magnitude);
    }
    const std::size_t len = static_cast<std::size_t>(digits + sizeof digits - d);
    std::memcpy(p, d, len);
    return p + len;
}

char* AppendText(char* p, const char* text, std::size_t len) {
    std::memcpy(p, text, len);
    return p + len;
}

// Per vertex w, in one sweep over the faces of w: the valence line
// "vert %d: facevalence = %d, edgevalence = %d\n", and for every edge from w
// to a larger vertex u, the neighbours across it. across[3 t + j] becomes the
// smallest face other than t that holds both corners of t other than its
// ascending corner j, -1 when there is none.
std::unique_ptr<int[]> CountValencesAndNeighbours(const UploadFaces& faces, int nverts,
                                                  DiagnosticBuffer& out) {
    const int ntri = faces.count();
    const std::size_t n = static_cast<std::size_t>(nverts);
    const std::size_t corner_count = 3 * static_cast<std::size_t>(ntri);
    // Incident faces of all vertices in one block, each list ascending.
    std::vector<int> start(n + 1, 0);
    for (int t = 0; t < ntri; ++t)
        for (int k = 0; k < 3; ++k) ++start[static_cast<std::size_t>(faces.corner(t, k)) + 1];
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<int> incident(corner_count);
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (int t = 0; t < ntri; ++t)
            for (int k = 0; k < 3; ++k) incident[next[faces.corner(t, k)]++] = t;
    }

    // For the vertex w being swept: whether u has been seen beside w, and the
    // first two faces (ascending) that hold both.
    struct Seen {
        int by = -1;
        int first = -1;
        int second = -1;
    };
    std::vector<Seen> seen(n);
    // Every entry is written once below, from the smaller end of its edge, so
    // the array is not filled beforehand.
    std::unique_ptr<int[]> across(new int[corner_count]);
    std::vector<int> ring;  // the ascending corners of w's faces
    char line[128];
    for (int w = 0; w < nverts; ++w) {
        const int* list = incident.data() + start[w];
        const int face_valence = start[w + 1] - start[w];
        ring.resize(3 * static_cast<std::size_t>(face_valence));
        int edge_valence = 0;
        for (int i = 0; i < face_valence; ++i) {
            const int t = list[i];
            int* c = ring.data() + 3 * i;
            faces.sorted(t, c);
            for (int k = 0; k < 3; ++k) {
                if (c[k] == w) continue;
                Seen& s = seen[c[k]];
                if (s.by != w) {
                    s.by = w;
                    s.first = t;
                    s.second = -1;
                    ++edge_valence;
                } else if (s.second == -1) {
                    s.second = t;
                }
            }
        }
        // Each edge once, from its smaller end: in ascending corners the one
        // opposite edge (w, u) is the one that is neither.
        for (int i = 0; i < face_valence; ++i) {
            const int t = list[i];
            const int* c = ring.data() + 3 * i;
            const int kw = c[0] == w ? 0 : (c[1] == w ? 1 : 2);
            for (int k = kw + 1; k < 3; ++k) {
                const Seen& s = seen[c[k]];
                across[3 * static_cast<std::size_t>(t) + (3 - k - kw)] =
                    s.first != t ? s.first : s.second;
            }
        }
        ORVEX_CHECK(edge_valence <= 2 * face_valence);
        char* p = line;
        p = AppendText(p, "vert ", 5);
        p = AppendNumber(p, w);
        p = AppendText(p, ": facevalence = ", 16);
        p = AppendNumber(p, face_valence);
        p = AppendText(p, ", edgevalence = ", 16);
        p = AppendNumber(p, edge_valence);
        *p++ = '\n';
        out.append(line, static_cast<std::size_t>(p - line));
    }
    return across;
}

// Orients every face consistently with the face through which a breadth-first
// search reached it (faces in ascending order start the searches; from each
// face the edges opposite its corners 0, 1, 2 are crossed in turn); prints
// "number of component = %d\n". Sets per face how it was turned: 1 kept
// ascending, 2 + l the two corners other than corner l swapped (`turn` holds
// one entry per face, all 0: not reached yet). `across` follows the corners
// when two swap.
void Orient(const UploadFaces& faces, int* across, std::vector<unsigned char>& turn,
            DiagnosticBuffer& out) {
    const int ntri = faces.count();
    std::vector<int> queue;  // first in, first out: read from head
    queue.reserve(static_cast<std::size_t>(ntri));
    int components = 0;
    for (int f = 0; f < ntri; ++f) {
        if (turn[f]) continue;
        ++components;
        turn[f] = 1;
        queue.clear();
        std::size_t head = 0;
        // A face is queued even when every neighbour is already reached: its
        // turn then changes nothing, which costs less than checking first.
        queue.push_back(f);
        while (head < queue.size()) {
            const int t = queue[head++];
            int it[3];
            faces.turned(t, turn[t], it);
            for (int j = 0; j < 3; ++j) {
                const int t2 = across[3 * static_cast<std::size_t>(t) + j];
                if (t2 == -1 || turn[t2]) continue;
                const int a = it[(j + 1) % 3];
                const int b = it[(j + 2) % 3];
                int idx[3];
                faces.sorted(t2, idx);
                int l = 0;
                while (l < 3 && idx[l] != a) ++l;
                ORVEX_CHECK(l < 3);
                const int p = (l + 1) % 3, q = (l + 2) % 3;
                if (idx[p] == b) {
                    // t2 runs the shared edge the same way as t: swap its other two corners.
                    turn[t2] = static_cast<unsigned char>(2 + l);
                    int* x = across + 3 * static_cast<std::size_t>(t2);
                    std::swap(x[p], x[q]);
                } else {
                    ORVEX_CHECK(idx[q] == b);
                    turn[t2] = 1;
                }
                queue.push_back(t2);
            }
        }
    }
    out.print("number of component = %d\n", components);
}

// Vertex records holding the points normalised into [-3, 3]: the largest
// extent of the bounding box spans it exactly, centred on 0.
std::vector<VertexRecord> NormalisedVertexRecords(const float* points, int nverts) {
    // The box starts from the first vertex, so models far from the origin
    // (millimetres, geographic coordinates) are measured correctly. In double
    // precision: the centre and extent of a box far from the origin lose
    // digits in float, and max - min may overflow it.
    double box_min[3] = {0.0, 0.0, 0.0};
    double box_max[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < nverts; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float c = points[3LL * i + k];
            if (i == 0 || c < box_min[k]) box_min[k] = c;
            if (i == 0 || c > box_max[k]) box_max[k] = c;
        }
    }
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
    // Each record is written once, defaults and data together: a second sweep
    // over arrays this large costs as much as the first.
    std::vector<VertexRecord> records;
    records.reserve(static_cast<std::size_t>(nverts));
    for (int i = 0; i < nverts; ++i) {
        VertexRecord& r = records.emplace_back();
        for (int k = 0; k < 3; ++k)
            r.coord[k] =
                static_cast<float>((static_cast<double>(points[3LL * i + k]) - centre[k]) * factor);
    }
    return records;
}

// The coordinates of the uploaded vertices, three floats each.
void WriteUploadedPoints(float* out) {
    for (const VertexRecord& v : SurfaceState.vertex_records) {
        out[0] = v.coord[0];
        out[1] = v.coord[1];
        out[2] = v.coord[2];
        out += 3;
    }
}

// Releases the surface an accepted upload is about to replace, with all that
// was derived from it, so that the old and the new surface are never held
// together. Until the new one is in place the state is that of process start
// (what a failed allocation then leaves). The decimated surface, vertex_colors
// and the per-vertex data stay, as an upload leaves them: the next decimation
// reuses the decimated arrays.
void ReleaseReplacedSurface() {
    // Output points written from the vertex records are written before the
    // records go.
    HoldDeferredOutputPoints();
    SurfaceStateRecord& s = SurfaceState;
    s.MeshState = kMeshNothing;
    s.origin_vertex = 0;
    s.origin_tri = 0;
    s.current_tri = 0;
    s.normals_given = 0;
    s.uploaded_adjacency = false;
    std::vector<VertexRecord>().swap(s.vertex_records);
    s.split_normals.clear();
    std::vector<TriangleRecord>().swap(s.triangle_records);
    s.corner_normals.clear();
    std::vector<int>().swap(s.facevalence);
    std::vector<int>().swap(s.edgevalence);
    s.vertex_triangles.clear();
    s.vertex_rings.clear();
}

// The upload of a mesh that has passed CheckUpload, which found `smallest`.
int UploadPassedMesh(int howmany, const float* points, int nverts, const int* face_data, int ntri,
                     long long smallest, bool start_output, const UploadRelease& release) {
    // A mesh that passed the checks replaces the surface whatever follows; a
    // kind of record that loads nothing keeps the old one. The output that
    // starts afresh below goes first: its points may be written from the
    // records about to go.
    if (IsUploadRecordKind(howmany)) {
        if (start_output) ResetGeometryOutput();
        ReleaseReplacedSurface();
    }
    DiagnosticBuffer out;
    const UploadFaces faces(face_data, ntri, ntri > 0 ? smallest : 0);
    // The work arrays are all freed before the first record is made, so the
    // records take their memory instead of adding to it. What outlives them
    // (the turns, the text buffer) is allocated first: made after them, it
    // would sit between them and the free end of the heap and keep the
    // records from reusing their pages.
    std::vector<unsigned char> turn(static_cast<std::size_t>(ntri), 0);
    out.reserve();
    // The output's first arrays after the turns: the turns then lie next to
    // the received faces, and once both are freed the vertex records (a few
    // bytes larger than the faces) fit where they were.
    if (start_output && IsUploadRecordKind(howmany)) InitGeometryOutput();
    {
        const std::unique_ptr<int[]> across = CountValencesAndNeighbours(faces, nverts, out);
        Orient(faces, across.get(), turn, out);
    }

    // Checked before the previous surface is released: a refused upload keeps it.
    if (!IsUploadRecordKind(howmany)) {
        out.print("howmany = %d\n", howmany);
        out.print("Upload refused: the vertex record kind must be 3, 4 or 6\n");
        return 0;
    }

    std::vector<TriangleRecord> triangle_records;
    triangle_records.reserve(static_cast<std::size_t>(ntri));
    for (int t = 0; t < ntri; ++t) {
        TriangleRecord& r = triangle_records.emplace_back();
        faces.turned(t, turn[t], r.v);
    }
    std::vector<unsigned char>().swap(turn);
    if (release.faces) release.faces();
    std::vector<VertexRecord> vertex_records = NormalisedVertexRecords(points, nverts);
    if (release.points) release.points();

    SurfaceStateRecord& s = SurfaceState;
    s.MeshState = kMeshUploaded;
    s.origin_vertex = nverts;
    s.origin_tri = ntri;
    s.normals_given = howmany == 6 ? 1 : 0;
    s.vertex_records.swap(vertex_records);
    s.split_normals.clear();
    s.triangle_records.swap(triangle_records);
    s.corner_normals.clear();
    s.current_tri = s.origin_tri;
    s.uploaded_adjacency = false;

    out.flush();
    // The points object is the vertex records' coordinates, written where it
    // is read: a copy held beside the records would stay in memory until the
    // next upload has been received.
    BeginGeometryObject();
    AddDeferredOutputPoints(nverts, WriteUploadedPoints);
    EndGeometryObject();
    std::fflush(stdout);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The upload

bool IsUploadRecordKind(int howmany) { return howmany == 3 || howmany == 4 || howmany == 6; }

int UploadMesh(int item_no, int howmany, const float* points, int nverts, const int* faces,
               int ntri) {
    ORVEX_CHECK(item_no == 0);
    std::fflush(stdout);
    long long smallest;
    if (!CheckUpload(points, 3LL * (nverts > 0 ? nverts : 0), nverts, faces,
                     3LL * (ntri > 0 ? ntri : 0), ntri, smallest))
        return 0;
    return UploadPassedMesh(howmany, points, nverts, faces, ntri, smallest, false, UploadRelease{});
}

int UploadReceivedMesh(int howmany, const float* points, long long points_len, int nverts,
                       const int* faces, long long faces_len, int ntri,
                       const UploadRelease& release) {
    long long smallest;
    if (!CheckUpload(points, points_len, nverts, faces, faces_len, ntri, smallest)) return 0;
    std::fflush(stdout);
    return UploadPassedMesh(howmany, points, nverts, faces, ntri, smallest, true, release);
}

// ---------------------------------------------------------------------------
// Before a new mesh is received

void ReleaseRebuildableAdjacency() {
    SurfaceStateRecord& s = SurfaceState;
    using Parts = UploadedAdjacencyParts;
    const unsigned held = s.uploaded_adjacency.parts();
    if (held & Parts::kTriangleLists) {
        std::vector<int>().swap(s.facevalence);
        s.vertex_triangles.clear();
    }
    if (held & Parts::kRings) {
        std::vector<int>().swap(s.edgevalence);
        s.vertex_rings.clear();
    }
    s.uploaded_adjacency.set(held & Parts::kNeighbours);
}

}  // namespace orvex
