// Every operation of the remote interface called over IIOP on a private
// server: the lines the servant prints and the result it answers with. The
// workers that are not built yet answer with the empty result.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SurfaceOverCorba.h"

namespace {

// Compares the lengths of the sequences as well as the counters, so a result with a zero count but
// leftover array data still fails. The checks are EXPECT, not ASSERT, so one run reports every
// mismatch.
void expectEmpty(const GeometryObj& g) {
    EXPECT_EQ(g.pointArray.length(), 0u);
    EXPECT_EQ(g.lineArray.length(), 0u);
    EXPECT_EQ(g.vertArray.length(), 0u);
    EXPECT_EQ(g.normalArray.length(), 0u);
    EXPECT_EQ(g.colorArray.length(), 0u);
    EXPECT_EQ(g.faceArray.length(), 0u);
    EXPECT_EQ(g.npoints, 0);
    EXPECT_EQ(g.nlines, 0);
    EXPECT_EQ(g.nverts, 0);
    EXPECT_EQ(g.nfaces, 0);
}

}  // namespace

// Test fixture for the operations. The base class supplies the remote reference orvex, the handle
// server and printedBy, which runs a call and returns the text the server printed meanwhile. The
// tests build on those three.
class ServerOperations : public SurfaceOverCorbaTest {
protected:
    // A meshing step: the lines the server prints while it runs and the call.
    struct Step {
        // The complete expected output, compared for equality. An extra line from the server fails
        // the step just as a missing one does.
        const char* printed;
        std::function<GeometryObj*()> call;
    };

    // Runs the steps in order; each prints its lines and answers empty.
    void expectStepsPrintAndAnswerEmpty(const std::vector<Step>& steps) {
        // The steps share one server, so their order matters when a step depends on what an
        // earlier one left behind.
        for (const Step& step : steps) {
            GeometryObj_var g;
            // The lambda assigns the result to g while printedBy captures the output, so one call
            // yields both. GeometryObj_var owns the returned object and releases it at the end of
            // each pass.
            EXPECT_EQ(printedBy([&] { g = step.call(); }), step.printed);
            expectEmpty(g.in());
        }
    }
};

namespace {

// n particle coordinates 0, 0.5, 1, ...
FloatSeq particleRamp(CORBA::ULong n) {
    // Read as x, y, radius triples, the ramp for n = 9 gives the centres (0, 0.5), (1.5, 2) and
    // (3, 3.5). They all lie on y = x + 0.5, which the collinear load in the quadrilateral test
    // relies on.
    FloatSeq particles;
    particles.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) particles[i] = 0.5f * i;
    return particles;
}

// The index list of one triangle over vertices 0, 1, 2.
LongSeq oneTriangle() {
    LongSeq tris;
    tris.length(3);
    tris[0] = 0;
    tris[1] = 1;
    tris[2] = 2;
    return tris;
}

const char* const kEmptySizes =
    "The point array size = 0, total 0 points.\n"
    "The line array size = 0, total 0 lines.\n"
    "The vertex array size = 0, total 0 vertices.\n"
    "The faces size = 0, total 0 triangles\n";

// A polynomial record over a triangle of degree 1 with no coefficients sent;
// its simplex has three vertices of two coordinates, as the client sends it.
BernPolyInfo trianglePoly() {
    // Degree 1 over a triangle needs (1 + 1)(1 + 2) / 2 = 3 coefficients. A coeffLen of 0 with an
    // empty sequence is accepted as "none sent", while a non-zero count must match what the degree
    // needs, as the refusals further down show.
    BernPolyInfo p;
    p.barydim = 2;
    p.tensordim = 0;
    p.barydegree = 1;
    p.simplex.length(3);
    for (CORBA::ULong v = 0; v < 3; ++v) {
        p.simplex[v].vertex.length(2);
        p.simplex[v].vertexLen = 2;
    }
    // Each Len field repeats the length of its sequence and must be kept in step with it by hand.
    // With tensordim 0 there are no intervals, hence hypercubeLen 0.
    p.simplexLen = 3;
    p.hypercubeLen = 0;
    p.coeffLen = 0;
    return p;
}

PatchFitInfo samplePatchFitInfo() {
    // The fractional values are sums of powers of two, so they print exactly with six decimals and
    // the expected text needs no rounding. Changing a value here means changing the parameter
    // lines expected in PatchFittingsPrintTheirParameterLines.
    PatchFitInfo p;
    p.nurb = true;
    p.piecewise = true;
    p.drawNormal = false;
    p.fitError = true;
    p.boundCurve = false;
    p.isoPhote = false;
    p.saveMesh = true;
    p.vertexColor = false;
    p.resolution = 4;
    p.power = 2;
    p.bgnIsoCurveValue = -0.5f;
    p.endIsoCurveValue = 0.5f;
    p.numOfIsoCurve = 7;
    p.projectMethod = 1;
    p.projectRadius = 0.25f;
    p.coloring = 3;
    p.bgnIsoSurfValue = -1.0f;
    p.endIsoSurfValue = 1.0f;
    p.numOfIsoSurf = 5;
    p.inFittingErr = 0.125f;
    p.inFittingDegree = 3;
    p.fitWay = 2;
    p.outFitDegree = 6;
    return p;
}

}  // namespace

// Checks the connectivity the server derives from a two-triangle mesh, then that the stored
// geometry holds points only.
TEST_F(ServerOperations, UploadPrintsSizesAndLeavesOnlyWhatTheUploadAppended) {
    FloatSeq points;
    points.length(12);
    // i % 3 gives 0, 1, 2 for each vertex, so all four vertices coincide at (0, 1, 2). The
    // valences below come from the indices alone, so the degenerate shape does not disturb them.
    for (CORBA::ULong i = 0; i < 12; ++i) points[i] = static_cast<float>(i % 3);
    LongSeq faces;
    faces.length(6);
    const int tris[6] = {0, 1, 2, 0, 2, 3};
    for (CORBA::ULong i = 0; i < 6; ++i) faces[i] = tris[i];

    // The sizes are the sequence lengths over three: 12 / 3 = 4 and 6 / 3 = 2. The triangles 0-1-2
    // and 0-2-3 share the edge 0-2, so vertices 0 and 2 have two faces and three edges each, while
    // 1 and 3 have one face and two edges.
    EXPECT_EQ(printedBy([&] { orvex->uploadPts(3, points, 4, faces, 2); }),
              "Sizes of the point array and face array are 4 and 2\n"
              "Begin upload points and faces\n"
              "vert 0: facevalence = 2, edgevalence = 3\n"
              "vert 1: facevalence = 1, edgevalence = 2\n"
              "vert 2: facevalence = 2, edgevalence = 3\n"
              "vert 3: facevalence = 1, edgevalence = 2\n"
              "number of component = 1\n"
              "End of uploading\n");
    // The output geometry holds just the uploaded points: all four are the
    // same point, which normalises to the origin.
    GeometryObj_var g = orvex->getGeometryObject();
    // npoints counts floats, not points: four points of three coordinates give 12. nverts, nlines
    // and nfaces count whole elements instead.
    EXPECT_EQ(g->npoints, 12);
    // An ASSERT, because the loop below indexes 12 entries and must not run on a shorter sequence.
    ASSERT_EQ(g->pointArray.length(), 12u);
    for (CORBA::ULong i = 0; i < 12; ++i) EXPECT_EQ(g->pointArray[i], 0.0f);
    EXPECT_EQ(g->nverts, 0);
    EXPECT_EQ(g->nlines, 0);
    EXPECT_EQ(g->nfaces, 0);
}

