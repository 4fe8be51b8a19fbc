// Partition of every cell into layers of hexahedra around its site: each
// face is cut into triangles, each triangle with the site forms a sector, and
// each sector is cut into slices of three hexahedra between the face, the
// particle's sphere and the site.
#include "meshing/hex/HexPartition.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/HexQuality.h"
#include "meshing/hex/HexSubdivision.h"
#include "output/RequestBudget.h"

namespace orvex {

namespace {

struct Ring {
    int c[3];    // corners R1..R3
    int centre;  // Rc
    int mid[3];  // RM1 (edge 1-2), RM2 (2-3), RM3 (3-1)
};

void mid(const float* p, const float* q, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = (p[k] + q[k]) / 2;
}

// Point of the sphere (r, s) in the direction of x; false when x is the
// centre (no direction) or the result is not finite.
bool projectChecked(float r, const float s[3], const float x[3], float out[3]) {
    ProjectToSphere(r, s, x, out);
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(out[k])) return false;
    return !(x[0] == s[0] && x[1] == s[1] && x[2] == s[2]);
}

// The twelve quadrilaterals of one slice between rings L and U, in creation
// order; sets T (top quadrilaterals) and the separating / side references.
struct Slice {
    int Sp[3], Sd[6], T[3];
};

Slice sliceQuads(HexPipeline& pipeline, int cell, int vfn, const Ring& L, const Ring& U) {
    Slice s;
    for (int k = 0; k < 3; ++k)
        s.Sp[k] = FindSubFace(pipeline, cell, U.centre, U.mid[k], L.mid[k], L.centre, vfn);
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3;
        s.Sd[2 * k] = FindSubFace(pipeline, cell, U.c[k], L.c[k], L.mid[k], U.mid[k], vfn);
        s.Sd[2 * k + 1] = FindSubFace(pipeline, cell, U.mid[k], L.mid[k], L.c[k1], U.c[k1], vfn);
    }
    for (int k = 0; k < 3; ++k) {
        const int prev = (k + 2) % 3;
        s.T[k] = FindSubFace(pipeline, cell, U.mid[prev], U.c[k], U.mid[k], U.centre, vfn);
    }
    return s;
}

}  // namespace

