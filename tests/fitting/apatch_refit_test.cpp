// The re-fit of A-patches a client sends back (ReadAPatchFit): what it refuses
// before it replaces anything, the relabelling of a record to another corner
// order, the vertex numbering of meshes whose first vertices no triangle uses,
// and the result it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fitting/APatchRefit.h"
#include "fitting/FittingState.h"
#include "fitting/NurbPatchRecord.h"
#include "fitting/PatchFitting.h"
#include "numeric/bernpoly.h"
#include "output/GeometryOutput.h"
#include "surface/SurfaceState.h"
#include "tests/fitting/FittingTestSupport.h"
#include "tests/surface/MeshFixtures.h"

using namespace orvex;

namespace {

// What readAPatch hands to the fitting, built in the test: one record per
// triangle (good 0 unless changed: a zero polynomial of degree 5) and eight
// tables of zero polynomials. ReadAPatchFit takes all of it over.
struct RefitInput {
    std::vector<int> tris;
    std::vector<float> pts;
    NurbPatchRecord** records = nullptr;
    BernPoly* tables[8][8] = {};
    int numTris = 0, numPts = 0;
    // Fitting values as the client's dialog defaults give them.
    int coloring = 1;
    int outFitDegree = 5;
    int resolution = 4;

    explicit RefitInput(const TestMesh& mesh) : tris(mesh.faces), pts(mesh.points) {
        numTris = mesh.ntri();
        numPts = mesh.nverts();
        records = static_cast<NurbPatchRecord**>(
            std::calloc(numTris > 0 ? numTris : 1, sizeof(NurbPatchRecord*)));
        for (int t = 0; t < numTris; ++t) {
            records[t] = NurbPatchRecordCreate();
            records[t]->bezier = BernPolyCreate(2, 0, 5, nullptr, nullptr, nullptr, nullptr);
        }
        for (auto& table : tables)
            for (BernPoly*& p : table)
                p = BernPolyCreate(2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    // Releases what was not handed over (a test that never ran the fit).
    ~RefitInput() {
        if (records) {
            for (int t = 0; t < numTris; ++t) NurbPatchRecordFree(records[t]);
            std::free(records);
        }
        for (auto& table : tables)
            for (BernPoly* p : table) BernPolyFree(p);
    }

    // Calls ReadAPatchFit; returns its result and what it printed.
    int run(std::string* printed = nullptr) {
        int r = -1;
        const std::string out = StdoutOf([&] {
            r = ReadAPatchFit(numTris, tris.data(), numPts, pts.data(), records, tables[0],
                              tables[1], tables[2], tables[3], tables[4], tables[5], tables[6],
                              tables[7], 0, 0, 0, 0, 0, 0, 0, resolution, 2, -5.0f, 5.0f, 10, 0,
                              2.0f, coloring, -1.0f, 1.0f, 1, 0.01f, 1, outFitDegree);
        });
        records = nullptr;
        for (auto& table : tables)
            for (BernPoly*& p : table) p = nullptr;
        if (printed) *printed = out;
        return r;
    }
};

class APatchRefit : public FittingTest {};

struct RefusalCase {
    const char* name;
    void (*spoil)(RefitInput&);
    const char* printed;
};

const RefusalCase kRefusals[] = {
    {"index -1", [](RefitInput& in) { in.tris[3 * 5 + 1] = -1; },
     "readAPatch refused: triangle 5 has the corner index -1, outside 0 .. 11\n"},
    {"index INT_MIN", [](RefitInput& in) { in.tris[0] = INT_MIN; },
     "readAPatch refused: triangle 0 has the corner index -2147483648, outside 0 .. 11\n"},
    {"index INT_MAX", [](RefitInput& in) { in.tris[3 * 19 + 2] = INT_MAX; },
     "readAPatch refused: triangle 19 has the corner index 2147483647, outside 0 .. 11\n"},
    {"index one past the last vertex", [](RefitInput& in) { in.tris[3 * 7] = 12; },
     "readAPatch refused: triangle 7 has the corner index 12, outside 0 .. 11\n"},
    {"index beyond a smaller point count",
     [](RefitInput& in) {
         in.numPts = 11;
         in.pts.resize(33);
     },
     nullptr},  // the first triangle naming vertex 11 is refused (checked below)
    {"a triangle naming one vertex twice",
     [](RefitInput& in) { in.tris[3 * 4 + 2] = in.tris[3 * 4]; }, nullptr},
    {"a coordinate that is not a number",
     [](RefitInput& in) { in.pts[7] = std::numeric_limits<float>::quiet_NaN(); },
     "Upload refused: vertex 2 has a coordinate that is not a finite number\n"},
    {"a tangent point of a good record that is infinite",
     [](RefitInput& in) {
         in.records[3]->good = 1;
         in.records[3]->b01n[1] = std::numeric_limits<float>::infinity();
     },
     "readAPatch refused: patches[3] holds a value that is not a finite number\n"},
    {"a coefficient of a good record that is not a number",
     [](RefitInput& in) {
         in.records[8]->good = 1;
         in.records[8]->bezier->coeff[4] = std::numeric_limits<float>::quiet_NaN();
     },
     "readAPatch refused: patches[8] holds a value that is not a finite number\n"},
    {"negative counts",
     [](RefitInput& in) {
         // The records stay the array's; only the claimed count changes.
         for (int t = 0; t < in.numTris; ++t) NurbPatchRecordFree(in.records[t]);
         in.numTris = -3;
     },
     "readAPatch refused: numTris = -3 and numPts = 12 must not be negative\n"},
};

// Every refusal comes before anything is replaced: the surface, the output
// geometry and the working tables are those of the earlier request, and what
// was handed over is released (the sanitizer build reports leaks).
TEST_F(APatchRefit, RefusalsLeaveTheEarlierSurfaceAndOutput) {
    const TestMesh earlier = Octahedron();
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        LoadSurface(earlier);
        StdoutOf([] {
            BeginGeometryObject();
            AddOutputPoint(1, 2, 3);
            EndGeometryObject();
        });
        RefitInput in(Icosphere(0));
        c.spoil(in);
        std::string printed;
        EXPECT_EQ(in.run(&printed), 0);
        if (c.printed) {
            EXPECT_EQ(printed, c.printed);
        } else {
            EXPECT_EQ(printed.rfind("readAPatch refused: triangle ", 0), 0u) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
        EXPECT_EQ(SurfaceState.MeshState, kMeshNormals);
        EXPECT_EQ(SurfaceState.origin_vertex, earlier.nverts());
        EXPECT_EQ(SurfaceState.origin_tri, earlier.ntri());
        EXPECT_EQ(OutputObjectCount(), 1);
        EXPECT_EQ(patch_polys[0][0], nullptr);
    }
}

// S(b) = b1 P0 + b2 P1 + b3 P2 - c(b) (b1 U0 + b2 U1 + b3 U2), the surface of a
// NURBS patch record.
void PatchPoint(const BernPoly* c, const float P[3][3], const float U[3][3], const float b[3],
                double out[3]) {
    const float local[2] = {b[1], b[2]};
    const double value = BernPolyEvaluate(c, local);
    for (int k = 0; k < 3; ++k)
        out[k] = b[0] * P[0][k] + b[1] * P[1][k] + b[2] * P[2][k] -
                 value * (b[0] * U[0][k] + b[1] * U[1][k] + b[2] * U[2][k]);
}

// A tangent point named by its corners, as the record's field names say.
const float* TangentOf(const NurbPatchRecord& r, int x, int y) {
    const float* f[3][3] = {
        {nullptr, r.bn10, r.bn01}, {r.b1n0, nullptr, r.b0n1}, {r.b10n, r.b01n, nullptr}};
    return f[x][y];
}

// Relabelling a record to a corner order describes the same patch: the
// surface at every point, each tangent point next to the same corner towards
// the same corner and each edge index on the same edge. Fields are set from
// the geometry (a tangent point from its two corners, an edge index from the
// opposite corner's vertex), so the oracle does not share the relabelling's
// index arithmetic.
TEST(APatchRefitRelabel, RelabelledRecordDescribesTheSamePatch) {
    const unsigned seed = 20261214;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int round = 0; round < 20; ++round)
        for (const auto& perm : perms) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
            const int n = 3 + round % 6;
            float P[3][3], U[3][3];
            const int vertexId[3] = {7 + round, 100 + round, 1000 + round};
            for (auto& p : P)
                for (float& x : p) x = u(rng);
            for (auto& p : U)
                for (float& x : p) x = u(rng);
            NurbPatchRecord* r = NurbPatchRecordCreate();
            r->bezier = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
            for (int i = 0; i < BernPolyNumCoefs(r->bezier); ++i) r->bezier->coeff[i] = u(rng);
            auto tangent = [](const float Px[3], const float Py[3], const float Pz[3], int k) {
                return 0.7f * Px[k] + 0.2f * Py[k] + 0.1f * Pz[k];
            };
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y)
                    if (x != y)
                        for (int k = 0; k < 3; ++k)
                            const_cast<float*>(TangentOf(*r, x, y))[k] =
                                tangent(P[x], P[y], P[3 - x - y], k);
            for (int j = 0; j < 3; ++j) r->edgeIndex[j] = vertexId[j];
            r->good = 1;
            BernPoly* before = BernPolyCopy(r->bezier);

