// The Lorq decimation on meshes built in code: refusals, closed-result
// properties, distance bounds, creases, boundaries, grouping, the output
// objects and the file "tmp".
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "surface/LorqDecimation.h"
#include "surface/SharpEdges.h"
#include "tests/surface/DecimationChecksum.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using LorqDecimation = DecimationTest;

// Radians in one degree. The cone angle and the value of AngleDegrees are in degrees and std::cos
// takes radians, so a control of 25 becomes about 0.436.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Runs one decimation with its printed text captured. StdoutOf hands back only the text, so the
// run's own result leaves the lambda through r. The defaults ask for no output objects, no
// grouping, re-triangulation method 3 and no normals in the file.
int Lorq(int passes, float control, float variation, float inner, int showPoly = 0,
         int grouping = 0, int reTriWays = 3, int saveNorm = 0, std::string* printed = nullptr) {
    // Neither of the results the tests expect, 0 for a refusal or failure and 1 for success, so a
    // call that never set r could not pass for one.
    int r = -1;
    const std::string text = StdoutOf([&] {
        r = RunLorqDecimation(passes, control, variation, inner, showPoly, grouping, reTriWays,
                              saveNorm, 0);
    });
    if (printed) *printed = text;
    return r;
}

// A bipyramid over a regular n-gon: apices 0 and 1 of valence n, visited
// before the ring vertices whose removal would lower their valence.
TestMesh Bipyramid(int n) {
    TestMesh m;
    m.points = {0, 0, 1, 0, 0, -1};
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        m.points.insert(m.points.end(), {float(std::cos(a)), float(std::sin(a)), 0.0f});
    }
    for (int i = 0; i < n; ++i) {
        // The remainder closes the ring: with n = 120, the last step has a = 121 and b = 2. The
        // two triangles run along their shared ring edge in opposite directions, which keeps the
        // orientation consistent. Ring vertices get valence 4, and the whole mesh has 2n
        // triangles.
        const int a = 2 + i, b = 2 + (i + 1) % n;
        m.faces.insert(m.faces.end(), {a, b, 0, b, a, 1});
    }
    return m;
}

// Both refusals return 0 and print a single line, first with nothing uploaded and then with a
// surface that has no normals. showPoly is 1 in both calls, so an object made by a refused run
// would show up in the last check.
TEST_F(LorqDecimation, RefusedWithoutSurfaceOrNormals) {
    std::string text;
    EXPECT_EQ(Lorq(5, 30, 20, 10, 1, 0, 3, 0, &text), 0);
    EXPECT_EQ(text, "Data has not been loaded, exit\n");
    StdoutOf([] { UploadTestMesh(Octahedron()); });
    EXPECT_EQ(Lorq(5, 30, 20, 10, 1, 0, 3, 0, &text), 0);
    EXPECT_EQ(text, "Normals have not been computed, exit\n");
    EXPECT_EQ(SurfaceState.MeshState, 1);
    EXPECT_TRUE(SurfaceState.decim_triangles.empty());
    EXPECT_EQ(OutputObjectTriangles(), std::vector<int>{0});  // only the upload's points
}

// This refusal comes late: the decimated triangles and MeshState 3 survive it, but the face
// valences have already gone back to those of the upload.
TEST_F(LorqDecimation, WrongReTriWaysRefusedAfterTheAdjacencyRebuild) {
    PrepareSurface(Icosphere(2));
    const auto uploaded_fv = SurfaceState.facevalence;
    ASSERT_EQ(Lorq(4, 40, 30, 5), 1);
    const auto decimated = DecimatedCorners();
    // Without this difference, the comparison with uploaded_fv in the loop would hold even if the
    // refused run rebuilt nothing. The first refused value, 0, is the one that sees the change; 4
    // and -1 then start from the uploaded valences.
    ASSERT_NE(SurfaceState.facevalence, uploaded_fv);  // describes the decimated surface
    for (int ways : {0, 4, -1}) {
        std::string text;
        EXPECT_EQ(Lorq(4, 40, 30, 5, 1, 0, ways, 0, &text), 0);
        EXPECT_EQ(text,
                  "Lorq's Decimation is on\nWrong ReTriWays value!! It must be 1 or 2 or 3\n");
        EXPECT_EQ(SurfaceState.MeshState, 3);
        EXPECT_EQ(DecimatedCorners(), decimated);
        EXPECT_EQ(SurfaceState.facevalence, uploaded_fv);
    }
}

