/*
 * Builds the meshes the surface tests run on, as flat coordinates and flat corner triples, and
 * counts how triangles share edges. Some functions generate a shape from its parameters; others
 * take a finished mesh and return a changed copy, so calls can be nested. The generated closed
 * shapes wind outward and share vertices by index, found through integer keys or index arithmetic,
 * never by comparing positions. Random changes draw from a generator seeded by the caller, so the
 * same arguments repeat the same mesh. Several changes reach `points` through the face indices, so
 * an index offset has to be applied after them.
 */
#include "tests/surface/MeshFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

// Smallest closed fixture: 6 vertices, 12 edges and 8 triangles, so its Euler characteristic is 6
// - 12 + 8 = 2.
TestMesh Octahedron() {
    TestMesh m;
    m.points = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    // 0:+x 1:-x 2:+y 3:-y 4:+z 5:-z
    m.faces = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    return m;
}

// Splits each triangle of an icosahedron into four per level and pushes the new vertices out to
// the unit sphere. That gives 20 * 4^level triangles and 10 * 4^level + 2 vertices: 80 and 42 at
// level 1.
TestMesh Icosphere(int level) {
    TestMesh m;
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float raw[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                              {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                              {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& p : raw) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; ++k) m.points.push_back(p[k] / len);
    }
    m.faces = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
               4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
               6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (int l = 0; l < level; ++l) {
        std::map<std::pair<int, int>, int> midpoint;
        // The key is the unordered edge, so the two triangles at an edge get the same midpoint
        // vertex and the surface stays closed.
        auto mid = [&](int a, int b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = midpoint.find(key);
            if (it != midpoint.end()) return it->second;
            float p[3];
            for (int k = 0; k < 3; ++k) p[k] = (m.points[3 * a + k] + m.points[3 * b + k]) / 2.0f;
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            // Read before the pushes below, when the vertex count is still the index the new
            // vertex will get.
            const int index = m.nverts();
            for (int k = 0; k < 3; ++k) m.points.push_back(p[k] / len);
            midpoint.emplace(key, index);
            return index;
        };
        // Collected apart from m.faces, which the loop below is still reading; the two are swapped
        // once the level is done.
        std::vector<int> faces;
        for (std::size_t f = 0; f < m.faces.size(); f += 3) {
            const int a = m.faces[f], b = m.faces[f + 1], c = m.faces[f + 2];
            const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            // Three corner triangles and the middle one, each wound like (a, b, c), so orientation
            // survives all levels.
            faces.insert(faces.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        m.faces.swap(faces);
    }
    return m;
}

// Cube from -1 to 1 with `cells` squares along each edge, two triangles per square. Neighbouring
// sides share the vertices on their common edge, which makes the surface closed: `cells` = 2 gives
// 26 vertices and 48 triangles. `cells` must be at least 1.
TestMesh CreasedCube(int cells) {
    TestMesh m;
    std::map<std::array<int, 3>, int> index;
    // Looks vertices up by integer lattice position, so a point reached from two or three sides is
    // created once and rounding plays no part in the match.
    auto vertex = [&](std::array<int, 3> lattice) {
        auto it = index.find(lattice);
        if (it != index.end()) return it->second;
        const int i = m.nverts();
        for (int k = 0; k < 3; ++k)
            m.points.push_back(-1.0f +
                               2.0f * static_cast<float>(lattice[k]) / static_cast<float>(cells));
        index.emplace(lattice, i);
        return i;
    };
    // Each face: a fixed axis at 0 or cells, two running axes (u, v) chosen so
    // that u x v points outward.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // For axis 0 the running axes are y and z, and y x z = +x is outward only at the far
            // side; exchanging them turns the near side's normal to -x.
            if (side == 0) std::swap(u, v);
            for (int i = 0; i < cells; ++i)
                for (int j = 0; j < cells; ++j) {
                    auto at = [&](int di, int dj) {
                        std::array<int, 3> p{};
                        p[axis] = side == 0 ? 0 : cells;
                        p[u] = i + di;
                        p[v] = j + dj;
                        return vertex(p);
                    };
                    const int a = at(0, 0), b = at(1, 0), c = at(1, 1), d = at(0, 1);
                    m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
                }
        }
    }
    return m;
}

