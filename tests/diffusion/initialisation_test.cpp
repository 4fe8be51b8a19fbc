// Initialisation of the diffusion surface through its entry point: the
// perturbation's displacements and free vertices, the midpoint subdivision's
// counts and positions, Laplacian smoothing, and what each returns.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

using Result = std::unique_ptr<MeshOutput, void (*)(MeshOutput*)>;

// Runs the entry point with its second argument fixed at 0 and hands the answer to a unique_ptr,
// so releaseMeshOutput runs however the test ends; a null answer is simply an empty Result. The
// printed text is captured even when the caller passes no string for it.
Result initialise(float factor, int rings, int option, std::string* printed = nullptr) {
    MeshOutput* m = nullptr;
    const std::string text = printedBy([&] { m = diffusionInitialize(factor, 0, rings, option); });
    if (printed) *printed = text;
    return Result(m, releaseMeshOutput);
}

TEST(DiffusionPerturbation, DisplacementCyclesAlongTheNormal) {
    // Every octahedron vertex has four neighbours at distance sqrt(2).
    ASSERT_EQ(load(Octahedron()), 1);
    std::string out;
    Result r = initialise(0.3f, 5, 0, &out);
    ASSERT_TRUE(r);
    EXPECT_NE(out.find("Number of inner vertices = 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("In the copytogo function: 8 triangles written out of 8\n"),
              std::string::npos);
    // The octahedron is closed, so no vertex is held back as a boundary and the free list is the
    // full index range in order.
    EXPECT_EQ(diffusionSurface.innerVertices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const float d = std::sqrt(2.0f);
    for (int i = 0; i < 6; ++i) {
        const DiffusionVertex& x = vert(i);
        EXPECT_EQ(x.role, kRoleFree);
        // s is the displacement measured along the normal, with its sign. Together with the length
        // check below it rules out sideways motion: if length and projection agree in size, the
        // move is parallel to the unit normal.
        float s = 0;
        for (int k = 0; k < 3; ++k) s += (x.current[k] - x.base[k]) * x.normal[k];
        // Even vertices go against the normal and odd ones along it, with a divisor cycling
        // through 1 to 5. With 0.3 * sqrt(2) = 0.424, vertex 0 moves by -0.424, vertex 3 by +0.424
        // / 4 = 0.106, and vertex 5 is back at divisor 1 with +0.424.
        const float expected = (i % 2 == 0 ? -1 : 1) * 0.3f * d / ((i % 5) + 1);
        EXPECT_NEAR(s, expected, 1e-6) << i;
        EXPECT_NEAR(dist(x.current, x.base), std::fabs(expected), 1e-6) << i;
        for (int k = 0; k < 3; ++k) {
            // Exact equality is meant here: the reference position and the answered vertices must
            // be the perturbed position itself, not a value computed a second time.
            EXPECT_EQ(x.reference[k], x.current[k]);
            EXPECT_EQ(r->vertices[3 * i + k], x.current[k]);
        }
        // The normal of a symmetric octahedron vertex points along its position.
        EXPECT_NEAR(
            std::fabs(x.normal[0] * (x.base[0] + 0.031f) + x.normal[1] * (x.base[1] + 0.212f) +
                      x.normal[2] * (x.base[2] + 0.04f)),
            1.0f, 1e-5);
    }
}

TEST(DiffusionPerturbation, FactorZeroFreesWithoutMovingAndBoundariesStay) {
    ASSERT_EQ(load(OpenGrid(4, 3)), 1);
    std::string out;
    Result r = initialise(0.0f, 0, 0, &out);
    ASSERT_TRUE(r);
    // 5 x 4 grid points, 3 x 2 of them interior.
    EXPECT_NE(out.find("Number of inner vertices = 6\n"), std::string::npos) << out;
    // A zero factor makes every displacement zero, so positions match the base exactly although
    // six vertices have been made free.
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], vert(v).base[k]);
    // Loading again gives the second perturbation a fresh surface, independent of the roles and
    // free list set by the first.
    ASSERT_EQ(load(OpenGrid(4, 3)), 1);
    r = initialise(0.5f, 0, 0);
    for (int v = 0; v < comp().numbpts; ++v) {
        const bool inner = std::count(diffusionSurface.innerVertices.begin(),
                                      diffusionSurface.innerVertices.end(), v) > 0;
        // Membership of the free list and the interior kind must agree in both directions: no
        // boundary vertex is listed and no interior one is left out.
        EXPECT_EQ(inner, vert(v).kind == kVertexInterior) << v;
        if (!inner)
            EXPECT_EQ(vert(v).current[2], vert(v).base[2]) << v;
        else
            EXPECT_NE(vert(v).current[2], vert(v).base[2]) << v;
    }
    EXPECT_EQ(r->numVertices, 20);
    // The 4 x 3 cells give two triangles each, so 24, on 5 x 4 = 20 points.
    EXPECT_EQ(r->numTriangles, 24);
}