// Closed inputs under every re-triangulation method.
struct ClosedCase {
    // Serves twice: as the suffix of the test name, so it keeps to letters, digits and
    // underscores, and as the switch for the sphere bounds, which run when it contains "sphere".
    const char* name;
    // A function rather than a mesh, so that the mesh is built inside the running test and not
    // while the parameter list is set up.
    TestMesh (*mesh)();
    int passes;
    // control is the cone angle in degrees; the sphere bound is computed from it.
    float control, variation, inner;
    int reTriWays;
    int grouping;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

// These wrappers take no arguments, so that their addresses fit the mesh pointer of ClosedCase.
TestMesh Sphere3() { return Icosphere(3); }
TestMesh Jittered() { return JitteredOnSphere(Icosphere(3), 0.3f, 7); }
TestMesh Ring() { return Torus(40, 16, 2.0f, 0.6f); }

// DecimationTest already brings the gtest base class, so only the parameter interface is added
// here; TestWithParam would bring in a second testing::Test.
class LorqClosed : public DecimationTest, public testing::WithParamInterface<ClosedCase> {};

// Decimates one closed mesh, then checks the result from several sides: topology against the
// upload, adjacency against the triangles, the form of each triangle record, and for spheres the
// distance to the original surface.
TEST_P(LorqClosed, ClosedOrientedManifoldAndWithinTheCone) {
    const ClosedCase& c = GetParam();
    const TestMesh mesh = c.mesh();
    PrepareSurface(mesh);
    const std::vector<int> input = UploadedCorners();
    ASSERT_EQ(Lorq(c.passes, c.control, c.variation, c.inner, 0, c.grouping, c.reTriWays), 1);
    EXPECT_EQ(SurfaceState.MeshState, 3);
    // Re-triangulated records store their corners in ascending order, so the stored order says
    // nothing about orientation. The closed-result check therefore works on corners ordered by the
    // normals.
    const std::vector<int> result = CornersAlongNormals();
    ExpectClosedResult(input, result);
    EXPECT_EQ(SurfaceStateProblem(), "");
    // The adjacency describes the decimated surface.
    std::vector<int> fv(static_cast<std::size_t>(SurfaceState.origin_vertex), 0);
    // Counts in how many result triangles each vertex occurs, which is its face valence. The
    // comparison below runs over the result's corners, so entries of removed vertices are not
    // looked at.
    for (int v : result) ++fv[static_cast<std::size_t>(v)];
    for (int v : result)
        EXPECT_EQ(SurfaceState.facevalence[static_cast<std::size_t>(v)],
                  fv[static_cast<std::size_t>(v)]);
    // Triangles made by a re-triangulation have their corners in ascending
    // order and a unit normal; the others are uploaded triangles as they were.
    std::set<std::array<int, 3>> uploaded;
    // The triples keep their corner order, so the lookup below finds a triangle only if it is
    // stored exactly as it was uploaded.
    for (std::size_t i = 0; i < input.size(); i += 3)
        uploaded.insert({input[i], input[i + 1], input[i + 2]});
    int made = 0;
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        EXPECT_EQ(r.status, 0);
        const std::array<double, 3> n = {r.normal[0], r.normal[1], r.normal[2]};
        EXPECT_NEAR(Dot(n, n), 1.0, 1e-5);
        if (uploaded.count({r.v[0], r.v[1], r.v[2]})) continue;
        ++made;
        EXPECT_TRUE(r.v[0] < r.v[1] && r.v[1] < r.v[2]) << "triangle " << t;
    }
    // Guards against an empty check: if no triangle had been made, the ascending-order test above
    // would never have run.
    EXPECT_GT(made, 0);
    // Matches the jittered sphere as well; the two torus cases skip this block because the bound
    // rests on all vertices being at one distance from the origin.
    if (std::string(c.name).find("sphere") != std::string::npos) {
        // On a sphere of radius R, a triangle whose corners lie on it and whose
        // normal is within angle a of their normals lies within R (1 - cos a) of
        // it: a counts the cone angle and the deviation of the estimated normals
        // from the radial direction.
        const double R = std::sqrt(Dot(Sub(Pos(0), std::array<float, 3>{0, 0, 0}.data()),
                                       Sub(Pos(0), std::array<float, 3>{0, 0, 0}.data())));
        // Largest angle, in radians, between a vertex normal and the direction from the origin to
        // that vertex. On a perfect sphere with exact normals it would be 0.
        double deviation = 0;
        for (const VertexRecord& v : SurfaceState.vertex_records)
            deviation = std::max(deviation, AngleDegrees(v.coord, v.normal) * kDegree);
        // With R = 3, a control of 25 degrees and no deviation, this gives 3 * (1 - 0.9063) +
        // 0.0001, about 0.281. The last term leaves room for float rounding.
        const double bound = R * (1 - std::cos(c.control * kDegree + deviation)) + 1e-4;
        EXPECT_LE(MaxVertexDistanceTo(result), bound);
        for (std::size_t i = 0; i < result.size(); i += 3) {
            const auto n = Cross(Sub(Pos(result[i + 1]), Pos(result[i])),
                                 Sub(Pos(result[i + 2]), Pos(result[i])));
            const std::array<double, 3> p = {Pos(result[i])[0], Pos(result[i])[1],
                                             Pos(result[i])[2]};
            // The distance is signed, so a triangle facing inwards gives a negative value and
            // fails too. No point of a triangle is nearer to the origin than its plane, so this
            // bounds how far the triangle cuts into the sphere.
            const double plane = Dot(n, p) / std::sqrt(Dot(n, n));  // origin-to-plane distance
            EXPECT_GE(plane, R - bound) << "triangle " << i / 3;
        }
    }
}

