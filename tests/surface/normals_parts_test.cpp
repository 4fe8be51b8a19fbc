// The normal estimation split into parts that run side by side gives what one
// loop over all vertices gives: the same bits in every normal and neighbour
// slot, and the same printed lines in the same order, however many parts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/ParallelParts.h"
#include "surface/VertexNormals.h"
#include "tests/surface/SurfaceTestSupport.h"

namespace {

struct Result {
    std::string printed;
    std::vector<float> normals;   // vertex normals, then triangle normals
    std::vector<int> neighbours;  // three per triangle
};

// The normals by `method` on a fresh upload of `mesh`, in `parts` parts;
// `before` runs between the upload and the request.
Result Estimate(const TestMesh& mesh, int method, int parts, void (*before)() = nullptr) {
    orvex::ForcedParts() = parts;
    ClearSurfaceState();
    Result r;
    StdoutOf([&] { UploadTestMesh(mesh); });
    if (before) before();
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
    {"degenerate_triangles",
     [] {
         // Every seventh face is followed by one of zero area (three distinct
         // vertices at one place), so every part meets some.
         const TestMesh sphere = WithNoise(Icosphere(3), 0.2f, 8u);
         TestMesh m = sphere;
         m.faces.clear();
         for (int f = 0; f < sphere.ntri(); ++f) {
             m.faces.insert(m.faces.end(), &sphere.faces[3 * f], &sphere.faces[3 * f + 3]);
             if (f % 7 != 0) continue;
             const int first = m.nverts();
             for (int k = 0; k < 3; ++k)
                 m.points.insert(m.points.end(), &sphere.points[3 * sphere.faces[3 * f]],
                                 &sphere.points[3 * sphere.faces[3 * f] + 3]);
             m.faces.insert(m.faces.end(), {first, first + 1, first + 2});
         }
         return m;
     }},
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

// A noisy sphere and a fan of 300 triangles about one vertex; the fan's
// triangles each after one of the sphere's (spread) or all after them.
TestMesh SphereAndHub(bool spread) {
    TestMesh m = WithNoise(Icosphere(3), 0.3f, 6u);
    const TestMesh hub = ConeFan(300, 0.4f);
    const int first = m.nverts();
    m.points.insert(m.points.end(), hub.points.begin(), hub.points.end());
    std::vector<int> faces;
    for (int f = 0; f < m.ntri(); ++f) {
        faces.insert(faces.end(), &m.faces[3 * f], &m.faces[3 * f + 3]);
        if (spread && f < hub.ntri())
            for (int k = 0; k < 3; ++k) faces.push_back(first + hub.faces[3 * f + k]);
    }
    for (int f = spread ? m.ntri() : 0; f < hub.ntri(); ++f)
        for (int k = 0; k < 3; ++k) faces.push_back(first + hub.faces[3 * f + k]);
    m.faces = faces;
    return m;
}

// The least-squares fits of a large surface run in several rounds of parts
// (a round holds 256 blocks of 32 vertices per part): the same bits and
// lines as one loop, however the rounds cut the vertices.
TEST(NormalsInParts, LeastSquaresInRoundsGiveTheBitsAndLinesOfOneLoop) {
    const TestMesh mesh = WithFins(JitteredOnSphere(Icosphere(6), 0.4f, 13u), 60);
    const Result one = Estimate(mesh, kNormalsLeastSquares, 1);
    for (int parts : {2, 3}) {
        const Result split = Estimate(mesh, kNormalsLeastSquares, parts);
        EXPECT_TRUE(SameBits(split.normals, one.normals)) << parts << " parts";
        EXPECT_EQ(split.printed, one.printed) << parts << " parts";
    }
}

// A least-squares request fits from rings of its own, on pages it gives back
// at its end, unless the state holds rings already (as sharp edges and the
// decimations leave them): both give the same bits and lines, in one part or
// several, also when asked again, and afterwards the state holds the
// triangle lists but no rings.
TEST(NormalsInParts, LeastSquaresFromRingsOfItsOwnGivesWhatHeldRingsGive) {
    using Parts = UploadedAdjacencyParts;
    const TestMesh mesh = WithFins(JitteredOnSphere(Icosphere(4), 0.4f, 17u), 30);
    for (int parts : {1, 3}) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        const Result held = Estimate(mesh, kNormalsLeastSquares, parts, [] { UseUploadedRings(); });
        EXPECT_TRUE(SurfaceState.uploaded_adjacency.has(Parts::kRings));
        const Result own = Estimate(mesh, kNormalsLeastSquares, parts);
        EXPECT_TRUE(SameBits(own.normals, held.normals));
        EXPECT_EQ(own.printed, held.printed);
        EXPECT_TRUE(SurfaceState.uploaded_adjacency.has(Parts::kTriangleLists));
        EXPECT_FALSE(SurfaceState.uploaded_adjacency.has(Parts::kRings));
        EXPECT_TRUE(SurfaceState.vertex_rings.size() == 0 && SurfaceState.edgevalence.empty());
        EXPECT_EQ(SurfaceStateProblem(), "");
        orvex::ForcedParts() = parts;
        const std::string again = StdoutOf([] { ComputeNormals(kNormalsLeastSquares); });
        orvex::ForcedParts() = 0;
        EXPECT_EQ(again, held.printed);
        std::vector<float> normals;
        for (const VertexRecord& v : SurfaceState.vertex_records)
            normals.insert(normals.end(), v.normal, v.normal + 3);
        for (const TriangleRecord& t : SurfaceState.triangle_records)
            normals.insert(normals.end(), t.normal, t.normal + 3);
        EXPECT_TRUE(SameBits(normals, held.normals));
    }
}

// Lists on pages of their own hold, copy, swap, clear and compare as lists on
// the heap, in blocks below and above a huge page; a block freed by the
// wrong kind of allocator would abort.
TEST(AdjacencyInParts, ListsOnPagesOfTheirOwnBehaveAsOnTheHeap) {
    std::mt19937 random(5);
    for (int vertices : {1000, 12000}) {
        SCOPED_TRACE(std::to_string(vertices) + " lists");
        std::vector<std::vector<int>> lists(static_cast<std::size_t>(vertices));
        for (std::vector<int>& l : lists)  // 2.4 MB of entries in the larger case
            for (unsigned n = random() % 101; n > 0; --n)
                l.push_back(static_cast<int>(random() % 1000));
        VertexLists own(ListPages::kOwnMapping), heap;
        own.assign(lists);
        heap.assign(lists);
        EXPECT_TRUE(own == heap);
        VertexLists copy = own;
        heap.swap(own);
        EXPECT_EQ(heap.lists(), lists);
        EXPECT_EQ(own.lists(), lists);
        own.clear();
        EXPECT_EQ(own.size(), 0u);
        own.assign(lists);
        EXPECT_TRUE(own == copy);
        copy = VertexLists(ListPages::kOwnMapping);
        heap = copy;
        EXPECT_EQ(heap.size(), 0u);
        heap.assign(lists);
        EXPECT_TRUE(heap == own);
    }
}

// Lists rebuilt in the same containers, with more entries than their blocks
// hold (made afresh, on huge pages from 4 MiB up) and with fewer (kept), on
// both kinds of pages: every build holds exactly the lists it was given.
TEST(AdjacencyInParts, ListsRebuiltInTheirOwnBlocksAreThoseGiven) {
    std::mt19937 random(8);
    for (ListPages pages : {ListPages::kHeap, ListPages::kOwnMapping}) {
        VertexLists built(pages);
        for (int vertices : {300, 12000, 3000, 25000, 0, 700}) {
            SCOPED_TRACE(std::to_string(vertices) + " lists");
            std::vector<std::vector<int>> lists(static_cast<std::size_t>(vertices));
            for (std::vector<int>& l : lists)  // up to 5 MB of entries
                for (unsigned n = random() % 101; n > 0; --n)
                    l.push_back(static_cast<int>(random() % 100000));
            built.assign(lists);
            ASSERT_EQ(built.size(), lists.size());
            EXPECT_EQ(built.lists(), lists);
        }
    }
}

// The adjacency lists, kept in one block and built in parts, are those of
// the plain definition taken vertex by vertex: a vertex's triangles in
// ascending order, and its ring the other corners of those triangles in order
// of first appearance, cut at face valence + 2 entries; and the triangle
// neighbours those lists give. Fans above and below
// the size searched directly, repeated and non-manifold faces, isolated
// vertices.
TEST(AdjacencyInParts, ListsAreThoseOfTheDefinition) {
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    cases.push_back({"cone_fan_40", [] { return WithNoise(ConeFan(40, 0.5f), 0.2f, 7u); }});
    cases.push_back({"cone_fan_2000", [] { return ConeFan(2000, 0.3f); }});
    cases.push_back({"repeated_faces", [] { return WithRepeatedFaces(Icosphere(2), 9); }});
    cases.push_back({"bow_tie", [] { return BowTie(Torus(12, 8, 2.0f, 0.5f), 3); }});
    // Lists just below, at and above the length whose counts per part no
    // longer fit in a byte.
    cases.push_back({"cone_fan_254", [] { return ConeFan(254, 0.3f); }});
    cases.push_back({"cone_fan_255", [] { return ConeFan(255, 0.3f); }});
    cases.push_back({"cone_fan_256", [] { return ConeFan(256, 0.3f); }});
    // A hub of 300 triangles among a sphere's: once spread over every part,
    // once all in the last part (a count that stops at a byte's largest
    // value, with nothing from the other parts).
    cases.push_back({"sphere_and_hub", [] { return SphereAndHub(true); }});
    cases.push_back({"sphere_then_hub", [] { return SphereAndHub(false); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSurfaceState();
        StdoutOf([&] { UploadTestMesh(c.make()); });
        const std::vector<TriangleRecord>& tris = SurfaceState.triangle_records;
        const int nv = SurfaceState.origin_vertex, nt = SurfaceState.origin_tri;
        std::vector<std::vector<int>> incident(static_cast<std::size_t>(nv)), rings(incident);
        for (int t = 0; t < nt; ++t)
            for (int v : tris[t].v) incident[v].push_back(t);
        for (int v = 0; v < nv; ++v) {
            std::vector<int>& ring = rings[v];
            const std::size_t room = incident[v].size() + 2;
            for (int t : incident[v])
                for (int w : tris[t].v)
                    if (w != v && ring.size() < room &&
                        std::find(ring.begin(), ring.end(), w) == ring.end())
                        ring.push_back(w);
        }
        for (int parts : {1, 3, 7}) {
            orvex::ForcedParts() = parts;
            VertexLists triangles, around;
            std::vector<int> fv, ev;
            BuildVertexAdjacency(tris, nv, nt, triangles, around, fv, ev);
            orvex::ForcedParts() = 0;
            EXPECT_EQ(triangles.lists(), incident) << parts << " parts";
            EXPECT_EQ(around.lists(), rings) << parts << " parts";
            for (int v = 0; v < nv; ++v) {
                ASSERT_EQ(fv[v], static_cast<int>(incident[v].size())) << "vertex " << v;
                ASSERT_EQ(ev[v], static_cast<int>(rings[v].size())) << "vertex " << v;
            }
            // Across the edge opposite corner k: the last other triangle (in
            // ascending order) holding both its ends, -1 for none.
            std::vector<TriangleRecord> linked = tris;
            for (TriangleRecord& r : linked) r.neighbour[0] = r.neighbour[1] = r.neighbour[2] = -1;
            orvex::ForcedParts() = parts;
            BuildTriangleNeighbours(linked, nt, fv, triangles);
            orvex::ForcedParts() = 0;
            for (int i = 0; i < nt; ++i)
                for (int k = 0; k < 3; ++k) {
                    const int p = tris[i].v[(k + 1) % 3], q = tris[i].v[(k + 2) % 3];
                    int expected = -1;
                    for (int t : incident[p])
                        if (t != i && std::count(tris[t].v, tris[t].v + 3, q) > 0) expected = t;
                    ASSERT_EQ(linked[i].neighbour[k], expected)
                        << "triangle " << i << " corner " << k << ", " << parts << " parts";
                }
        }
    }
}

// The averaged normal adds each vertex's triangle normals in one pass over
// the triangles: the same bits and lines as the sum over the vertex's list of
// the definition (its triangles in ascending order, a triangle once per
// corner at the vertex), whatever the order of the faces in the file, on
// repeated faces, fins, bow ties, folds and isolated vertices, in any number
// of parts.
TEST(AveragedNormals, AreTheSumsOverTheListsBitForBit) {
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    cases.push_back({"shuffled_faces", [] {
                         TestMesh m = JitteredOnSphere(Icosphere(4), 0.4f, 17u);
                         std::vector<int> order(static_cast<std::size_t>(m.ntri()));
                         for (std::size_t f = 0; f < order.size(); ++f)
                             order[f] = static_cast<int>(f);
                         std::shuffle(order.begin(), order.end(), std::mt19937(5u));
                         std::vector<int> faces;
                         for (int f : order)
                             faces.insert(faces.end(), &m.faces[3 * f], &m.faces[3 * f + 3]);
                         m.faces = faces;
                         return m;
                     }});
    cases.push_back({"cone_fan_2000", [] { return WithNoise(ConeFan(2000, 0.3f), 0.2f, 9u); }});
    cases.push_back({"repeated_faces", [] { return WithRepeatedFaces(Icosphere(2), 9); }});
    cases.push_back({"fins", [] { return WithFins(WithNoise(Icosphere(3), 0.3f, 2u), 40); }});
    cases.push_back({"bow_tie", [] { return BowTie(Torus(12, 8, 2.0f, 0.5f), 3); }});
    cases.push_back({"moebius", [] { return MoebiusBand(30, 4); }});
    cases.push_back({"pillow", [] {
                         TestMesh m;
                         m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
                         m.faces = {0, 1, 2, 0, 2, 1, 1, 3, 2};
                         return m;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int parts : {1, 3}) {
            const Result got = Estimate(c.make(), kNormalsFaceAverage, parts);
            const SurfaceStateRecord& s = SurfaceState;
            const int nv = s.origin_vertex, nt = s.origin_tri;
            std::vector<std::vector<int>> incident(static_cast<std::size_t>(nv));
            for (int t = 0; t < nt; ++t)
                for (int v : s.triangle_records[t].v) incident[v].push_back(t);
            std::vector<float> expected(got.normals);  // the triangle normals stay
            std::string lines;
            for (int v = 0; v < nv; ++v) {
                float* normal = expected.data() + 3 * v;
                normal[0] = normal[1] = normal[2] = 0.0f;  // as after the upload
                if (incident[v].empty()) {
                    lines += "The point " + std::to_string(v) + " is a isolated point\n";
                    continue;
                }
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (int t : incident[v])
                    for (int k = 0; k < 3; ++k) sum[k] += s.triangle_records[t].normal[k];
                const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                if (!(length > 0.0f)) {
                    lines += "the length of the vector is zero\n";
                    continue;
                }
                for (int k = 0; k < 3; ++k) normal[k] = sum[k] / length;
            }
            EXPECT_TRUE(SameBits(got.normals, expected)) << parts << " parts";
            // After the lines of degenerate triangles, if any.
            ASSERT_GE(got.printed.size(), lines.size()) << parts << " parts";
            EXPECT_EQ(got.printed.substr(got.printed.size() - lines.size()), lines)
                << parts << " parts";
        }
    }
}

}  // namespace