// Nothing is uploaded first, so each operation prints its heading, reports the lack of data and
// still returns 0. A return of 0 therefore does not show that normals were computed.
TEST_F(ServerOperations, NormalAndSharpEdgeOperationsReturnZero) {
    struct Case {
        const char* printed;
        std::function<CORBA::Long()> call;
    } cases[] = {
        {"Calculating normals via averaging face normals.\nNo data is loaded, exit\n",
         [&] { return orvex->execAveragingFaceNormal(); }},
        {"Calculating normals with loop method.\nNo data is loaded, exit\n",
         [&] { return orvex->execLoopLimitNormal(); }},
        {"Calculating normals with least square fitting.\nNo data is loaded, exit\n",
         [&] { return orvex->execLeastSquareFitting(); }},
        {"Mark up sharp edges with 30.500000 degree.\nNo data is loaded, exit\n",
         [&] { return orvex->execMarkSharpEdge(30.5f); }},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 checked below must have come from the call.
        CORBA::Long r = -1;
        EXPECT_EQ(printedBy([&] { r = c.call(); }), c.printed);
        EXPECT_EQ(r, 0);
    }
}

// The worker's "not loaded" message has to come before the parameter lines. Since the whole text
// is compared, printing the parameters first would fail even with the same lines.
TEST_F(ServerOperations, TeldDecimationPrintsItsParametersAfterTheWorker) {
    TeldDeciInfo info;
    info.showPoly = true;
    info.saveNorm = false;
    info.iterateTime = 12;
    info.controlErr = 0.5f;
    info.aspectRatio = 2.25f;
    info.dihedralAngle = 45.0f;
    CORBA::Long r = -1;
    EXPECT_EQ(printedBy([&] { r = orvex->execTeldMethod(info); }),
              "Data has not been loaded, exit\n"
              "ShowPoly = 1\n"
              "Save Norm = 0\n"
              "Iterate Times = 12\n"
              "Control Error = 0.500000\n"
              "Aspect Ratio = 2.250000\n"
              "Dihedral Angle = 45.000000\n"
              "end of teld's decimation. return value = 0\n");
    EXPECT_EQ(r, 0);
    // Fetches the stored geometry separately, because the operation returns only a number. It must
    // still be empty after a run without data.
    GeometryObj_var g = orvex->getGeometryObject();
    expectEmpty(g.in());
}

// Three operations without loaded data. Their output differs in shape: one prints a heading, one
// only the refusal, and one its parameters before the refusal.
TEST_F(ServerOperations, LorqHermiteAndBezierOperations) {
    const LorqDeciInfo lorq = LorqParameters(5);
    CORBA::Long r = -1;
    EXPECT_EQ(printedBy([&] { r = orvex->execLorqMethod(lorq); }),
              "Begin Lorq Decimation\n"
              "Data has not been loaded, exit\n");
    EXPECT_EQ(r, 0);

    HermSubInfo herm;
    herm.piecewise = true;
    herm.saveFinalMesh = false;
    herm.subdivideTimes = 2;
    // None of the Hermite parameters appears in the output, so this call checks the refusal and
    // the return value but not how the fields arrive.
    EXPECT_EQ(printedBy([&] { r = orvex->execHermiteSubdivide(herm); }),
              "No data is loaded, exit\n");
    EXPECT_EQ(r, 0);

    BezierFitInfo bez;
    bez.piecewise = false;
    bez.drawNormal = true;
    bez.drawBoundNormal = false;
    bez.isophotes = true;
    bez.resolution = 8;
    // Booleans print as 0 or 1. The flags alternate, so two neighbouring fields swapped on the way
    // to the server would show up in the text.
    EXPECT_EQ(printedBy([&] { r = orvex->execBezierPatchFit(bez); }),
              "Bezier patch fitting\n"
              "piecewise = 0\n"
              "draw normal = 1\n"
              "draw bound = 0\n"
              "iso photes = 1\n"
              "resolution = 8\n"
              "Data has not been loaded, exit\n");
    EXPECT_EQ(r, 0);
}

TEST_F(ServerOperations, PatchFittingsPrintTheirParameterLines) {
    const PatchFitInfo info = samplePatchFitInfo();
    // The two fittings print the same block apart from their second line, so the shared text is
    // split around it. Both parts are std::string so that the literals below can be joined with +.
    const std::string common1 = "piecewise\t\t= 1\n";
    const std::string common2 =
        "isoPhote\t\t= 0\n"
        "fitError\t\t= 1\n"
        "RESOLUTION\t\t= 4\n"
        "power\t\t\t= 2\n"
        "BEGINTHRESHOLD\t= -0.500000\n"
        "ENDTHRESHOLD\t= 0.500000\n"
        "NUMBERISO\t\t= 7\n"
        "RADIUS\t\t\t= 0.250000\n"
        "COLORING\t\t= 3\n"
        "BEGINCONTVALUE\t= -1.000000\n"
        "ENDCONTVALUE\t= 1.000000\n"
        "NUMBERCONT\t\t= 5\n"
        "fiterror\t\t= 0.125000\n"
        "fitdegree\t\t= 3\n";
    CORBA::Long r = -1;
    // The saveMesh line and the SMOOTHING line belong to this fitting only. The NURB one prints an
    // iges line in the second place and has no SMOOTHING line.
    EXPECT_EQ(printedBy([&] { r = orvex->execPatchFit(info); }),
              common1 + "saveMesh\t\t= 1\n" + common2 +
                  "SMOOTHING\t\t= 2\nOUTDEGREE\t\t= 6\nData has not been loaded, exit\n");
    EXPECT_EQ(r, 0);
    // Here the refusal stands between a begin and an end line, so the end line appears even when
    // no data is loaded.
    EXPECT_EQ(printedBy([&] { r = orvex->execPatchFitNURB(info); }),
              common1 + "iges\t\t\t= 1\n" + common2 +
                  "OUTDEGREE\t\t= 6\n"
                  "Begin Patch Fitting (NURB).\n"
                  "Data has not been loaded, exit.\n"
                  "End Patch Fitting (NURB).\n");
    EXPECT_EQ(r, 0);
    GeometryObj_var g = orvex->getGeometryObject();
    expectEmpty(g.in());
}