// After the mesh, the values are passes, control, variation, inner, reTriWays and grouping.
// Together the cases cover all three re-triangulation methods, and method 3 both with and without
// grouping.
INSTANTIATE_TEST_SUITE_P(
    Meshes, LorqClosed,
    testing::Values(ClosedCase{"sphere_angle", Sphere3, 8, 25, 20, 10, 1, 0},
                    ClosedCase{"sphere_diagonal", Sphere3, 8, 25, 20, 10, 2, 0},
                    ClosedCase{"sphere_projection", Sphere3, 8, 25, 20, 10, 3, 0},
                    ClosedCase{"sphere_grouping", Sphere3, 8, 25, 20, 10, 3, 1},
                    ClosedCase{"jittered_sphere", Jittered, 10, 30, 25, 5, 3, 1},
                    ClosedCase{"torus_angle", Ring, 10, 40, 30, 5, 1, 0},
                    ClosedCase{"torus_projection", Ring, 10, 40, 30, 5, 3, 1}),
    [](const testing::TestParamInfo<ClosedCase>& i) { return std::string(i.param.name); });

// Zero or negative passes still count as a successful run: the records, the file and the result
// object are all written, and they describe the unchanged upload.
TEST_F(LorqDecimation, NoPassesGiveTheUploadedSurface) {
    PrepareSurface(Icosphere(1));
    for (int passes : {0, -3}) {
        // Clears the objects of the upload and of the previous round, so that the list checked at
        // the end holds this run's result alone.
        ResetGeometryOutput();
        ASSERT_EQ(Lorq(passes, 30, 20, 10, 1, 1, 3, 1), 1);
        EXPECT_EQ(SurfaceState.current_tri, SurfaceState.origin_tri);
        EXPECT_EQ(DecimatedCorners(), UploadedCorners());
        for (int t = 0; t < SurfaceState.current_tri; ++t) {
            // Grouping is on in this run, but no vertex was removed, so each range of attached
            // vertices stays empty.
            EXPECT_EQ(SurfaceState.decim_triangles[static_cast<std::size_t>(t)].attached_begin, 0);
            EXPECT_EQ(SurfaceState.decim_triangles[static_cast<std::size_t>(t)].attached_end, 0);
        }
        const TmpFile f = ReadTmp();
        EXPECT_EQ(f.nverts, SurfaceState.origin_vertex);
        EXPECT_EQ(f.ntri, SurfaceState.origin_tri);
        EXPECT_EQ(OutputObjectTriangles(), std::vector<int>{SurfaceState.origin_tri});
    }
}