            ASSERT_EQ(RelabelNurbPatchRecord(r, perm), 1);
            float Q[3][3], V[3][3];
            int id[3];
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) Q[j][k] = P[perm[j]][k], V[j][k] = U[perm[j]][k];
                id[j] = vertexId[perm[j]];
            }
            EXPECT_EQ(r->good, 1);
            ASSERT_EQ(r->bezier->barydegree, n);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(r->edgeIndex[j], id[j]);
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) {
                    if (x == y) continue;
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_FLOAT_EQ(TangentOf(*r, x, y)[k],
                                        tangent(Q[x], Q[y], Q[3 - x - y], k));
                    }
                }
            for (int s = 0; s < 12; ++s) {
                float b[3] = {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))};
                const float sum = b[0] + b[1] + b[2];
                for (float& x : b) x /= sum;
                float bq[3];
                for (int j = 0; j < 3; ++j) bq[j] = b[perm[j]];
                double a[3], c[3];
                PatchPoint(before, P, U, b, a);
                PatchPoint(r->bezier, Q, V, bq, c);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], c[k], 1e-5);
            }
            BernPolyFree(before);
            NurbPatchRecordFree(r);
        }
}

// A record as a NURBS fit leaves it for the corners P and unit normals U: a
// displacement c vanishing at the corners whose patch is nearly tangent to
// the normals there (the coefficients next to a corner within 20 % of
// tangency, the others random), and the six tangent points: the fit's control
// points moved into the corner's tangent plane (the fit's CorrectTangent).
NurbPatchRecord* FittedRecord(const float P[3][3], const float U[3][3], int n, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    NurbPatchRecord* r = NurbPatchRecordCreate();
    r->good = 1;
    r->bezier = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < BernPolyNumCoefs(r->bezier); ++i) {
        int a[3];
        BernPolyMultiIndexOf(r->bezier, i, a);
        if (a[0] != n && a[1] != n && a[2] != n) r->bezier->coeff[i] = u(rng);
    }
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (x == y) continue;
            int inner[3] = {0, 0, 0};
            inner[x] = n - 1, inner[y] = 1;
            double rise = 0;
            for (int k = 0; k < 3; ++k) rise += (P[y][k] - P[x][k]) * U[x][k];
            BernPolySetCoef(r->bezier, inner, float(rise / n * (1.0 + 0.2 * u(rng) / 0.3)));
        }
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (x == y) continue;
            int inner[3] = {0, 0, 0};
            inner[x] = n - 1, inner[y] = 1;
            const float c1 = BernPolyGetCoef(r->bezier, inner);
            float T[3];
            for (int k = 0; k < 3; ++k) T[k] = (n * P[x][k] + P[y][k] - n * U[x][k] * c1) / (n + 1);
            // Into the plane through P_x normal to U_x, along n U_x + U_y.
            double tn = 0, pn = 0, dn = 0;
            for (int k = 0; k < 3; ++k) {
                tn += T[k] * U[x][k], pn += P[x][k] * U[x][k];
                dn += (n * U[x][k] + U[y][k]) * U[x][k];
            }
            const double f = (pn - tn) / dn;
            float* out = const_cast<float*>(TangentOf(*r, x, y));
            for (int k = 0; k < 3; ++k) out[k] = T[k] + float(f * (n * U[x][k] + U[y][k]));
        }
    return r;
}

