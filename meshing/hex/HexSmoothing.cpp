// One smoothing pass over the free vertices of the cells' sub-faces: each
// moves to a weighted mean of itself and its neighbours in the quadrilaterals
// around it, all computed from the mesh as it was before the pass.
#include "meshing/hex/HexSmoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/HexQuality.h"
#include "meshing/hex/HexSubdivision.h"
#include "output/RequestBudget.h"

namespace orvex {

namespace {

// True when some value of the sorted list lies within 1e-5 of x.
bool nearAny(const std::vector<float>& sorted, float x) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), x - 2e-5f);
    for (; it != sorted.end() && *it <= x + 2e-5f; ++it)
        if (std::fabs(double(*it) - double(x)) < 1e-5) return true;
    return false;
}

typedef std::vector<std::pair<int, std::array<float, 3>>> Moves;

// Makes the moves, then takes back those of the corners of every hexahedron
// that the moves turned inverted or flat (one that was already is left to
// them), until no such hexahedron is left: at worst every move is taken back
// and the mesh is as it was. Returns how many moves were taken back; wasBad
// marks the hexahedra that were inverted or flat before the moves, the only
// ones that can be so after them.
int moveKeepingHexahedraSound(HexMesher& m, const Moves& moves, std::vector<char>& wasBad) {
    const int nh = m.numHexes();
    MarkInvertedOrFlat(m, wasBad);
    std::vector<int> moveOf(m.hexVertices.size(), -1);
    std::vector<std::array<float, 3>> from(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        float* p = m.hexVertices[size_t(moves[i].first)].coord;
        for (int k = 0; k < 3; ++k) {
            from[i][size_t(k)] = p[k];
            p[k] = moves[i].second[size_t(k)];
        }
        moveOf[size_t(moves[i].first)] = int(i);
    }
    // The sound hexahedra around each moved vertex: hexesOf[first[i] .. first[i + 1]).
    // The corners of the hexahedra to check, in one shared array:
    // corners[cornersAt[j] .. cornersAt[j + 1]) for check[j].
    std::vector<int> first(moves.size() + 1, 0), hexesOf;
    std::vector<int> check, corners, cornersAt(1, 0);
    std::vector<int> slot(size_t(nh), -1);  // per hexahedron: its index in check
    for (int h = 0; h < nh; ++h) {
        if (wasBad[size_t(h)]) continue;
        int q[24];
        const int n = HexCornerVertices(m, m.hexahedra[size_t(h)], q);
        bool touched = false;
        for (int i = 0; i < n; ++i)
            if (moveOf[size_t(q[i])] >= 0) {
                ++first[size_t(moveOf[size_t(q[i])]) + 1];
                touched = true;
            }
        if (!touched) continue;
        slot[size_t(h)] = int(check.size());
        check.push_back(h);
        corners.insert(corners.end(), q, q + n);
        cornersAt.push_back(int(corners.size()));
    }
    auto cornersOf = [&](int h, const int*& begin, const int*& end) {
        const int j = slot[size_t(h)];
        begin = corners.data() + cornersAt[size_t(j)];
        end = corners.data() + cornersAt[size_t(j) + 1];
    };
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    hexesOf.resize(size_t(first.back()));
    std::vector<int> filled(first.begin(), first.end() - 1);
    for (int h : check) {
        const int *b, *e;
        cornersOf(h, b, e);
        for (const int* v = b; v != e; ++v)
            if (moveOf[size_t(*v)] >= 0) hexesOf[size_t(filled[size_t(moveOf[size_t(*v)])]++)] = h;
    }
    std::vector<char> takenBack(moves.size(), 0);
    int held = 0;
    while (!check.empty()) {
        std::vector<int> next;
        for (int h : check) {
            if (!HexInvertedOrFlat(m, m.hexahedra[size_t(h)])) continue;
            const int *b, *e;
            cornersOf(h, b, e);
            for (const int* c = b; c != e; ++c) {
                const int v = *c;
                const int i = moveOf[size_t(v)];
                if (i < 0 || takenBack[size_t(i)]) continue;
                takenBack[size_t(i)] = 1;
                ++held;
                for (int k = 0; k < 3; ++k)
                    m.hexVertices[size_t(v)].coord[k] = from[size_t(i)][size_t(k)];
                next.insert(next.end(), hexesOf.begin() + first[size_t(i)],
                            hexesOf.begin() + first[size_t(i) + 1]);
            }
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        check.swap(next);
    }
    return held;
}

}  // namespace