// These calls must print nothing at all, which the empty expected string checks; the ones that
// return a sequence or geometry must return it empty.
TEST_F(ServerOperations, OperationsThatDoNoWork) {
    EXPECT_EQ(printedBy([&] { orvex->execReset(); }), "");
    GeometryObjIndex_var index;
    EXPECT_EQ(printedBy([&] { index = orvex->getGeoIndex(); }), "");
    EXPECT_EQ(index->length(), 0u);

    GeometryObj_var g;
    // g is used again for the next call. Assigning to the _var releases the object it held before.
    EXPECT_EQ(printedBy([&] { g = orvex->uploadCpts("1 2 3"); }), "");
    expectEmpty(g.in());

    const LongSeq tris = oneTriangle();
    FloatSeq pts;
    pts.length(9);
    for (CORBA::ULong i = 0; i < 9; ++i) pts[i] = 1.0f;
    // Value-initialised, so the fields sent over the wire have defined values.
    HexaConfig config{};
    EXPECT_EQ(printedBy([&] { g = orvex->hexaGetMesh(1, 3, tris, pts, config); }), "");
    expectEmpty(g.in());
}

// n x n x n particles on the unit lattice, weight w (x, y, z, w each).
FloatSeq particleLattice(int n, float w) {
    FloatSeq particles;
    // Four floats for each of n^3 particles: n = 3 gives 108 floats for 27 particles. The three
    // loops advance at to exactly this length.
    particles.length(CORBA::ULong(4 * n * n * n));
    CORBA::ULong at = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // k runs fastest, so particle 0 is (0, 0, 0) and particle 1 is (0, 0, 1). With the
                // same weight everywhere, the boundary between two neighbours lies midway between
                // them and the cells are boxes.
                particles[at++] = float(i);
                particles[at++] = float(j);
                particles[at++] = float(k);
                particles[at++] = w;
            }
    return particles;
}

bool contains(const std::string& text, const char* part) {
    // A substring test for long logs in which only some lines are fixed.
    return text.find(part) != std::string::npos;
}

// The Voronoi step of a 3 x 3 x 3 lattice: 27 cubes of 6 quadrilateral
// faces, one triangle per face corner, every triangle its own 3 vertices
// inside the clipping box [-10, 12]^3.
void expectLatticeCells(const GeometryObj& g) {
    // 27 cells x 6 faces x 4 corners = 648 triangles, hence 1944 vertices and 5832 coordinates.
    EXPECT_EQ(g.nfaces, 27 * 6 * 4);
    EXPECT_EQ(g.nverts, 3 * g.nfaces);
    // The lengths are asserted before the loops that depend on them. An ASSERT returns from this
    // helper only, so the calling test goes on afterwards.
    ASSERT_EQ(g.faceArray.length(), CORBA::ULong(3 * g.nfaces));
    ASSERT_EQ(g.vertArray.length(), CORBA::ULong(3 * g.nverts));
    // No vertex is shared between triangles, so index i must refer to vertex i.
    for (CORBA::ULong i = 0; i < g.faceArray.length(); ++i)
        EXPECT_EQ(g.faceArray[i], CORBA::Long(i));
    for (CORBA::ULong i = 0; i < g.vertArray.length(); ++i) {
        // The lattice spans 0 to 2 and the box reaches 10 beyond it on each side. Outer cells
        // extend to the box, so both bounds can be met exactly.
        EXPECT_GE(g.vertArray[i], -10.0f);
        EXPECT_LE(g.vertArray[i], 12.0f);
    }
}