// Flat sheet in the plane z = 0 with its normals along +z. It has (nx + 1) * (ny + 1) vertices and
// an open border of 2 * (nx + ny) edges.
TestMesh OpenGrid(int nx, int ny) {
    TestMesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m.points.insert(m.points.end(), {static_cast<float>(i), static_cast<float>(j), 0.0f});
    // Matches the row-by-row order of the points above: with nx = 3, id(1, 2) = 2 * 4 + 1 = 9.
    auto id = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            m.faces.insert(m.faces.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    return m;
}

// Closed surface of Euler characteristic 0, with u steps around the z axis and v around the tube.
// Both need to be at least 3: with 2, the steps forward and back join the same two vertices and
// four triangles meet at one edge. R must exceed r to keep the tube off the axis.
TestMesh Torus(int u, int v, float R, float r) {
    TestMesh m;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < v; ++j) {
            const double a = 2 * pi * i / u, b = 2 * pi * j / v;
            m.points.push_back(static_cast<float>((R + r * std::cos(b)) * std::cos(a)));
            m.points.push_back(static_cast<float>((R + r * std::cos(b)) * std::sin(a)));
            m.points.push_back(static_cast<float>(r * std::sin(b)));
        }
    // Wraps both directions, so id(u, j) is id(0, j) and the last ring joins the first without
    // duplicate vertices.
    auto id = [&](int i, int j) { return ((i + u) % u) * v + (j + v) % v; };
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < v; ++j) {
            const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
            m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
        }
    return m;
}

// Open fan: vertex 0 is the apex at the given height, vertices 1 to rim lie on the unit circle at
// z = 0. The rim edges belong to one triangle each.
TestMesh ConeFan(int rim, float apexHeight) {
    TestMesh m;
    m.points = {0, 0, apexHeight};
    for (int i = 0; i < rim; ++i) {
        const double a = 2 * 3.14159265358979 * i / rim;
        m.points.insert(m.points.end(), {float(std::cos(a)), float(std::sin(a)), 0.0f});
    }
    // The modulo closes the fan: with rim = 6 the last triangle is (0, 6, 1).
    for (int i = 0; i < rim; ++i) m.faces.insert(m.faces.end(), {0, 1 + i, 1 + (i + 1) % rim});
    return m;
}

// Two separate closed parts in one mesh, spanning x from -1 to 1 and from 3 to 5. The Euler
// characteristics add up to 4.
TestMesh TwoOctahedra() {
    TestMesh a = Octahedron();
    TestMesh b = Transformed(a, 1.0f, 4.0f, 0.0f, 0.0f);
    // Taken before b's points are appended, since it is the index at which they start.
    const int n = a.nverts();
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (int f : b.faces) a.faces.push_back(f + n);
    return a;
}

// Shifts the face indices only and leaves the points alone; an offset of 1 turns zero-based faces
// into one-based ones.
TestMesh WithIndexOffset(const TestMesh& mesh, int offset) {
    TestMesh m = mesh;
    for (int& f : m.faces) f += offset;
    return m;
}

TestMesh WithAlternateFacesReversed(const TestMesh& mesh) {
    TestMesh m = mesh;
    // Starts at the second triangle and skips one each time, so triangles 1, 3, 5 and so on have
    // their winding reversed by the exchange of two corners.
    for (std::size_t f = 3; f < m.faces.size(); f += 6) std::swap(m.faces[f + 1], m.faces[f + 2]);
    return m;
}

// Scales about the origin first and then moves, so the offset is not scaled: s = 2, dx = 1 takes x
// = 1 to 3. A negative s also turns the winding inside out.
TestMesh Transformed(const TestMesh& mesh, float s, float dx, float dy, float dz) {
    TestMesh m = mesh;
    for (std::size_t i = 0; i < m.points.size(); i += 3) {
        m.points[i] = s * m.points[i] + dx;
        m.points[i + 1] = s * m.points[i + 1] + dy;
        m.points[i + 2] = s * m.points[i + 2] + dz;
    }
    return m;
}

// Classifies each edge by its number of triangles and, independently, by their directions.
// Triangles (0, 1, 2) and (1, 0, 3) make 0-1 a sound interior edge; (0, 1, 2) and (0, 1, 3) make
// it interior and same_direction. A closed oriented surface has only interior edges and no
// same_direction ones.
EdgeCensus CensusOfEdges(const std::vector<int>& corners) {
    // Per unordered edge: how many triangles run it a -> b (a < b) and b -> a.
    std::map<std::pair<int, int>, std::pair<int, int>> edges;
    // Written as f + 2 < size so that an empty list ends the loop at once and an incomplete last
    // triple is ignored.
    for (std::size_t f = 0; f + 2 < corners.size(); f += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = corners[f + k], b = corners[f + (k + 1) % 3];
            auto& e = edges[std::make_pair(std::min(a, b), std::max(a, b))];
            (a < b ? e.first : e.second) += 1;
        }
    EdgeCensus census;
    for (const auto& [key, count] : edges) {
        const int total = count.first + count.second;
        if (total == 1) ++census.boundary;
        if (total == 2) ++census.interior;
        if (total > 2) ++census.nonmanifold;
        // Not exclusive with the classes above: of three triangles at an edge, two must run it the
        // same way, so a nonmanifold edge is counted here as well.
        if (count.first > 1 || count.second > 1) ++census.same_direction;
    }
    return census;
}

