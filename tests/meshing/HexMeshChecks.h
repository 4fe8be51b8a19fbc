#pragma once
// Helpers of the hexahedral mesher's tests: printed text captured, lattice
// loads through the load and Voronoi steps, and the checks every hexahedral
// mesh must pass (eight corners, a closed surface, one orientation, sub-faces
// shared in opposite turns), on the mesher state as it is.
#include "tests/meshing/CellOracle.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "meshing/hex/HexPipeline.h"

using namespace orvex;

namespace hextest {

using celltest::Particle;

// What f printed on stdout (captured through a temporary file).
inline std::string printedBy(const std::function<void()>& f) {
    std::fflush(stdout);
    char name[] = "/tmp/orvex-hexmesh-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::ifstream in(name);
    std::getline(in, text, '\0');
    close(fd);
    std::remove(name);
    return text;
}

inline bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

inline std::vector<Particle> randomParticles(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(0, 6), rad(0.2f, 0.6f);
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i) ps.push_back({pos(rng), pos(rng), pos(rng), rad(rng)});
    return ps;
}

// Equal particles on a cubic lattice, with (body-centred) or without a
// second lattice offset by half a step: cells of squares and hexagons, every
// face farther from its site than the radius.
inline std::vector<Particle> latticeParticles(int n, bool bodyCentred) {
    std::vector<Particle> ps;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                ps.push_back({float(i), float(j), float(k), 0.25f});
                if (bodyCentred && i + 1 < n && j + 1 < n && k + 1 < n)
                    ps.push_back({i + 0.5f, j + 0.5f, k + 0.5f, 0.25f});
            }
    return ps;
}

inline void loadAndReduce(const std::vector<Particle>& ps, float mergeLength = 0.05f) {
    celltest::load(ps);
    printedBy([&] { releaseMeshOutput(RunHexVoronoi(mergeLength, 0.8f)); });
}

// The corners of a face reference of a hexahedron in the order it is used.
inline std::array<int, 4> usedCorners(int cell, int ref) {
    const SubFace& f =
        ServerHexPipeline().mesher.hexCells[size_t(cell)].subFaces[size_t(std::abs(ref))];
    if (ref > 0) return {f.v[0], f.v[1], f.v[2], f.v[3]};
    return {f.v[3], f.v[2], f.v[1], f.v[0]};
}

// Signed volume enclosed by the six faces as used (each quadrilateral as a
// fan about its centroid, so that non-planar faces close up too).
inline double hexVolume(const Hexahedron& h) {
    const auto& V = ServerHexPipeline().mesher.hexVertices;
    double vol = 0;
    for (int r : h.faces) {
        const auto q = usedCorners(h.cell, r);
        double c[3] = {0, 0, 0};
        for (int v : q)
            for (int k = 0; k < 3; ++k) c[k] += V[size_t(v)].coord[k] / 4.0;
        for (int i = 0; i < 4; ++i) {
            const float* a = V[size_t(q[size_t(i)])].coord;
            const float* b = V[size_t(q[size_t((i + 1) % 4)])].coord;
            vol += (c[0] * (double(a[1]) * b[2] - double(a[2]) * b[1]) -
                    c[1] * (double(a[0]) * b[2] - double(a[2]) * b[0]) +
                    c[2] * (double(a[0]) * b[1] - double(a[1]) * b[0])) /
                   6.0;
        }
    }
    return vol;
}

// True when the hexahedron turns the way `sign` says at each of its eight
// corners: ((a - P) x (b - P)) . (c - P) has that sign, where a and b are the
// corners before and after P on a face as used and c its third neighbour. A
// hexahedron bent inwards at a corner (or flat there) is not.
inline bool turnsAtEveryCorner(const Hexahedron& h, double sign) {
    const auto& V = ServerHexPipeline().mesher.hexVertices;
    std::map<int, std::set<int>> neighbours;
    std::map<int, std::pair<int, int>> aroundFace;  // corner -> (before, after) on some face
    for (int r : h.faces) {
        const auto q = usedCorners(h.cell, r);
        for (int k = 0; k < 4; ++k) {
            const int p = q[size_t(k)], before = q[size_t((k + 3) % 4)],
                      after = q[size_t((k + 1) % 4)];
            neighbours[p].insert(before);
            neighbours[p].insert(after);
            aroundFace[p] = {before, after};
        }
    }
    if (neighbours.size() != 8) return false;
    for (const auto& n : neighbours) {
        if (n.second.size() != 3) return false;
        const int p = n.first, a = aroundFace[p].first, b = aroundFace[p].second;
        int c = 0;
        for (int x : n.second)
            if (x != a && x != b) c = x;
        double u[3], w[3], z[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = double(V[size_t(a)].coord[k]) - V[size_t(p)].coord[k];
            w[k] = double(V[size_t(b)].coord[k]) - V[size_t(p)].coord[k];
            z[k] = double(V[size_t(c)].coord[k]) - V[size_t(p)].coord[k];
        }
        const double J = (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] +
                         (u[0] * w[1] - u[1] * w[0]) * z[2];
        if (!(sign * J > 0)) return false;
    }
    return true;
}

