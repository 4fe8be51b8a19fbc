// Helpers of the decimation tests: surface properties, distances and the
// decimation output file "tmp".
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "surface/VertexNormals.h"
#include "tests/surface/MeshFixtures.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

// Uploads the mesh and computes normals (Loop limit by default).
inline void PrepareSurface(const TestMesh& mesh, int method = 1) {
    int uploaded = 0;
    StdoutOf([&] {
        uploaded = UploadTestMesh(mesh);
        ComputeNormals(method);
    });
    ASSERT_EQ(uploaded, 1);
    ASSERT_EQ(SurfaceState.MeshState, 2);
}

// Corners of the current decimated triangles, flat.
inline std::vector<int> DecimatedCorners() {
    std::vector<int> c;
    for (int t = 0; t < SurfaceState.current_tri; ++t)
        c.insert(c.end(), SurfaceState.decim_triangles[static_cast<std::size_t>(t)].v,
                 SurfaceState.decim_triangles[static_cast<std::size_t>(t)].v + 3);
    return c;
}

inline const float* Pos(int v) {
    return SurfaceState.vertex_records[static_cast<std::size_t>(v)].coord;
}

inline std::array<double, 3> Sub(const float* a, const float* b) {
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
inline std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Corner triples whose order follows the stored normals of the decimated
// records: a triangle whose corners wind against its normal gets corners 1
// and 2 exchanged.
inline std::vector<int> CornersAlongNormals() {
    std::vector<int> c;
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        const auto n = Cross(Sub(Pos(r.v[1]), Pos(r.v[0])), Sub(Pos(r.v[2]), Pos(r.v[0])));
        const std::array<double, 3> stored = {r.normal[0], r.normal[1], r.normal[2]};
        if (Dot(n, stored) >= 0)
            c.insert(c.end(), {r.v[0], r.v[1], r.v[2]});
        else
            c.insert(c.end(), {r.v[0], r.v[2], r.v[1]});
    }
    return c;
}