// Divides each icosahedron face into f * f triangles in one step and projects the points to the
// unit sphere. Unlike repeated halving this allows any f from 1 up: f = 3 gives 180 triangles and
// 92 vertices.
TestMesh GeodesicSphere(int f) {
    const TestMesh ico = Icosphere(0);
    TestMesh m;
    std::map<std::array<int, 6>, int> index;  // corner, weight, corner, weight, corner, weight
    auto vertex = [&](std::array<std::pair<int, int>, 3> w) {
        // A corner of weight 0 does not affect the point, but differs between the two faces at an
        // edge. Replacing it by -1 and sorting gives a point on a shared edge or corner the same
        // key from each face.
        for (auto& [corner, weight] : w)
            if (weight == 0) corner = -1;
        std::sort(w.begin(), w.end());
        std::array<int, 6> key{};
        for (int k = 0; k < 3; ++k) key[2 * k] = w[k].first, key[2 * k + 1] = w[k].second;
        const auto found = index.find(key);
        if (found != index.end()) return found->second;
        double p[3] = {0, 0, 0};
        for (const auto& [corner, weight] : w)
            if (weight > 0)
                for (int c = 0; c < 3; ++c) p[c] += weight * double(ico.points[3 * corner + c]);
        // The weighted sum is not divided by f, as normalising to length 1 removes any common
        // factor.
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const int i = m.nverts();
        for (double c : p) m.points.push_back(static_cast<float>(c / len));
        index.emplace(key, i);
        return i;
    };
    for (int t = 0; t < ico.ntri(); ++t) {
        const int a = ico.faces[3 * t], b = ico.faces[3 * t + 1], c = ico.faces[3 * t + 2];
        // Point (i, j) of the face: weights f - i - j on a, i on b, j on c.
        std::vector<int> id((f + 1) * (f + 1), -1);
        for (int i = 0; i <= f; ++i)
            for (int j = 0; i + j <= f; ++j)
                id[i * (f + 1) + j] = vertex({{{a, f - i - j}, {b, i}, {c, j}}});
        auto at = [&](int i, int j) { return id[i * (f + 1) + j]; };
        for (int i = 0; i < f; ++i)
            for (int j = 0; i + j < f; ++j) {
                m.faces.insert(m.faces.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
                // The inverted triangle between the upright ones needs point (i + 1, j + 1), which
                // exists only while i + j + 2 <= f. For f = 2 this leaves 3 upright and 1 inverted
                // triangle per face.
                if (i + j + 1 < f)
                    m.faces.insert(m.faces.end(), {at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    }
    return m;
}

// Moves the vertices of a unit sphere around the origin at random and projects them back onto it.
// The connectivity is untouched.
TestMesh JitteredOnSphere(const TestMesh& sphere, float amount, unsigned seed) {
    TestMesh m = sphere;
    const int n = m.nverts();
    // Shortest edge at each vertex, measured in full before any vertex moves, so the result does
    // not depend on which neighbours were moved first.
    std::vector<float> shortest(n, 1e30f);
    for (std::size_t f = 0; f < m.faces.size(); f += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = m.faces[f + k], b = m.faces[f + (k + 1) % 3];
            float d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const float d = m.points[3 * a + c] - m.points[3 * b + c];
                d2 += d * d;
            }
            shortest[a] = std::min(shortest[a], std::sqrt(d2));
            shortest[b] = std::min(shortest[b], std::sqrt(d2));
        }
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    auto uniform = [&state]() {  // in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>((state >> 33) & 0xFFFFFF) / float(1 << 23) - 1.0f;
    };
    for (int v = 0; v < n; ++v) {
        float* p = &m.points[3 * v];
        // Dividing by sqrt(3) bounds the whole move, not just one coordinate, by amount *
        // shortest: with 0.2 and 0.3 each coordinate changes by at most 0.035 and the vertex by at
        // most 0.06.
        for (int c = 0; c < 3; ++c) p[c] += amount * shortest[v] * uniform() / std::sqrt(3.0f);
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int c = 0; c < 3; ++c) p[c] /= len;
    }
    return m;
}

namespace {

// Uniform in [-1, 1) from a 64-bit LCG; the same numbers on every platform.
struct FixtureRandom {
    std::uint64_t state;
    explicit FixtureRandom(unsigned seed)
        : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    // Takes 24 bits from the upper part of the state, as the low bits of such a generator repeat
    // with short periods. They fit a float exactly, so the largest result is 1 - 2^-23 and 1
    // itself is never returned.
    float uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>((state >> 33) & 0xFFFFFF) / float(1 << 23) - 1.0f;
    }
};

// Length of the shortest edge at each vertex, the local scale for noise. A vertex that no face
// uses keeps 1e30, so meshes passed here should use all their vertices.
std::vector<float> ShortestEdges(const TestMesh& m) {
    std::vector<float> shortest(static_cast<std::size_t>(m.nverts()), 1e30f);
    for (std::size_t f = 0; f < m.faces.size(); f += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = m.faces[f + k], b = m.faces[f + (k + 1) % 3];
            float d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const float d = m.points[3 * a + c] - m.points[3 * b + c];
                d2 += d * d;
            }
            shortest[a] = std::min(shortest[a], std::sqrt(d2));
            shortest[b] = std::min(shortest[b], std::sqrt(d2));
        }
    return shortest;
}

}  // namespace

