// The normal estimation split into parts that run side by side gives what one
// loop over all vertices gives: the same bits in every normal and neighbour
// slot, and the same printed lines in the same order, however many parts.
#include <cstring>
#include <string>
#include <vector>

#include "surface/ParallelParts.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

namespace {

struct Result {
    std::string printed;
    std::vector<float> normals;   // vertex normals, then triangle normals
    std::vector<int> neighbours;  // three per triangle
};

Result Estimate(const TestMesh& mesh, int method, int parts) {
    orvex::ForcedParts() = parts;
    ClearSurfaceState();
    Result r;
    StdoutOf([&] { UploadTestMesh(mesh); });
    r.printed = StdoutOf([&] { ComputeNormals(method); });
    orvex::ForcedParts() = 0;
    for (const VertexRecord& v : SurfaceState.vertex_records)
        r.normals.insert(r.normals.end(), v.normal, v.normal + 3);
    for (const TriangleRecord& t : SurfaceState.triangle_records) {
        r.normals.insert(r.normals.end(), t.normal, t.normal + 3);
        r.neighbours.insert(r.neighbours.end(), t.neighbour, t.neighbour + 3);
    }
    return r;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Case {
    const char* name;
    TestMesh (*make)();
};

// Boundaries and non-manifold fans (Loop's refused vertices and their lines),
// noisy and jittered vertices (fits of every size), isolated vertices.
const Case kCases[] = {
    {"noisy_grid", [] { return WithNoise(OpenGrid(40, 23), 0.3f, 3u); }},
    {"jittered_sphere", [] { return JitteredOnSphere(Icosphere(4), 0.4f, 11u); }},
    {"creased_fins", [] { return WithFins(WithNoise(CreasedCube(9), 0.2f, 4u), 25); }},
    {"isolated_points",
     [] {
         // Every fifth vertex belongs to no triangle: their lines come from every part.
         const TestMesh sphere = WithCentroidSplits(Icosphere(3), 0.3f, 0.2f, 5u);
         TestMesh m;
         std::vector<int> index(static_cast<std::size_t>(sphere.nverts()));
         for (int v = 0; v < sphere.nverts(); ++v) {
             if (v % 4 == 1) m.points.insert(m.points.end(), {0.01f * v, 0.2f, 0.1f});
             index[v] = m.nverts();
             m.points.insert(m.points.end(), &sphere.points[3 * v], &sphere.points[3 * v + 3]);
         }
         for (int c : sphere.faces) m.faces.push_back(index[c]);
         return m;
     }},
};

TEST(NormalsInParts, GiveTheBitsAndLinesOfOneLoop) {
    for (const Case& c : kCases) {
        const TestMesh mesh = c.make();
        for (int method : {kNormalsFaceAverage, kNormalsLoopLimit, kNormalsLeastSquares}) {
            const Result one = Estimate(mesh, method, 1);
            for (int parts : {2, 3, 7}) {
                const Result split = Estimate(mesh, method, parts);
                EXPECT_TRUE(SameBits(split.normals, one.normals))
                    << c.name << ", method " << method << ", " << parts << " parts";
                EXPECT_EQ(split.neighbours, one.neighbours)
                    << c.name << ", method " << method << ", " << parts << " parts";
                EXPECT_EQ(split.printed, one.printed)
                    << c.name << ", method " << method << ", " << parts << " parts";
            }
        }
    }
}

}  // namespace