inline double totalVolume() {
    double v = 0;
    for (const Hexahedron& h : ServerHexPipeline().mesher.hexahedra) v += hexVolume(h);
    return v;
}

// Every hexahedron: eight distinct corners, a closed surface (each edge used
// once in each direction), one orientation (the sign of `signOf` for it) and
// a volume above zero; every sub-face is shared by at most two of its cell's
// hexahedra, in opposite directions. A `signOf` of 0 skips the volume of that
// hexahedron.
inline void expectSoundHexahedra(const std::function<double(int)>& signOf) {
    const HexMesher& m = ServerHexPipeline().mesher;
    std::map<std::pair<int, int>, std::vector<int>> uses;  // (cell, sub-face) -> signs
    for (int i = 0; i < m.numHexes(); ++i) {
        SCOPED_TRACE("hexahedron " + std::to_string(i));
        const Hexahedron& h = m.hexahedra[size_t(i)];
        ASSERT_GE(h.cell, 1);
        std::set<int> corners;
        std::map<std::pair<int, int>, int> edges;
        for (int r : h.faces) {
            ASSERT_NE(r, 0);
            ASSERT_LT(std::abs(r), m.hexCells[size_t(h.cell)].numSubFaces);
            uses[{h.cell, std::abs(r)}].push_back(r > 0 ? 1 : -1);
            const auto q = usedCorners(h.cell, r);
            for (int k = 0; k < 4; ++k) {
                corners.insert(q[size_t(k)]);
                ++edges[{q[size_t(k)], q[size_t((k + 1) % 4)]}];
            }
        }
        EXPECT_EQ(corners.size(), 8u);
        for (const auto& e : edges) {
            EXPECT_EQ(e.second, 1);
            auto back = edges.find({e.first.second, e.first.first});
            EXPECT_TRUE(back != edges.end() && back->second == 1)
                << e.first.first << "-" << e.first.second;
        }
        if (signOf(i) != 0) {
            EXPECT_GT(signOf(i) * hexVolume(h), 0.0);
        }
    }
    for (const auto& u : uses) {
        ASSERT_LE(u.second.size(), 2u);
        if (u.second.size() == 2) {
            EXPECT_EQ(u.second[0], -u.second[1]);
        }
    }
}

inline void expectSoundHexahedra(double sign) {
    expectSoundHexahedra([sign](int) { return sign; });
}

// Two mesher states hold the same vertices (coordinates, cell lists, flags),
// sub-faces (corners, face numbers) and hexahedra.
inline void expectSameState(const HexMesher& a, const HexMesher& b) {
    ASSERT_EQ(a.numVertices(), b.numVertices());
    for (int v = 1; v <= a.numVertices(); ++v) {
        const HexVertex &x = a.hexVertices[size_t(v)], &y = b.hexVertices[size_t(v)];
        ASSERT_TRUE(std::equal(x.coord, x.coord + 3, y.coord)) << v;
        ASSERT_EQ(x.cells, y.cells) << v;
        ASSERT_EQ(x.boundary, y.boundary) << v;
    }
    ASSERT_EQ(a.numCells(), b.numCells());
    for (int c = 1; c <= a.numCells(); ++c) {
        const HexCell &x = a.hexCells[size_t(c)], &y = b.hexCells[size_t(c)];
        ASSERT_EQ(x.numSubFaces, y.numSubFaces);
        for (int s = 1; s < x.numSubFaces; ++s) {
            ASSERT_EQ(x.subFaces[size_t(s)].count, y.subFaces[size_t(s)].count);
            ASSERT_TRUE(std::equal(x.subFaces[size_t(s)].v, x.subFaces[size_t(s)].v + 4,
                                   y.subFaces[size_t(s)].v));
            ASSERT_EQ(x.subFaceVfn[size_t(s)], y.subFaceVfn[size_t(s)]);
            ASSERT_EQ(x.subFaceOtherVfn[size_t(s)], y.subFaceOtherVfn[size_t(s)]);
        }
    }
    ASSERT_EQ(a.numHexes(), b.numHexes());
    for (int h = 0; h < a.numHexes(); ++h) {
        ASSERT_EQ(a.hexahedra[size_t(h)].cell, b.hexahedra[size_t(h)].cell);
        ASSERT_TRUE(std::equal(a.hexahedra[size_t(h)].faces, a.hexahedra[size_t(h)].faces + 6,
                               b.hexahedra[size_t(h)].faces));
    }
}

}  // namespace hextest
