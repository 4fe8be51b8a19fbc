// The scaled Jacobian at the corners of a hexahedron, read from its six
// faces as it uses them.
#include "meshing/hex/HexQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "meshing/hex/HexMesher.h"

namespace orvex {

namespace {

// Below this, a corner counts as flat: three collinear corners give a value
// of rounding size, not exactly zero.
constexpr double kFlat = 1e-6;

struct Corner {
    int v = 0;
    int before = 0, after = 0;  // on one face, as used
    int neighbours[3] = {0, 0, 0};
    int numNeighbours = 0;
};

// The corners of a face reference in the order the hexahedron uses it.
void usedCorners(const HexMesher& m, int cell, int ref, int q[4]) {
    const SubFace& f = m.hexCells[size_t(cell)].subFaces[size_t(ref > 0 ? ref : -ref)];
    for (int i = 0; i < 4; ++i) q[i] = ref > 0 ? f.v[i] : f.v[3 - i];
}

bool validReferences(const HexMesher& m, const Hexahedron& h) {
    if (h.cell < 1 || h.cell > m.numCells()) return false;
    const int n = m.hexCells[size_t(h.cell)].numSubFaces;
    for (int r : h.faces)
        if (r == 0 || r >= n || -r >= n) return false;
    return true;
}

// The corners with their neighbours; false when the faces do not make eight
// corners of three neighbours each.
bool cornersOf(const HexMesher& m, const Hexahedron& h, Corner corners[8]) {
    if (!validReferences(m, h)) return false;
    int n = 0;
    for (int r : h.faces) {
        int q[4];
        usedCorners(m, h.cell, r, q);
        for (int k = 0; k < 4; ++k) {
            Corner* c =
                std::find_if(corners, corners + n, [&](const Corner& x) { return x.v == q[k]; });
            if (c == corners + n) {
                if (n == 8) return false;
                c = &corners[n++];
                c->v = q[k];
            }
            c->before = q[(k + 3) % 4];
            c->after = q[(k + 1) % 4];
            for (int other : {q[(k + 3) % 4], q[(k + 1) % 4]}) {
                if (std::find(c->neighbours, c->neighbours + c->numNeighbours, other) !=
                    c->neighbours + c->numNeighbours)
                    continue;
                if (c->numNeighbours == 3) return false;
                c->neighbours[c->numNeighbours++] = other;
            }
        }
    }
    if (n != 8) return false;
    for (int i = 0; i < 8; ++i)
        if (corners[i].numNeighbours != 3) return false;
    return true;
}

}  // namespace

bool HexInvertedOrFlat(const HexMesher& m, const Hexahedron& h) {
    Corner corners[8];
    if (!cornersOf(m, h, corners)) return true;
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    for (const Corner& c : corners) {
        int third = 0;
        for (int x : c.neighbours)
            if (x != c.before && x != c.after) third = x;
        const float* p = X(c.v);
        double u[3], w[3], z[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = double(X(c.before)[k]) - p[k];
            w[k] = double(X(c.after)[k]) - p[k];
            z[k] = double(X(third)[k]) - p[k];
        }
        const double J = (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] +
                         (u[0] * w[1] - u[1] * w[0]) * z[2];
        const double lengths = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                               std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) *
                               std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
        // The partition's faces turn clockwise seen from outside their
        // hexahedron, which makes J negative at the corners of a sound one.
        if (!(lengths > 0) || !(-J / lengths > kFlat)) return true;
    }
    return false;
}

int CountInvertedOrFlat(const HexMesher& m) {
    int n = 0;
    for (const Hexahedron& h : m.hexahedra) n += h.cell >= 1 && HexInvertedOrFlat(m, h);
    return n;
}

int PrintInvertedOrFlat(const char* step, const HexMesher& m) {
    const int n = CountInvertedOrFlat(m);
    std::printf("%s: %d of %d hexahedra are inverted or flat\n", step, n, m.numHexes());
    return n;
}

std::vector<int> HexCornerVertices(const HexMesher& m, const Hexahedron& h) {
    std::vector<int> corners;
    if (!validReferences(m, h)) return corners;
    for (int r : h.faces) {
        int q[4];
        usedCorners(m, h.cell, r, q);
        for (int v : q)
            if (std::find(corners.begin(), corners.end(), v) == corners.end()) corners.push_back(v);
    }
    return corners;
}

}  // namespace orvex