namespace {

// Cost of one vertex of the smoothing pass: its fixing test, its list of
// sub-faces and its move. Measured in Release on 100 and 3,000 random
// particles partitioned (4.1*10^4 and 7.7*10^5 vertices): 4.6 to 5.0 us and
// 320 to 570 bytes of peak resident memory per vertex; the time as
// element-steps, of which kWorkBudget take a minute.
constexpr double kStepsPerVertex = 350.0;
constexpr double kBytesPerVertex = 600.0;

}  // namespace

MeshOutput* SmoothHexMesh(HexPipeline& pipeline, int, float, int) {
    HexMesher& m = pipeline.mesher;
    const double vertices = m.numVertices();
    if (!fitsRequestBudget("hexSmoothing",
                           {vertices * kStepsPerVertex, vertices * kBytesPerVertex}))
        return nullptr;
    std::printf("\n\n\n Smoothing() is executed!!!\n\n");
    const int nv = m.numVertices();
    // Fixing: vertices on the box and vertices sharing one coordinate with a
    // site.
    std::vector<float> siteAxis[3];
    for (int c = 1; c <= m.numCells(); ++c)
        for (int k = 0; k < 3; ++k) siteAxis[k].push_back(m.hexCells[size_t(c)].site[k]);
    for (auto& a : siteAxis) std::sort(a.begin(), a.end());
    for (int v = 1; v <= nv; ++v) {
        HexVertex& x = m.hexVertices[size_t(v)];
        bool fixed = false;
        for (int k = 0; k < 3 && !fixed; ++k)
            fixed = std::fabs(double(x.coord[k]) - double(m.boxMin[k])) < 1e-5 ||
                    std::fabs(double(x.coord[k]) - double(m.boxMax[k])) < 1e-5;
        for (int k = 0; k < 3 && !fixed; ++k) fixed = nearAny(siteAxis[k], x.coord[k]);
        if (fixed) x.boundary = 1;
    }
    // The sub-faces around every vertex, in cell and sub-face order, as one
    // list per vertex in a shared array: around[first[v] .. first[v + 1]).
    std::vector<int> first(size_t(nv) + 2, 0);
    std::vector<std::pair<int, int>> around;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
            around.resize(size_t(first.back()));
        }
        std::vector<int> filled(pass == 1 ? first.begin() : first.end(), first.end());
        for (int c = 1; c <= m.numCells(); ++c) {
            const HexCell& cell = m.hexCells[size_t(c)];
            for (int s = 1; s < cell.numSubFaces; ++s) {
                const SubFace& f = cell.subFaces[size_t(s)];
                for (int i = 0; i < f.count && i < 4; ++i) {
                    const int v = f.v[i];
                    if (v < 1 || v > nv) continue;
                    bool seen = false;
                    for (int j = 0; j < i; ++j) seen = seen || f.v[j] == v;
                    if (seen || m.hexVertices[size_t(v)].boundary != 0) continue;
                    if (pass == 0)
                        ++first[size_t(v) + 1];
                    else
                        around[size_t(filled[size_t(v)]++)] = {c, s};
                }
            }
        }
    }
    // Each free vertex's move reads only the mesh as it was before the pass:
    // chunks of vertices are worked on in threads, and their moves and any
    // printed lines joined in vertex order, as one thread would make them.
    constexpr size_t kVerticesPerChunk = 8192;
    struct Part {
        Moves moved;
        std::string printed;
    };
    std::vector<Part> parts((size_t(nv) + kVerticesPerChunk - 1) / kVerticesPerChunk);
    InChunks(size_t(nv), kVerticesPerChunk, [&](size_t begin, size_t end) {
        Part& part = parts[begin / kVerticesPerChunk];
        std::vector<std::array<int, 4>> quads;
        std::vector<std::pair<int, int>> listed;  // vertex, multiplicity
        for (int v = int(begin) + 1; v <= int(end); ++v) {
            if (m.hexVertices[size_t(v)].boundary != 0) continue;
            quads.clear();
            int collected = 0;
            for (int e = first[size_t(v)]; e < first[size_t(v) + 1]; ++e) {
                const auto& cs = around[size_t(e)];
                if (++collected >= nv) part.printed += "numF exceeded the limit\n";
                const SubFace& f = m.hexCells[size_t(cs.first)].subFaces[size_t(cs.second)];
                int at = 0;
                while (f.v[at] != v) ++at;
                std::array<int, 4> q;
                for (int i = 0; i < 4; ++i) q[size_t(i)] = f.v[(at + i) % 4];
                // The same quadrilateral seen from the other cell counts once.
                bool reversed = false;
                for (const auto& p : quads)
                    reversed = reversed || (q[2] == p[2] && q[1] == p[3] && q[3] == p[1]);
                if (!reversed) quads.push_back(q);
            }
            const int n = int(quads.size());
            if (n < 3) continue;
            listed.clear();
            // Each corner in order of first appearance, with the number of
            // quadrilaterals that hold it (counted as the quadrilaterals pass).
            for (const auto& q : quads)
                for (int i = 0; i < 4; ++i) {
                    const int x = q[size_t(i)];
                    size_t at = 0;
                    while (at < listed.size() && listed[at].first != x) ++at;
                    if (at == listed.size()) {
                        if (listed.size() + 1 >= 199)
                            part.printed += "fqvert exceeded the limit of 200\n";
                        listed.push_back({x, 0});
                    }
                    bool again = false;
                    for (int j = 0; j < i; ++j) again = again || q[size_t(j)] == x;
                    if (!again) ++listed[at].second;
                }
            const float w0 = 2.0f * float(n) / 3.0f;
            std::array<float, 3> p;
            for (int k = 0; k < 3; ++k) {
                double sum = double(w0) * double(m.hexVertices[size_t(v)].coord[k]) / 7.0;
                for (size_t e = 1; e < listed.size(); ++e) {
                    const double w = listed[e].second == 1 ? 2.0 : double(listed[e].second);
                    sum += w * double(m.hexVertices[size_t(listed[e].first)].coord[k]) / 7.0;
                }
                p[size_t(k)] = float(sum / double(w0));
            }
            part.moved.push_back({v, p});
        }
    });
    Moves moved;
    for (const Part& part : parts) {
        std::fputs(part.printed.c_str(), stdout);
        moved.insert(moved.end(), part.moved.begin(), part.moved.end());
    }
    std::vector<char> wasBad;
    const int held = moveKeepingHexahedraSound(m, moved, wasBad);
    if (held > 0)
        std::printf(
            "hexSmoothing: %d vertices kept in place: moving them would invert or "
            "flatten a hexahedron\n",
            held);
    InvalidateHexLookups(pipeline);
    MeshOutput* out = SubFaceTriangles(pipeline);
    std::printf("--->End smoothing\n");
    // Every hexahedron sound before the pass is sound after it: only those
    // that were not need counting again.
    int bad = 0;
    for (int h = 0; h < m.numHexes(); ++h)
        bad += wasBad[size_t(h)] && m.hexahedra[size_t(h)].cell >= 1 &&
               HexInvertedOrFlat(m, m.hexahedra[size_t(h)]);
    std::printf("hexSmoothing: %d of %d hexahedra are inverted or flat\n", bad, m.numHexes());
    return out;
}

}  // namespace orvex
