// Voronoi edge reduction: short edges of the cells' faces are merged away
// before the cells are partitioned.
#include "meshing/hex/EdgeReduction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/ParallelParts.h"
#include "meshing/hex/HexPipeline.h"

namespace orvex {

// Which cells a merge has to visit. Replacing a vertex changes a cell only
// when one of its faces holds the vertex or has fewer than two vertices (such
// a face is dropped first); visiting every other cell changes nothing. So a
// merge visits the cells that may reference the vertex and those that may
// hold such a short face, and the result is that of visiting all cells.
// Both lists may hold more cells than needed, never fewer.
struct ReductionIndex {
    // The cells using each vertex when the reduction starts, in one table
    // (vertex v's are initial[firstInitial[v] .. firstInitial[v + 1] - 1]),
    // and the cells a merge gave it since, chained newest first.
    std::vector<int> firstInitial;
    std::vector<int> initial;
    std::vector<int> newestAdded;  // per vertex: a link, -1 none
    struct Link {
        int cell;
        int next;
    };
    std::vector<Link> added;
    std::vector<int> shortFaceCells;
    std::vector<int> visit;  // scratch
    // Per cell: whether it had an edge to merge when the pass began, and
    // whether a merge has changed its faces or moved one of its vertices
    // since. A pass skips a cell that has neither: it would merge nothing.
    std::vector<char> hadShortEdge;
    std::vector<char> touched;
};

namespace {

constexpr float kBoxTolerance = 1e-5f;

void noteUse(ReductionIndex* index, int v, int c) {
    if (!index) return;
    int& newest = index->newestAdded[size_t(v)];
    if (newest >= 0 && index->added[size_t(newest)].cell == c) return;
    index->added.push_back(ReductionIndex::Link{c, newest});
    newest = int(index->added.size()) - 1;
}

// Every cell's faces listed once per vertex and cell, in increasing cell
// order, in two passes (count, then fill) without a list per vertex.
void buildIndex(const HexMesher& m, ReductionIndex& index) {
    const size_t numVertices = m.hexVertices.size();
    std::vector<int> lastCell(numVertices, 0);
    index.firstInitial.assign(numVertices + 1, 0);
    for (int c = 1; c <= m.numCells(); ++c) {
        const HexCell& cell = m.hexCells[size_t(c)];
        for (int j = 1; j <= cell.numFaces(); ++j) {
            const std::vector<int>& face = cell.faces[size_t(j)];
            for (int v : face)
                if (lastCell[size_t(v)] != c) {
                    lastCell[size_t(v)] = c;
                    ++index.firstInitial[size_t(v) + 1];
                }
            if (face.size() < 2) index.shortFaceCells.push_back(c);
        }
    }
    for (size_t v = 0; v < numVertices; ++v) index.firstInitial[v + 1] += index.firstInitial[v];
    index.initial.resize(size_t(index.firstInitial[numVertices]));
    std::vector<int> next(index.firstInitial.begin(), index.firstInitial.end() - 1);
    std::fill(lastCell.begin(), lastCell.end(), 0);
    for (int c = 1; c <= m.numCells(); ++c) {
        const HexCell& cell = m.hexCells[size_t(c)];
        for (int j = 1; j <= cell.numFaces(); ++j)
            for (int v : cell.faces[size_t(j)])
                if (lastCell[size_t(v)] != c) {
                    lastCell[size_t(v)] = c;
                    index.initial[size_t(next[size_t(v)]++)] = c;
                }
    }
    index.newestAdded.assign(numVertices, -1);
    index.hadShortEdge.assign(size_t(m.numCells()) + 1, 0);
    index.touched.assign(size_t(m.numCells()) + 1, 0);
}

inline float distance(const HexMesher& m, int a, int b) {
    const float* p = m.hexVertices[size_t(a)].coord;
    const float* q = m.hexVertices[size_t(b)].coord;
    const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether a pass would try to merge an edge of cell c as it stands: two
// distinct vertices closer than the threshold, consecutive in a face.
bool hasShortEdge(const HexMesher& m, int c, float threshold) {
    const HexCell& cell = m.hexCells[size_t(c)];
    for (int j = 1; j <= cell.numFaces(); ++j) {
        const std::vector<int>& face = cell.faces[size_t(j)];
        for (size_t k = 0, n = face.size(); k < n; ++k) {
            const int a = face[k == 0 ? n - 1 : k - 1], b = face[k];
            if (a != b && distance(m, a, b) < threshold) return true;
        }
    }
    return false;
}

void noteShort(ReductionIndex* index, int c) {
    if (index) index->shortFaceCells.push_back(c);
}

bool hasShortFace(const HexCell& cell) {
    for (int j = 1; j <= cell.numFaces(); ++j)
        if (cell.faces[size_t(j)].size() < 2) return true;
    return false;
}

// Adds every cell to the lists of the vertices of its faces that do not
// list it yet, in cell, face and corner order. The few missing entries are
// found by ranges of cells on threads of their own (the lists are only
// read then) and appended in that order afterwards.
void completeCellLists(HexMesher& m, int ranges) {
    struct Use {
        int vertex, cell;
    };
    std::vector<std::vector<Use>> missing(static_cast<size_t>(ranges));
    RunParts(ranges, 1, m.numCells(), [&](int r, int begin, int end) {
        std::vector<Use>& out = missing[size_t(r)];
        for (int c = begin; c < end; ++c) {
            const size_t first = out.size();
            const HexCell& cell = m.hexCells[size_t(c)];
            for (int j = 1; j <= cell.numFaces(); ++j)
                for (int v : cell.faces[size_t(j)]) {
                    const CellList& cells = m.hexVertices[size_t(v)].cells;
                    if (std::find(cells.begin(), cells.end(), c) != cells.end()) continue;
                    bool noted = false;
                    for (size_t k = first; k < out.size() && !noted; ++k)
                        noted = out[k].vertex == v;
                    if (!noted) out.push_back(Use{v, c});
                }
        }
    });
    for (const std::vector<Use>& uses : missing)
        for (const Use& u : uses) m.hexVertices[size_t(u.vertex)].cells.push_back(u.cell);
}

// One triangle over three new vertices per corner of a face of three or more
// vertices, in cell, face and corner order. The soup of a large load runs to
// hundreds of megabytes of fresh memory: its ranges of cells are written by
// threads of their own into one allocation, each from the offset that the
// corners of the cells before it give.
void writeFaceCorners(const HexMesher& m, MeshOutput& out) {
    const int numCells = m.numCells();
    auto cornersOf = [&m](int c) {
        size_t n = 0;
        const HexCell& cell = m.hexCells[size_t(c)];
        for (int j = 1; j <= cell.numFaces(); ++j)
            if (cell.faces[size_t(j)].size() > 2) n += cell.faces[size_t(j)].size();
        return n;
    };
    const int ranges = PartsFor(numCells, 4096);
    std::vector<size_t> firstCorner(size_t(ranges) + 1, 0);
    RunParts(ranges, 1, numCells, [&](int r, int begin, int end) {
        size_t n = 0;
        for (int c = begin; c < end; ++c) n += cornersOf(c);
        firstCorner[size_t(r) + 1] = n;
    });
    for (int r = 0; r < ranges; ++r) firstCorner[size_t(r) + 1] += firstCorner[size_t(r)];
    const size_t corners = firstCorner[size_t(ranges)];
    if (3 * corners > size_t(INT32_MAX)) {
        // Beyond one record's indices: the appends refuse it as they grow.
        for (int c = 1; c <= numCells; ++c) {
            const HexCell& cell = m.hexCells[size_t(c)];
            for (int j = 1; j <= cell.numFaces(); ++j) {
                const std::vector<int>& w = cell.faces[size_t(j)];
                const size_t n = w.size();
                if (n <= 2) continue;
                for (size_t k = 0; k < n; ++k)
                    out.addTriangleByPoints(m.hexVertices[size_t(w[(k + n - 1) % n])].coord,
                                            m.hexVertices[size_t(w[k])].coord,
                                            m.hexVertices[size_t(w[(k + 1) % n])].coord);
            }
        }
        return;
    }
    // A new record: vertex and triangle numbers start at 0.
    out.reserve(int(corners), int(3 * corners));
    float* const vertices = out.vertices;
    int32_t* const triangles = out.triangles;
    RunParts(ranges, 1, numCells, [&](int r, int begin, int end) {
        size_t t = firstCorner[size_t(r)];
        for (int c = begin; c < end; ++c) {
            const HexCell& cell = m.hexCells[size_t(c)];
            for (int j = 1; j <= cell.numFaces(); ++j) {
                const std::vector<int>& w = cell.faces[size_t(j)];
                const size_t n = w.size();
                if (n <= 2) continue;
                for (size_t k = 0; k < n; ++k, ++t) {
                    const int corner[3] = {w[(k + n - 1) % n], w[k], w[(k + 1) % n]};
                    float* v = vertices + 9 * t;
                    for (int e = 0; e < 3; ++e) {
                        const float* p = m.hexVertices[size_t(corner[e])].coord;
                        v[3 * e] = p[0];
                        v[3 * e + 1] = p[1];
                        v[3 * e + 2] = p[2];
                    }
                    int32_t* tri = triangles + 3 * t;
                    for (int e = 0; e < 3; ++e) tri[e] = int32_t(3 * t) + e;
                }
            }
        }
    });
    out.numVertices = int(3 * corners);
    out.numTriangles = int(corners);
}

}  // namespace

float VertexDistance(const HexPipeline& pipeline, int a, int b) {
    return distance(pipeline.mesher, a, b);
}

void ReplaceVertexInCell(HexPipeline& pipeline, int c, int from, int to) {
    HexCell& cell = pipeline.mesher.hexCells[size_t(c)];
    if (pipeline.reduction) pipeline.reduction->touched[size_t(c)] = 1;
    for (int j = 1; j <= cell.numFaces(); ++j) {
        std::vector<int>& face = cell.faces[size_t(j)];
        const size_t n = face.size();
        if (n < 2) {
            // Dropped, and the faces after it still get the replacement: a
            // face left holding the merged-away vertex would no longer meet
            // its neighbours and leave a hole in the cell.
            cell.faces.erase(cell.faces.begin() + j);
            --j;
            continue;
        }
        // One look at the face: where `from` first is (n: nowhere), and
        // whether it holds `to`.
        size_t first = n;
        bool hasTo = false;
        for (size_t k = 0; k < n; ++k) {
            if (face[k] == from && first == n) first = k;
            if (face[k] == to) hasTo = true;
        }
        if (face[n - 1] == from) {
            if (hasTo)
                face.pop_back();
            else
                face[first] = to;
        } else if (hasTo) {
            if (first < n) face.erase(face.begin() + std::ptrdiff_t(first));
        } else {
            if (first == n) continue;
            face[first] = to;
        }
        noteUse(pipeline.reduction, to, c);
        if (face.size() < 2) noteShort(pipeline.reduction, c);
    }
}

int MergeVertices(HexPipeline& pipeline, int a, int b) {
    HexMesher& m = pipeline.mesher;
    HexVertex& va = m.hexVertices[size_t(a)];
    HexVertex& vb = m.hexVertices[size_t(b)];
    int A = 0, B = 0;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(va.coord[k] - vb.coord[k]) < kBoxTolerance) continue;
        A += std::fabs(va.coord[k] - m.boxMin[k]) < kBoxTolerance;
        A += std::fabs(va.coord[k] - m.boxMax[k]) < kBoxTolerance;
        B += std::fabs(vb.coord[k] - m.boxMin[k]) < kBoxTolerance;
        B += std::fabs(vb.coord[k] - m.boxMax[k]) < kBoxTolerance;
    }
    if (A >= 1 && B >= 1) return 0;
    if (A >= 1) {
        const std::vector<int> cells = vb.cells;
        for (int c : cells) ReplaceVertexInCell(pipeline, c, b, a);
        return 1;
    }
    if (B >= 1) {
        const std::vector<int> cells = va.cells;
        for (int c : cells) ReplaceVertexInCell(pipeline, c, a, b);
        return 1;
    }
    for (int k = 0; k < 3; ++k) va.coord[k] = (va.coord[k] + vb.coord[k]) * 0.5f;
    ReductionIndex* index = pipeline.reduction;
    if (!index) {
        for (int c = 1; c <= m.numCells(); ++c) ReplaceVertexInCell(pipeline, c, b, a);
        return 1;
    }
    // a moved: the edges of every cell that may use it changed length.
    for (int e = index->firstInitial[size_t(a)]; e < index->firstInitial[size_t(a) + 1]; ++e)
        index->touched[size_t(index->initial[size_t(e)])] = 1;
    for (int link = index->newestAdded[size_t(a)]; link >= 0;
         link = index->added[size_t(link)].next)
        index->touched[size_t(index->added[size_t(link)].cell)] = 1;
    std::vector<int>& visit = index->visit;
    visit.assign(index->initial.begin() + index->firstInitial[size_t(b)],
                 index->initial.begin() + index->firstInitial[size_t(b) + 1]);
    for (int link = index->newestAdded[size_t(b)]; link >= 0;
         link = index->added[size_t(link)].next)
        visit.push_back(index->added[size_t(link)].cell);
    visit.insert(visit.end(), index->shortFaceCells.begin(), index->shortFaceCells.end());
    std::sort(visit.begin(), visit.end());
    visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
    for (int c : visit) ReplaceVertexInCell(pipeline, c, b, a);
    // Keep only the cells that still hold a short face.
    std::vector<int>& shorts = index->shortFaceCells;
    std::sort(shorts.begin(), shorts.end());
    shorts.erase(std::unique(shorts.begin(), shorts.end()), shorts.end());
    shorts.erase(std::remove_if(shorts.begin(), shorts.end(),
                                [&m](int c) { return !hasShortFace(m.hexCells[size_t(c)]); }),
                 shorts.end());
    return 1;
}