void SubdividePolygonFace(HexPipeline& pipeline, int c, int t1, int t2, int t3, int centre,
                          int vfn) {
    HexMesher& m = pipeline.mesher;
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    const HexCell& cell = m.hexCells[size_t(c)];
    float S[3], r = cell.sphereRadius;
    for (int k = 0; k < 3; ++k) S[k] = cell.site[k];
    const int t[3] = {t1, t2, t3};
    float C[3];
    for (int k = 0; k < 3; ++k) C[k] = (X(t1)[k] + X(t2)[k] + X(t3)[k]) / 3;
    // Every direction from the site must be defined before anything is made.
    float Q[3][3], P0[3];
    bool defined = projectChecked(r, S, C, P0);
    for (int k = 0; k < 3 && defined; ++k) defined = projectChecked(r, S, X(t[k]), Q[k]);
    if (!defined) {
        std::printf(
            "hexPartition: cell %d, face %d: a sector corner lies on the site; "
            "sector skipped\n",
            c, vfn);
        return;
    }
    auto FOA = [&](const float p[3], int flag) { return FindOrAddVertex(pipeline, p, flag, c); };
    auto FOAmid = [&](int a, int b, int flag) {
        float p[3];
        mid(X(a), X(b), p);
        return FOA(p, flag);
    };
    int E[3];
    for (int k = 0; k < 3; ++k) E[k] = FOAmid(t[k], t[(k + 1) % 3], 0);

    Ring L, U;
    int B[3] = {0, 0, 0};
    Slice last;
    const float ratio = m.ratio;
    // A point between the sphere point Qk and the face corner tk.
    auto between = [&](int k, float f, float out[3]) {
        for (int a = 0; a < 3; ++a) out[a] = Q[k][a] + (X(t[k])[a] - Q[k][a]) * f;
    };
    float f = 1.0f;
    for (int layer = 1; layer <= m.outer; ++layer) {
        f = f * ratio;
        int upperMid[3];
        for (int k = 0; k < 3; ++k) {
            const int k1 = (k + 1) % 3;
            float pa[3], pb[3];
            between(k, f, pa);
            between(k1, f, pb);
            const int A = FOA(pa, 0), Bv = FOA(pb, 0);
            upperMid[k] = FOAmid(A, Bv, 0);
        }
        const bool first = std::fabs(f - ratio) < 1e-5;
        if (first) {
            for (int k = 0; k < 3; ++k) {
                L.c[k] = t[k];
                L.mid[k] = E[k];
            }
            L.centre = FOA(C, 0);
        } else {
            L = U;
        }
        for (int k = 0; k < 3; ++k) U.mid[k] = upperMid[k];
        float p[3];
        for (int k = 0; k < 3; ++k) {
            between(k, f, p);
            U.c[k] = FOA(p, 0);
        }
        for (int a = 0; a < 3; ++a) p[a] = P0[a] - (P0[a] - C[a]) * f;
        U.centre = FOA(p, 0);
        if (first) {
            B[0] = FindSubFaceFrom(pipeline, c, L.mid[0], L.c[0], L.mid[2], L.centre, vfn, true);
            B[1] = FindSubFaceFrom(pipeline, c, L.c[1], L.mid[0], L.centre, L.mid[1], vfn, true);
            B[2] = FindSubFaceFrom(pipeline, c, L.mid[1], L.centre, L.mid[2], L.c[2], vfn, true);
        } else {
            for (int k = 0; k < 3; ++k) B[k] = -last.T[k];
        }
        last = sliceQuads(pipeline, c, vfn, L, U);
    }

    // The slice that reaches the sphere.
    L = U;
    for (int k = 0; k < 3; ++k) U.c[k] = FOA(Q[k], 1);
    U.centre = FOA(P0, 1);
    for (int k = 0; k < 3; ++k) U.mid[k] = FOAmid(U.c[k], U.c[(k + 1) % 3], 1);
    for (int k = 0; k < 3; ++k) B[k] = -last.T[k];
    last = sliceQuads(pipeline, c, vfn, L, U);

    // Inner slices towards the site.
    float g = 1.0f;
    for (int i = 0; i < m.inner + 1; ++i) g *= ratio;
    for (int layer = 1; layer <= m.inner; ++layer) {
        g = g / ratio;
        L = U;
        float p[3];
        for (int k = 0; k < 3; ++k) {
            for (int a = 0; a < 3; ++a) p[a] = X(L.c[k])[a] - (X(L.c[k])[a] - S[a]) * g;
            U.c[k] = FOA(p, 0);
        }
        for (int a = 0; a < 3; ++a) p[a] = P0[a] - (P0[a] - S[a]) * g;
        U.centre = FOA(p, 0);
        for (int k = 0; k < 3; ++k) U.mid[k] = FOAmid(U.c[k], U.c[(k + 1) % 3], 0);
        for (int k = 0; k < 3; ++k) B[k] = -last.T[k];
        last = sliceQuads(pipeline, c, vfn, L, U);
        const Slice& s = last;
        AddHex(pipeline, c, s.Sd[0], s.Sp[0], -s.Sp[2], s.Sd[5], B[0], s.T[0]);
        AddHex(pipeline, c, -s.Sp[0], s.Sd[1], s.Sd[2], s.Sp[1], B[1], s.T[1]);
        AddHex(pipeline, c, -s.Sp[1], s.Sd[3], s.Sd[4], s.Sp[2], B[2], s.T[2]);
    }

    // Apex at the site.
    for (int k = 0; k < 3; ++k) B[k] = -last.T[k];
    int A[3];
    for (int k = 0; k < 3; ++k)
        A[k] = FindSubFace(pipeline, c, centre, U.c[k], U.mid[k], U.c[(k + 1) % 3], vfn);
    AddHex(pipeline, c, B[0], B[1], B[2], A[0], A[1], A[2]);
}