TEST_F(LorqDecimation, ShowPolyObjectsAfterEvenPassesAndForTheResult) {
    PrepareSurface(Icosphere(2));
    struct {
        int passes, showPoly;
        // With passes counted from 0, each even pass adds an object, which is empty unless that
        // pass is the last, and the result adds one more full object. For 21 passes, the even ones
        // 0 to 20 give 10 empty objects and a full one, and the result makes 2 full. For 20 passes
        // the last is number 19, so only the result is full.
        int empty_objects, full_objects;
    } cases[] = {{20, 1, 10, 1}, {21, 1, 10, 2}, {1, 1, 0, 2}, {2, 1, 1, 1}, {20, 0, 0, 0}};
    for (const auto& c : cases) {
        ResetGeometryOutput();
        ASSERT_EQ(Lorq(c.passes, 60, 20, 20, c.showPoly), 1);
        std::vector<int> expected(static_cast<std::size_t>(c.empty_objects), 0);
        expected.insert(expected.end(), static_cast<std::size_t>(c.full_objects),
                        SurfaceState.current_tri);
        EXPECT_EQ(OutputObjectTriangles(), expected) << c.passes << " passes";
        EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri);
    }
    // The result object holds the decimated triangles, each with its normal at
    // every corner.
    GeometryOutput* g = nullptr;
    ResetGeometryOutput();
    ASSERT_EQ(Lorq(3, 60, 20, 20, 1), 1);
    StdoutOf([&] { g = GetGeometryOutput(); });
    // The result is the last object added; the first entry of its table row is where its floats
    // start in the vertex and normal buffers.
    const int base = g->object_table[g->object_count - 1][0];
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        // A triangle takes 9 floats, three corners of three coordinates, so triangle 2 starts 18
        // floats after base.
        const float* out = g->vertex_buf + base + 9 * t;
        // The corners may be written in another order than the record holds them, so they are
        // compared as multisets, which ignore order but still count repeats.
        std::multiset<std::array<float, 3>> want, got;
        for (int k = 0; k < 3; ++k) {
            want.insert({Pos(r.v[k])[0], Pos(r.v[k])[1], Pos(r.v[k])[2]});
            got.insert({out[3 * k], out[3 * k + 1], out[3 * k + 2]});
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(g->normal_buf[base + 9 * t + 3 * k + c], r.normal[c]);
        }
        EXPECT_EQ(got, want) << "triangle " << t;
    }
}

TEST_F(LorqDecimation, TmpFileReadsBackAsTheDecimatedSurface) {
    PrepareSurface(Ring());
    for (int saveNorm : {0, 1}) {
        ASSERT_EQ(Lorq(6, 40, 30, 5, 0, 0, 3, saveNorm), 1);
        const TmpFile f = ReadTmp();
        const std::vector<int> corners = DecimatedCorners();
        // Rebuilds the file's vertex numbering: the vertices still in use, in ascending order of
        // their uploaded index. If 2, 5 and 9 remain, the file's vertex 1 is uploaded vertex 5.
        std::vector<int> kept(corners.begin(), corners.end());
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        ASSERT_EQ(f.nverts, static_cast<int>(kept.size()));
        ASSERT_EQ(f.ntri, SurfaceState.current_tri);
        EXPECT_FALSE(f.trailing);
        for (int i = 0; i < f.nverts; ++i) {
            const VertexRecord& v =
                SurfaceState
                    .vertex_records[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])];
            const std::vector<double>& line = f.vertex_lines[static_cast<std::size_t>(i)];
            ASSERT_EQ(line.size(), saveNorm ? 6u : 3u);
            for (int c = 0; c < 3; ++c) {
                // 5e-7 is half a unit in the sixth decimal place, the most by which rounding to
                // six places moves a value.
                EXPECT_NEAR(line[static_cast<std::size_t>(c)], v.coord[c], 5e-7);
                if (saveNorm) {
                    EXPECT_NEAR(line[static_cast<std::size_t>(3 + c)], v.normal[c], 5e-7);
                }
            }
        }
        // Maps the file's indices back through kept and compares corner by corner, so the file
        // must hold the triangles in record order and with the records' corner order.
        for (int t = 0; t < f.ntri; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(
                    kept[static_cast<std::size_t>(
                        f.triangles[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)])],
                    corners[static_cast<std::size_t>(3 * t + k)]);
    }
}

