// The server's one process-wide triangle surface, shared by every request:
// the uploaded mesh with its vertex and triangle records, the per-vertex
// adjacency, the decimated surface, and the stage value that orders the
// pipeline (upload -> normals -> sharp edges / decimation -> fitting).
//
// Ownership of the fields:
//   upload (MeshUpload.h)         MeshState := 1, origin_*, vertex_records,
//                                 triangle_records, current_tri, normals_given
//   normals (VertexNormals.h)     MeshState := 2, record normals
//   adjacency (below)             facevalence, edgevalence, vertex_triangles,
//                                 vertex_rings, triangle neighbours
//   sharp edges (SharpEdges.h)    split_normals, corner_normals
//   decimations                   MeshState := 3, decim_triangles,
//                                 decim_vertex_list, decim_vertex_map, current_tri
//   fittings                      vertex_colors (and read everything else)
//
// There is no lock: the server serialises its requests, and every function
// that touches this state must run under that serialisation.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/HugePages.h"

namespace orvex {

// One uploaded vertex. Decimations never change these; their triangles index them.
// Its per-sector normals (split_normals) are kept beside, in SurfaceState.
struct VertexRecord {
    float coord[3] = {0.0f, 0.0f, 0.0f};   // normalised position (inside [-3, 3])
    float normal[3] = {0.0f, 0.0f, 0.0f};  // unit vertex normal once computed, else 0
};

// Per-sector normals of the uploaded vertices on a crease, three floats per
// sector; a vertex without any has none ("null"). Held in one block for all
// vertices with an offset per vertex, and nothing at all while no vertex has
// any (after an upload): most vertices of a surface have none.
class SplitNormalTable {
public:
    // Sectors of vertex v, 0 when it has none.
    int count(int v) const {
        return first_.empty() ? 0 : first_[static_cast<std::size_t>(v) + 1] - first_[v];
    }
    bool has(int v) const { return count(v) > 0; }
    // The 3 * count(v) floats of vertex v, null when it has none.
    const float* of(int v) const { return has(v) ? normals_.data() + 3 * first_[v] : nullptr; }
    float* of(int v) { return has(v) ? normals_.data() + 3 * first_[v] : nullptr; }

    // No vertex has any.
    void clear();
    // Rebuilding, vertex by vertex: append(normals, sectors) once for each
    // vertex 0, 1, ... in turn (sectors 0 for none), then finish(vertex_count).
    void append(const float* normals, int sectors);
    void finish(int vertex_count);
    // Entries per vertex (0 while no vertex has any) and sectors in all.
    std::size_t vertexCount() const { return first_.empty() ? 0 : first_.size() - 1; }
    std::size_t sectorCount() const { return normals_.size() / 3; }

private:
    std::vector<int> first_;  // first sector of every vertex, then the total; empty: none
    std::vector<float> normals_;
};

// An allocator whose containers leave new elements default-initialised: an
// int block that its builder writes whole right after sizing it is not
// zeroed first (that zeroing was a pass of its own over fresh memory on one
// thread).
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Where a VertexLists keeps its two blocks: on the heap, or each in a mapping
// of its own (MapPages), given back to the system when freed. Lists built
// for one request alone take the latter: the server's heap keeps every page
// it grows by, and the next upload would find them still resident.
enum class ListPages { kHeap, kOwnMapping };

// UninitialisedAllocator on the heap or on pages of their own, as chosen
// when the container is made; the choice goes with the blocks when
// containers are swapped or assigned.
template <class T>
struct ListAllocator : UninitialisedAllocator<T> {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;
    template <class U>
    struct rebind {
        using other = ListAllocator<U>;
    };
    ListAllocator() = default;
    explicit ListAllocator(ListPages p) noexcept : pages(p) {}
    template <class U>
    ListAllocator(const ListAllocator<U>& o) noexcept : pages(o.pages) {}
    T* allocate(std::size_t n) {
        if (pages == ListPages::kHeap) return std::allocator<T>().allocate(n);
        return static_cast<T*>(MapPages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pages == ListPages::kHeap)
            std::allocator<T>().deallocate(p, n);
        else
            UnmapPages(p, n * sizeof(T));
    }
    ListPages pages = ListPages::kHeap;
};
template <class T, class U>
bool operator==(const ListAllocator<T>& a, const ListAllocator<U>& b) {
    return a.pages == b.pages;
}
template <class T, class U>
bool operator!=(const ListAllocator<T>& a, const ListAllocator<U>& b) {
    return !(a == b);
}

// Per-vertex lists of indices in one block: the entries of all lists one
// after the other and, per vertex, where its list starts. Built in two passes
// (the lengths, then the entries), with no allocation per vertex: a surface of
// a million vertices holds two blocks instead of a million small ones.
class VertexLists {
public:
    VertexLists() = default;
    explicit VertexLists(ListPages pages)
        : first_(ListAllocator<int>(pages)), entries_(ListAllocator<int>(pages)) {}