namespace {

int siteVertex(HexPipeline& pipeline, int c) {
    return FindOrAddVertex(pipeline, pipeline.mesher.hexCells[size_t(c)].site, 1, c);
}

}  // namespace

void ProjectToSphere(float r, const float c[3], const float x[3], float out[3]) {
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = x[k] - c[k];
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) out[k] = c[k] + r * (d[k] / len);
}

int MinAngleCorner(const HexPipeline& pipeline, int n, const int* L) {
    auto X = [&pipeline](int v) { return pipeline.mesher.hexVertices[size_t(v)].coord; };
    double best = 1000.0;
    int at = 1;
    for (int k = 1; k <= n; ++k) {
        const int prev = L[k == 1 ? n : k - 1], next = L[k == n ? 1 : k + 1];
        float u[3], w[3];
        for (int a = 0; a < 3; ++a) {
            u[a] = X(prev)[a] - X(L[k])[a];
            w[a] = X(next)[a] - X(L[k])[a];
        }
        const float uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
        const float uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        const float ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        const double angle = std::acos(double(uw) / std::sqrt(double(uu) * double(ww)));
        if (angle < best) {
            best = angle;
            at = k;
        }
    }
    return at;
}

void SubdivideTriangleFace(HexPipeline& pipeline, int c, int j) {
    const std::vector<int> face = pipeline.mesher.hexCells[size_t(c)].faces[size_t(j)];
    const int centre = siteVertex(pipeline, c);
    SubdividePolygonFace(pipeline, c, face[0], face[1], face[2], centre, j);
}

namespace {

// The two sectors of a quadrilateral (q1, q2, q3, q4), its smallest-angle
// corner first; q is rotated to that order.
void splitQuad(HexPipeline& pipeline, int c, int j, std::vector<int>& q) {
    const int L[5] = {0, q[0], q[1], q[2], q[3]};
    const int k = MinAngleCorner(pipeline, 4, L);
    for (int i = 0; i < 4; ++i) q[size_t(i)] = L[1 + (k - 1 + i) % 4];
    const int centre = siteVertex(pipeline, c);
    SubdividePolygonFace(pipeline, c, q[0], q[1], q[3], centre, j);
    SubdividePolygonFace(pipeline, c, q[1], q[2], q[3], centre, j);
}

// The n - 2 sectors of a polygon of n corners, cut off at the smallest angle
// one after another.
void earClip(HexPipeline& pipeline, int c, int j, const std::vector<int>& face) {
    std::vector<int> L(1, 0);
    L.insert(L.end(), face.begin(), face.end());
    int n = int(face.size());
    const int centre = siteVertex(pipeline, c);
    while (n >= 3) {
        const int k = MinAngleCorner(pipeline, n, L.data());
        const int prev = L[size_t(k == 1 ? n : k - 1)], next = L[size_t(k == n ? 1 : k + 1)];
        // The ear keeps the face's turn, as the sectors of triangles and
        // quadrilaterals do: in the opposite turn its hexahedra would be
        // inside out and disagree with their neighbours on shared sub-faces.
        SubdividePolygonFace(pipeline, c, L[size_t(k)], next, prev, centre, j);
        L.erase(L.begin() + k);
        --n;
    }
}

}  // namespace

void SplitQuadFace(HexPipeline& pipeline, int c, int j) {
    std::vector<int>& face = pipeline.mesher.hexCells[size_t(c)].faces[size_t(j)];
    std::vector<int> rotated = face;
    splitQuad(pipeline, c, j, rotated);
    pipeline.mesher.hexCells[size_t(c)].faces[size_t(j)] = rotated;
}

void EarClipFace(HexPipeline& pipeline, int c, int j) {
    const std::vector<int> face = pipeline.mesher.hexCells[size_t(c)].faces[size_t(j)];
    earClip(pipeline, c, j, face);
}

