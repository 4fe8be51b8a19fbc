// readAPatch over IIOP: every way the operation refuses a request, each
// answered 0 with one printed line and the earlier surface and output left as
// they were, and the polynomial records it accepts although a stricter reading
// would not (a short simplex, more coefficients than the degree needs).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/fitting/FittingCorbaSupport.h"

namespace {

// A triangle polynomial record as the client's reader fills it: degree d,
// all (d + 1)(d + 2)/2 coefficients 0, three simplex vertices of two zeros.
BernPolyInfo TriangleRecord(int degree) {
    BernPolyInfo p;
    p.barydim = 2;
    p.tensordim = 0;
    p.barydegree = degree;
    p.coeffLen = (degree + 1) * (degree + 2) / 2;
    p.coeff.length(p.coeffLen);
    for (CORBA::ULong i = 0; i < p.coeff.length(); ++i) p.coeff[i] = 0.0f;
    p.simplex.length(3);
    for (CORBA::ULong v = 0; v < 3; ++v) {
        p.simplex[v].vertex.length(2);
        p.simplex[v].vertex[0] = p.simplex[v].vertex[1] = 0.0f;
        p.simplex[v].vertexLen = 2;
    }
    p.simplexLen = 3;
    p.hypercubeLen = 0;
    return p;
}

PatchFitInfo DialogDefaults() { return PatchFitDialogDefaults(true); }

// A readAPatch request over the icosahedron (12 vertices, 20 triangles):
// every triangle rejected (good 0) unless a case changes it, 64 constants.
struct Request {
    CORBA::Long numTris, numPts;
    LongSeq tris;
    FloatSeq pts;
    NurbInfoSeq patches;
    BernPolyInfoSeq polys;
    PatchFitInfo info = DialogDefaults();