    // One vertex's list, read-only; valid until the lists are rebuilt.
    class List {
    public:
        List(const int* begin, const int* end) : begin_(begin), end_(end) {}
        const int* begin() const { return begin_; }
        const int* end() const { return end_; }
        std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
        bool empty() const { return begin_ == end_; }
        int operator[](std::size_t i) const { return begin_[i]; }

    private:
        const int* begin_;
        const int* end_;
    };

    // Vertices (0 when nothing is built).
    std::size_t size() const { return first_.empty() ? 0 : first_.size() - 1; }
    List operator[](std::size_t v) const {
        const int* e = entries_.data();
        return List(e + first_[v], e + first_[v + 1]);
    }
    // Where list v starts, for a prefetch hint.
    const int* startOf(std::size_t v) const { return first_.data() + v; }
    std::size_t entryCount() const { return entries_.size(); }

    // Releases both blocks: no vertex.
    void clear();
    // Two-pass building: start(lengths) sizes the blocks for lists of the
    // given lengths (vertex v's list at entries first(v) .. first(v + 1) - 1),
    // then the caller writes every entry through entries(): until then they
    // hold no defined value.
    void start(const std::vector<int>& lengths);
    int first(std::size_t v) const { return first_[v]; }
    int* entries() { return entries_.data(); }
    // Filling from the back instead: after start(lengths), startFromBack()
    // moves every start to the end of its list; then each entry is written at
    // entries()[--back(v)] until every list is full, which leaves every start
    // where it belongs.
    void startFromBack() {
        for (std::size_t v = 0; v + 1 < first_.size(); ++v) first_[v] = first_[v + 1];
    }
    int& back(std::size_t v) { return first_[v]; }
    // Keeps the first lengths[v] entries of every list v (at most its length),
    // moved together in place; the block keeps its allocation.
    void keepFirst(const std::vector<int>& lengths);
    // The lists of `lists`, in order; and the other way round, a vector per list.
    void assign(const std::vector<std::vector<int>>& lists);
    std::vector<std::vector<int>> lists() const;

    void swap(VertexLists& o) {
        first_.swap(o.first_);
        entries_.swap(o.entries_);
    }

