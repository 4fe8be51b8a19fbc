#pragma once
// The hexahedral pipeline's mesher state (HexPipeline.h holds it): one
// HexCell per power cell of the loaded particles, the shared table of
// HexVertex records, each cell's quadrilateral sub-faces and the list of
// hexahedra. The load (CopyCellsToMesher) fills cells and vertices from the
// cell store; the Voronoi step edits faces,
// weights and vertices; the partition, smoothing and subdivision steps add
// sub-faces, vertices and hexahedra.
//
// Numbering: cells 1..numCells(), faces of a cell 1..numFaces(), vertices
// 1..numVertices(), sub-faces 1..numSubFaces-1; slot 0 of each table is never
// referenced (hexVertices[0] holds the origin). Hexahedra are numbered from 0.
// Every table grows on demand; there is no capacity limit.
//
// Owners: CopyCellsToMesher sets everything; ReduceShortEdges changes weight, faces, vertex
// coordinates and vertex cell lists; the later steps own sub-faces,
// hexahedra, inner, outer and ratio.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace orvex {

// A quadrilateral sub-face: count 4, or -1 for one that subdivision has
// replaced and not yet removed; v its vertex numbers in cyclic order.
struct SubFace {
    int count = 0;
    int v[4] = {0, 0, 0, 0};
};

struct HexCell {
    float site[3] = {0, 0, 0};  // the particle centre
    float weight = 0;           // as loaded; the Voronoi step scales it
    float sphereRadius = 0;     // the sphere the last partition cut the cell at
    // faces[j] (j = 1..numFaces()) holds the vertex numbers of face j in
    // cyclic order, so its size is the vertex count; faces[0] stays empty.
    std::vector<std::vector<int>> faces;
    int numSubFaces = 1;               // the next free sub-face number
    std::vector<SubFace> subFaces;     // index = sub-face number; [0] unused
    std::vector<int> subFaceVfn;       // Voronoi face that first produced the sub-face
    std::vector<int> subFaceOtherVfn;  // second face number (per-cell mesh files only)

    int numFaces() const { return faces.empty() ? 0 : int(faces.size()) - 1; }
};

// The cells of one vertex, read like a std::vector<int>. A mesh has millions
// of vertices and most lie in one or two cells: those lists stay inside the
// record, and only longer ones take storage of their own.
class CellList {
public:
    using value_type = int;
    using size_type = std::size_t;
    using iterator = int*;
    using const_iterator = const int*;

    CellList() { store_.local[0] = store_.local[1] = 0; }
    CellList(std::initializer_list<int> cells) : CellList() {
        assignRange(cells.begin(), cells.end());
    }
    CellList(const CellList& o) : CellList() { assignRange(o.begin(), o.end()); }
    CellList(CellList&& o) noexcept : CellList() { take(o); }
    ~CellList() { release(); }
    CellList& operator=(const CellList& o) {
        if (this != &o) assignRange(o.begin(), o.end());
        return *this;
    }
    CellList& operator=(CellList&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    CellList& operator=(std::initializer_list<int> cells) {
        assignRange(cells.begin(), cells.end());
        return *this;
    }
    operator std::vector<int>() const { return std::vector<int>(begin(), end()); }

    std::size_t size() const { return std::size_t(size_); }
    bool empty() const { return size_ == 0; }
    int* data() { return onHeap() ? store_.heap : store_.local; }
    const int* data() const { return onHeap() ? store_.heap : store_.local; }
    int* begin() { return data(); }
    int* end() { return data() + size_; }
    const int* begin() const { return data(); }
    const int* end() const { return data() + size_; }
    int& operator[](std::size_t i) { return data()[i]; }
    const int& operator[](std::size_t i) const { return data()[i]; }

    void push_back(int cell) {
        if (size_ == capacity_) grow(2 * std::size_t(capacity_));
        data()[size_++] = cell;
    }
    void assign(std::size_t n, int cell) {
        size_ = 0;
        if (n > std::size_t(capacity_)) grow(n);
        std::fill(data(), data() + n, cell);
        size_ = int(n);
    }
    void resize(std::size_t n, int cell = 0) {
        if (n > std::size_t(capacity_)) grow(n);
        if (n > size()) std::fill(data() + size_, data() + n, cell);
        size_ = int(n);
    }
    void clear() { size_ = 0; }

private:
    static constexpr int kLocal = 2;
    bool onHeap() const { return capacity_ > kLocal; }
    void grow(std::size_t capacity) {
        int* p = new int[capacity];
        std::copy(begin(), end(), p);
        release();
        store_.heap = p;
        capacity_ = int(capacity);
    }
    void release() {
        if (onHeap()) delete[] store_.heap;
        capacity_ = kLocal;
    }
    template <class It>
    void assignRange(It first, It last) {
        const std::size_t n = std::size_t(last - first);
        size_ = 0;
        if (n > std::size_t(capacity_)) grow(n);
        std::copy(first, last, data());
        size_ = int(n);
    }
    // Called with this list released (capacity kLocal).
    void take(CellList& o) {
        size_ = o.size_;
        if (o.onHeap()) {
            store_.heap = o.store_.heap;
            capacity_ = o.capacity_;
            o.capacity_ = kLocal;
        } else {
            std::copy(o.store_.local, o.store_.local + o.size_, store_.local);
        }
        o.size_ = 0;
    }

    int size_ = 0;
    int capacity_ = kLocal;
    union {
        int local[kLocal];
        int* heap;
    } store_;
};

inline bool operator==(const CellList& a, const CellList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
inline bool operator!=(const CellList& a, const CellList& b) { return !(a == b); }
inline bool operator==(const CellList& a, const std::vector<int>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
inline bool operator==(const std::vector<int>& a, const CellList& b) { return b == a; }
inline bool operator!=(const CellList& a, const std::vector<int>& b) { return !(a == b); }
inline bool operator!=(const std::vector<int>& a, const CellList& b) { return !(b == a); }

struct HexVertex {
    float coord[3] = {0, 0, 0};
    CellList cells;    // cells whose faces or sub-faces use it, in order of addition
    int boundary = 0;  // 1: smoothing never moves it

    int cellCount() const { return int(cells.size()); }
};

struct Hexahedron {
    int cell = 0;                       // -1: replaced by subdivision, not yet removed
    int faces[6] = {0, 0, 0, 0, 0, 0};  // +s / -s: sub-face s of the cell, stored / reversed order
};

struct HexMesher {
    std::vector<HexCell> hexCells;       // [0] unused
    std::vector<HexVertex> hexVertices;  // [0] the origin placeholder
    int vertexCapacity = 0;              // slots the vertex table is said to hold (growth messages)
    float boxMin[3] = {0, 0, 0};
    float boxMax[3] = {0, 0, 0};
    std::vector<Hexahedron> hexahedra;  // numHexes() = size
    int hexCapacity = 0;
    int inner = 0, outer = 0;
    float ratio = 0;
    // How far the pipeline has come since the last load: each step needs the
    // one before it.
    enum Stage { Loaded = 0, Reduced = 1, Partitioned = 2 };
    int stage = Loaded;

    int numCells() const { return hexCells.empty() ? 0 : int(hexCells.size()) - 1; }
    int numVertices() const { return hexVertices.empty() ? 0 : int(hexVertices.size()) - 1; }
    int numHexes() const { return int(hexahedra.size()); }
    // Sub-faces of all cells together (each cell's 1..numSubFaces-1): what
    // the drawings of the partition and the subdivision reserve for.
    std::size_t countSubFaces() const;
    // Forgets everything: no cells, no vertices, no hexahedra.
    void clear();
};

}  // namespace orvex