inline int EulerCharacteristic(const std::vector<int>& corners) {
    std::set<int> verts(corners.begin(), corners.end());
    std::set<std::pair<int, int>> edges;
    for (std::size_t i = 0; i < corners.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            int a = corners[i + static_cast<std::size_t>(k)],
                b = corners[i + static_cast<std::size_t>((k + 1) % 3)];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    return static_cast<int>(verts.size()) - static_cast<int>(edges.size()) +
           static_cast<int>(corners.size() / 3);
}

inline int UsedVertexCount(const std::vector<int>& corners) {
    return static_cast<int>(std::set<int>(corners.begin(), corners.end()).size());
}

// A closed decimation result of a closed input: closed, consistently oriented,
// edge-manifold, fewer vertices, same Euler characteristic.
inline void ExpectClosedResult(const std::vector<int>& input, const std::vector<int>& result) {
    const EdgeCensus census = CensusOfEdges(result);
    EXPECT_EQ(census.boundary, 0);
    EXPECT_EQ(census.nonmanifold, 0);
    EXPECT_EQ(census.same_direction, 0);
    EXPECT_LT(UsedVertexCount(result), UsedVertexCount(input));
    EXPECT_EQ(EulerCharacteristic(result), EulerCharacteristic(input));
}

// Distance of p to triangle (a, b, c) (Ericson's closest-point regions).
inline double PointTriangleDistance(const float* pf, const float* af, const float* bf,
                                    const float* cf) {
    using V = std::array<double, 3>;
    const V p = {pf[0], pf[1], pf[2]}, a = {af[0], af[1], af[2]}, b = {bf[0], bf[1], bf[2]},
            c = {cf[0], cf[1], cf[2]};
    const auto sub = [](const V& x, const V& y) {
        return V{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
    };
    const auto dist = [&](const V& q) {
        const V d = sub(p, q);
        return std::sqrt(Dot(d, d));
    };
    const auto lerp = [](const V& x, const V& y, double t) {
        return V{x[0] + t * (y[0] - x[0]), x[1] + t * (y[1] - x[1]), x[2] + t * (y[2] - x[2])};
    };
    const V ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return dist(a);
    const V bp = sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(lerp(a, b, d1 / (d1 - d3)));
    const V cp = sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(lerp(a, c, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return dist(lerp(b, c, (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const double den = 1.0 / (va + vb + vc);
    const double v = vb * den, w = vc * den;
    return dist(V{a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w,
                  a[2] + ab[2] * v + ac[2] * w});
}

// Largest distance of an uploaded vertex to the triangles `corners`.
inline double MaxVertexDistanceTo(const std::vector<int>& corners) {
    double worst = 0;
    for (int v = 0; v < SurfaceState.origin_vertex; ++v) {
        double best = 1e300;
        for (std::size_t i = 0; i < corners.size(); i += 3)
            best = std::min(best, PointTriangleDistance(Pos(v), Pos(corners[i]),
                                                        Pos(corners[i + 1]), Pos(corners[i + 2])));
        worst = std::max(worst, best);
    }
    return worst;
}

// The decimation output file, read back.
struct TmpFile {
    int nverts = -1, ntri = -1;
    std::vector<std::vector<double>> vertex_lines;  // numbers of each vertex line
    std::vector<std::array<int, 3>> triangles;
    bool trailing = false;  // anything after the last triangle
};

inline TmpFile ReadTmp(const std::string& path = "tmp") {
    TmpFile f;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return f;
    std::istringstream(line) >> f.nverts >> f.ntri;
    for (int i = 0; i < f.nverts && std::getline(in, line); ++i) {
        std::istringstream s(line);
        std::vector<double> numbers;
        double x;
        while (s >> x) numbers.push_back(x);
        f.vertex_lines.push_back(numbers);
    }
    for (int i = 0; i < f.ntri && std::getline(in, line); ++i) {
        std::array<int, 3> t{-1, -1, -1};
        std::istringstream(line) >> t[0] >> t[1] >> t[2];
        f.triangles.push_back(t);
    }
    while (std::getline(in, line))
        if (!line.empty()) f.trailing = true;
    return f;
}

// Runs each test in a fresh working directory, so that "tmp" is its own.
class DecimationTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        char pattern[] = "/tmp/orvex-decim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
        SurfaceTest::TearDown();
    }
    std::string dir_, old_;
};

// Objects of the output geometry: per object its number of triangles.
inline std::vector<int> OutputObjectTriangles() {
    std::vector<int> counts;
    GeometryOutput* g = nullptr;
    StdoutOf([&] { g = GetGeometryOutput(); });
    for (int i = 0; i < g->object_count; ++i) {
        const int end = i + 1 < g->object_count ? g->object_table[i + 1][0] : g->vertex_len;
        counts.push_back((end - g->object_table[i][0]) / 9);
    }
    return counts;
}

// The first fault of a decimated closed surface given as corner triples, ""
// when sound: a triangle with a repeated corner or corners at one point, a
// triangle listed twice (in any corner order), an edge not shared by exactly
// two triangles, two triangles running an edge the same way (when `oriented`),
// or an Euler characteristic other than `euler`. `point(v)` gives a corner's
// position (none: positions are not compared).
inline std::string ClosedSurfaceFault(const std::vector<int>& corners, int euler, bool oriented,
                                      const std::function<const float*(int)>& point = {}) {
    std::set<std::array<int, 3>> seen;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        std::array<int, 3> t = {corners[i], corners[i + 1], corners[i + 2]};
        const std::string name = "triangle " + std::to_string(i / 3) + " (" + std::to_string(t[0]) +
                                 " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + ")";
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return name + " repeats a corner";
        if (point) {
            const float *a = point(t[0]), *b = point(t[1]), *c = point(t[2]);
            if (std::equal(a, a + 3, b) || std::equal(b, b + 3, c) || std::equal(a, a + 3, c))
                return name + " has two corners at one point";
        }
        std::sort(t.begin(), t.end());
        if (!seen.insert(t).second) return name + " is listed twice";
    }
    const EdgeCensus census = CensusOfEdges(corners);
    if (census.boundary) return std::to_string(census.boundary) + " edges with one triangle";
    if (census.nonmanifold)
        return std::to_string(census.nonmanifold) + " edges with more than two triangles";
    if (oriented && census.same_direction)
        return std::to_string(census.same_direction) + " edges run the same way by two triangles";
    const int chi = EulerCharacteristic(corners);
    if (chi != euler)
        return "Euler characteristic " + std::to_string(chi) + " instead of " +
               std::to_string(euler);
    return "";
}

// The decimated surface as "tmp" holds it (corner triples in the file's
// numbering), or a fault of the file itself:
// counts that disagree with `ntri`, a short line, an index out of range.
struct TmpSurface {
    std::string fault;
    std::vector<int> corners;
};

inline TmpSurface ReadTmpSurface(int ntri) {
    TmpSurface s;
    const TmpFile f = ReadTmp();
    if (f.ntri != ntri || static_cast<int>(f.triangles.size()) != ntri)
        s.fault = "tmp lists " + std::to_string(f.ntri) + " triangles, " + std::to_string(ntri) +
                  " expected";
    else if (static_cast<int>(f.vertex_lines.size()) != f.nverts || f.trailing)
        s.fault = "tmp has a short vertex list or trailing lines";
    for (const std::vector<double>& line : f.vertex_lines)
        if (line.size() < 3) s.fault = "tmp has a short vertex line";
    for (const std::array<int, 3>& t : f.triangles)
        for (int v : t) {
            if (v < 0 || v >= f.nverts) s.fault = "tmp names vertex " + std::to_string(v);
            s.corners.push_back(v);
        }
    return s;
}