// Moves each coordinate by up to amount times the vertex's shortest edge. The bound is per
// coordinate: with amount 0.1 and an edge of 0.5 that is 0.05 each, or about 0.087 for the whole
// move.
TestMesh WithNoise(const TestMesh& mesh, float amount, unsigned seed) {
    TestMesh m = mesh;
    const std::vector<float> shortest = ShortestEdges(m);
    FixtureRandom rng(seed);
    for (int v = 0; v < m.nverts(); ++v)
        for (int c = 0; c < 3; ++c) m.points[3 * v + c] += amount * shortest[v] * rng.uniform();
    return m;
}

// Scales about the origin per axis. An odd number of negative factors mirrors the mesh and so
// reverses its winding.
TestMesh Stretched(const TestMesh& mesh, float sx, float sy, float sz) {
    TestMesh m = mesh;
    for (std::size_t i = 0; i < m.points.size(); i += 3) {
        m.points[i] *= sx;
        m.points[i + 1] *= sy;
        m.points[i + 2] *= sz;
    }
    return m;
}

// Replaces a random share of the triangles by three around a new vertex, set off from the centroid
// along the normal by lift times the longest edge. Each split adds 1 vertex, 3 edges and 2
// triangles, so the Euler characteristic is unchanged; a negative lift makes dents.
TestMesh WithCentroidSplits(const TestMesh& mesh, float fraction, float lift, unsigned seed) {
    TestMesh m;
    m.points = mesh.points;
    FixtureRandom rng(seed);
    for (std::size_t f = 0; f < mesh.faces.size(); f += 3) {
        const int a = mesh.faces[f], b = mesh.faces[f + 1], c = mesh.faces[f + 2];
        // The draw is mapped to [0, 1), so fraction 0 splits nothing and 1 splits everything. One
        // number is used per triangle whether it is split or not, so with one seed a larger
        // fraction splits the same triangles and more.
        if ((rng.uniform() + 1.0f) / 2.0f >= fraction) {
            m.faces.insert(m.faces.end(), {a, b, c});
            continue;
        }
        // These point into the input mesh, not into m, whose points may be reallocated by the
        // pushes below.
        const float* p[3] = {&mesh.points[3 * a], &mesh.points[3 * b], &mesh.points[3 * c]};
        float e1[3], e2[3], n[3], longest = 0;
        for (int k = 0; k < 3; ++k) {
            e1[k] = p[1][k] - p[0][k];
            e2[k] = p[2][k] - p[0][k];
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i) {
                const float d = p[(k + 1) % 3][i] - p[k][i];
                d2 += d * d;
            }
            longest = std::max(longest, std::sqrt(d2));
        }
        const int s = m.nverts();
        // A triangle without area has no normal; its new vertex stays at the centroid instead of
        // becoming NaN.
        for (int i = 0; i < 3; ++i)
            m.points.push_back((p[0][i] + p[1][i] + p[2][i]) / 3.0f +
                               (len > 0 ? lift * longest * n[i] / len : 0.0f));
        // The outer edges keep their direction a-b, b-c, c-a, so neighbours that were not split
        // still fit.
        m.faces.insert(m.faces.end(), {a, b, s, b, c, s, c, a, s});
    }
    return m;
}