    Request() {
        const TestMesh mesh = Icosphere(0);
        numTris = mesh.ntri();
        numPts = mesh.nverts();
        tris = ToSeq(mesh.faces);
        pts = ToSeq(mesh.points);
        patches.length(numTris);
        for (CORBA::ULong t = 0; t < patches.length(); ++t) {
            NurbInfo& r = patches[t];
            r.good = 0;
            for (int k = 0; k < 3; ++k) {
                r.edgeIndex[k] = 0;
                r.bn10[k] = r.bn01[k] = r.b1n0[k] = r.b0n1[k] = r.b10n[k] = r.b01n[k] = 0.0f;
            }
            r.bezier = TriangleRecord(5);
        }
        polys.length(64);
        for (CORBA::ULong i = 0; i < 64; ++i) polys[i] = TriangleRecord(0);
    }
    CORBA::Long send(Orvex_ptr o) const {
        return o->readAPatch(numTris, numPts, tris, pts, patches, polys, info);
    }
};

class ReadAPatchOverCorba : public SurfaceOverCorbaTest {};

struct RefusalCase {
    const char* name;
    std::function<void(Request&)> spoil;
    const char* printed;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// What the servant prints before it hands the request to the fitting.
#define kIntro "in <readAPatch> tri=20 and pts=12\n"

const std::vector<RefusalCase> kRefusals = {
    {"corner index -1", [](Request& r) { r.tris[3 * 6 + 2] = -1; },
     kIntro "readAPatch refused: triangle 6 has the corner index -1, outside 0 .. 11\n"},
    {"corner index INT_MIN", [](Request& r) { r.tris[1] = INT_MIN; },
     kIntro "readAPatch refused: triangle 0 has the corner index -2147483648, outside 0 .. 11\n"},
    {"corner index INT_MAX", [](Request& r) { r.tris[3 * 19] = INT_MAX; },
     kIntro "readAPatch refused: triangle 19 has the corner index 2147483647, outside 0 .. 11\n"},
    {"corner index equal to the point count", [](Request& r) { r.tris[3 * 10 + 1] = 12; },
     kIntro "readAPatch refused: triangle 10 has the corner index 12, outside 0 .. 11\n"},
    {"a triangle naming one vertex twice",
     [](Request& r) {
         r.tris[3 * 2] = 4;
         r.tris[3 * 2 + 1] = 9;
         r.tris[3 * 2 + 2] = 4;
     },
     kIntro "readAPatch refused: triangle 2 names the vertex 4 twice\n"},
    {"a coordinate that is not a number", [](Request& r) { r.pts[3 * 11 + 2] = kNaN; },
     kIntro "Upload refused: vertex 11 has a coordinate that is not a finite number\n"},
    {"an infinite tangent point of a good record",
     [](Request& r) {
         r.patches[4].good = 1;
         r.patches[4].bn01[0] = kInf;
     },
     kIntro "readAPatch refused: patches[4] holds a value that is not a finite number\n"},
    {"a coefficient of a good record that is not a number",
     [](Request& r) {
         r.patches[0].good = 1;
         r.patches[0].bezier.coeff[20] = kNaN;
     },
     kIntro "readAPatch refused: patches[0] holds a value that is not a finite number\n"},
    {"a triangle count beyond the index sequence", [](Request& r) { r.numTris = 21; },
     "readAPatch refused: numTris = 21 needs 63 values but tris holds 60\n"},
    {"a negative point count", [](Request& r) { r.numPts = -1; },
     "readAPatch refused: numPts = -1 is negative\n"},
    {"fewer records than triangles", [](Request& r) { r.patches.length(19); },
     "readAPatch refused: numTris = 20 needs 20 values but patches holds 19\n"},
    {"fewer than 64 table polynomials", [](Request& r) { r.polys.length(63); },
     "readAPatch refused: the table size = 64 needs 64 values but polys holds 63\n"},
    {"coefficients fewer than the degree needs",
     [](Request& r) {
         r.patches[3].good = 1;
         r.patches[3].bezier.coeffLen = 20;
     },
     "readAPatch refused: patches[3].bezier: Poly record coeffLen 20: 21 sent, 21 needed\n"},
    {"coefficients claimed beyond the sequence", [](Request& r) { r.polys[9].coeffLen = 2; },
     "readAPatch refused: polys[9]: Poly record coeffLen 2: 1 sent, 1 needed\n"},
    {"a degree implying too many coefficients",
     [](Request& r) {
         r.patches[7].good = 1;
         r.patches[7].bezier.barydegree = 100000;
         r.patches[7].bezier.coeffLen = 0;
     },
     "readAPatch refused: patches[7].bezier: Poly record degrees imply more than 1048576 "
     "coefficients\n"},
    {"an output degree the rejected triangles cannot have",
     [](Request& r) { r.info.outFitDegree = -4; },
     "readAPatch refused: outFitDegree = -4 for rejected patches[0]: Barycentric degree error "
     "in creating poly\n"},
};

// Each refusal answers 0 with its line and leaves the surface that was
// uploaded before: the output geometry still holds its points, and a
// decimation afterwards still works on the octahedron.
TEST_F(ReadAPatchOverCorba, RefusalsLeaveTheEarlierSurface) {
    const TestMesh earlier = Octahedron();
    upload(earlier);
    GeometryObj_var before = orvex->getGeometryObject();
    ASSERT_EQ(before->pointArray.length(), 18u);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        Request request;
        c.spoil(request);
        CORBA::Long r = -1;
        EXPECT_EQ(printedBy([&] { r = request.send(orvex); }), c.printed);
        EXPECT_EQ(r, 0);
        GeometryObj_var after = orvex->getGeometryObject();
        ASSERT_EQ(after->pointArray.length(), before->pointArray.length());
        for (CORBA::ULong i = 0; i < before->pointArray.length(); ++i)
            EXPECT_EQ(after->pointArray[i], before->pointArray[i]);
        EXPECT_EQ(after->faceArray.length(), 0u);
    }
    orvex->execLoopLimitNormal();
    const LorqDeciInfo lorq = LorqParameters(0);
    const std::string decimated = printedBy([&] { EXPECT_EQ(orvex->execLorqMethod(lorq), 1); });
    EXPECT_NE(decimated.find("Decimated Mesh points =6, triangles =8 "), std::string::npos)
        << decimated;
    EXPECT_EQ(server.terminate(), 0) << server.output();
}

// Records the polynomial reader would once refuse: the simplex is never
// read, and surplus coefficients after those the degree needs are ignored.
// The request then re-fits the icosahedron: one flat triangle per rejected
// record, 20 in all.
TEST_F(ReadAPatchOverCorba, ShortSimplexesAndSurplusCoefficientsAreAccepted) {
    Request request;
    for (CORBA::ULong i = 0; i < 64; i += 3) request.polys[i].simplex.length(i % 2);
    request.polys[5].coeff.length(4);
    request.polys[5].coeffLen = 4;
    for (CORBA::ULong t = 0; t < request.patches.length(); t += 2) {
        request.patches[t].bezier.simplex.length(0);
        request.patches[t].bezier.coeff.length(30);
        request.patches[t].bezier.coeffLen = 30;
    }
    CORBA::Long r = -1;
    const std::string printed = printedBy([&] { r = request.send(orvex); });
    EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
    EXPECT_NE(printed.find("End Patch Fitting (NURB).\n"), std::string::npos) << printed;
    EXPECT_EQ(r, 1);
    GeometryObj_var g = orvex->getGeometryObject();
    EXPECT_EQ(g->vertArray.length(), 20u * 9u);
    EXPECT_EQ(server.terminate(), 0) << server.output();
}

}  // namespace