TEST(DiffusionPerturbation, NonFiniteResultIsRefused) {
    // The scale of 100 matters for the last factor: 3e38 is itself a finite float, but multiplied
    // by edges of more than 50 it passes the float maximum of about 3.4e38, even after division by
    // 5.
    ASSERT_EQ(load(Transformed(Icosphere(1), 100.0f, 0, 0, 0)), 1);
    // One load serves all three factors, because a refusal has to leave the surface as it found
    // it.
    for (const float factor : {std::nanf(""), INFINITY, 3e38f}) {
        std::string out;
        Result r = initialise(factor, 0, 0, &out);
        EXPECT_FALSE(r);
        // rfind with position 0 can match only at the start, so this is a prefix test: nothing may
        // be printed ahead of the refusal.
        EXPECT_EQ(out.rfind("initializeDiffusion refused: ", 0), 0u) << out;
        // A displacement that overflows at a late vertex must not leave earlier vertices moved, so
        // the whole surface is compared with its base.
        for (int v = 0; v < comp().numbpts; ++v)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], vert(v).base[k]);
        EXPECT_TRUE(diffusionSurface.innerVertices.empty());
    }
}

// Midpoint subdivision: the new vertex of edge (a, b) is (a + b) / 2, old
// vertices stay, and each triangle (a, b, c) becomes (a, ab, ca), (b, bc, ab),
// (c, ca, bc), (ab, bc, ca) - checked by positions, independently of numbering.
void expectSubdivisionOf(const TestMesh& mesh, int expectedPts, int expectedTris) {
    ASSERT_EQ(load(mesh), 1);
    // This has to be a copy. The subdivision rebuilds the component that comp() gives access to,
    // and the old points, edges and triangles are needed afterwards to work out what it should
    // hold.
    const DiffusionComponent before = comp();
    std::string out;
    Result r = initialise(0.0f, 0, 1, &out);
    ASSERT_TRUE(r);
    const DiffusionComponent& C = comp();
    EXPECT_EQ(C.numbpts, expectedPts);
    EXPECT_EQ(C.numbtris, expectedTris);
    // One new point per edge and four triangles per old one: a tetrahedron goes from 4 points, 6
    // edges and 4 triangles to 4 + 6 = 10 points and 4 * 4 = 16 triangles.
    EXPECT_EQ(C.numbpts, before.numbpts + before.numbedges);
    EXPECT_EQ(C.numbtris, 4 * before.numbtris);
    EXPECT_EQ(r->numVertices, C.numbpts);
    EXPECT_EQ(r->numTriangles, C.numbtris);
    EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
    EXPECT_EQ(diffusionSurface.stage, kDiffusionLoaded);
    for (const char* line : {"111111111111111\n", "4444444444444444\n", "88888888888888888\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    using Key = std::array<float, 3>;
    // Positions serve as exact float keys with no tolerance. That works because mid() below forms
    // (a + b) / 2 in float, and the sum does not depend on which end of the edge comes first.
    auto key = [](const float* p) { return Key{p[0], p[1], p[2]}; };
    std::map<Key, int> byPosition;
    for (int v = 0; v < C.numbpts; ++v) byPosition[key(C.vertices[v].current)] = v;
    // If two vertices shared a position, one would overwrite the other in the map and the lookups
    // below would be ambiguous, so the helper stops here.
    ASSERT_EQ(static_cast<int>(byPosition.size()), C.numbpts) << "positions are distinct";
    for (int v = 0; v < before.numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(C.vertices[v].current[k], before.vertices[v].base[k]);
    // Finds the new vertex halfway between two old ones, or gives -1 when no vertex lies exactly
    // there.
    auto mid = [&](int a, int b) {
        float m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = (before.vertices[a].base[k] + before.vertices[b].base[k]) / 2;
        auto it = byPosition.find(key(m));
        return it == byPosition.end() ? -1 : it->second;
    };
    // Corners are sorted before they are stored, so this set ignores both rotation and turning
    // direction. Orientation is checked separately in AnswersKeepTheLoadedOrientation.
    std::set<std::array<int, 3>> made;
    for (int t = 0; t < C.numbtris; ++t) {
        std::array<int, 3> c = {C.triangles[t].corners[0], C.triangles[t].corners[1],
                                C.triangles[t].corners[2]};
        std::sort(c.begin(), c.end());
        made.insert(c);
    }
    for (int t = 0; t < before.numbtris; ++t) {
        const int a = before.triangles[t].corners[0], b = before.triangles[t].corners[1],
                  c = before.triangles[t].corners[2];
        const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        // One comparison covers two failures: a midpoint that was not found (-1) and one that
        // landed on an old vertex. It also requires new vertices to be numbered after the old
        // ones.
        ASSERT_GE(std::min({ab, bc, ca}), before.numbpts);
        for (std::array<int, 3> child :
             {std::array<int, 3>{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}}) {
            std::sort(child.begin(), child.end());
            EXPECT_EQ(made.count(child), 1u) << t;
        }
    }
}

TEST(DiffusionSubdivision, CountsAndPositionsOnNamedFixtures) {
    {
        SCOPED_TRACE("tetrahedron");
        expectSubdivisionOf(Tetrahedron(), 10, 16);
    }
    {
        SCOPED_TRACE("single triangle");
        expectSubdivisionOf(SingleTriangle(), 6, 4);
        // A lone triangle has no interior, and its midpoints split boundary edges, so none of the
        // six points is interior and artipts equals the full point count.
        EXPECT_EQ(comp().artipts, 6);
    }
    {
        SCOPED_TRACE("square");
        expectSubdivisionOf(Square(), 9, 8);
    }
    {
        SCOPED_TRACE("torus");
        // The 48 torus points carry 96 triangles and 96 * 3 / 2 = 144 edges, since each edge of a
        // closed surface is shared by two triangles.
        expectSubdivisionOf(Torus(8, 6, 2.0f, 0.5f), 48 + 144, 384);
    }
}

TEST(DiffusionSubdivision, TwiceAndFromAPerturbedSurface) {
    // The counts run from 12 points, 30 edges and 20 triangles to 42 points and 80 triangles, then
    // to 162 and 320.
    ASSERT_EQ(load(Icosphere(0)), 1);
    Result p = initialise(0.3f, 0, 0);
    ASSERT_FALSE(diffusionSurface.innerVertices.empty());
    // The subdivision starts from the base positions and empties the free list.
    Result r = initialise(0.0f, 0, 1);
    EXPECT_TRUE(diffusionSurface.innerVertices.empty());
    // The first 12 indices are still the original icosahedron vertices, so this shows that the
    // perturbation was dropped.
    for (int v = 0; v < 12; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], vert(v).base[k]);
    r = initialise(0.0f, 0, 1);
    EXPECT_EQ(comp().numbpts, 162);
    EXPECT_EQ(comp().numbtris, 320);
    EXPECT_EQ(firstBrokenInvariant(diffusionSurface), "");
    // Corners are ordered by edge valence after the rebuild.
    for (int t = 0; t < comp().numbtris; ++t) {
        const int* c = comp().triangles[t].corners;
        EXPECT_LE(vert(c[0]).edgeValence, vert(c[1]).edgeValence);
        EXPECT_LE(vert(c[1]).edgeValence, vert(c[2]).edgeValence);
    }
}

TEST(DiffusionSubdivision, UnknownOptionSubdividesAndAnswersNothing) {
    ASSERT_EQ(load(Tetrahedron()), 1);
    // Options 0, 1 and 2 are used elsewhere; 7 stands for any other value. The null answer does
    // not mean that nothing happened, as the 4 + 6 points show.
    Result r = initialise(0.0f, 0, 7);
    EXPECT_FALSE(r);
    EXPECT_EQ(comp().numbpts, 10);
}

TEST(DiffusionSmoothing, MovesOnlyFreeVerticesToTheirNeighbourMean) {
    ASSERT_EQ(load(OpenGrid(4, 4)), 1);
    const DiffusionComponent loaded = comp();
    std::string out;
    // No vertex is free straight after a load, so even six passes leave the interior points where
    // they were.
    Result r = initialise(0.0f, 5, 2, &out);
    ASSERT_TRUE(r);
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], loaded.vertices[v].current[k]);

    // The perturbation is what makes the interior vertices free and gives the next pass something
    // to smooth.
    r = initialise(0.4f, 0, 0);
    const DiffusionComponent perturbed = comp();
    r = initialise(0.0f, 0, 2);  // one pass
    for (int v = 0; v < comp().numbpts; ++v) {
        const DiffusionVertex& x = perturbed.vertices[v];
        float expected[3] = {x.current[0], x.current[1], x.current[2]};
        // Both conditions count: boundary vertices, and interior ones that have not been freed,
        // are expected to keep their position exactly as perturbed.
        if (x.kind == kVertexInterior && x.role == kRoleFree) {
            expected[0] = expected[1] = expected[2] = 0;
            for (int w : x.neighbourList)
                for (int k = 0; k < 3; ++k)
                    expected[k] += perturbed.vertices[w].current[k] / x.neighbourList.size();
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(vert(v).current[k], expected[k], 1e-6) << v;
            EXPECT_EQ(r->vertices[3 * v + k], vert(v).current[k]);
        }
    }
}