TEST_F(LorqDecimation, UnopenableTmpIsReportedAndTheRunGoesOn) {
    // Also fails if something named "tmp" already exists, since the run would then not meet the
    // directory this test needs.
    ASSERT_EQ(mkdir("tmp", 0700), 0);  // a directory cannot be opened for writing
    PrepareSurface(Icosphere(2));
    std::string text;
    EXPECT_EQ(Lorq(4, 40, 30, 5, 0, 0, 3, 0, &text), 1);
    EXPECT_NE(
        text.find("Begin to write data to file.\ncan't open the file.\nDecimated Mesh points ="),
        std::string::npos)
        << text;
    EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri);
}

// On a flat grid no interior vertex has a reason to stay, so a single pass must leave just the
// outline, triangulated.
TEST_F(LorqDecimation, FlatGridLosesEveryInteriorVertexInTheFirstPass) {
    const int nx = 8, ny = 6;
    PrepareSurface(OpenGrid(nx, ny));
    std::string text;
    ASSERT_EQ(Lorq(1, 30, 20, 0.5f, 0, 0, 3, 0, &text), 1);
    const std::vector<int> result = CornersAlongNormals();
    // For 8 by 6 cells this is 28 of the 63 vertices. A disc whose vertices all lie on its outline
    // has two triangles fewer than vertices, here 26 instead of the 96 uploaded.
    const int boundary = 2 * (nx + ny);
    EXPECT_EQ(UsedVertexCount(result), boundary);
    EXPECT_EQ(static_cast<int>(result.size() / 3), boundary - 2);
    // Still a flat disc covering the whole grid: same area, one boundary loop.
    double area = 0;
    // Sums signed areas, so a triangle that is flipped against the others would lower the total.
    // The absolute value is taken only at the end, because the whole grid may face either way.
    for (std::size_t i = 0; i < result.size(); i += 3)
        area += Cross(Sub(Pos(result[i + 1]), Pos(result[i])),
                      Sub(Pos(result[i + 2]), Pos(result[i])))[2] /
                2;
    // The first and last vertices are opposite corners of the grid. The size is read from the
    // stored positions because the upload rescales the coordinates.
    const double sx = Pos((nx + 1) * (ny + 1) - 1)[0] - Pos(0)[0],
                 sy = Pos((nx + 1) * (ny + 1) - 1)[1] - Pos(0)[1];
    EXPECT_NEAR(std::fabs(area), sx * sy, 1e-3);
    const EdgeCensus census = CensusOfEdges(result);
    EXPECT_EQ(census.boundary, boundary);
    EXPECT_EQ(census.same_direction, 0);
    EXPECT_EQ(census.nonmanifold, 0);
}

TEST_F(LorqDecimation, OpenSurfaceKeepsItsBoundary) {
    // Upper half of a sphere: its rim is the boundary.
    TestMesh sphere = Icosphere(3), cap;
    // Maps a vertex of the sphere to its number in the cap; -1 means not copied yet.
    std::vector<int> index(static_cast<std::size_t>(sphere.nverts()), -1);
    for (int f = 0; f < sphere.ntri(); ++f) {
        const int* c = &sphere.faces[static_cast<std::size_t>(3 * f)];
        // The small negative limit keeps triangles whose corners lie on the equator but come out
        // slightly below 0 through rounding.
        if (sphere.points[static_cast<std::size_t>(3 * c[0] + 2)] < -0.01f ||
            sphere.points[static_cast<std::size_t>(3 * c[1] + 2)] < -0.01f ||
            sphere.points[static_cast<std::size_t>(3 * c[2] + 2)] < -0.01f)
            continue;
        for (int k = 0; k < 3; ++k) {
            // A reference, so the number given below is remembered in index and later triangles
            // share the vertex. It is taken before the points are appended, when the vertex count
            // equals the next free number.
            int& i = index[static_cast<std::size_t>(c[k])];
            if (i < 0) {
                i = cap.nverts();
                cap.points.insert(cap.points.end(),
                                  &sphere.points[static_cast<std::size_t>(3 * c[k])],
                                  &sphere.points[static_cast<std::size_t>(3 * c[k] + 3)]);
            }
            cap.faces.push_back(i);
        }
    }
    PrepareSurface(cap);
    const std::vector<int> input = UploadedCorners();
    std::set<int> rim;
    {
        std::map<std::pair<int, int>, int> count;
        for (std::size_t i = 0; i < input.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const int a = input[i + static_cast<std::size_t>(k)],
                          b = input[i + static_cast<std::size_t>((k + 1) % 3)];
                // The smaller index goes first, so both directions of an edge fall on one key; an
                // edge counted once belongs to a single triangle and lies on the rim.
                ++count[{std::min(a, b), std::max(a, b)}];
            }
        for (const auto& [e, n] : count)
            if (n == 1) rim.insert({e.first, e.second});
    }
    ASSERT_GT(rim.size(), 10u);
    ASSERT_EQ(Lorq(8, 30, 25, 5), 1);
    const std::vector<int> result = CornersAlongNormals();
    const std::set<int> used(result.begin(), result.end());
    for (int v : rim) EXPECT_EQ(used.count(v), 1u) << "rim vertex " << v;
    EXPECT_LT(used.size(), static_cast<std::size_t>(SurfaceState.origin_vertex));
    const EdgeCensus census = CensusOfEdges(result);
    EXPECT_EQ(census.same_direction, 0);
    EXPECT_EQ(census.nonmanifold, 0);
    // Rim vertices could all survive while a hole opens elsewhere. Equal numbers of boundary edges
    // and an equal Euler characteristic rule that out.
    EXPECT_EQ(census.boundary, static_cast<int>(CensusOfEdges(input).boundary));
    EXPECT_EQ(EulerCharacteristic(result), EulerCharacteristic(input));
}