// Appends copies of the first `count` triangles, or of all if there are fewer, alternating between
// the same and the reversed winding. No vertices are added; in a closed mesh the edges of a
// repeated triangle get more than two triangles.
TestMesh WithRepeatedFaces(const TestMesh& mesh, int count) {
    TestMesh m = mesh;
    for (int f = 0; f < count && f < mesh.ntri(); ++f) {
        const int* c = &mesh.faces[static_cast<std::size_t>(3 * f)];
        if (f % 2 == 0)
            m.faces.insert(m.faces.end(), {c[0], c[1], c[2]});
        else
            m.faces.insert(m.faces.end(), {c[0], c[2], c[1]});
    }
    return m;
}

// Attaches an extra triangle to the first edge of each of the first `count` faces. On a closed
// mesh that edge becomes nonmanifold, and the fin's two free edges become boundary.
TestMesh WithFins(const TestMesh& mesh, int count) {
    TestMesh m = mesh;
    for (int f = 0; f < count && f < mesh.ntri(); ++f) {
        const int a = mesh.faces[static_cast<std::size_t>(3 * f)],
                  b = mesh.faces[static_cast<std::size_t>(3 * f + 1)];
        const int s = m.nverts();
        // The fin's tip is the edge midpoint moved away from the origin by 1.3: (0.5, 0.5, 0)
        // becomes (0.65, 0.65, 0). It stands out from the surface only for shapes placed around
        // the origin.
        for (int k = 0; k < 3; ++k)
            m.points.push_back(0.5f * (mesh.points[3 * a + k] + mesh.points[3 * b + k]) * 1.3f);
        m.faces.insert(m.faces.end(), {a, b, s});
    }
    return m;
}

// Joins the mesh and a mirrored copy at a single vertex. Each edge keeps its number of triangles,
// so CensusOfEdges does not show the pinch; two spheres joined this way have Euler characteristic
// 2 + 2 - 1 = 3.
TestMesh BowTie(const TestMesh& mesh, int at) {
    TestMesh m = mesh;
    const int n = mesh.nverts();
    const float* p = &mesh.points[3 * at];
    // The copy mirrored in x and moved so that its vertex `at` coincides with
    // the original's: the two touch only there when `at` has the largest x.
    for (int v = 0; v < n; ++v) {
        const float* q = &mesh.points[3 * v];
        m.points.insert(m.points.end(), {2 * p[0] - q[0], q[1], q[2]});
    }
    for (std::size_t f = 0; f < mesh.faces.size(); f += 3) {
        int c[3];
        // Copied faces use the original `at`, which is what connects the halves. Its mirrored twin
        // remains in the points at at + n, unused by any face, and keeps the offset n valid for
        // the other vertices.
        for (int k = 0; k < 3; ++k) c[k] = mesh.faces[f + k] == at ? at : mesh.faces[f + k] + n;
        m.faces.insert(m.faces.end(), {c[0], c[2], c[1]});  // mirrored: winding turned back outward
    }
    return m;
}

// One-sided band of width 1 around a circle of radius 2, with u steps around and w strips across.
// It has one open border and cannot be oriented: at the seam the triangles on both sides run the
// shared edges the same way.
TestMesh MoebiusBand(int u, int w) {
    TestMesh m;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < u; ++i)
        for (int r = 0; r <= w; ++r) {
            const double a = 2 * pi * i / u, s = (static_cast<double>(r) / w - 0.5);
            // The cross direction turns by half the angle, so after a full turn cos(a / 2) is -1
            // and the offset s has changed sign.
            const double rad = 2.0 + s * std::cos(a / 2);
            m.points.push_back(static_cast<float>(rad * std::cos(a)));
            m.points.push_back(static_cast<float>(rad * std::sin(a)));
            m.points.push_back(static_cast<float>(s * std::sin(a / 2)));
        }
    const auto id = [&](int i, int r) {
        // Without this case i = u would index past the last vertex. For u = 12, w = 2, id(12, 0)
        // is 2 and id(12, 2) is 0.
        if (i == u) return w - r;  // the half twist: row r meets row w - r
        return i * (w + 1) + r;
    };
    for (int i = 0; i < u; ++i)
        for (int r = 0; r < w; ++r) {
            const int a = id(i, r), b = id(i + 1, r), c = id(i + 1, r + 1), d = id(i, r + 1);
            m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
        }
    return m;
}
