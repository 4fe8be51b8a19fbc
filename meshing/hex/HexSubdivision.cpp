// Linear subdivision of every hexahedron into eight: edge midpoints, face
// centres and the centre become vertices, each face splits into four
// quadrilaterals and twelve more cut the hexahedron inside. Neighbours of one
// cell meet again through the shared lookups of vertices and sub-faces.
#include "meshing/hex/HexSubdivision.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/HugePages.h"
#include "base/ParallelParts.h"
#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/HexQuality.h"
#include "output/RequestBudget.h"

namespace orvex {

namespace {

// The corners of one hexahedron: Q1..Q4 of its first face, U1..U4 across the
// edges Q1-U1 .. Q4-U4; the primed ones as the other two side faces see them.
struct Corners {
    int Q[4] = {0, 0, 0, 0};
    int U[4] = {0, 0, 0, 0};
    int Ucheck[4] = {0, 0, 0, 0};
    int vfn[6] = {0, 0, 0, 0, 0, 0};
};

// The hexahedron's references name sub-faces of its own cell.
bool referencesValid(const HexMesher& m, const Hexahedron& h) {
    if (h.cell < 1 || h.cell > m.numCells()) return false;
    const HexCell& c = m.hexCells[size_t(h.cell)];
    for (int r : h.faces)
        if (r == 0 || r >= c.numSubFaces || -r >= c.numSubFaces) return false;
    return true;
}

// Reads the corners from the six faces: the first face in the opposite turn
// to its use, the others as used, so that each side face meets the first face
// along an edge run the other way.
Corners cornersOf(const HexMesher& m, const Hexahedron& h) {
    const HexCell& cell = m.hexCells[size_t(h.cell)];
    Corners k;
    const int r0 = h.faces[0];
    const SubFace& first = cell.subFaces[size_t(r0 > 0 ? r0 : -r0)];
    for (int i = 0; i < 4; ++i) k.Q[i] = r0 > 0 ? first.v[3 - i] : first.v[i];
    k.vfn[0] = cell.subFaceVfn[size_t(r0 > 0 ? r0 : -r0)];
    for (int f = 1; f < 6; ++f) {
        const int r = h.faces[f];
        const int s = r > 0 ? r : -r;
        const SubFace& face = cell.subFaces[size_t(s)];
        k.vfn[f] = cell.subFaceVfn[size_t(s)];
        int E[4];
        for (int i = 0; i < 4; ++i) E[i] = r > 0 ? face.v[i] : face.v[3 - i];
        for (int rot = 0; rot < 4; ++rot) {
            const int e1 = E[rot], e2 = E[(rot + 1) % 4], e3 = E[(rot + 2) % 4],
                      e4 = E[(rot + 3) % 4];
            if (e1 == k.Q[0] && e2 == k.Q[1]) {
                k.U[0] = e4;
                k.U[1] = e3;
            }
            if (e1 == k.Q[2] && e2 == k.Q[3]) {
                k.U[2] = e4;
                k.U[3] = e3;
            }
            if (e1 == k.Q[3] && e2 == k.Q[0]) {
                k.Ucheck[3] = e4;
                k.Ucheck[0] = e3;
            }
            if (e1 == k.Q[1] && e2 == k.Q[2]) {
                k.Ucheck[1] = e4;
                k.Ucheck[2] = e3;
            }
        }
    }
    return k;
}

void midpoint(const float* a, const float* b, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = (a[i] + b[i]) / 2;
}

// Where the new vertices of a hexahedron with corners k go, in the order
// they are looked up: B12..B41, T12..T41, M1..M4, S12..S41, the centre and
// the centres of the faces Q and U. S and the face centres are computed from
// the midpoints as made; a lookup that finds an old vertex near a midpoint
// instead moves them (subdivideOne checks).
struct NewPoints {
    float p[19][3];
};
enum { kB = 0, kT = 4, kM = 8, kS = 12, kCc = 16, kCb = 17, kCt = 18 };

void faceCentreOf(const float* a, const float* b, const float* c, const float* d, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = (a[i] + b[i] + c[i] + d[i]) / 4;
}

void newPointsOf(const HexMesher& m, const Corners& k, NewPoints& n) {
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    const int *Q = k.Q, *U = k.U;
    for (int i = 0; i < 4; ++i) midpoint(X(Q[i]), X(Q[(i + 1) % 4]), n.p[kB + i]);
    for (int i = 0; i < 4; ++i) midpoint(X(U[i]), X(U[(i + 1) % 4]), n.p[kT + i]);
    for (int i = 0; i < 4; ++i) midpoint(X(Q[i]), X(U[i]), n.p[kM + i]);
    for (int i = 0; i < 4; ++i) midpoint(n.p[kB + i], n.p[kT + i], n.p[kS + i]);
    for (int a = 0; a < 3; ++a)
        n.p[kCc][a] = (X(Q[0])[a] + X(U[0])[a] + X(Q[1])[a] + X(U[1])[a] + X(Q[2])[a] + X(U[2])[a] +
                       X(Q[3])[a] + X(U[3])[a]) /
                      8;
    faceCentreOf(n.p[kB], n.p[kB + 1], n.p[kB + 2], n.p[kB + 3], n.p[kCb]);
    faceCentreOf(n.p[kT], n.p[kT + 1], n.p[kT + 2], n.p[kT + 3], n.p[kCt]);
}

bool sameBits(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

// Appends the eight pieces of a hexahedron of cell c with corners k, its new
// vertices at n (newPointsOf).
void subdivideOne(HexPipeline& pipeline, int c, const Corners& k, const NewPoints& n) {
    const HexMesher& m = pipeline.mesher;
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    auto fixedVertex = [&m](int v) { return m.hexVertices[size_t(v)].boundary != 0; };
    const int *Q = k.Q, *U = k.U;
    auto FOA = [&](const float p[3], bool flag) {
        return FindOrAddVertex(pipeline, p, flag ? 1 : 0, c);
    };
    int B[4], T[4], M[4], S[4];
    for (int i = 0; i < 4; ++i)
        B[i] = FOA(n.p[kB + i], fixedVertex(Q[i]) && fixedVertex(Q[(i + 1) % 4]));
    for (int i = 0; i < 4; ++i)
        T[i] = FOA(n.p[kT + i], fixedVertex(U[i]) && fixedVertex(U[(i + 1) % 4]));
    for (int i = 0; i < 4; ++i) M[i] = FOA(n.p[kM + i], fixedVertex(Q[i]) && fixedVertex(U[i]));
    // Every midpoint found as made (the common case): the points built on
    // them stand as computed.
    bool asMade = true;
    for (int i = 0; i < 4; ++i)
        asMade = asMade && sameBits(X(B[i]), n.p[kB + i]) && sameBits(X(T[i]), n.p[kT + i]);
    for (int i = 0; i < 4; ++i) {
        float p[3];
        if (!asMade) midpoint(X(B[i]), X(T[i]), p);
        S[i] = FOA(asMade ? n.p[kS + i] : p, fixedVertex(B[i]) && fixedVertex(T[i]));
    }
    const int Cc = FOA(n.p[kCc], false);
    auto faceCentre = [&](const int* E, const float* made) {
        float q[3];
        if (!asMade) faceCentreOf(X(E[0]), X(E[1]), X(E[2]), X(E[3]), q);
        return FOA(asMade ? made : q, fixedVertex(E[0]) && fixedVertex(E[1]) && fixedVertex(E[2]) &&
                                          fixedVertex(E[3]));
    };
    const int Cb = faceCentre(B, n.p[kCb]);
    const int Ct = faceCentre(T, n.p[kCt]);

    int sorted[6];
    std::copy(k.vfn, k.vfn + 6, sorted);
    std::sort(sorted, sorted + 6);
    const int vfn = sorted[2];

    // Names as in the hexahedron's description: B12 = B[0], B23 = B[1], ...,
    // M1 = M[0], S12 = S[0], ..., Q1 = Q[0], U1 = U[0].
    const int B12 = B[0], B23 = B[1], B34 = B[2], B41 = B[3];
    const int T12 = T[0], T23 = T[1], T34 = T[2], T41 = T[3];
    const int M1 = M[0], M2 = M[1], M3 = M[2], M4 = M[3];
    const int S12 = S[0], S23 = S[1], S34 = S[2], S41 = S[3];
    const int Q1 = Q[0], Q2 = Q[1], Q3 = Q[2], Q4 = Q[3];
    const int U1 = U[0], U2 = U[1], U3 = U[2], U4 = U[3];
    const int quads[36][4] = {
        {U1, M1, S12, T12}, {M1, Q1, B12, S12}, {T12, S12, M2, U2}, {S12, B12, Q2, M2},
        {U2, M2, S23, T23}, {M2, Q2, B23, S23}, {T23, S23, M3, U3}, {S23, B23, Q3, M3},
        {U3, M3, S34, T34}, {M3, Q3, B34, S34}, {T34, S34, M4, U4}, {S34, B34, Q4, M4},
        {U4, M4, S41, T41}, {M4, Q4, B41, S41}, {T41, S41, M1, U1}, {S41, B41, Q1, M1},
        {Cb, B12, Q1, B41}, {B23, Q2, B12, Cb}, {B34, Cb, B41, Q4}, {Q3, B23, Cb, B34},
        {Ct, T41, U1, T12}, {Ct, T12, U2, T23}, {Ct, T34, U4, T41}, {Ct, T23, U3, T34},
        {Cc, Ct, T12, S12}, {Cc, S12, B12, Cb}, {Cc, S34, T34, Ct}, {Cc, Cb, B34, S34},
        {Cc, S23, T23, Ct}, {Cc, Cb, B23, S23}, {Cc, Ct, T41, S41}, {Cc, S41, B41, Cb},
        {Cc, S41, M1, S12}, {Cc, S12, M2, S23}, {Cc, S23, M3, S34}, {Cc, S34, M4, S41}};
    int ref[37];
    for (int i = 0; i < 36; ++i)
        ref[i + 1] =
            FindSubFace(pipeline, c, quads[i][0], quads[i][1], quads[i][2], quads[i][3], vfn);
    // Quadrilateral numbers, negative for the reversed use.
    static const int hexes[8][6] = {{1, 25, -31, 15, -33, 21}, {3, 5, -29, -25, -34, 22},
                                    {31, 27, 11, 13, -36, 23}, {29, 7, 9, -27, -35, 24},
                                    {2, 26, -32, 16, 17, 33},  {4, 6, -30, -26, 18, 34},
                                    {32, 28, 12, 14, 36, 19},  {30, 8, 10, -28, 20, 35}};
    for (const auto& x : hexes) {
        int r[6];
        for (int i = 0; i < 6; ++i) r[i] = x[i] > 0 ? ref[x[i]] : -ref[-x[i]];
        AddHex(pipeline, c, r[0], r[1], r[2], r[3], r[4], r[5]);
    }
}

void reportCornerMismatch(int h, int which, const Hexahedron& hex) {
    std::printf("Error in subdivision [%d], hex# = %d\n faceI= ", which, h);
    for (int r : hex.faces) std::printf("%d ", r);
    std::printf("\n");
}

}  // namespace

namespace {

// Cost of one hexahedron the subdivision makes: its record, its share of the
// new vertices and sub-faces, and its faces in the drawing. Measured in
// Release on 100 random particles partitioned and subdivided twice (1.2*10^5
// and 10^6 hexahedra made): 4.1 to 4.4 us and 540 to 730 bytes of peak
// resident memory per hexahedron; the time as element-steps, of which
// kWorkBudget take a minute.
constexpr double kBytesPerNewHex = 750.0;
constexpr double kStepsPerNewHex = 300.0;

}  // namespace

RequestEstimate HexSubdivisionCost(const HexMesher& m) {
    double whole = 0;
    for (const Hexahedron& h : m.hexahedra) whole += h.cell >= 1 ? 1 : 0;
    // Each hexahedron becomes eight; the old record stays, marked as split.
    const double made = 8 * whole;
    return {made * kStepsPerNewHex, made * kBytesPerNewHex};
}

MeshOutput* SubdivideHexMesh(HexPipeline& pipeline) {
    HexMesher& m = pipeline.mesher;
    // Each subdivision makes eight times the hexahedra of the one before.
    if (!fitsRequestBudget("hexSubdivision", HexSubdivisionCost(m))) return nullptr;
    const int N = m.numHexes();
    std::printf("In the LinearSubdivide code with %d cells...\n", N);
    int lastCell = 0;
    m.hexahedra.reserve(m.hexahedra.size() + 8 * size_t(N));
    AdviseHugePages(m.hexahedra.data(), m.hexahedra.capacity() * sizeof(Hexahedron));
    // Each hexahedron adds at most 36 sub-faces to its cell: room for them
    // up front, so that the cells' tables are not copied while they grow.
    {
        std::vector<size_t> hexesIn(size_t(m.numCells()) + 1, 0);
        for (const Hexahedron& h : m.hexahedra)
            if (h.cell >= 1 && h.cell <= m.numCells()) ++hexesIn[size_t(h.cell)];
        for (int c = 1; c <= m.numCells(); ++c) {
            HexCell& cell = m.hexCells[size_t(c)];
            const size_t room = size_t(cell.numSubFaces) + 36 * hexesIn[size_t(c)];
            cell.subFaces.reserve(room);
            cell.subFaceVfn.reserve(room);
            cell.subFaceOtherVfn.reserve(room);
            // Its index for what is expected: about thirty new sub-faces per
            // hexahedron on random sets (pieces of a face between two of the
            // cell's hexahedra are shared); the table doubles if more come.
            ReserveSubFaceLookup(pipeline, c, size_t(cell.numSubFaces) + 30 * hexesIn[size_t(c)]);
        }
    }
    // About seven new vertices per hexahedron: one per edge, face and centre,
    // each edge and face shared with neighbours.
    ReserveVertexLookup(pipeline, size_t(m.numVertices()) + 7 * size_t(N));
    // Corners and new points of a chunk of hexahedra are worked out on
    // threads (they read only the old vertices and sub-faces, which the
    // chunks before did not change); the lookups that number the new
    // vertices and sub-faces then run in order on this thread.
    struct Plan {
        bool referenced = false;  // the references were valid when planned
        Corners k;
        NewPoints n;
    };
    constexpr int kChunk = 1 << 14;
    std::vector<Plan> plans(size_t(std::min(N, kChunk)));
    for (int h0 = 0; h0 < N; h0 += kChunk) {
        const int count = std::min(kChunk, N - h0);
        RunParts(PartsFor(count, 1024), h0, count, [&](int, int begin, int end) {
            for (int h = begin; h < end; ++h) {
                Plan& plan = plans[size_t(h - h0)];
                const Hexahedron& hex = m.hexahedra[size_t(h)];
                plan.referenced = referencesValid(m, hex);
                if (!plan.referenced) continue;
                plan.k = cornersOf(m, hex);
                bool whole = true;
                for (int i = 0; i < 4; ++i) whole = whole && plan.k.U[i] != 0;
                if (whole) newPointsOf(m, plan.k, plan.n);
            }
        });
        for (int h = h0; h < h0 + count; ++h) {
            const Hexahedron hex = m.hexahedra[size_t(h)];
            Plan& plan = plans[size_t(h - h0)];
            bool whole = referencesValid(m, hex);
            if (whole && !plan.referenced) {
                // Valid only now, through sub-faces made since: planned here.
                plan.k = cornersOf(m, hex);
                bool opposite = true;
                for (int i = 0; i < 4; ++i) opposite = opposite && plan.k.U[i] != 0;
                if (opposite) newPointsOf(m, plan.k, plan.n);
            }
            const Corners& k = plan.k;
            if (whole)
                for (int i = 0; i < 4; ++i) whole = whole && k.U[i] != 0;
            if (!whole) {
                // Not a closed hexahedron: without its four opposite corners its
                // pieces would be made of vertex 0. It stays as it is.
                std::printf(
                    "hexSubdivision: hexahedron %d of cell %d has no four opposite corners; "
                    "kept whole\n",
                    h, hex.cell);
            } else {
                lastCell = hex.cell;
                HexCell& cell = m.hexCells[size_t(hex.cell)];
                m.hexahedra[size_t(h)].cell = -1;
                for (int r : hex.faces) cell.subFaces[size_t(r > 0 ? r : -r)].count = -1;
                for (int i = 0; i < 4; ++i)
                    if (k.U[i] != k.Ucheck[i]) reportCornerMismatch(h, i, hex);
                subdivideOne(pipeline, hex.cell, k, plan.n);
            }
            if (h % 10 == 0) std::printf("Hexahedrons in MLCS= %d out of /%d\n", h, N);
        }
    }
    std::printf(" num hex=%d", m.numHexes());
    std::printf(" num subfaces of cell %d=%d", lastCell,
                lastCell > 0 ? m.hexCells[size_t(lastCell)].numSubFaces : 0);
    std::printf(" num vertices = %d\n", m.numVertices());
    std::printf("\n Useless hex # = ");

    // Removal of the replaced hexahedra: the position of each run of them is
    // printed as it would be if they were taken out one after another.
    size_t kept = 0;
    bool inRun = false;
    for (size_t h = 0; h < m.hexahedra.size(); ++h) {
        if (m.hexahedra[h].cell == -1) {
            if (!inRun) std::printf("%d ", int(kept));
            inRun = true;
            continue;
        }
        inRun = false;
        m.hexahedra[kept++] = m.hexahedra[h];
    }
    m.hexahedra.resize(kept);

    // Compaction of the replaced sub-faces, with the references of the cell's
    // hexahedra renumbered. A replaced sub-face that a hexahedron still uses
    // (one kept whole, or a new piece that coincides with an old face) stays.
    // The hexahedra of each cell, in order: hexesIn[at[c] .. at[c + 1]).
    const int numCells = m.numCells();
    std::vector<size_t> at(size_t(numCells) + 2, 0);
    for (const Hexahedron& h : m.hexahedra)
        if (h.cell >= 1 && h.cell <= numCells) ++at[size_t(h.cell) + 1];
    for (int c = 1; c <= numCells; ++c) at[size_t(c) + 1] += at[size_t(c)];
    std::vector<int> hexesIn(at[size_t(numCells) + 1]);
    {
        std::vector<size_t> fill(at.begin(), at.end() - 1);
        for (size_t h = 0; h < m.hexahedra.size(); ++h) {
            const int c = m.hexahedra[h].cell;
            if (c >= 1 && c <= numCells) hexesIn[fill[size_t(c)]++] = int(h);
        }
    }
    // Cells are compacted independently (each touches only its own sub-faces
    // and hexahedra), by ranges of cells on threads.
    RunParts(PartsFor(numCells, 16), 1, numCells, [&](int, int begin, int end) {
        std::vector<int> newNumber;
        for (int c = begin; c < end; ++c) {
            HexCell& cell = m.hexCells[size_t(c)];
            const int* first = hexesIn.data() + at[size_t(c)];
            const int* last = hexesIn.data() + at[size_t(c) + 1];
            for (const int* h = first; h != last; ++h)
                for (int r : m.hexahedra[size_t(*h)].faces) {
                    SubFace& f = cell.subFaces[size_t(r > 0 ? r : -r)];
                    if (f.count == -1) f.count = 4;
                }
            newNumber.assign(size_t(cell.numSubFaces), 0);
            int next = 1;
            for (int s = 1; s < cell.numSubFaces; ++s) {
                if (cell.subFaces[size_t(s)].count == -1) continue;
                newNumber[size_t(s)] = next;
                cell.subFaces[size_t(next)] = cell.subFaces[size_t(s)];
                cell.subFaceVfn[size_t(next)] = cell.subFaceVfn[size_t(s)];
                cell.subFaceOtherVfn[size_t(next)] = cell.subFaceOtherVfn[size_t(s)];
                ++next;
            }
            if (next != cell.numSubFaces) {
                cell.numSubFaces = next;
                cell.subFaces.resize(size_t(next));
                cell.subFaceVfn.resize(size_t(next));
                cell.subFaceOtherVfn.resize(size_t(next));
                for (const int* h = first; h != last; ++h)
                    for (int& r : m.hexahedra[size_t(*h)].faces)
                        r = r > 0 ? newNumber[size_t(r)] : -newNumber[size_t(-r)];
            }
        }
    });
    int maxCell = 0, maxSubFaces = 0;
    for (int c = 1; c <= numCells; ++c)
        if (m.hexCells[size_t(c)].numSubFaces > maxSubFaces) {
            maxSubFaces = m.hexCells[size_t(c)].numSubFaces;
            maxCell = c;
        }
    InvalidateHexLookups(pipeline);

    std::printf("\nhexSubdivision: %d of %d hexahedra are inverted or flat", CountInvertedOrFlat(m),
                m.numHexes());
    std::printf("\nFinal Results = ");
    std::printf(" num hex=%d ", m.numHexes());
    std::printf(" Max num subfaces of cell %d = %d/%d ", maxCell, maxSubFaces, 713513);
    std::printf(" num vertices = %d\n ", m.numVertices());
    std::printf("--->End subdividing \n");

    MeshOutput* out = SubFaceTriangles(pipeline);
    std::fflush(stdout);
    return out;
}

MeshOutput* SubFaceTriangles(const HexPipeline& pipeline) {
    const HexMesher& m = pipeline.mesher;
    MeshOutput* out = newMeshOutput();
    out->allocate(0, 1, 0, 1);
    // Two triangles over four new vertices per sub-face, in one allocation.
    const size_t subFaces = m.countSubFaces();
    if (4 * subFaces <= size_t(INT32_MAX)) out->reserve(int(2 * subFaces), int(4 * subFaces));

    DrawSubFaces(m, 4, out);
    return out;
}

void DrawSubFaces(const HexMesher& m, int cornersPerSubFace, MeshOutput* out) {
    const bool shared = cornersPerSubFace == 4;
    // Where each cell's items start: the drawing is one loop in cell order.
    const int numCells = m.numCells();
    std::vector<size_t> firstOf(size_t(numCells) + 2, 0);
    for (int c = 1; c <= numCells; ++c)
        firstOf[size_t(c) + 1] =
            firstOf[size_t(c)] + size_t(std::max(0, m.hexCells[size_t(c)].numSubFaces - 1));
    const size_t subFaces = firstOf[size_t(numCells) + 1];
    const size_t vertices = size_t(cornersPerSubFace) * subFaces;
    const size_t v0 = size_t(out->numVertices), t0 = size_t(out->numTriangles);
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    if (v0 + vertices > size_t(out->maxVertices) || t0 + 2 * subFaces > size_t(out->maxTriangles)) {
        // Without room for all of it: appended one by one, growing as it goes.
        for (int c = 1; c <= numCells; ++c) {
            const HexCell& cell = m.hexCells[size_t(c)];
            for (int s = 1; s < cell.numSubFaces; ++s) {
                const int* v = cell.subFaces[size_t(s)].v;
                if (shared) {
                    int i[4];
                    for (int j = 0; j < 4; ++j) i[j] = out->addVertex(X(v[j]));
                    out->addTriangle(i[0], i[1], i[2]);
                    out->addTriangle(i[2], i[3], i[0]);
                } else {
                    out->addTriangleByPoints(X(v[0]), X(v[1]), X(v[2]));
                    out->addTriangleByPoints(X(v[2]), X(v[3]), X(v[0]));
                }
            }
        }
        return;
    }
    // Each range of cells writes its own part of the arrays, on threads of
    // their own: also the first touch of fresh pages is shared among them.
    float* const vertexArray = out->vertices;
    int32_t* const triangleArray = out->triangles;
    RunParts(PartsFor(numCells, 64), 1, numCells, [&](int, int begin, int end) {
        for (int c = begin; c < end; ++c) {
            const HexCell& cell = m.hexCells[size_t(c)];
            size_t f = firstOf[size_t(c)];
            for (int s = 1; s < cell.numSubFaces; ++s, ++f) {
                const int* v = cell.subFaces[size_t(s)].v;
                const size_t base = v0 + size_t(cornersPerSubFace) * f;
                float* p = vertexArray + 3 * base;
                int32_t* t = triangleArray + 3 * (t0 + 2 * f);
                const int32_t b = int32_t(base);
                if (shared) {
                    for (int j = 0; j < 4; ++j)
                        for (int k = 0; k < 3; ++k) p[3 * j + k] = X(v[j])[k];
                    const int32_t tri[6] = {b, b + 1, b + 2, b + 2, b + 3, b};
                    std::copy(tri, tri + 6, t);
                } else {
                    const int corner[6] = {v[0], v[1], v[2], v[2], v[3], v[0]};
                    for (int j = 0; j < 6; ++j)
                        for (int k = 0; k < 3; ++k) p[3 * j + k] = X(corner[j])[k];
                    for (int j = 0; j < 6; ++j) t[j] = b + j;
                }
            }
        }
    });
    out->numVertices = int32_t(v0 + vertices);
    out->numTriangles = int32_t(t0 + 2 * subFaces);
}

}  // namespace orvex
