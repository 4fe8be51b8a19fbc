// Small named meshes for the viewer tests, as GeometryObj values with item
// counts (the form the drawing widget takes in).
#ifndef ORVEX_TESTS_CLIENT_VIEWER_FIXTURES_H
#define ORVEX_TESTS_CLIENT_VIEWER_FIXTURES_H

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Orvex.hh"

namespace viewer_test {

// Seed of a randomized test: VIEWER_TEST_SEED when set (to replay a printed
// failure), otherwise fresh.
inline unsigned testSeed() {
    if (const char* s = std::getenv("VIEWER_TEST_SEED"))
        return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
}

struct Mesh {
    std::vector<float> v;  // 3 per vertex
    std::vector<int> f;    // 3 per face
};

inline GeometryObj toObj(const Mesh& m) {
    GeometryObj g;
    g.vertArray.length(static_cast<CORBA::ULong>(m.v.size()));
    for (size_t i = 0; i < m.v.size(); ++i) g.vertArray[i] = m.v[i];
    g.faceArray.length(static_cast<CORBA::ULong>(m.f.size()));
    for (size_t i = 0; i < m.f.size(); ++i) g.faceArray[i] = m.f[i];
    g.nverts = static_cast<CORBA::Long>(m.v.size() / 3);
    g.nfaces = static_cast<CORBA::Long>(m.f.size() / 3);
    g.nlines = 0;
    g.npoints = 0;
    return g;
}

inline std::vector<int> faces(const GeometryObj& g) {
    std::vector<int> f(g.faceArray.length());
    for (size_t i = 0; i < f.size(); ++i) f[i] = g.faceArray[i];
    return f;
}

// Axis-aligned box [-sx, sx] x [-sy, sy] x [-sz, sz], 8 vertices, 12 triangles,
// outward (counter-clockwise seen from outside).
inline Mesh box(float sx = 1, float sy = 1, float sz = 1) {
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        m.v.push_back((i & 1) ? sx : -sx);
        m.v.push_back((i & 2) ? sy : -sy);
        m.v.push_back((i & 4) ? sz : -sz);
    }
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        m.f.insert(m.f.end(), {q[0], q[1], q[2]});
        m.f.insert(m.f.end(), {q[0], q[2], q[3]});
    }
    return m;
}

inline Mesh cube() { return box(1, 1, 1); }

// Octahedron with vertices at +-1 on the axes, outward.
inline Mesh octahedron() {
    Mesh m;
    m.v = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    const int X = 0, x = 1, Y = 2, y = 3, Z = 4, z = 5;
    m.f = {X, Y, Z, Y, x, Z, x, y, Z, y, X, Z, Y, X, z, x, Y, z, y, x, z, X, y, z};
    return m;
}

// Icosahedron subdivided `levels` times, projected on the sphere of radius r,
// outward. Level 2: 162 vertices, 320 faces; level 3: 642, 1280.
inline Mesh icosphere(int levels, float r = 1.0f) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                            {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                            {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<int> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                          4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                          6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    auto normalise = [](std::array<double, 3>& a) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (double& c : a) c /= l;
    };
    for (auto& a : p) normalise(a);
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<double, 3> c = {(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2,
                                       (p[a][2] + p[b][2]) / 2};
            normalise(c);
            p.push_back(c);
            const int idx = static_cast<int>(p.size()) - 1;
            mid[key] = idx;
            return idx;
        };
        std::vector<int> g;
        for (size_t i = 0; i < f.size(); i += 3) {
            const int a = f[i], b = f[i + 1], c = f[i + 2];
            const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            g.insert(g.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f.swap(g);
    }
    Mesh m;
    for (auto& a : p)
        for (double c : a) m.v.push_back(static_cast<float>(c * r));
    m.f = f;
    return m;
}

// Flat n x n grid of unit quadrilaterals in z = 0 spanning [0, n]^2, stored as
// face pairs: quad (a, b, c, d) as faces (a, b, c) and (c, d, a), so that the
// quad's fourth corner is the second corner of the second face.
inline Mesh quadGrid(int n) {
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.v.insert(m.v.end(), {float(i), float(j), 0.0f});
    auto id = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            m.f.insert(m.f.end(), {a, b, c, c, d, a});
        }
    return m;
}

}  // namespace viewer_test

#endif