// The re-fit's normals may run against the fit's; the tangent points tell,
// and the displacement is turned so that the surface stays the same. With the
// fit's own normals nothing changes. Over random triangles with normals close
// to their face normal, degrees 3 to 12.
TEST(APatchRefitOrient, DisplacementFollowsTheNormalsTheTangentPointsWereMadeWith) {
    const unsigned seed = 1214;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int turned = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        const int n = 3 + round % 10;
        float P[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (auto& p : P)
            for (float& x : p) x += 0.2f * u(rng);
        float U[3][3], minus[3][3];
        for (int j = 0; j < 3; ++j) {
            float d[3] = {0.3f * u(rng), 0.3f * u(rng), 1.0f};
            const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k) U[j][k] = d[k] / l, minus[j][k] = -U[j][k];
        }
        NurbPatchRecord* r = FittedRecord(P, U, n, rng);
        BernPoly* before = BernPolyCopy(r->bezier);
        EXPECT_EQ(OrientNurbPatchRecord(r, P, U), 0);
        for (int i = 0; i < BernPolyNumCoefs(before); ++i)
            EXPECT_EQ(r->bezier->coeff[i], before->coeff[i]);
        const int t = OrientNurbPatchRecord(r, P, minus);
        turned += t;
        EXPECT_EQ(t, 1);
        // Same surface on the reversed normals.
        for (int s = 0; s < 10; ++s) {
            float b[3] = {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))};
            const float sum = b[0] + b[1] + b[2];
            for (float& x : b) x /= sum;
            double a[3], c[3];
            PatchPoint(before, P, U, b, a);
            PatchPoint(r->bezier, P, minus, b, c);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], c[k], 1e-5);
        }
        BernPolyFree(before);
        NurbPatchRecordFree(r);
    }
    EXPECT_EQ(turned, 200);
    // A flat record (no displacement) and a rejected one stay as they are.
    NurbPatchRecord* flat = NurbPatchRecordCreate();
    flat->good = 1;
    flat->bezier = BernPolyCreate(2, 0, 4, nullptr, nullptr, nullptr, nullptr);
    const float P[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const float U[3][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    EXPECT_EQ(OrientNurbPatchRecord(flat, P, U), 0);
    flat->good = 0;
    flat->bezier->coeff[4] = 1.0f;
    EXPECT_EQ(OrientNurbPatchRecord(flat, P, U), 0);
    EXPECT_EQ(flat->bezier->coeff[4], 1.0f);
    NurbPatchRecordFree(flat);
}

// The mesh the A-patch file of a decimated surface holds: all uploaded
// vertices, of which some (here the first two, inside the bounding box) no
// triangle uses. The re-fit keeps every index naming its vertex: the result
// is the re-fit of the same mesh without the unused vertices, bit for bit.
TEST_F(APatchRefit, VerticesBeforeTheFirstUsedOneKeepTheirNumbers) {
    const TestMesh plain = Icosphere(1);
    TestMesh padded = WithIndexOffset(plain, 2);
    padded.points.insert(padded.points.begin(), {0.0f, 0.0f, 0.0f, 0.1f, 0.2f, 0.3f});

    RefitInput a(plain);
    std::string printed;
    ASSERT_EQ(a.run(&printed), 1) << printed;
    const OutputSoup expected = CurrentOutputSoup();
    ASSERT_EQ(expected.triangles(), plain.ntri());

    RefitInput b(padded);
    ASSERT_EQ(b.run(&printed), 1) << printed;
    const OutputSoup got = CurrentOutputSoup();
    EXPECT_EQ(got.points, expected.points);
    EXPECT_EQ(got.normals, expected.normals);
    EXPECT_EQ(SurfaceState.origin_vertex, padded.nverts());
    EXPECT_EQ(SurfaceState.current_tri, plain.ntri());
    EXPECT_EQ(SurfaceState.MeshState, kMeshDecimated);
}

// The fitting values are checked before the surface is replaced: a value the
// fit refuses, or a request past the budget, answers 0 with its one line and
// leaves the earlier surface, the output geometry and the working tables as
// they were. Accepted values rebuild the surface and fit, framed by the
// progress lines.
TEST_F(APatchRefit, FittingValuesAreCheckedBeforeTheSurfaceIsReplaced) {
    const struct {
        const char* name;
        int coloring, resolution;
        const char* printed;  // whole output, or its start for the budget
    } cases[] = {
        {"coloring 0", 0, 4, "COLORING < 1 || COLORING > 6? \n"},
        {"coloring 7", 7, 4, "COLORING < 1 || COLORING > 6? \n"},
        {"resolution -2", 1, -2, "RESOLUTION < 2? \n"},
        {"resolution past the sample buffers", 1, 100000,
         "RESOLUTION 100000 with NUMBERCONT 1 exceeds the sample buffers, exit\n"},
        {"resolution past the budget", 1, 4000, "readAPatch refused: it would take about "},
    };
    const TestMesh earlier = Octahedron();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadSurface(earlier);
        StdoutOf([] {
            BeginGeometryObject();
            AddOutputPoint(1, 2, 3);
            EndGeometryObject();
        });
        RefitInput in(Icosphere(0));
        in.coloring = c.coloring;
        in.resolution = c.resolution;
        std::string printed;
        EXPECT_EQ(in.run(&printed), 0);
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(SurfaceState.MeshState, kMeshNormals);
        EXPECT_EQ(SurfaceState.origin_vertex, earlier.nverts());
        EXPECT_EQ(OutputObjectCount(), 1);
        EXPECT_EQ(patch_polys[0][0], nullptr);
    }

    RefitInput in(Octahedron());
    std::string printed;
    EXPECT_EQ(in.run(&printed), 1) << printed;
    const std::size_t begin = printed.find("Begin Patch Fitting (NURB).\n");
    const std::size_t end = printed.find("End Patch Fitting (NURB).\n");
    ASSERT_NE(begin, std::string::npos) << printed;
    ASSERT_NE(end, std::string::npos) << printed;
    EXPECT_LT(printed.find("Begin Lorq Decimation\n"), begin);
    EXPECT_EQ(SurfaceState.MeshState, kMeshDecimated);
    EXPECT_EQ(SurfaceState.current_tri, 8);
    EXPECT_EQ(patch_polys[0][0], nullptr);  // released by the fit
}

}  // namespace

namespace {

// A file without triangles still holds its vertices, tables and parameters:
// the surface is replaced by the bare points and nothing is drawn.
TEST_F(APatchRefit, AFileWithoutTrianglesDrawsNothing) {
    TestMesh points;
    points.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    RefitInput in(points);
    std::string printed;
    EXPECT_EQ(in.run(&printed), 1) << printed;
    EXPECT_NE(printed.find("End Patch Fitting (NURB).\n"), std::string::npos);
    EXPECT_EQ(CurrentOutputSoup().triangles(), 0);
    EXPECT_EQ(SurfaceState.origin_vertex, 3);
}

}  // namespace