TEST(DiffusionSmoothing, RingsGiveThePassCount) {
    ASSERT_EQ(load(Icosphere(1)), 1);
    Result p = initialise(0.3f, 0, 0);
    // rings 5 is six passes; rings -1 none.
    const DiffusionComponent start = comp();
    for (int i = 0; i < 6; ++i) laplacianSmooth(diffusionSurface);
    const DiffusionComponent six = comp();
    // Putting the saved component back restores positions and roles together, so the entry point
    // starts from the same state as the six direct calls and the results can be compared exactly.
    diffusionSurface.components[0] = start;
    Result r = initialise(0.0f, 5, 2);
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], six.vertices[v].current[k]);
    diffusionSurface.components[0] = start;
    r = initialise(0.0f, -1, 2);
    for (int v = 0; v < comp().numbpts; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], start.vertices[v].current[k]);
}

// A client's ring count is bounded: the largest allowed runs, one more (or
// the largest int) is refused at once with a line and changes nothing.
TEST(DiffusionSmoothing, RingCountIsBounded) {
    ASSERT_EQ(load(Icosphere(1)), 1);
    Result p = initialise(0.3f, 0, 0);
    // The flag is set by hand as a marker: a refused call must leave it at 1, while the accepted
    // call at the end must reset it to 0.
    diffusionSurface.phiDataReady = 1;  // as after a discretisation
    const DiffusionComponent start = comp();
    // The largest int is the case where counting rings + 1 passes would overflow, so the bound has
    // to be tested on rings itself.
    for (const int rings : {kMaxSmoothingRings + 1, 2147483647}) {
        std::string out;
        Result r = initialise(0.0f, rings, 2, &out);
        EXPECT_FALSE(r);
        EXPECT_EQ(out, "initializeDiffusion refused: " + std::to_string(rings) +
                           " smoothing rings is more than 1000\n");
        EXPECT_EQ(diffusionSurface.phiDataReady, 1);
        for (int v = 0; v < comp().numbpts; ++v)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(vert(v).current[k], start.vertices[v].current[k]);
    }
    Result r = initialise(0.0f, kMaxSmoothingRings, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(diffusionSurface.phiDataReady, 0);
}

TEST(DiffusionInitialisation, BeforeAnyLoadAnswersAnEmptySurface) {
    // The surface is a global shared by the tests, so whatever an earlier one loaded has to be
    // cleared first.
    diffusionSurface.clear();
    std::string out;
    Result r = initialise(0.3f, 0, 0, &out);
    // An empty surface is a valid answer with zero counts, unlike a refusal, which gives null.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->numVertices, 0);
    EXPECT_EQ(r->numTriangles, 0);
    EXPECT_NE(out.find("In the copytogo function: 0 triangles written out of 0\n"),
              std::string::npos);
    EXPECT_EQ(printedBy([] { prepareDiscretisation(); }),
              "PhiDataCB: Privious Step is not done, exit\n");
}

}  // namespace