MeshOutput* ReduceShortEdges(HexPipeline& pipeline, float threshold, float scale) {
    HexMesher& m = pipeline.mesher;
    if (m.numCells() == 0) {
        std::printf("Voronoi3D: no cells are loaded\n");
        return nullptr;
    }
    if (!(scale >= 0.0f && scale <= 1.0f)) scale = 1.0f;
    for (int c = 1; c <= m.numCells(); ++c) m.hexCells[size_t(c)].weight *= scale;

    ReductionIndex index;
    buildIndex(m, index);
    pipeline.reduction = &index;

    auto tryEdge = [&](int a, int b) {
        return distance(m, a, b) < threshold && a != b && MergeVertices(pipeline, a, b) == 1;
    };
    const int ranges = PartsFor(m.numCells(), 2048);
    int passes = 0, repeats = 0;
    long long previous = LLONG_MIN;
    int count;
    do {
        count = 0;
        // Most cells have no edge to merge, the more so in later passes:
        // they are found by threads of their own before the pass.
        RunParts(ranges, 1, m.numCells(), [&](int, int begin, int end) {
            for (int c = begin; c < end; ++c)
                index.hadShortEdge[size_t(c)] = hasShortEdge(m, c, threshold);
        });
        std::fill(index.touched.begin(), index.touched.end(), 0);
        for (int c = 1; c <= m.numCells(); ++c) {
            if (!index.hadShortEdge[size_t(c)] && !index.touched[size_t(c)]) continue;
            HexCell& cell = m.hexCells[size_t(c)];
            for (int j = 1; j <= cell.numFaces(); ++j) {
                {
                    const std::vector<int>& face = cell.faces[size_t(j)];
                    if (face.empty()) continue;
                    if (tryEdge(face.front(), face.back())) ++count;
                }
                for (int k = 1; j <= cell.numFaces() && k < int(cell.faces[size_t(j)].size());
                     ++k) {
                    const std::vector<int>& face = cell.faces[size_t(j)];
                    if (tryEdge(face[size_t(k) - 1], face[size_t(k)])) ++count;
                }
            }
        }
        if (count > 0) {
            std::printf("%d-th Reducing, # of reduced edges=%d \n", passes, count);
            ++passes;
        }
        if (count == previous) ++repeats;
        previous = count;
    } while (repeats < 4 && count > 0);
    pipeline.reduction = nullptr;

    completeCellLists(m, ranges);
    std::printf("The number of times to reduce edges = %d\n", passes);

    BeginGrObject(pipeline.drawing);
    MeshOutput* out = newMeshOutput();
    out->allocate(0, 1, 0, 1);
    writeFaceCorners(m, *out);
    EndGrObject(pipeline.drawing);
    std::printf("Voronoi3D returned %d faces and %d verts\n", out->numTriangles, out->numVertices);
    // Faces and vertices changed: an earlier partition no longer fits them.
    m.stage = HexMesher::Reduced;
    return out;
}

}  // namespace orvex