namespace {

// Chebyshev distance: two points closer than the vertex tolerance in every
// coordinate are one vertex.
float apart(const float* p, const float* q) {
    return std::max({std::fabs(p[0] - q[0]), std::fabs(p[1] - q[1]), std::fabs(p[2] - q[2])});
}

// The cell's faces as the partition cuts them (index j as in the face table).
// Two corners of a face edge whose points on the particle's sphere or on the
// innermost ring lie so close that the edge's midpoint falls together with
// an end are one corner there: every slice of a sector over that edge would
// collapse into sub-faces that repeat a vertex. A corner left on fewer than
// three faces (the edge reduction leaves such corners where a face shrank
// away) is no corner of the cell: its two faces fold onto each other there
// and would both build the same sectors. Cells without either keep their
// faces as they are.
std::vector<std::vector<int>> facesToCut(const HexPipeline& pipeline, int c) {
    const HexMesher& m = pipeline.mesher;
    const HexCell& cell = m.hexCells[size_t(c)];
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    std::vector<std::vector<int>> faces = cell.faces;
    // Each corner's point on the sphere and on the innermost ring, as the
    // sectors compute them.
    std::map<int, std::array<float, 6>> inside;
    for (const std::vector<int>& face : faces)
        for (int v : face) {
            if (inside.count(v)) continue;
            std::array<float, 6> p;
            if (!projectChecked(cell.sphereRadius, cell.site, X(v), p.data())) continue;
            float g = 1.0f;
            for (int i = 0; i < m.inner + 1; ++i) g *= m.ratio;
            float q[3] = {p[0], p[1], p[2]};
            for (int layer = 1; layer <= m.inner; ++layer) {
                g = g / m.ratio;
                for (int a = 0; a < 3; ++a) q[a] = q[a] - (q[a] - cell.site[a]) * g;
            }
            for (int a = 0; a < 3; ++a) p[size_t(3 + a)] = q[a];
            inside[v] = p;
        }
    // Twice the tolerance, and a little more for the rounding of midpoints.
    constexpr float kFallTogether = 2.5e-5f;
    std::map<int, int> same;
    auto root = [&same](int v) {
        while (same.count(v) && same[v] != v) v = same[v];
        return v;
    };
    bool changed = false;
    for (const std::vector<int>& face : faces)
        for (size_t k = 0; k < face.size(); ++k) {
            const int a = face[k], b = face[(k + 1) % face.size()];
            const auto pa = inside.find(a), pb = inside.find(b);
            if (a == b || pa == inside.end() || pb == inside.end()) continue;
            // (With ratio 1 the inner rings lie on the site by design.)
            if (apart(X(a), X(b)) >= kFallTogether &&
                apart(pa->second.data(), pb->second.data()) >= kFallTogether &&
                (m.ratio >= 1.0f ||
                 apart(pa->second.data() + 3, pb->second.data() + 3) >= kFallTogether))
                continue;
            const int ra = root(a), rb = root(b);
            if (ra == rb) continue;
            same[std::max(ra, rb)] = std::min(ra, rb);
            changed = true;
        }
    if (changed)
        for (std::vector<int>& face : faces) {
            std::vector<int> kept;
            for (int v : face) {
                const int r = root(v);
                if (kept.empty() || kept.back() != r) kept.push_back(r);
            }
            while (kept.size() > 1 && kept.front() == kept.back()) kept.pop_back();
            face = kept;
        }
    for (;;) {
        std::map<int, int> onFaces;
        for (const std::vector<int>& face : faces)
            if (face.size() >= 3)
                for (int v : face) ++onFaces[v];
        bool dropped = false;
        for (std::vector<int>& face : faces) {
            if (face.size() < 3) continue;
            const size_t before = face.size();
            face.erase(
                std::remove_if(face.begin(), face.end(), [&](int v) { return onFaces[v] < 3; }),
                face.end());
            dropped = dropped || face.size() != before;
        }
        if (!dropped) break;
    }
    return faces;
}

// The radius of the largest ball about the cell's site inside its power
// cell and the box: the least distance from the site to the plane of equal
// power with another site (those of the cells sharing a vertex with it, its
// face neighbours among them) and to the box's faces. Weights are those of the
// load, which made the cells.
double insideRadius(const HexPipeline& pipeline, int c) {
    const HexMesher& m = pipeline.mesher;
    const CellStore* store = pipeline.cellStore.get();
    const HexCell& cell = m.hexCells[size_t(c)];
    double d = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        d = std::min(d, double(cell.site[k]) - m.boxMin[k]);
        d = std::min(d, double(m.boxMax[k]) - cell.site[k]);
    }
    if (!store || store->getNumCells() != m.numCells()) return d;
    const double wi = store->getCellWeight(c);
    std::vector<int> others;
    for (const std::vector<int>& face : cell.faces)
        for (int v : face)
            for (int o : m.hexVertices[size_t(v)].cells)
                if (o != c) others.push_back(o);
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    for (int o : others) {
        const HexCell& other = m.hexCells[size_t(o)];
        double dd = 0;
        for (int k = 0; k < 3; ++k)
            dd += (double(other.site[k]) - cell.site[k]) * (double(other.site[k]) - cell.site[k]);
        if (!(dd > 0)) continue;
        // |x - si|^2 - wi = |x - sj|^2 - wj at distance t from si towards sj.
        d = std::min(d, (dd + wi - store->getCellWeight(o)) / (2 * std::sqrt(dd)));
    }
    return d;
}

}  // namespace