// Walks the pipeline in the order the server needs: load, Voronoi step, partition, smoothing,
// subdivision. Each step works on what the previous one left in the server, so moving a call
// changes what the later ones see.
TEST_F(ServerOperations, HexahedralPipelineSteps) {
    const FloatSeq particles = particleLattice(3, 0.25f);
    // The output is kept here and checked after the early partition call, which has to come
    // between this load and the Voronoi step to be refused.
    const std::string loaded = printedBy([&] { orvex->hexLoadPts(27, particles); });
    // The partition needs the Voronoi step of this load first.
    expectStepsPrintAndAnswerEmpty({
        {"in HexPartition with 1, 1, 0.500000 and 0.000000 paras\n"
         "hexPartition refused: the Voronoi step has not run since the load\n",
         [&] { return orvex->hexPartition(1, 1, 0.5f, 0.0f); }},
    });
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with". The same idiom serves the other prefix checks in these tests.
    EXPECT_EQ(
        loaded.rfind("in HexLoadPts with 27 points\n"
                     "0.000000, 0.000000, 0.000000, weight=0.250000, pt.getWeight()=0.250000\n",
                     0),
        0u)
        << loaded;
    EXPECT_TRUE(contains(loaded, "Number of sites = 27\n"));
    EXPECT_TRUE(contains(loaded, "Hi there\nnumcells in loaddata =27\n"));

    GeometryObj_var cells;
    const std::string voronoi = printedBy([&] { cells = orvex->hexVoronoi(0.1f, 0.8f); });
    // The last line prints sequence lengths rather than element counts: 5832 is 3 x 1944
    // coordinates and 1944 is 3 x 648 indices.
    EXPECT_EQ(voronoi,
              "in HexVoronoi with 0.100000  and 0.800000 paras\n"
              "The number of times to reduce edges = 0\n"
              "Voronoi3D returned 648 faces and 1944 verts\n"
              "\n hexOutput2GeometryObj called...\n"
              "Result has 0 lines and 5832 vertices and 1944 tris \n");
    expectLatticeCells(cells.in());

    // A ratio of 0 is refused; a good one cuts the 27 cubes into hexahedra,
    // two triangles per sub-face.
    expectStepsPrintAndAnswerEmpty({
        {"in HexPartition with 2, 3, 0.000000 and 30.000000 paras\n"
         "hexPartition refused: ratio = 0.000000 must be above 0\n",
         [&] { return orvex->hexPartition(2, 3, 0.0f, 30.0f); }},
    });
    GeometryObj_var parts;
    const std::string partition =
        printedBy([&] { parts = orvex->hexPartition(2, 3, 0.5f, 30.0f); });
    EXPECT_EQ(partition.rfind("in HexPartition with 2, 3, 0.500000 and 30.000000 paras\n", 0), 0u);
    // The first argument appears as inner and the second as outer. They differ on purpose, so a
    // swap would be seen.
    EXPECT_TRUE(contains(partition, "outer=3, inner=2, ratio=0.500000\n")) << partition;
    // 2268 hexahedra over 27 cells is 84 for each cell. The subdivision below starts from the same
    // 2268.
    EXPECT_TRUE(contains(partition, "-----Cell # = 27/27-----\n\n-----Hexes# = 2268/50000-----\n"))
        << partition;
    // The expected line is built from the counts in the returned object, so the log and the result
    // must agree without fixing the exact figures here.
    char figures[96];
    std::snprintf(figures, sizeof figures, "Partition3D returned %d faces and %d verts\n",
                  int(parts->nfaces), int(parts->nverts));
    EXPECT_TRUE(contains(partition, figures)) << partition;
    EXPECT_GT(parts->nfaces, 0);
    // Each sub-face is drawn as two triangles, so an odd count would mean half a sub-face.
    // Triangles do not share vertices here, which gives three vertices for each.
    EXPECT_EQ(parts->nfaces % 2, 0);
    EXPECT_EQ(parts->nverts, 3 * parts->nfaces);
    ASSERT_EQ(parts->vertArray.length(), CORBA::ULong(3 * parts->nverts));
    for (CORBA::ULong i = 0; i < parts->vertArray.length(); ++i) {
        EXPECT_GE(parts->vertArray[i], -10.0f);
        EXPECT_LE(parts->vertArray[i], 12.0f);
    }

    // Smoothing shows the same sub-faces, with the arguments unused.
    GeometryObj_var smooth;
    const std::string smoothing = printedBy([&] { smooth = orvex->hexSmoothing(4, 0.25f, 2); });
    EXPECT_EQ(
        smoothing.rfind(
            "in HexSmoothing with 0.250000 and 4 paras\n\n\n\n Smoothing() is executed!!!\n", 0),
        0u)
        << smoothing;
    EXPECT_TRUE(contains(smoothing, "--->End smoothing\n")) << smoothing;
    // Only the number of triangles is compared with the partition, not the positions of the
    // vertices.
    EXPECT_EQ(smooth->nfaces, parts->nfaces);

    // Subdivision: eight hexahedra for each, every sub-face as two triangles;
    // with the save flag the mesh file is written in the server's working
    // directory and its path printed.
    const std::string path = server.workDir() + "/newop.txt";
    GeometryObj_var fine;
    const std::string subdivision =
        printedBy([&] { fine = orvex->hexSubdivision(1, 0.25f, 7, 1); });
    // The third argument, 7, does not appear in this line; only the ratio and the two ones do.
    EXPECT_EQ(subdivision.rfind("in HexSubdivision with 0.250000, 1 and 1 paras\n"
                                "In the LinearSubdivide code with 2268 cells...\n",
                                0),
              0u)
        << subdivision.substr(0, 200);
    // Eight children for each hexahedron: 8 x 2268 = 18144.
    EXPECT_TRUE(contains(subdivision, "\nFinal Results =  num hex=18144 ")) << subdivision;
    const std::string written =
        "--->End subdividing \n"
        "mesh written to file " +
        path + "\n";
    EXPECT_TRUE(contains(subdivision, written.c_str())) << subdivision;
    EXPECT_GT(fine->nfaces, parts->nfaces);
    // Each sub-face now keeps four vertices for its two triangles, so there are two vertices per
    // triangle, unlike the three of the earlier steps.
    EXPECT_EQ(fine->nverts, 2 * fine->nfaces);
    ASSERT_EQ(fine->vertArray.length(), CORBA::ULong(3 * fine->nverts));
    for (CORBA::ULong i = 0; i < fine->vertArray.length(); ++i) {
        // ASSERT stops at the first coordinate out of range, which keeps a failure over this large
        // array readable.
        ASSERT_GE(fine->vertArray[i], -10.0f);
        ASSERT_LE(fine->vertArray[i], 12.0f);
    }
    std::ifstream file(path);
    std::string line;
    // The first line holds the number of hexahedra. Reading it under ASSERT also shows that the
    // file exists and is not empty.
    ASSERT_TRUE(std::getline(file, line)) << path;
    EXPECT_EQ(line, "18144");
    // Starts at 1 because the count line has already been read.
    int lines = 1;
    bool cellsStart = false, vertsStart = false;
    while (std::getline(file, line)) {
        ++lines;
        cellsStart = cellsStart || line == "Now, the cells start";
        vertsStart = vertsStart || line == "Now, the verts start";
    }
    EXPECT_TRUE(cellsStart && vertsStart);
    // A lower bound of 18144 + 27 = 18171 lines, not the exact length of the file.
    EXPECT_GT(lines, 18144 + 27);

    // Without the flag nothing is written; a fresh load and partition
    // subdivide again from the start.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The new load replaces the 27 particles with 8, so the Voronoi step and the partition must
    // run again before the subdivision.
    orvex->hexLoadPts(8, particleLattice(2, 0.25f));
    GeometryObj_var again = orvex->hexVoronoi(0.1f, 0.8f);
    again = orvex->hexPartition(1, 1, 0.5f, 30.0f);
    const std::string unsaved = printedBy([&] { again = orvex->hexSubdivision(2, 0.5f, 1, 0); });
    // 8 cells give 384 hexahedra here, and 8 x 384 = 3072 after the subdivision. Hexahedra left
    // over from the first run would raise both numbers.
    EXPECT_TRUE(contains(unsaved, "In the LinearSubdivide code with 384 cells...\n")) << unsaved;
    EXPECT_TRUE(contains(unsaved, " num hex=3072 ")) << unsaved;
    EXPECT_FALSE(contains(unsaved, "mesh written")) << unsaved;
    EXPECT_GT(again->nfaces, 0);
    // access returns 0 when the path exists, so a non-zero result confirms that no file was
    // written.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Every refusal of a particle load, each followed by the Voronoi step (every
// refusal keeps the previous cells) and by a good load whose Voronoi step
// answers the lattice's cells.
TEST_F(ServerOperations, HexLoadRefusalsThenGoodCalls) {
    struct Case {
        const char* name;
        FloatSeq particles;
        const char* printed;
        bool keepsPrevious;
    };
    // Builds a CORBA sequence from a plain list, so that the particles can be written inline in
    // the table as groups of x, y, z and weight.
    auto values = [](std::vector<float> v) {
        FloatSeq s;
        s.length(CORBA::ULong(v.size()));
        for (CORBA::ULong i = 0; i < v.size(); ++i) s[i] = v[i];
        return s;
    };
    const float nan = std::nanf("");
    // Each row breaks a single rule. In "infinite coordinate" the bad value has index 9, and 9 / 4
    // = 2 with remainder 1, so it is the y of particle 2 as the message says. The "one plane"
    // particles all have z = 0, and the "one point" ones are all (2, 2, 2).
    const Case cases[] = {
        {"NaN weight", values({0, 0, 0, nan, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}),
         "hexLoadPts refused: particle 0 has a non-finite weight\n", true},
        {"infinite coordinate", values({0, 0, 0, 0, 1, 0, 0, 0, 0, INFINITY, 0, 0, 0, 0, 1, 0}),
         "hexLoadPts refused: particle 2 has a non-finite coordinate\n", true},
        {"three particles", values({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}),
         "hexLoadPts refused: fewer than four particles\n", true},
        {"one plane", values({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0}),
         "hexLoadPts refused: the particles lie on one plane or one point\n", true},
        {"one point", values({2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 2, 1}),
         "hexLoadPts refused: the particles lie on one plane or one point\n", true},
    };
    const FloatSeq good = particleLattice(3, 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good load before every bad one gives the server known cells to keep, so each row is
        // independent of the rows before it.
        orvex->hexLoadPts(27, good);
        // The count is derived from the data, so it matches the sequence and the refusal comes
        // from the content of the particles, not from the count check.
        const CORBA::Long n = CORBA::Long(c.particles.length() / 4);
        const std::string printed = printedBy([&] { orvex->hexLoadPts(n, c.particles); });
        EXPECT_TRUE(contains(printed, c.printed)) << printed;
        // Run after the refused load, this must answer from the 27 particles loaded before it. A
        // load that cleared its state before checking would fail here.
        GeometryObj_var g = orvex->hexVoronoi(0.1f, 1.0f);
        if (c.keepsPrevious)
            expectLatticeCells(g.in());
        else
            expectEmpty(g.in());
        // The partition works on the cells kept, and refuses without cells.
        GeometryObj_var later = orvex->hexPartition(1, 1, 0.5f, 0.0f);
        if (c.keepsPrevious)
            EXPECT_GT(later->nfaces, 0);
        else
            expectEmpty(later.in());
    }
    // A last good load shows that the final refusal did not block later loads.
    orvex->hexLoadPts(27, good);
    GeometryObj_var g = orvex->hexVoronoi(0.1f, 1.0f);
    expectLatticeCells(g.in());
}

// A generated set: random particles with varied radii; every face of three
// or more corners comes back as one triangle per corner.
TEST_F(ServerOperations, HexVoronoiOfRandomParticles) {
    const CORBA::ULong n = 500;
    FloatSeq particles;
    particles.length(4 * n);
    unsigned state = 12345u;
    auto unit = [&] {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same on
        // every run. A failure can be reproduced.
        state = state * 1103515245u + 12345u;
        // Takes 16 bits from the middle of the state and divides by 65536, which gives a value
        // from 0 up to but not including 1.
        return float((state >> 8) & 0xffff) / 65536.0f;
    };
    for (CORBA::ULong i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) particles[4 * i + CORBA::ULong(k)] = 8.0f * unit();
        const float r = 0.2f + 0.4f * unit();
        // The fourth value of a particle is the squared radius, not the radius. r runs from 0.2 to
        // 0.6, so the weights run from about 0.04 to 0.36.
        particles[4 * i + 3] = r * r;
    }
    orvex->hexLoadPts(CORBA::Long(n), particles);
    GeometryObj_var g;
    const std::string printed = printedBy([&] { g = orvex->hexVoronoi(0.0f, 1.0f); });
    EXPECT_TRUE(contains(printed, "The number of times to reduce edges = 0\n")) << printed;
    // A closed cell has at least four faces of three corners, which makes 12 triangles. For 500
    // particles the bound is 6000.
    EXPECT_GT(g->nfaces, CORBA::Long(n * 12));
    EXPECT_EQ(g->nverts, 3 * g->nfaces);
    for (CORBA::ULong i = 0; i < g->vertArray.length(); ++i) {
        EXPECT_GE(g->vertArray[i], -10.0f);
        // The coordinates lie between 0 and 8, so the upper side of the box is 8 + 10 = 18.
        EXPECT_LE(g->vertArray[i], 18.0f);
    }
}