    bool operator==(const VertexLists& o) const {
        return first_ == o.first_ && entries_ == o.entries_;
    }
    bool operator!=(const VertexLists& o) const { return !(*this == o); }

private:
    using Block = std::vector<int, ListAllocator<int>>;
    Block first_;  // size() + 1 starts, the last one the entry count
    Block entries_;
};

// One triangle of the uploaded surface (triangle_records), and the common part
// of the decimated ones. Fields a writer has not yet set hold no defined value.
// It holds nothing that its corners give: a million of these are most of an
// upload's memory.
struct TriangleRecord {
    int v[3] = {0, 0, 0};                  // corners, indices into vertex_records
    int neighbour[3] = {-1, -1, -1};       // triangle across the edge opposite corner k, -1 none
    float normal[3] = {0.0f, 0.0f, 0.0f};  // unit normal (p0 - p2) x (p1 - p2)
};

// Which normal each corner of the uploaded triangles uses: the index of one of
// the corner vertex's split normals, or -1 for its vertex normal. Every corner
// reads -1 until sharp edges split some normals, and until then the table
// holds nothing: kept in the records, these would be a quarter of a plain
// upload's triangle memory.
class CornerNormalTable {
public:
    int at(std::size_t t, int k) const {
        return corners_.empty() ? -1 : corners_[3 * t + static_cast<std::size_t>(k)];
    }
    // True while every corner reads -1 without anything held.
    bool empty() const { return corners_.empty(); }
    // Triangles held (0 while empty).
    std::size_t triangleCount() const { return corners_.size() / 3; }
    // Every corner -1, nothing held.
    void clear() { std::vector<int>().swap(corners_); }
    // Every corner of `triangles` triangles -1 and held, to be set through of().
    void reset(std::size_t triangles) { corners_.assign(3 * triangles, -1); }
    // The three corners of triangle t, after reset().
    int* of(std::size_t t) { return corners_.data() + 3 * t; }

private:
    std::vector<int> corners_;
};

// One triangle of the decimated surface (decim_triangles): the fields of every
// triangle and those only a decimation uses.
struct DecimatedTriangleRecord : TriangleRecord {
    DecimatedTriangleRecord() = default;
    // An uploaded triangle as a decimated one: no attached vertices, live,
    // every corner on its vertex normal (CopyUploadedCornerNormals gives the
    // uploaded corners' choices).
    DecimatedTriangleRecord(const TriangleRecord& t) : TriangleRecord(t) {}
    int corner_normal[3] = {-1, -1, -1};  // split normal used at corner k, -1 = vertex normal
    // Half-open range in decim_vertex_list of the uploaded vertices attached to
    // this triangle.
    int attached_begin = 0;
    int attached_end = 0;
    int status = 0;  // 0 live (decimations may use more values during a run)
    // The corner mean of the uploaded triangle a Lorq run copied this record
    // from (0 in Teld's); nothing reads it.
    float centroid[3] = {0.0f, 0.0f, 0.0f};
};

// The triangles of one surface, uploaded or decimated, read through the fields
// both kinds have (the fittings work on whichever is current).
class TriangleSpan {
public:
    TriangleSpan(const std::vector<TriangleRecord>& t, const CornerNormalTable& corners)
        : uploaded_(t.data()), corners_(&corners), size_(t.size()) {}
    TriangleSpan(const std::vector<DecimatedTriangleRecord>& t)
        : decimated_(t.data()), size_(t.size()) {}
    const TriangleRecord& operator[](std::size_t i) const {
        if (decimated_) return decimated_[i];
        return uploaded_[i];
    }
    // The split normal triangle i uses at corner k, -1 for the vertex normal.
    int cornerNormal(std::size_t i, int k) const {
        if (decimated_) return decimated_[i].corner_normal[k];
        return corners_->at(i, k);
    }
    std::size_t size() const { return size_; }

private:
    const TriangleRecord* uploaded_ = nullptr;
    const DecimatedTriangleRecord* decimated_ = nullptr;
    const CornerNormalTable* corners_ = nullptr;  // of uploaded_
    std::size_t size_ = 0;
};

// Which parts of the uploaded triangles' adjacency SurfaceState holds, each
// built only by the first request that needs it. Assigning false, as every
// writer of the adjacency by other means does, forgets them all; assigning
// true records all of them.
class UploadedAdjacencyParts {
public:
    enum Part : unsigned {
        kTriangleLists = 1,  // facevalence, vertex_triangles
        kRings = 2,          // edgevalence, vertex_rings
        kNeighbours = 4,     // the neighbour slots of triangle_records
        kAll = 7,
    };
    UploadedAdjacencyParts& operator=(bool all) {
        parts_ = all ? kAll : 0u;
        return *this;
    }
    // All of them.
    explicit operator bool() const { return parts_ == kAll; }
    bool has(unsigned parts) const { return (parts_ & parts) == parts; }
    unsigned parts() const { return parts_; }
    void set(unsigned parts) { parts_ = parts & kAll; }

private:
    unsigned parts_ = 0;
};

// Stage values of MeshState.
enum : int {
    kMeshNothing = 0,    // nothing loaded (process start)
    kMeshUploaded = 1,   // a surface is uploaded
    kMeshNormals = 2,    // vertex normals are computed
    kMeshDecimated = 3,  // a decimated surface exists beside the uploaded one
};

struct SurfaceStateRecord {
    int MeshState = kMeshNothing;
    int origin_vertex = 0;                         // number of uploaded vertices
    int origin_tri = 0;                            // number of uploaded triangles
    std::vector<VertexRecord> vertex_records;      // origin_vertex entries
    SplitNormalTable split_normals;                // of vertex_records; none after an upload
    std::vector<TriangleRecord> triangle_records;  // origin_tri entries
    CornerNormalTable corner_normals;              // of triangle_records; empty after an upload
    // Triangles of the current surface: origin_tri after an upload, the number of
    // decimated triangles after a decimation.
    int current_tri = 0;
    int normals_given = 0;  // 1: the vertex normals were supplied, keep them

    // Per uploaded vertex; built on demand by UseUploadedAdjacency and its
    // parts below (each normal method builds only what it reads; sharp edges
    // and decimations take all). A decimation may rewrite them to describe the
    // decimated surface during and after its run; the next request that needs
    // the uploaded surface's rebuilds them. Empty until first built.
    std::vector<int> facevalence;  // incident triangle corners
    std::vector<int> edgevalence;  // distinct neighbour vertices
    VertexLists vertex_triangles;  // facevalence[v] triangle indices
    VertexLists vertex_rings;      // edgevalence[v] vertex indices
    // The parts of the four arrays above and the neighbour slots of
    // triangle_records that are exactly what UseUploadedAdjacency builds
    // from triangle_records (true: all of them). Whatever changes the
    // uploaded triangles or writes the adjacency by other means sets it
    // false: the upload, ClearSurfaceState, the decimations, and the builders
    // below when given the state's arrays.
    UploadedAdjacencyParts uploaded_adjacency;