TEST_F(LorqDecimation, CreasesOfACubeStayAndItsFacesStayFlat) {
    PrepareSurface(CreasedCube(4), 0);
    // The edges have to be marked before the run, as the vertices that get split normals here are
    // the ones expected to stay.
    StdoutOf([] { MarkSharpEdges(100); });
    const std::vector<int> input = UploadedCorners();
    ASSERT_EQ(Lorq(8, 40, 30, 5, 0, 0, 3), 1);
    const std::vector<int> result = CornersAlongNormals();
    ExpectClosedResult(input, result);
    const std::set<int> used(result.begin(), result.end());
    int on_creases = 0;
    for (int v = 0; v < SurfaceState.origin_vertex; ++v) {
        if (!SurfaceState.split_normals.has(v)) continue;
        ++on_creases;
        EXPECT_EQ(used.count(v), 1u) << "crease vertex " << v;
    }
    // The 8 cube corners plus 3 inner points on each of the 12 edges, since 4 cells per edge leave
    // 3 points between the corners: 44 in all.
    EXPECT_EQ(on_creases, 8 + 12 * 3);
    // No triangle bends over a crease: its corners share a face of the cube.
    for (std::size_t i = 0; i < result.size(); i += 3) {
        bool shared = false;
        // The upload scales the cube to -3 to 3 on each axis, so a face is one axis held at either
        // value. A triangle passes if all three corners lie on at least one such plane.
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-3.0f, 3.0f}) {
                bool all = true;
                for (int k = 0; k < 3; ++k)
                    all = all && std::fabs(Pos(result[i + static_cast<std::size_t>(k)])[axis] -
                                           side) < 1e-5f;
                shared = shared || all;
            }
        EXPECT_TRUE(shared) << "triangle " << i / 3;
    }
}

TEST_F(LorqDecimation, VertexOfValenceAbove100Stays) {
    // Must stay above 100, the limit named in the message. With one pass, each apex is reported
    // exactly once, while the ring vertices of valence 4 can still go.
    const int n = 120;
    PrepareSurface(Bipyramid(n));
    std::string text;
    ASSERT_EQ(Lorq(1, 60, 40, 1, 0, 0, 3, 0, &text), 1);
    EXPECT_EQ(CountOf(text, "facevalence[0] is larger than 100\n"), 1);
    EXPECT_EQ(CountOf(text, "facevalence[1] is larger than 100\n"), 1);
    EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri);
    const std::vector<int> result = DecimatedCorners();
    const std::set<int> used(result.begin(), result.end());
    EXPECT_EQ(used.count(0), 1u);
    EXPECT_EQ(used.count(1), 1u);
}