namespace {

std::vector<int> answeredTriangles(const MeshOutput* m) {
    return std::vector<int>(m->triangles, m->triangles + 3 * m->numTriangles);
}

// True when triangle (a, b, c) is (x, y, z) up to a rotation.
bool sameCycle(int a, int b, int c, int x, int y, int z) {
    // Only the three rotations are accepted; a swapped pair such as (a, c, b) is the same triangle
    // facing the other way and fails.
    return (a == x && b == y && c == z) || (a == y && b == z && c == x) ||
           (a == z && b == x && c == y);
}

// Twice the signed volume enclosed, from the answered triangles and points.
double signedVolume(const MeshOutput* m) {
    double v = 0;
    for (int t = 0; t < m->numTriangles; ++t) {
        const float* p = m->vertices + 3 * m->triangles[3 * t];
        const float* q = m->vertices + 3 * m->triangles[3 * t + 1];
        const float* r = m->vertices + 3 * m->triangles[3 * t + 2];
        // Adds the triple product p . (q x r), which is 1 for the three unit axis points in order
        // and -1 with two of them swapped. The caller uses just the sign of the sum.
        v += p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
             p[2] * (q[0] * r[1] - q[1] * r[0]);
    }
    return v;
}

}  // namespace

// Every answered surface keeps the orientation it was loaded with: each
// triangle as the client sent it (up to a rotation of its corners), and a
// subdivision's children turned like their parent, through repeated
// subdivisions and every other initialisation.
TEST(DiffusionInitialisation, AnswersKeepTheLoadedOrientation) {
    // The factor -1 mirrors the sphere through the origin, which turns its triangles inward, so
    // the test also covers a surface whose signed volume is negative.
    const std::pair<const char*, TestMesh> cases[] = {
        {"open box", OpenBox()},
        {"noisy sphere", WithNoise(JitteredOnSphere(Icosphere(2), 0.3f, 3u), 0.1f, 1u)},
        {"torus", Torus(12, 8, 2.0f, 0.6f)},
        {"inward sphere, one-based", WithIndexOffset(Transformed(Icosphere(1), -1.0f, 0, 0, 0), 1)},
    };
    for (const auto& [name, mesh] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(load(mesh), 1);
        // The lowest index used is the mesh's index base, 0 or 1 here; the answered triangles
        // count from 0.
        const int shift = *std::min_element(mesh.faces.begin(), mesh.faces.end());
        for (int option : {0, 2}) {
            MeshOutput* m = nullptr;
            printedBy([&] { m = diffusionInitialize(0.1f, 0, 1, option); });
            ASSERT_TRUE(m);
            ASSERT_EQ(m->numTriangles, mesh.ntri());
            for (int t = 0; t < mesh.ntri(); ++t) {
                const int* f = &mesh.faces[3 * t];
                const int* g = m->triangles + 3 * t;
                // Triangle t of the answer must be triangle t of the input, so their order is
                // checked as well. The stored corners may be sorted by valence, so the answer has
                // to restore the turning direction.
                EXPECT_TRUE(sameCycle(g[0], g[1], g[2], f[0] - shift, f[1] - shift, f[2] - shift))
                    << option << " " << t;
            }
            releaseMeshOutput(m);
        }
        const double loadedSign = [&] {
            MeshOutput* m = nullptr;
            // Smoothing with rings -1 does no pass, which makes it a way to read the present
            // surface without changing it.
            printedBy([&] { m = diffusionInitialize(0.0f, 0, -1, 2); });
            const double v = signedVolume(m);
            releaseMeshOutput(m);
            return v;
        }();
        // The second round subdivides the result of the first, so an orientation lost in the
        // rebuild would show up there.
        for (int round = 0; round < 2; ++round) {
            MeshOutput* m = nullptr;
            printedBy([&] { m = diffusionInitialize(0.0f, 0, 0, 1); });
            ASSERT_TRUE(m);
            // In a consistently turned mesh, two triangles that share an edge run along it in
            // opposite directions, so no edge may be used twice the same way.
            EXPECT_EQ(CensusOfEdges(answeredTriangles(m)).same_direction, 0) << round;
            // The product is positive when both signs agree, whether the surface faces outward or
            // inward.
            EXPECT_GT(signedVolume(m) * loadedSign, 0.0) << round;
            releaseMeshOutput(m);
        }
    }
}