    // The decimated surface; corners index vertex_records.
    std::vector<DecimatedTriangleRecord> decim_triangles;  // current_tri records in use
    std::vector<int> decim_vertex_list;                    // attached uploaded vertices
    std::vector<int> decim_vertex_map;                     // kept vertex -> uploaded vertex

    int vertex_colors = 0;  // the vertexColor flag of the last fitting
    int data_kind = 0;      // kind of per-vertex data; nothing sets it (4: vertex_data used)
    std::vector<float> vertex_data;  // four floats per vertex for data_kind 4
};

// The one instance. Zero state (MeshState 0, no records) at process start.
extern SurfaceStateRecord SurfaceState;

// The uploaded triangles, read through the fields both kinds have.
TriangleSpan UploadedTriangles();

// Gives the first `count` decimated triangles, made from the uploaded ones at
// the same places, the uploaded corners' split-normal choices. Nothing to do
// while no corner has one: a record made from an uploaded one reads -1.
void CopyUploadedCornerNormals(std::vector<DecimatedTriangleRecord>& triangles, int count);

// Drops the uploaded surface and everything derived from it, leaving the zero
// state of process start.
void ClearSurfaceState();

// Consistency check of the state for tests and debugging: "" when every
// stored index is in range and the adjacency (when MeshState >= 2) has one
// entry per vertex with lists as long as their counts; otherwise a text naming
// the first broken invariant.
std::string SurfaceStateProblem();

// ---------------------------------------------------------------------------
// Vertex adjacency: the one builder of the per-vertex lists and the triangle
// neighbours, for every stage that needs them.

// facevalence[v] = triangle corners at v among the first `triangle_count`
// triangles, vertex_triangles[v] = those triangles in ascending order (empty
// for a vertex no triangle uses). Both arrays are resized to vertex_count.
// Corners must lie in 0 .. vertex_count - 1 (asserted). These builders take
// uploaded (TriangleRecord) and decimated (DecimatedTriangleRecord) triangles.
template <class Record>
void BuildVertexTriangles(const std::vector<Record>& triangles, int vertex_count,
                          int triangle_count, VertexLists& vertex_triangles,
                          std::vector<int>& facevalence);

// BuildVertexTriangles, and then vertex_rings[v] = the distinct other corners
// of those triangles in order of first appearance (at most facevalence[v] + 2
// of them), edgevalence[v] = its length.
template <class Record>
void BuildVertexAdjacency(const std::vector<Record>& triangles, int vertex_count,
                          int triangle_count, VertexLists& vertex_triangles,
                          VertexLists& vertex_rings, std::vector<int>& facevalence,
                          std::vector<int>& edgevalence);

// The second half of BuildVertexAdjacency: the rings from lists that
// BuildVertexTriangles made of the same triangles.
template <class Record>
void BuildVertexRings(const std::vector<Record>& triangles, int vertex_count,
                      const VertexLists& vertex_triangles, const std::vector<int>& facevalence,
                      VertexLists& vertex_rings, std::vector<int>& edgevalence);

// Fills neighbour[k] of every triangle with the triangle sharing the edge
// opposite corner k, whatever the order in which that triangle lists the two
// vertices; -1 stays where there is none. Across an edge of more than two
// triangles the last one found wins. Needs the lists of BuildVertexTriangles.
template <class Record>
void BuildTriangleNeighbours(std::vector<Record>& triangles, int triangle_count,
                             const std::vector<int>& facevalence,
                             const VertexLists& vertex_triangles);

// Makes SurfaceState's adjacency (the four arrays) and the neighbour slots of
// triangle_records those of the uploaded triangles, building only the parts
// uploaded_adjacency does not hold; then records them all. Needs MeshState >= 1.
void UseUploadedAdjacency();

// The same for facevalence and vertex_triangles alone.
void UseUploadedTriangleLists();

// The same for facevalence, vertex_triangles, edgevalence and vertex_rings
// (the triangle neighbours untouched).
void UseUploadedRings();

// Empties the adjacency arrays whose part uploaded_adjacency does not hold,
// so that no lists of another surface (a decimated one) stay beside the
// uploaded one.
void ReleaseStaleAdjacency();

}  // namespace orvex