// 2-D particles on a jittered 6 x 5 grid (x, y, radius per particle).
FloatSeq jitteredParticles() {
    FloatSeq p;
    p.length(90);
    CORBA::ULong k = 0;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 6; ++i) {
            // The offsets reach at most 1.6 in x and 1.8 in y on a spacing of 10. For i = 1, j = 0
            // the particle is x = 10 + 2 x 0.4 = 10.8, y = 3 x 0.3 = 0.9, radius 3. Neighbours
            // stay more than 8 apart and radii are at most 4, so the circles do not overlap.
            p[k++] = 10.0f * i + float((i * 7 + j * 3) % 5) * 0.4f;
            p[k++] = 10.0f * j + float((i * 3 + j * 5) % 7) * 0.3f;
            p[k++] = 2.0f + float((i + j) % 3);
        }
    return p;
}

// The load and the Voronoi step over the wire: the load rewrites
// "delauOut.lst" and keeps serving; the Voronoi step draws every cell's edges
// inside the normalised box; the steps not built yet answer empty.
TEST_F(ServerOperations, QuadrilateralPipelineSteps) {
    // Takes the 2-D pipeline through a good load, two loads that yield no diagram, and then the
    // good load again for the remaining steps.
    const FloatSeq particles = jitteredParticles();
    const std::string loaded = printedBy([&] { orvex->quadLoadPts(30, particles); });
    // The printed size is the particle count divided by three, not the number of particles: 30 / 3
    // = 10. The count itself follows as numberpo.
    EXPECT_EQ(
        loaded.rfind("Sizes of the point array is 10\nBegin upload points\nnumberpo = 30\n", 0), 0u)
        << loaded;
    EXPECT_TRUE(contains(loaded, "Triangulation is         valid.\n")) << loaded;
    EXPECT_TRUE(contains(loaded, "End of uploading points\n")) << loaded;

    GeometryObj_var g;
    const std::string printed = printedBy([&] { g = orvex->quadVoronoi(0.1f, 0.8f); });
    EXPECT_EQ(printed.rfind("in QuadVoronoi with 0.100000  and 0.800000 paras\n", 0), 0u)
        << printed;
    EXPECT_TRUE(contains(printed, "number of eges after merge = ")) << printed;
    // The diagram of 30 sites has at least 30 + 30 - 1 edges inside the box.
    EXPECT_GE(g->nlines, CORBA::Long(59));
    // Each line has two ends of three coordinates, hence six floats.
    EXPECT_EQ(g->lineArray.length(), 6u * CORBA::ULong(g->nlines));
    for (CORBA::ULong i = 0; i < g->lineArray.length(); ++i) {
        // The drawing is planar: every third value is a z and must be exactly 0. Only x and y are
        // checked against the box.
        if (i % 3 == 2) {
            EXPECT_EQ(g->lineArray[i], 0.0f);
            continue;
        }
        EXPECT_GE(g->lineArray[i], -4.5f);
        EXPECT_LE(g->lineArray[i], 4.5f);
    }

    // Collinear particles: no triangle, no edges; the server keeps serving.
    const FloatSeq ramp = particleRamp(9);
    EXPECT_TRUE(contains(printedBy([&] { orvex->quadLoadPts(3, ramp); }),
                         "The particles have no triangle: no power-diagram edges\n"));
    const FloatSeq one = particleRamp(3);
    // The size prints as 0 because 1 / 3 is integer division. This refusal still ends with the
    // closing line, unlike the count refusals in kBadCounts, which stop at the refusal itself.
    EXPECT_EQ(printedBy([&] { orvex->quadLoadPts(1, one); }),
              "Sizes of the point array is 0\n"
              "Begin upload points\n"
              "quadLoadPts refused: 1 particles; at least three are needed\n"
              "End of uploading points\n");

    // The rest of the pipeline on the grid again: the partition draws the
    // quads' edges, smoothing and the subdivision types 1 to 3 their
    // triangles; type 4 does nothing; save 1 writes the two mesh files.
    orvex->quadLoadPts(30, particles);
    // The temporary _var owns the returned object and releases it at the end of the statement; a
    // bare call would leak it.
    GeometryObj_var(orvex->quadVoronoi(0.1f, 0.5f));
    struct QuadStep {
        const char* printed;
        std::function<GeometryObj*()> call;
        bool lines, triangles;
    };
    // The steps run in table order on one server, starting from the partition. The expected text
    // prints the ratio first although it is the second argument.
    const QuadStep steps[] = {
        {"in QuadPartition with 2, 3, 0.500000 and 30.000000 paras\n",
         [&] { return orvex->quadPartition(2, 3, 0.5f, 30.0f); }, true, false},
        {"in quadSmoothing with 0.250000 , 4 and 1 paras\n",
         [&] { return orvex->quadSmoothing(4, 0.25f, 1); }, false, true},
        {"in quadSubdivision with 0.250000 2 1 and 0 paras\n",
         [&] { return orvex->quadSubdivision(2, 0.25f, 1, 0); }, false, true},
        {"in quadSubdivision with 0.250000 2 2 and 0 paras\n",
         [&] { return orvex->quadSubdivision(2, 0.25f, 2, 0); }, false, true},
        {"in quadSubdivision with 0.250000 2 3 and 0 paras\n",
         [&] { return orvex->quadSubdivision(2, 0.25f, 3, 0); }, false, true},
        {"in quadSubdivision with 0.250000 2 4 and 0 paras\n",
         [&] { return orvex->quadSubdivision(2, 0.25f, 4, 0); }, false, false},
        {"in quadSubdivision with 0.250000 2 4 and 1 paras\n",
         [&] { return orvex->quadSubdivision(2, 0.25f, 4, 1); }, false, false},
        {"in quadSmoothing with 0.250000 , 4 and 2 paras\n",
         [&] { return orvex->quadSmoothing(4, 0.25f, 2); }, false, false},
    };
    for (const QuadStep& step : steps) {
        GeometryObj_var g;
        const std::string out = printedBy([&] { g = step.call(); });
        EXPECT_EQ(out.rfind(step.printed, 0), 0u) << out;
        // Compares presence with the flag in both directions: a step that should draw lines must
        // return some, and a step that should not must return none.
        EXPECT_EQ(g->nlines > 0, step.lines) << step.printed;
        EXPECT_EQ(g->nfaces > 0, step.triangles) << step.printed;
    }
    // Repeats the saving call because the loop above checks only the first line of the output and
    // the counts, not the messages about the files.
    const std::string saved =
        printedBy([&] { GeometryObj_var(orvex->quadSubdivision(2, 0.25f, 4, 1)); });
    EXPECT_TRUE(contains(saved, "Total Number of vertex, edge face = ")) << saved;
    EXPECT_TRUE(contains(saved, "mesh written to files ..Knots.pts and Quadri.index\n")) << saved;
}