namespace {

// Cost of one slice of one sector (a triangle of a cell face swept from the
// face to the site): about a dozen sub-faces, their vertices, up to three
// hexahedra and their triangles in the drawing. Measured in Release on 100
// and 3,000 random particles (1.6*10^4 and 2.9*10^5 slices): 14.8 to 17.3 us
// and 1,600 to 2,000 bytes of peak resident memory per slice; the time as
// element-steps, of which kWorkBudget take a minute.
constexpr double kBytesPerSlice = 2000.0;
constexpr double kStepsPerSlice = 1200.0;

}  // namespace

RequestEstimate HexPartitionCost(const HexMesher& m, int inner, int outer) {
    double sectors = 0;
    for (int c = 1; c <= m.numCells(); ++c)
        for (const std::vector<int>& face : m.hexCells[size_t(c)].faces)
            if (face.size() >= 3) sectors += double(face.size()) - 2;
    // The slices from the face to the sphere, the one reaching it, the inner
    // ones and the apex.
    const double slices = sectors * (double(std::max(inner, 1)) + std::max(outer, 1) + 2);
    return {slices * kStepsPerSlice, slices * kBytesPerSlice};
}

MeshOutput* PartitionHexCells(HexPipeline& pipeline, int inner, int outer, float ratio) {
    if (!(ratio > 0.0f)) {
        std::printf("hexPartition refused: ratio = %f must be above 0\n", double(ratio));
        return nullptr;
    }
    HexMesher& m = pipeline.mesher;
    // The fourth value of a particle is its sphere's radius here: a radius of
    // zero or below would make every hexahedron of its cell flat or mirrored.
    int noRadius = 0;
    for (int c = 1; c <= m.numCells(); ++c) noRadius += !(m.hexCells[size_t(c)].weight > 0.0f);
    if (noRadius > 0) {
        std::printf("hexPartition refused: %d of %d particles have no positive radius\n", noRadius,
                    m.numCells());
        return nullptr;
    }
    if (!fitsRequestBudget("hexPartition", HexPartitionCost(m, inner, outer))) return nullptr;
    m.inner = inner < 1 ? 1 : inner;
    m.outer = outer < 1 ? 1 : outer;
    m.ratio = ratio > 1.0f ? 1.0f : ratio;
    m.hexahedra.clear();
    m.hexCapacity = 0;
    InvalidateHexLookups(pipeline);
    BeginGrObject(pipeline.drawing);
    MeshOutput* out = newMeshOutput();
    out->allocate(0, 1, 0, 1);
    std::printf("\n\n\n ArbitraryTriangulationCB() is executed!!!\n\n");
    std::printf("outer=%d, inner=%d, ratio=%f\n", m.outer, m.inner, double(m.ratio));
    // A ball reaching beyond its cell would make hexahedra in the neighbour's
    // cell: it is cut at its cell, with a margin so that the slices between
    // the face and the sphere keep their thickness.
    constexpr double kInsideMargin = 0.95;
    // A site outside its own power cell (a much heavier neighbour) has no
    // ball inside it: that cell gets no hexahedra.
    int clamped = 0, outside = 0;
    for (int c = 1; c <= m.numCells(); ++c) {
        HexCell& cell = m.hexCells[size_t(c)];
        cell.sphereRadius = cell.weight;
        const double inside = insideRadius(pipeline, c);
        if (double(cell.weight) > inside) {
            cell.sphereRadius = float(kInsideMargin * std::max(inside, 0.0));
            ++clamped;
            outside += !(cell.sphereRadius > 0.0f);
        }
    }
    std::printf(
        "hexPartition: %d of %d particle spheres reach beyond their cells and are cut "
        "to them\n",
        clamped, m.numCells());
    if (outside > 0)
        std::printf(
            "hexPartition: %d particles lie outside their own cells and get no "
            "hexahedra\n",
            outside);
    int shownSubFaces = 0, shownVertices = 0;
    for (int c = 1; c <= m.numCells(); ++c) {
        HexCell& cell = m.hexCells[size_t(c)];
        cell.numSubFaces = 1;
        cell.subFaces.assign(1, SubFace());
        cell.subFaceVfn.assign(1, 0);
        cell.subFaceOtherVfn.assign(1, 0);
        InvalidateSubFaceLookup(pipeline, c);
        std::vector<std::vector<int>> faces = facesToCut(pipeline, c);
        // About nine sub-faces per slice of a sector, and six at its ends: the
        // cell's index sized once.
        size_t sectors = 0;
        for (const std::vector<int>& face : faces)
            sectors += face.size() >= 3 ? face.size() - 2 : 0;
        ReserveSubFaceLookup(pipeline, c, sectors * (6 + 9 * size_t(m.outer + 1 + m.inner)));
        for (int j = 1; j <= cell.numFaces() && cell.sphereRadius > 0.0f; ++j) {
            std::vector<int>& face = faces[size_t(j)];
            const int n = int(face.size());
            if (face == m.hexCells[size_t(c)].faces[size_t(j)]) {
                if (n < 3) continue;
                if (n == 3)
                    SubdivideTriangleFace(pipeline, c, j);
                else if (n == 4)
                    SplitQuadFace(pipeline, c, j);
                else
                    EarClipFace(pipeline, c, j);
            } else if (n == 3) {
                SubdividePolygonFace(pipeline, c, face[0], face[1], face[2],
                                     siteVertex(pipeline, c), j);
            } else if (n == 4) {
                splitQuad(pipeline, c, j, face);
            } else if (n >= 5) {
                earClip(pipeline, c, j, face);
            }
        }
        const HexCell& done = m.hexCells[size_t(c)];
        if (done.numSubFaces > shownSubFaces || m.numVertices() > shownVertices) {
            shownSubFaces = done.numSubFaces;
            shownVertices = m.numVertices();
            std::printf("numsubfaces=%d/%d, ", done.numSubFaces, 713513);
            std::printf("Voronoi faces=%d, ", done.numFaces());
            std::printf("total faces=%d,\n ", done.numFaces() + done.numSubFaces);
            std::printf("# of vertices=%d/%d\n", m.numVertices(), m.vertexCapacity);
        }
        std::printf("-----Cell # = %d/%d-----\n\n", c, m.numCells());
        std::printf("-----Hexes# = %d/%d-----\n\n", m.numHexes(), m.hexCapacity);
    }
    // The drawing: each sub-face as two triangles over their own corners, cell
    // by cell. Vertices never move while the cells are cut, so it is drawn
    // once they all are, into storage of its final size.
    const size_t subFaces = m.countSubFaces();
    if (6 * subFaces <= size_t(INT32_MAX)) out->reserve(int(2 * subFaces), int(6 * subFaces));

    DrawSubFaces(m, 6, out);
    EndGrObject(pipeline.drawing);
    std::printf("Partition3D returned %d faces and %d verts\n", out->numTriangles,
                out->numVertices);
    PrintInvertedOrFlat("hexPartition", m);
    return out;
}

}  // namespace orvex