// A second run that continued from the first result would remove more vertices. Equal triangles
// and equal attached lists show that it starts from the upload again.
TEST_F(LorqDecimation, SecondRunDecimatesTheUploadedSurfaceAgain) {
    PrepareSurface(Icosphere(3));
    ASSERT_EQ(Lorq(8, 30, 25, 5, 0, 1), 1);
    const std::vector<int> first = DecimatedCorners();
    const std::vector<int> first_list(SurfaceState.decim_vertex_list);
    ASSERT_EQ(Lorq(8, 30, 25, 5, 0, 1), 1);
    EXPECT_EQ(DecimatedCorners(), first);  // the Lorq visiting order is fixed
    EXPECT_EQ(SurfaceState.decim_vertex_list, first_list);
}

TEST_F(LorqDecimation, GroupingAttachesRemovedVerticesToTrianglesOverThem) {
    PrepareSurface(Icosphere(3));
    std::string text;
    ASSERT_EQ(Lorq(6, 30, 25, 5, 0, 1, 3, 0, &text), 1);
    EXPECT_EQ(CountOf(text, "running = "), 6);
    const std::vector<int> result = DecimatedCorners();
    const std::set<int> used(result.begin(), result.end());
    std::set<int> attached;
    // Each range must start where the one before ended, beginning at 0, as in 0 to 3, 3 to 3 and 3
    // to 7; a triangle without attached vertices has an empty range.
    int previous_end = 0;
    for (int t = 0; t < SurfaceState.current_tri; ++t) {
        const DecimatedTriangleRecord& r =
            SurfaceState.decim_triangles[static_cast<std::size_t>(t)];
        EXPECT_EQ(r.attached_begin, previous_end);  // ranges packed in triangle order
        previous_end = r.attached_end;
        for (int e = r.attached_begin; e < r.attached_end; ++e) {
            const int v = SurfaceState.decim_vertex_list[static_cast<std::size_t>(e)];
            // A set, because a vertex may be attached to more than one triangle and must count
            // once in the comparison with the removed vertices.
            attached.insert(v);
            EXPECT_EQ(used.count(v), 0u) << "kept vertex " << v << " attached";
            // It lies in the normal shell of its triangle, so close to it.
            EXPECT_LT(PointTriangleDistance(Pos(v), Pos(r.v[0]), Pos(r.v[1]), Pos(r.v[2])), 0.3);
        }
    }
    // The list may be longer than the ranges in use, so only the upper limit is checked.
    EXPECT_LE(previous_end, static_cast<int>(SurfaceState.decim_vertex_list.size()));
    const int removed = SurfaceState.origin_vertex - static_cast<int>(used.size());
    EXPECT_GT(removed, 100);
    // A removed vertex is attached when it goes; it is dropped only when a later
    // re-triangulation leaves it outside every new triangle's shell.
    EXPECT_GT(static_cast<int>(attached.size()), removed * 9 / 10);
}

// A run that a test hook changes only inside: the decimated state, the rest
// of the surface and "tmp" as they were without the hook.
struct HookCase {
    const char* name;
    TestMesh mesh;
    int grouping, reTriWays;
};

// Runs each case twice from a fresh upload, without and then with the hook, and compares three
// checksums: the decimated state, the rest of the surface and the file. They are taken right after
// each run, because the next one overwrites all three.
void ExpectTheSameWithAndWithoutHook(const std::vector<HookCase>& cases, void (*hook)(bool)) {
    for (const HookCase& c : cases) {
        std::uint64_t sums[2][3] = {};
        for (int on = 0; on < 2; ++on) {
            PrepareSurface(c.mesh);
            hook(on == 1);
            const int r = Lorq(10, 40, 30, 5, 0, c.grouping, c.reTriWays);
            // Switched off before the assertion, which returns from this function when it fails
            // and would otherwise leave the hook on for later tests.
            hook(false);
            ASSERT_EQ(r, 1) << c.name;
            sums[on][0] = ChecksumOfDecimatedState();
            sums[on][1] = ChecksumOfSurfaceRest();
            sums[on][2] = ChecksumOfFile("tmp");
        }
        // Two runs that both removed nothing would have equal sums as well, so the case must
        // really decimate.
        EXPECT_LT(SurfaceState.current_tri, SurfaceState.origin_tri) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(sums[1][k], sums[0][k]) << c.name << ", sum " << k;
    }
}