TEST_F(ServerOperations, DiffusionOperations) {
    const LongSeq tris = oneTriangle();
    FloatSeq pts;
    pts.length(9);
    // i % 4 == 0 selects indices 0, 4 and 8, which puts the corners at (1, 0, 0), (0, 1, 0) and
    // (0, 0, 1): a triangle with area and equal sides.
    for (CORBA::ULong i = 0; i < 9; ++i) pts[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    const std::string loaded = printedBy([&] { orvex->loadDiffusionData(1, 3, tris, pts); });
    EXPECT_EQ(loaded.rfind("in <diffusionMesh> tri=1 and pts=3\nnumbpts = 3, numbtris = 1\n", 0),
              0u)
        << loaded;
    EXPECT_NE(loaded.find("artitri, artipts, artiedge = 6, 3. 9\n"), std::string::npos) << loaded;
    // Subdividing the triangle answers its four children over six vertices.
    GeometryObj_var g;
    const std::string subdivided =
        printedBy([&] { g = orvex->initializeDiffusion(0.1f, 0, 2, 1); });
    EXPECT_NE(subdivided.find("In the copytogo function: 4 triangles written out of 4\n"),
              std::string::npos)
        << subdivided;
    // Three corners and three edge points make six vertices for the four triangles. Vertices are
    // shared here, so the arrays hold 6 x 3 = 18 and 4 x 3 = 12 values.
    EXPECT_EQ(g->nverts, 6);
    EXPECT_EQ(g->nfaces, 4);
    EXPECT_EQ(g->vertArray.length(), 18u);
    EXPECT_EQ(g->faceArray.length(), 12u);
    // Nothing is free before a perturbation: the flow is refused, the answer empty.
    const std::string flow2 =
        printedBy([&] { g = orvex->descretizeDiffusion(1, 0, 0.01f, 3, 2, 0.5f); });
    EXPECT_NE(flow2.find("descretizeDiffusion refused: no vertex is free to move; the "
                         "perturbation (initializeDiffusion option 0) must run first\n"),
              std::string::npos)
        << flow2;
    // g held six vertices from the previous call, so 0 shows that the refused flow returned a new,
    // empty object.
    EXPECT_EQ(g->nverts, 0);
}

// Good and rejected patches are turned into records and tables and handed to
// the fitting, which re-fits the square: the rejected triangle comes back
// flat, the good record (degree 1, not the fit's degree) is skipped. The
// records and polynomials are released (the sanitizer build checks for leaks
// when the server ends).
TEST_F(ServerOperations, ReadAPatchHandsItsRecordsToTheFitting) {
    LongSeq tris;
    tris.length(6);
    // The unit square is split along the diagonal 0-2 into one triangle for each patch: patch 0 is
    // good, patch 1 rejected.
    const CORBA::Long corners[6] = {0, 1, 2, 0, 2, 3};
    for (CORBA::ULong i = 0; i < 6; ++i) tris[i] = corners[i];
    FloatSeq pts;
    pts.length(12);
    const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (CORBA::ULong i = 0; i < 12; ++i) pts[i] = square[i];
    NurbInfoSeq patches;
    patches.length(2);
    patches[0].good = 1;
    for (int k = 0; k < 3; ++k) {
        patches[0].edgeIndex[k] = 0;
        patches[0].bn10[k] = patches[0].bn01[k] = patches[0].b1n0[k] = 0.0f;
        patches[0].b0n1[k] = patches[0].b10n[k] = patches[0].b01n[k] = 0.0f;
    }
    patches[0].bezier = trianglePoly();
    // Three coefficients are what degree 1 over a triangle needs. The count and the sequence
    // length are set together because the server compares them.
    patches[0].bezier.coeffLen = 3;
    patches[0].bezier.coeff.length(3);
    patches[1].good = 0;  // its polynomial record is not read
    BernPolyInfoSeq polys;
    // The operation needs a table of 64 polynomials; a shorter one is refused, as kBadCounts
    // shows.
    polys.length(64);
    for (CORBA::ULong i = 0; i < 64; ++i) polys[i] = trianglePoly();
    CORBA::Long r = -1;
    // Repeating the same request shows that nothing accumulates: every round must return 1 and
    // leave the same nine vertex values in the output.
    for (int round = 0; round < 3; ++round) {
        const std::string printed = printedBy(
            [&] { r = orvex->readAPatch(2, 4, tris, pts, patches, polys, samplePatchFitInfo()); });
        EXPECT_EQ(printed.rfind("in <readAPatch> tri=2 and pts=4\n", 0), 0u) << printed;
        EXPECT_NE(printed.find("End Patch Fitting (NURB).\n"), std::string::npos) << printed;
        EXPECT_EQ(r, 1);
        GeometryObj_var g = orvex->getGeometryObject();
        EXPECT_EQ(g->vertArray.length(), 9u);
    }
    // A refused request releases what it built as well.
    polys[63].coeffLen = 2;
    EXPECT_EQ(printedBy([&] {
                  r = orvex->readAPatch(2, 4, tris, pts, patches, polys, samplePatchFitInfo());
              }),
              "readAPatch refused: polys[63]: Poly record coeffLen 2: 0 sent, 3 needed\n");
    // Must stay last, as it ends the server. Its exit status is where a leak found at shutdown
    // would show, and the server's output is attached to explain a failure.
    EXPECT_EQ(server.terminate(), 0) << server.output();
}

// Both results are held at once, so the second fetch must work while the first object still
// exists. Each _var releases its own.
TEST_F(ServerOperations, GeometryObjectCanBeFetchedAgainUnchanged) {
    GeometryObj_var a = orvex->getGeometryObject();
    GeometryObj_var b = orvex->getGeometryObject();
    expectEmpty(a.in());
    expectEmpty(b.in());
}

namespace {

FloatSeq floats(CORBA::ULong n) {
    FloatSeq s;
    s.length(n);
    // Read as x, y, z and weight, the first particle is (0, 0.25, 0.5) with weight 0.75.
    for (CORBA::ULong i = 0; i < n; ++i) s[i] = 0.25f * i;
    return s;
}

LongSeq longs(CORBA::ULong n) {
    LongSeq s;
    s.length(n);
    // The indices repeat 0, 1, 2, so they stay valid for any mesh of three or more vertices and
    // only the counts are at fault.
    for (CORBA::ULong i = 0; i < n; ++i) s[i] = static_cast<CORBA::Long>(i % 3);
    return s;
}

// What a bad count must produce: exactly these printed lines (the worker
// never runs, so none of its own lines follow) and the refusal result.
struct BadCountCase {
    const char* name;
    // Takes the object as a parameter because the table is built at namespace scope, before any
    // fixture and its orvex exist.
    std::function<CORBA::Long(Orvex_ptr)> call;  // returns the long result, or 0
    const char* printed;
};

// Each patch carries a record that passes the checks, so a case has to spoil only the one field it
// is about.
NurbInfoSeq goodPatches(CORBA::ULong n) {
    NurbInfoSeq s;
    s.length(n);
    for (CORBA::ULong i = 0; i < n; ++i) {
        s[i].good = 1;
        s[i].bezier = trianglePoly();
    }
    return s;
}

BernPolyInfoSeq tables() {
    BernPolyInfoSeq s;
    s.length(64);
    for (CORBA::ULong i = 0; i < 64; ++i) s[i] = trianglePoly();
    return s;
}

// For operations without a result the lambda returns 0 itself, so the printed text is the real
// check there; readAPatch returns the server's own answer.
const BadCountCase kBadCounts[] = {
    {"upload negative vertex count",
     [](Orvex_ptr o) {
         o->uploadPts(3, floats(12), -1, longs(6), 2);
         return 0;
     },
     "Sizes of the point array and face array are 4 and 2\n"
     "uploadPts refused: numVertices = -1 is negative\n"},
    {"upload more vertices than sent",
     [](Orvex_ptr o) {
         o->uploadPts(3, floats(12), 5, longs(6), 2);
         return 0;
     },
     "Sizes of the point array and face array are 4 and 2\n"
     "uploadPts refused: numVertices = 5 needs 15 values but points holds 12\n"},
    {"upload more faces than sent",
     [](Orvex_ptr o) {
         o->uploadPts(3, floats(12), 4, longs(6), 3);
         return 0;
     },
     "Sizes of the point array and face array are 4 and 2\n"
     "uploadPts refused: numFaces = 3 needs 9 values but faces holds 6\n"},
    {"upload count whose product overflows 32 bits",
     [](Orvex_ptr o) {
         // 3 x 2147483647 = 6442450941 does not fit in 32 bits. The message must show the full
         // product, so the check has to multiply in a wider type.
         o->uploadPts(3, floats(12), 4, longs(6), 0x7fffffff);
         return 0;
     },
     "Sizes of the point array and face array are 4 and 2\n"
     "uploadPts refused: numFaces = 2147483647 needs 6442450941 values but faces holds 6\n"},
    {"hex particles beyond the sequence",
     [](Orvex_ptr o) {
         // A hexahedral particle takes four values, so 3 x 4 = 12 against 11 sent. The worker's
         // heading line is absent from the expected text, which shows that the refusal comes
         // first.
         o->hexLoadPts(3, floats(11));
         return 0;
     },
     "hexLoadPts refused: numPoints = 3 needs 12 values but points holds 11\n"},
    {"quad particles negative",
     [](Orvex_ptr o) {
         // The size line is printed before the check, and -3 / 3 gives the -1 seen in it.
         o->quadLoadPts(-3, floats(9));
         return 0;
     },
     "Sizes of the point array is -1\n"
     "quadLoadPts refused: numPoints = -3 is negative\n"},
    {"quad particles beyond the sequence",
     [](Orvex_ptr o) {
         // 4 / 3 truncates to the 1 in the size line, while the check needs 4 x 3 = 12 values.
         o->quadLoadPts(4, floats(9));
         return 0;
     },
     "Sizes of the point array is 1\n"
     "quadLoadPts refused: numPoints = 4 needs 12 values but points holds 9\n"},
    {"diffusion triangles beyond the sequence",
     [](Orvex_ptr o) {
         o->loadDiffusionData(2, 3, longs(3), floats(9));
         return 0;
     },
     "loadDiffusionData refused: numTris = 2 needs 6 values but tris holds 3\n"},
    {"diffusion negative point count",
     [](Orvex_ptr o) {
         // The triangle count is consistent here, 1 x 3 = 3, so the refusal can only concern the
         // points.
         o->loadDiffusionData(1, -1, longs(3), floats(9));
         return 0;
     },
     "loadDiffusionData refused: numPts = -1 is negative\n"},
    {"A-patch triangles beyond the sequence",
     [](Orvex_ptr o) {
         // Patches and tables are complete, which leaves the triangle list as the only mismatch.
         return o->readAPatch(2, 3, longs(3), floats(9), goodPatches(2), tables(),
                              samplePatchFitInfo());
     },
     "readAPatch refused: numTris = 2 needs 6 values but tris holds 3\n"},
    {"A-patch fewer patches than triangles",
     [](Orvex_ptr o) {
         return o->readAPatch(1, 3, longs(3), floats(9), goodPatches(0), tables(),
                              samplePatchFitInfo());
     },
     "readAPatch refused: numTris = 1 needs 1 values but patches holds 0\n"},
    {"A-patch fewer than 64 table polynomials",
     [](Orvex_ptr o) {
         BernPolyInfoSeq few = tables();
         // Shortening the sequence drops the last record and keeps the other 63 intact.
         few.length(63);
         return o->readAPatch(1, 3, longs(3), floats(9), goodPatches(1), few, samplePatchFitInfo());
     },
     "readAPatch refused: the table size = 64 needs 64 values but polys holds 63\n"},
    {"A-patch coefficient count beyond the sequence",
     [](Orvex_ptr o) {
         NurbInfoSeq p = goodPatches(1);
         // The count says three but only two values follow. The message names both numbers and the
         // path to the record.
         p[0].bezier.coeffLen = 3;
         p[0].bezier.coeff = floats(2);
         return o->readAPatch(1, 3, longs(3), floats(9), p, tables(), samplePatchFitInfo());
     },
     "readAPatch refused: patches[0].bezier: Poly record coeffLen 3: 2 sent, 3 needed\n"},
    {"A-patch tensor directions without degrees",
     [](Orvex_ptr o) {
         BernPolyInfoSeq t = tables();
         // One tensor direction needs one degree and one interval, and the record has neither.
         // Index 17 checks that the message names the right table entry.
         t[17].tensordim = 1;
         return o->readAPatch(1, 3, longs(3), floats(9), goodPatches(1), t, samplePatchFitInfo());
     },
     "readAPatch refused: polys[17]: Poly record has 0 degrees and 0 intervals for 1 "
     "variables\n"},
    {"A-patch interval with one end",
     [](Orvex_ptr o) {
         BernPolyInfoSeq t = tables();
         t[5].tensordim = 1;
         // The degree and the interval are both supplied, so the record passes the check of the
         // case above and fails on the interval itself, which has one end instead of two.
         t[5].tensordegree = longs(1);
         t[5].hypercube.length(1);
         t[5].hypercube[0].knote = floats(1);
         t[5].hypercube[0].order = 2;
         return o->readAPatch(1, 3, longs(3), floats(9), goodPatches(1), t, samplePatchFitInfo());
     },
     "readAPatch refused: polys[5]: Interval 0 of poly record has 1 ends\n"},
    {"A-patch output degree refused for a rejected triangle",
     [](Orvex_ptr o) {
         NurbInfoSeq p = goodPatches(2);
         // The output degree matters for rejected triangles, as a polynomial of that degree is
         // created for them. With both patches good this case would not reach the refusal it
         // expects.
         p[1].good = 0;
         PatchFitInfo info = samplePatchFitInfo();
         info.outFitDegree = -2;
         return o->readAPatch(2, 3, longs(6), floats(9), p, tables(), info);
     },
     "readAPatch refused: outFitDegree = -2 for rejected patches[1]: Barycentric degree error "
     "in creating poly\n"},
};

}  // namespace

// A count that does not match its sequence is refused before any worker
// runs, and the server goes on serving.
TEST_F(ServerOperations, CountsThatDoNotMatchTheirSequencesAreRefused) {
    for (const BadCountCase& c : kBadCounts) {
        // Names the row in any failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.name);
        CORBA::Long r = -1;
        EXPECT_EQ(printedBy([&] { r = c.call(orvex); }), c.printed);
        EXPECT_EQ(r, 0);
    }
    // Still serving, and a consistent request goes through (to the worker,
    // which has too few particles for a cell).
    const std::string printed = printedBy([&] { orvex->hexLoadPts(3, floats(12)); });
    EXPECT_EQ(printed.rfind("in HexLoadPts with 3 points\n0.000000, 0.250000, 0.500000, ", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("hexLoadPts refused: fewer than four particles\n"), std::string::npos);
}
