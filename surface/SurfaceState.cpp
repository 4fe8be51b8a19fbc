#include "surface/SurfaceState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "base/Check.h"
#include "base/ParallelParts.h"
#include "output/GeometryOutput.h"

namespace orvex {

SurfaceStateRecord SurfaceState;

void ClearSurfaceState() {
    // Output points the upload left to be written from the vertex records are
    // written before the records go.
    HoldDeferredOutputPoints();
    SurfaceState = SurfaceStateRecord();
}

TriangleSpan UploadedTriangles() {
    return TriangleSpan(SurfaceState.triangle_records, SurfaceState.corner_normals);
}

void CopyUploadedCornerNormals(std::vector<DecimatedTriangleRecord>& triangles, int count) {
    const CornerNormalTable& corners = SurfaceState.corner_normals;
    // No split normal: records made from uploaded ones already read -1.
    if (corners.empty()) return;
    for (int t = 0; t < count; ++t)
        for (int k = 0; k < 3; ++k)
            triangles[static_cast<std::size_t>(t)].corner_normal[k] =
                corners.at(static_cast<std::size_t>(t), k);
}

// ---------------------------------------------------------------------------
// Split normals

void SplitNormalTable::clear() {
    std::vector<int>().swap(first_);
    std::vector<float>().swap(normals_);
}

void SplitNormalTable::append(const float* normals, int sectors) {
    if (first_.empty()) first_.push_back(0);
    normals_.insert(normals_.end(), normals, normals + 3 * static_cast<std::size_t>(sectors));
    first_.push_back(first_.back() + sectors);
}

void SplitNormalTable::finish(int vertex_count) {
    ORVEX_CHECK(first_.empty() || first_.size() == static_cast<std::size_t>(vertex_count) + 1);
    // Without any split normal the table holds nothing, as after an upload.
    if (normals_.empty()) clear();
}

// ---------------------------------------------------------------------------
// Vertex lists

void VertexLists::clear() {
    // Emptied on the same kind of pages.
    Block(first_.get_allocator()).swap(first_);
    Block(entries_.get_allocator()).swap(entries_);
}

namespace {

// Makes `block` hold n elements, their values to be written by the caller. A
// block that must grow is made afresh on huge pages where the kernel grants
// them (its old elements are not kept): the lists of a million vertices span
// tens of megabytes, first written and later read in scattered order, and
// each fresh 4 KiB page costs a fault.
template <class Block>
void SizeForWriting(Block& block, std::size_t n) {
    if (n > block.capacity()) {
        Block(block.get_allocator()).swap(block);
        ReserveOnHugePages(block, n);
    }
    block.resize(n);
}

}  // namespace

void VertexLists::start(const std::vector<int>& lengths) {
    SizeForWriting(first_, lengths.size() + 1);
    long long total = 0;
    for (std::size_t v = 0; v < lengths.size(); ++v) {
        first_[v] = static_cast<int>(total);
        total += lengths[v];
    }
    ORVEX_CHECK(total <= INT_MAX);
    first_[lengths.size()] = static_cast<int>(total);
    SizeForWriting(entries_, static_cast<std::size_t>(total));
}

void VertexLists::keepFirst(const std::vector<int>& lengths) {
    ORVEX_CHECK(lengths.size() == size());
    int kept = 0;
    for (std::size_t v = 0; v < lengths.size(); ++v) {
        const int from = first_[v], length = std::min(lengths[v], first_[v + 1] - from);
        ORVEX_CHECK(length >= 0);
        first_[v] = kept;
        std::copy(entries_.begin() + from, entries_.begin() + from + length,
                  entries_.begin() + kept);
        kept += length;
    }
    first_[lengths.size()] = kept;
    entries_.resize(static_cast<std::size_t>(kept));
}

void VertexLists::assign(const std::vector<std::vector<int>>& lists) {
    std::vector<int> lengths(lists.size());
    for (std::size_t v = 0; v < lists.size(); ++v) lengths[v] = static_cast<int>(lists[v].size());
    start(lengths);
    int* e = entries_.data();
    for (std::size_t v = 0; v < lists.size(); ++v)
        std::copy(lists[v].begin(), lists[v].end(), e + first_[v]);
}

std::vector<std::vector<int>> VertexLists::lists() const {
    std::vector<std::vector<int>> out(size());
    for (std::size_t v = 0; v < out.size(); ++v)
        out[v].assign((*this)[v].begin(), (*this)[v].end());
    return out;
}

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
    }
    const std::size_t split_vertices = s.split_normals.vertexCount();
    if (split_vertices != 0 && split_vertices != static_cast<std::size_t>(s.origin_vertex))
        return "split_normals has neither 0 nor origin_vertex entries";
    for (int i = 0; split_vertices != 0 && i < s.origin_vertex; ++i)
        if (s.split_normals.count(i) < 0)
            return Indexed("split_normals", i, "has a negative count");
    if (!s.corner_normals.empty() &&
        s.corner_normals.triangleCount() != static_cast<std::size_t>(s.origin_tri))
        return "corner_normals has neither 0 nor origin_tri entries";
    for (int t = 0; t < s.origin_tri; ++t) {
        const TriangleRecord& r = s.triangle_records[t];
        for (int k = 0; k < 3; ++k) {
            if (r.v[k] < 0 || r.v[k] >= s.origin_vertex)
                return Indexed("triangle_records", t, "corner outside the vertex range");
            if (r.v[k] == r.v[(k + 1) % 3])
                return Indexed("triangle_records", t, "repeats a corner");
            if (r.neighbour[k] < -1 || r.neighbour[k] >= s.origin_tri)
                return Indexed("triangle_records", t, "neighbour outside the triangle range");
            const int c = s.corner_normals.at(static_cast<std::size_t>(t), k);
            if (c < -1 || (c >= 0 && c >= s.split_normals.count(r.v[k])))
                return Indexed("triangle_records", t, "corner_normal without its split normal");
        }
    }
    if (s.MeshState >= kMeshNormals) {
        // Each pair of arrays is built by the first request that needs it:
        // empty until then.
        const std::size_t n = static_cast<std::size_t>(s.origin_vertex);
        const bool lists = !s.facevalence.empty() || s.vertex_triangles.size() != 0;
        const bool rings = !s.edgevalence.empty() || s.vertex_rings.size() != 0;
        if ((lists && (s.facevalence.size() != n || s.vertex_triangles.size() != n)) ||
            (rings && (s.edgevalence.size() != n || s.vertex_rings.size() != n)))
            return "adjacency arrays have neither 0 nor origin_vertex entries";
        if (s.MeshState == kMeshNormals) {
            for (int v = 0; lists && v < s.origin_vertex; ++v) {
                if (static_cast<int>(s.vertex_triangles[v].size()) != s.facevalence[v])
                    return Indexed("vertex_triangles", v, "size() != facevalence");
                for (int t : s.vertex_triangles[v])
                    if (t < 0 || t >= s.origin_tri)
                        return Indexed("vertex_triangles", v, "entry outside the triangle range");
            }
            for (int v = 0; rings && v < s.origin_vertex; ++v) {
                if (static_cast<int>(s.vertex_rings[v].size()) != s.edgevalence[v])
                    return Indexed("vertex_rings", v, "size() != edgevalence");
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

// ---------------------------------------------------------------------------
// Vertex adjacency

namespace {

bool HasCorner(const TriangleRecord& t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

// BuildVertexTriangles over `parts` contiguous ranges of the triangles, side
// by side: each part counts the corners of its own triangles per vertex; a
// vertex's list then takes part 0's triangles, then part 1's, ..., each part
// writing its own in ascending order from where its share starts, so the
// lists are those of one loop in order. The counts, and then the shares'
// starts within a list, are held in `Count`, one row per part: in a byte,
// while every list is shorter than its largest value, they take a quarter of
// the memory of ints beside the lists. Returns false, with no list built,
// when a list is too long for `Count`: as long as its largest value, or
// with more than that in one part.
template <class Count, class Record>
bool BuildVertexTrianglesInParts(const std::vector<Record>& triangles, int vertex_count,
                                 int triangle_count, int parts, VertexLists& vertex_triangles,
                                 std::vector<int>& facevalence) {
    const std::size_t n = static_cast<std::size_t>(vertex_count);
    // One block from the calling thread, each row zeroed by its own part:
    // freed, it is heap that later requests of this thread reuse.
    const std::unique_ptr<Count[]> block(new Count[static_cast<std::size_t>(parts) * n]);
    Count* const rows = block.get();
    constexpr Count kSaturated = std::numeric_limits<Count>::max();
    // The loops below read what they need through locals: a store through a
    // byte may alias anything, so whatever they reached through a reference
    // would be loaded again after every count.
    const Record* const records = triangles.data();
    // A part whose count of a vertex went past the largest value of Count
    // (and so round to 0) says so: that list is too long for it.
    std::vector<char> wrapped(static_cast<std::size_t>(parts), 0);
    orvex::RunParts(parts, triangle_count, [&](int p, int begin, int end) {
        Count* const count = rows + static_cast<std::size_t>(p) * n;
        const Record* const tri = records;
        const int most = vertex_count;
        std::fill(count, count + n, Count{0});
        bool round = false;
        for (int t = begin; t < end; ++t)
            for (int v : tri[t].v) {
                ORVEX_CHECK(v >= 0 && v < most);
                round |= ++count[v] == 0;
            }
        wrapped[static_cast<std::size_t>(p)] = round;
    });
    if (std::find(wrapped.begin(), wrapped.end(), 1) != wrapped.end()) return false;
    // In one sweep over the vertices: the valences, and each part's count
    // turned into where its share starts within the vertex's list.
    facevalence.resize(n);
    int* const valence = facevalence.data();
    const int vertex_parts = orvex::BalancedPartsFor(vertex_count, 1 << 15);
    std::vector<char> too_long(static_cast<std::size_t>(vertex_parts), 0);
    orvex::RunParts(vertex_parts, vertex_count, [&](int vp, int begin, int end) {
        Count* const first_row = rows;
        const std::size_t stride = n;
        const int row_count = parts;
        int* const total = valence;
        bool longer = false;
        for (int v = begin; v < end; ++v) {
            int at = 0;
            Count* count = first_row + v;
            for (int p = 0; p < row_count; ++p, count += stride) {
                const int c = *count;
                *count = static_cast<Count>(at);
                at += c;
            }
            total[v] = at;
            longer |= at >= kSaturated;
        }
        too_long[static_cast<std::size_t>(vp)] = longer;
    });
    if (std::find(too_long.begin(), too_long.end(), 1) != too_long.end()) return false;
    vertex_triangles.start(facevalence);
    int* const entries = vertex_triangles.entries();
    const int* const starts = vertex_triangles.startOf(0);
    orvex::RunParts(parts, triangle_count, [&](int p, int begin, int end) {
        Count* const at = rows + static_cast<std::size_t>(p) * n;
        const Record* const tri = records;
        const int* const first = starts;
        int* const to = entries;
        for (int t = begin; t < end; ++t)
            for (int v : tri[t].v) to[first[v] + at[v]++] = t;
    });
    return true;
}

}  // namespace

template <class Record>
void BuildVertexTriangles(const std::vector<Record>& triangles, int vertex_count,
                          int triangle_count, VertexLists& vertex_triangles,
                          std::vector<int>& facevalence) {
    // Lists written into the state's own arrays by any caller no longer match
    // what UseUploadedAdjacency built.
    if (&vertex_triangles == &SurfaceState.vertex_triangles ||
        &facevalence == &SurfaceState.facevalence)
        SurfaceState.uploaded_adjacency = false;
    const std::size_t n = static_cast<std::size_t>(vertex_count);
    constexpr int kTrianglesPerPart = 1 << 16;
    const int parts = orvex::PartsFor(triangle_count, kTrianglesPerPart);
    if (parts > 1) {
        // A byte per part and vertex while every list is short enough (all
        // but hubs of hundreds of triangles), else an int.
        if (!BuildVertexTrianglesInParts<unsigned char>(triangles, vertex_count, triangle_count,
                                                        parts, vertex_triangles, facevalence))
            BuildVertexTrianglesInParts<int>(triangles, vertex_count, triangle_count, parts,
                                             vertex_triangles, facevalence);
        return;
    }
    facevalence.assign(n, 0);
    for (int t = 0; t < triangle_count; ++t)
        for (int v : triangles[t].v) {
            ORVEX_CHECK(v >= 0 && v < vertex_count);
            ++facevalence[v];
        }
    vertex_triangles.start(facevalence);
    // Each list fills from its end, the triangles in descending order, so
    // that it holds them in ascending order (no cursor array beside).
    vertex_triangles.startFromBack();
    int* entries = vertex_triangles.entries();
    for (int t = triangle_count - 1; t >= 0; --t)
        for (int v : triangles[t].v) entries[--vertex_triangles.back(v)] = t;
}

template <class Record>
void BuildVertexAdjacency(const std::vector<Record>& triangles, int vertex_count,
                          int triangle_count, VertexLists& vertex_triangles,
                          VertexLists& vertex_rings, std::vector<int>& facevalence,
                          std::vector<int>& edgevalence) {
    BuildVertexTriangles(triangles, vertex_count, triangle_count, vertex_triangles, facevalence);
    BuildVertexRings(triangles, vertex_count, vertex_triangles, facevalence, vertex_rings,
                     edgevalence);
}

template <class Record>
void BuildVertexRings(const std::vector<Record>& triangles, int vertex_count,
                      const VertexLists& vertex_triangles, const std::vector<int>& facevalence,
                      VertexLists& vertex_rings, std::vector<int>& edgevalence) {
    if (&vertex_rings == &SurfaceState.vertex_rings || &edgevalence == &SurfaceState.edgevalence)
        SurfaceState.uploaded_adjacency = false;
    const std::size_t n = static_cast<std::size_t>(vertex_count);
    edgevalence.assign(n, 0);
    // The ring of v, written to `out` (room for facevalence[v] + 2 entries);
    // returns its length. A small fan is searched for repeats directly; a
    // large one (the hub of a triangle fan) marks the corners already in the
    // ring with `stamp` in `marks`, which keeps it linear instead of quadratic.
    constexpr int kSearchedFan = 32;
    auto ring_of = [&](int v, int stamp, std::vector<int>& marks, int* out) {
        const int room = facevalence[v] + 2;
        int count = 0;
        if (facevalence[v] <= kSearchedFan) {
            for (int t : vertex_triangles[v])
                for (int w : triangles[t].v) {
                    if (w == v || count >= room) continue;
                    if (std::find(out, out + count, w) != out + count) continue;
                    out[count++] = w;
                }
            return count;
        }
        if (marks.empty()) marks.assign(n, -1);
        for (int t : vertex_triangles[v])
            for (int w : triangles[t].v) {
                if (w == v || count >= room) continue;
                if (marks[w] == stamp) continue;
                marks[w] = stamp;
                out[count++] = w;
            }
        return count;
    };
    // Each ring is written where it starts in a block with room for the
    // longest each can be (facevalence + 2 entries); the parts of the
    // vertices run side by side, each with its own marks. Then the rings
    // are moved together in place: no second block of them is held.
    for (std::size_t v = 0; v < n; ++v) edgevalence[v] = facevalence[v] + 2;
    vertex_rings.start(edgevalence);
    int* entries = vertex_rings.entries();
    constexpr int kVerticesPerPart = 1 << 15;
    const int parts = orvex::PartsFor(vertex_count, kVerticesPerPart);
    orvex::RunParts(parts, vertex_count, [&](int, int begin, int end) {
        std::vector<int> marks;
        // The triangles of a vertex lie anywhere in the records: those of a
        // vertex a few ahead are fetched meanwhile (a hint only).
        constexpr int kAhead = 6;
        for (int v = begin; v < end; ++v) {
            if (v + kAhead < end)
                for (int t : vertex_triangles[v + kAhead]) __builtin_prefetch(triangles[t].v);
            edgevalence[v] =
                ring_of(v, v, marks, entries + vertex_rings.first(static_cast<std::size_t>(v)));
        }
    });
    vertex_rings.keepFirst(edgevalence);
}

template <class Record>
void BuildTriangleNeighbours(std::vector<Record>& triangles, int triangle_count,
                             const std::vector<int>& facevalence,
                             const VertexLists& vertex_triangles) {
    if (static_cast<const void*>(&triangles) == &SurfaceState.triangle_records)
        SurfaceState.uploaded_adjacency = false;
    // An edge is matched by its two vertices whatever their order: on a
    // consistently oriented surface the two triangles run it in opposite
    // directions. The triangles holding both ends are found in the shorter of
    // the two ascending incident lists (the same triangles in the same order),
    // so a vertex of huge valence costs no more than its neighbours.
    auto across = [&](int i, int p, int q, int current) {
        const int w = facevalence[q] < facevalence[p] ? q : p;
        const int other = w == p ? q : p;
        // The last match in list order wins: searched from the end, the first.
        const VertexLists::List list = vertex_triangles[w];
        for (int n = facevalence[w] - 1; n >= 0; --n) {
            const int t = list[n];
            if (t != i && HasCorner(triangles[t], other)) return t;
        }
        return current;
    };
    // Each triangle writes only its own slots: parts of the triangles run side
    // by side.
    constexpr int kTrianglesPerPart = 1 << 16;
    orvex::RunParts(orvex::PartsFor(triangle_count, kTrianglesPerPart), triangle_count,
                    [&](int, int begin, int end) {
                        for (int i = begin; i < end; ++i) {
                            TriangleRecord& r = triangles[i];
                            const int a = r.v[0], b = r.v[1], c = r.v[2];
                            r.neighbour[2] = across(i, a, b, r.neighbour[2]);
                            r.neighbour[1] = across(i, a, c, r.neighbour[1]);
                            r.neighbour[0] = across(i, b, c, r.neighbour[0]);
                        }
                    });
}

template void BuildVertexTriangles(const std::vector<TriangleRecord>&, int, int, VertexLists&,
                                   std::vector<int>&);
template void BuildVertexTriangles(const std::vector<DecimatedTriangleRecord>&, int, int,
                                   VertexLists&, std::vector<int>&);
template void BuildVertexAdjacency(const std::vector<TriangleRecord>&, int, int, VertexLists&,
                                   VertexLists&, std::vector<int>&, std::vector<int>&);
template void BuildVertexAdjacency(const std::vector<DecimatedTriangleRecord>&, int, int,
                                   VertexLists&, VertexLists&, std::vector<int>&,
                                   std::vector<int>&);
template void BuildVertexRings(const std::vector<TriangleRecord>&, int, const VertexLists&,
                               const std::vector<int>&, VertexLists&, std::vector<int>&);
template void BuildVertexRings(const std::vector<DecimatedTriangleRecord>&, int, const VertexLists&,
                               const std::vector<int>&, VertexLists&, std::vector<int>&);
template void BuildTriangleNeighbours(std::vector<TriangleRecord>&, int, const std::vector<int>&,
                                      const VertexLists&);
template void BuildTriangleNeighbours(std::vector<DecimatedTriangleRecord>&, int,
                                      const std::vector<int>&, const VertexLists&);

namespace {

// Builds the parts of the uploaded triangles' adjacency in `wanted` that the
// state does not hold, with what they are built from, and records them. The
// parts it holds stay: they describe the same triangles.
void UseUploadedParts(unsigned wanted) {
    using Parts = UploadedAdjacencyParts;
    SurfaceStateRecord& s = SurfaceState;
    if (wanted & (Parts::kRings | Parts::kNeighbours)) wanted |= Parts::kTriangleLists;
    unsigned held = s.uploaded_adjacency.parts();
    if ((held & wanted) == wanted) return;
    if (!(held & Parts::kTriangleLists)) {
        BuildVertexTriangles(s.triangle_records, s.origin_vertex, s.origin_tri, s.vertex_triangles,
                             s.facevalence);
        held |= Parts::kTriangleLists;
    }
    if ((wanted & Parts::kRings) && !(held & Parts::kRings)) {
        BuildVertexRings(s.triangle_records, s.origin_vertex, s.vertex_triangles, s.facevalence,
                         s.vertex_rings, s.edgevalence);
        held |= Parts::kRings;
    }
    if ((wanted & Parts::kNeighbours) && !(held & Parts::kNeighbours)) {
        BuildTriangleNeighbours(s.triangle_records, s.origin_tri, s.facevalence,
                                s.vertex_triangles);
        held |= Parts::kNeighbours;
    }
    s.uploaded_adjacency.set(held);
}

}  // namespace

void UseUploadedAdjacency() { UseUploadedParts(UploadedAdjacencyParts::kAll); }

void UseUploadedTriangleLists() { UseUploadedParts(UploadedAdjacencyParts::kTriangleLists); }

void UseUploadedRings() { UseUploadedParts(UploadedAdjacencyParts::kRings); }

void ReleaseStaleAdjacency() {
    SurfaceStateRecord& s = SurfaceState;
    const unsigned held = s.uploaded_adjacency.parts();
    if (!(held & UploadedAdjacencyParts::kTriangleLists)) {
        std::vector<int>().swap(s.facevalence);
        s.vertex_triangles.clear();
    }
    if (!(held & UploadedAdjacencyParts::kRings)) {
        std::vector<int>().swap(s.edgevalence);
        s.vertex_rings.clear();
    }
}

}  // namespace orvex