// Lists that outgrow their room move within the run's block, which is packed
// again only when moves have left much of it empty: packing before every move
// must leave the lists, and so every result, as they were.
TEST_F(LorqDecimation, PackingTheListsBeforeEveryMoveChangesNothing) {
    ExpectTheSameWithAndWithoutHook(
        {
            {"jittered sphere", JitteredOnSphere(Icosphere(3), 0.3f, 7), 0, 3},
            {"noisy torus, grouping", WithNoise(Torus(24, 12, 2.0f, 0.6f), 0.2f, 3), 1, 3},
            {"creased cube", CreasedCube(6), 0, 2},
        },
        SetLorqPackOnEveryMoveForTesting);
}

// Without grouping or split normals the triangle records are copied beside
// the passes, which must then read none of them: having them complete before
// the first pass must leave every result as it was, with and without the
// conditions that make the passes read them.
TEST_F(LorqDecimation, CopyingTheRecordsBesideThePassesChangesNothing) {
    // The first two cases have grouping off and the third repeats the noisy torus with grouping
    // on, so the hook is tried on both sides of that condition.
    ExpectTheSameWithAndWithoutHook(
        {
            {"jittered sphere", JitteredOnSphere(Icosphere(3), 0.3f, 7), 0, 3},
            {"noisy torus", WithNoise(Torus(24, 12, 2.0f, 0.6f), 0.2f, 3), 0, 1},
            {"noisy torus, grouping", WithNoise(Torus(24, 12, 2.0f, 0.6f), 0.2f, 3), 1, 3},
            {"creased cube", CreasedCube(6), 0, 2},
        },
        SetLorqRecordsBeforeSweepForTesting);
}

TEST_F(LorqDecimation, FailedListGrowthLeavesTheSurfaceAsBefore) {
    PrepareSurface(Icosphere(3));
    // Unlimited, this run meets a vertex whose triangles carry more attached
    // vertices than the tolerance list holds at first, so the list must grow.
    std::string text;
    // Shows that these settings do make the list grow; otherwise the limit set below might never
    // be reached and the failure would not be tested.
    ASSERT_EQ(Lorq(20, 80, 60, 5, 0, 1, 3, 0, &text), 1);
    ASSERT_GE(CountOf(text, "tolnumb = "), 1);
    // A failed run has to restore either starting point: a surface with normals but no decimation,
    // and one that already holds a decimated result.
    for (bool decimated_before : {false, true}) {
        PrepareSurface(Icosphere(3));
        if (decimated_before) {
            ASSERT_EQ(Lorq(2, 30, 20, 5), 1);
        } else {
            // The run starts from the whole adjacency, which the normals
            // leave partly built.
            UseUploadedAdjacency();
        }
        // A full copy taken just before the failing run, against which the state is compared field
        // by field afterwards.
        const SurfaceStateRecord before = SurfaceState;
        // The earlier successful runs wrote this file; it has to go so that its absence at the end
        // shows that the failed run wrote none.
        std::remove("tmp");
        SetLorqListLimitForTesting(100);
        ResetGeometryOutput();
        const int r = Lorq(20, 80, 60, 5, 1, 1, 3, 0, &text);
        // Lifts the limit again before any check, so that it cannot reach another run.
        SetLorqListLimitForTesting(-1);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(CountOf(text, "Could not realloc\n"), 1);
        EXPECT_EQ(SurfaceState.MeshState, before.MeshState);
        EXPECT_EQ(SurfaceState.current_tri, before.current_tri);
        EXPECT_EQ(SurfaceState.facevalence, before.facevalence);
        EXPECT_EQ(SurfaceState.edgevalence, before.edgevalence);
        EXPECT_EQ(SurfaceState.vertex_triangles, before.vertex_triangles);
        EXPECT_EQ(SurfaceState.vertex_rings, before.vertex_rings);
        EXPECT_EQ(SurfaceState.decim_vertex_list, before.decim_vertex_list);
        // Stops the test on a size mismatch, because the loop below uses the old size to index
        // both lists.
        ASSERT_EQ(SurfaceState.decim_triangles.size(), before.decim_triangles.size());
        for (std::size_t t = 0; t < before.decim_triangles.size(); ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(SurfaceState.decim_triangles[t].v[k], before.decim_triangles[t].v[k]);
        EXPECT_FALSE(std::ifstream("tmp").good());
        // The output was cleared just before the run and showPoly was 1, so an empty list means
        // that the failed run left no objects behind, not even from its passes.
        EXPECT_EQ(OutputObjectTriangles(), std::vector<int>{});
    }
}

}  // namespace
