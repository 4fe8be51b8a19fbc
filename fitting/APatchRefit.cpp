/*
 * Rebuilds a surface from a given mesh and converts the patch records supplied with it into output
 * geometry, without fitting the patches anew. ReadAPatchFit checks the input and the budget,
 * uploads the mesh, computes normals and decimates. It then brings each record into the corner
 * order and sign of its decimated triangle and moves the polynomial tables into patch_polys.
 * FitGivenPatchesNURB takes over from there, drawing rejected triangles flat and passing the
 * records to the network conversion. Both entry points own the records they receive and release
 * them on every path, so a caller must not use them afterwards.
 */
#include "fitting/APatchRefit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fitting/FitRun.h"
#include "fitting/FitTriangle.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/NurbsConversion.h"
#include "fitting/PatchFitting.h"
#include "numeric/bernpoly.h"
#include "output/GeometryOutput.h"
#include "surface/LorqDecimation.h"
#include "surface/MeshUpload.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"

namespace orvex {

namespace {

// Releases a record array handed over by the servant: the records with their
// polynomials, then the array.
void FreeRecords(NurbPatchRecord** patches, int count) {
    // The array goes back through std::free, so it must come from malloc or a relative; a null
    // array is accepted.
    if (!patches) return;
    for (int i = 0; i < count; ++i) NurbPatchRecordFree(patches[i]);
    std::free(patches);
}

// The six tangent points by corners: Tangent(r, x, y) is the point next to
// corner x on the edge towards corner y.
float* Tangent(NurbPatchRecord* r, int x, int y) {
    // The diagonal is null because a corner has no edge to itself; callers skip x == y before
    // dereferencing.
    float* const fields[3][3] = {
        {nullptr, r->bn10, r->bn01}, {r->b1n0, nullptr, r->b0n1}, {r->b10n, r->b01n, nullptr}};
    return fields[x][y];
}

bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Position of `vertex` among the three corners, -1 when absent.
int CornerOf(const int corners[3], int vertex) {
    for (int k = 0; k < 3; ++k)
        if (corners[k] == vertex) return k;
    return -1;
}

}  // namespace

// The order matters: the counts come first because they bound the loops, and the corner indices
// and records are checked before anything reads through them. The general upload check runs last
// and supplies the result. Nothing is changed here.
int CheckAPatchRefitInput(int numTris, const int* tris, int numPts, const float* pts,
                          NurbPatchRecord* const* patches) {
    if (numTris < 0 || numPts < 0) {
        std::printf("readAPatch refused: numTris = %d and numPts = %d must not be negative\n",
                    numTris, numPts);
        return 0;
    }
    for (int t = 0; t < numTris; ++t) {
        // Widened before use as an offset, so 3 * t cannot overflow an int.
        const int* c = tris + 3 * static_cast<long long>(t);
        for (int k = 0; k < 3; ++k)
            if (c[k] < 0 || c[k] >= numPts) {
                std::printf(
                    "readAPatch refused: triangle %d has the corner index %d, outside 0 .. %d\n", t,
                    c[k], numPts - 1);
                return 0;
            }
        // A repeated vertex would also make the later search for corner positions ambiguous. The
        // message names c[0] when it is one of the pair, otherwise c[1].
        if (c[0] == c[1] || c[0] == c[2] || c[1] == c[2]) {
            std::printf("readAPatch refused: triangle %d names the vertex %d twice\n", t,
                        c[0] == c[1] || c[0] == c[2] ? c[0] : c[1]);
            return 0;
        }
    }
    for (int t = 0; t < numTris; ++t) {
        NurbPatchRecord* r = patches[t];
        if (!r) {
            std::printf("readAPatch refused: patches[%d] is missing\n", t);
            return 0;
        }
        // Only good records are read by the conversion.
        if (r->good != 1) continue;
        bool finite = true;
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                if (x != y) finite = finite && AllFinite(Tangent(r, x, y), 3);
        // The polynomial is optional; the six tangent points are checked without it too.
        if (r->bezier) finite = finite && AllFinite(r->bezier->coeff, BernPolyNumCoefs(r->bezier));
        if (!finite) {
            std::printf(
                "readAPatch refused: patches[%d] holds a value that is not a finite "
                "number\n",
                t);
            return 0;
        }
    }
    return CheckUploadInput(pts, 3LL * numPts, numPts, tris, 3LL * numTris, numTris);
}

// perm[j] is the old position of the corner that becomes number j. The polynomial, the tangent
// points and the edge indices all follow the same permutation, so the patch keeps its shape.
// Returns 0 only when the copy fails, and then the record is untouched.
int RelabelNurbPatchRecord(NurbPatchRecord* r, const int perm[3]) {
    if (perm[0] == 0 && perm[1] == 1 && perm[2] == 2) return 1;
    BernPoly* relabelled = nullptr;
    // Only a polynomial over a triangle has three barycentric indices to permute; another one
    // stays as it is.
    if (r->bezier && r->bezier->barydim == 2) {
        const BernPoly* old = r->bezier;
        relabelled = BernPolyCopy(old);
        if (!relabelled) return 0;
        // Full multi-index: a0, a1, a2, then the tensor indices, which stay.
        std::vector<int> a(3 + static_cast<std::size_t>(old->tensordim)), b(a.size());
        const int count = BernPolyNumCoefs(old);
        for (int p = 0; p < count; ++p) {
            BernPolyMultiIndexOf(old, p, a.data());
            b = a;
            // With perm = (1, 2, 0), the coefficient at (3, 1, 0) moves to (1, 0, 3).
            for (int j = 0; j < 3; ++j) b[j] = a[perm[j]];
            BernPolySetCoef(relabelled, b.data(), old->coeff[p]);
        }
    }
    // All six points are saved first, since the loop below writes into the fields it would
    // otherwise still have to read. With perm = (1, 2, 0), the point next to corner 0 towards 1
    // (bn10) receives the old one next to 1 towards 2 (b0n1).
    float old[3][3][3];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            if (x != y)
                for (int c = 0; c < 3; ++c) old[x][y][c] = Tangent(r, x, y)[c];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            if (x != y)
                for (int c = 0; c < 3; ++c) Tangent(r, x, y)[c] = old[perm[x]][perm[y]][c];
    const int edges[3] = {r->edgeIndex[0], r->edgeIndex[1], r->edgeIndex[2]};
    for (int j = 0; j < 3; ++j) r->edgeIndex[j] = edges[perm[j]];
    // The old polynomial is dropped only here, after the last step that can fail.
    if (relabelled) {
        BernPolyFree(r->bezier);
        r->bezier = relabelled;
    }
    return 1;
}

// Compares the tangent points' offsets from the straight edges with the directions the polynomial
// gives along the vertex normals, and negates the polynomial when the two agree overall. Returns 1
// only when it negated. Coefficients enter the sum linearly, so a second call on the same record
// finds a negative sum and changes nothing.
int OrientNurbPatchRecord(NurbPatchRecord* r, const float P[3][3], const float U[3][3]) {
    const BernPoly* c = r->bezier;
    // Degree 1 is the least that works, because the index n - 1 below must not be negative.
    if (r->good != 1 || !c || c->barydim != 2 || c->tensordim != 0 || c->barydegree < 1) return 0;
    const int n = c->barydegree;
    // A = T - F and G as in the header, summed as A . G over the six points.
    double sum = 0.0;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (x == y) continue;
            int inner[3] = {0, 0, 0}, corner[3] = {0, 0, 0};
            inner[x] = n - 1, inner[y] = 1;
            corner[x] = n;
            const double c1 = BernPolyGetCoef(c, inner), c0 = BernPolyGetCoef(c, corner);
            const float* T = Tangent(r, x, y);
            for (int k = 0; k < 3; ++k) {
                // F is the point one (n + 1)-th of the way along the straight edge, for n = 3 at
                // 3/4 P[x] + 1/4 P[y]. G is the matching coefficient of the polynomial times the
                // linearly blended normal, raised to degree n + 1.
                const double F = (n * double(P[x][k]) + P[y][k]) / (n + 1);
                const double G = (n * double(U[x][k]) * c1 + double(U[y][k]) * c0) / (n + 1);
                sum += (T[k] - F) * G;
            }
        }
    // Written so that a sum of 0 or NaN leaves the record alone.
    if (!(sum > 0.0)) return 0;
    const int count = BernPolyNumCoefs(c);
    for (int i = 0; i < count; ++i) r->bezier->coeff[i] = -r->bezier->coeff[i];
    return 1;
}

namespace {
// The fit itself, once every check has passed.
void RunGivenPatchesFit(NurbPatchRecord** patches, int count);
}  // namespace

// Takes over the records, which must number one per current triangle, in the same order; their
// count is read from the surface state and not passed in.
int FitGivenPatchesNURB(NurbPatchRecord** patches, int piecewiseFlag, int /*boundCurve*/,
                        int drawNormalFlag, int /*isoPhote*/, int fitErrorFlag, int saveMeshFlag,
                        int vertexColor, int resolution, int /*power*/, float bgnIsoCurveValue,
                        float endIsoCurveValue, int numOfIsoCurve, int /*projectMethod*/,
                        float projectRadius, int coloring, float bgnIsoSurfValue,
                        float endIsoSurfValue, int numOfIsoSurf, float /*inFittingErr*/,
                        int inFittingDegree, int outFitDegree) {
    const int count = SurfaceState.current_tri;
    // Releases the records and patch_polys at every return below and when an exception passes
    // through. It is declared before the first check so that a refusal frees them too.
    struct Release {
        NurbPatchRecord** patches;
        int count;
        ~Release() {
            FreeRecords(patches, count);
            FreePatchPolys();
        }
    } release{patches, count};

    if (!CheckNurbsMeshState()) return 0;
    FitRequest r;
    r.piecewise = piecewiseFlag, r.drawNormal = drawNormalFlag, r.fitError = fitErrorFlag;
    r.saveMesh = saveMeshFlag, r.vertexColor = vertexColor, r.resolution = resolution;
    r.bgnIsoCurveValue = bgnIsoCurveValue, r.endIsoCurveValue = endIsoCurveValue;
    r.numOfIsoCurve = numOfIsoCurve, r.projectRadius = projectRadius, r.coloring = coloring;
    r.bgnIsoSurfValue = bgnIsoSurfValue, r.endIsoSurfValue = endIsoSurfValue;
    r.numOfIsoSurf = numOfIsoSurf, r.inFittingDegree = inFittingDegree;
    r.outFitDegree = outFitDegree;
    // Must come before the budget test, which reads the resolution, the degree, iges and
    // drawNormal from the shared settings and not from the arguments.
    if (!FitParameterIntake(FitDriver::kRefit, r)) return 0;
    if (!CheckCurrentTriangles()) return 0;
    if (!orvex::fitsRequestBudget(
            "readAPatch",
            orvex::EstimateNurbsFit(count, SurfaceState.origin_vertex, FittingParams().resolution,
                                    FittingParams().nurbDegree, iges != 0, true, drawNormal != 0)))
        return 0;
    return orvex::RunFit("readAPatch", [&] {
        RunGivenPatchesFit(patches, count);
        return true;
    });
}

namespace {

// Opens the optional outputs, draws the rejected triangles, converts the rest and closes
// everything in turn. Without piecewise, one geometry object spans the whole surface.
void RunGivenPatchesFit(NurbPatchRecord** patches, int count) {
    if (!piecewise) BeginGeometryObject();
    OpenPatchRecordFile(count);
    AllocateSampleBuffers();
    if (fitError) OpenErrorPointFiles();
    if (iges) OpenTriangleSoup();
    RebuildCurrentAdjacency();

    // Rejected triangles: flat, with the normals the re-fit computed.
    const TriangleSpan triangles = CurrentTriangles();
    for (int t = 0; t < count; ++t) {
        // Records with good equal to 0 are drawn here; all others are left to
        // ConvertNurbPatchNetwork.
        if (patches[t]->good != 0) continue;
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        const float* P[3] = {ft.P[0], ft.P[1], ft.P[2]};
        DrawFlatTriangle(P, ft.N);
        orvex::StopIfOutputFailed();
    }
    ConvertNurbPatchNetwork(patches, count);

    if (fitError) CloseErrorPointFiles();
    if (!piecewise) EndGeometryObject();
    ClosePatchRecordFile();
    FreeSampleBuffers();
    // Only possible once the files are closed above, since they are read back from disk.
    if (fitError) ReadErrorPoints();
    if (iges) CloseTriangleSoup();
    std::fflush(stdout);
}

}  // namespace

// Owns the records and the entries of the eight tables from the first line on: a refusal frees
// them, otherwise the fit does. The table arrays themselves stay with the caller, with their
// entries set to null. Returns 1 only when the fit completed.
int ReadAPatchFit(int numTris, int* tris, int numPts, float* pts, NurbPatchRecord** patches,
                  BernPoly** table0, BernPoly** table1, BernPoly** table2, BernPoly** table3,
                  BernPoly** table4, BernPoly** table5, BernPoly** table6, BernPoly** table7,
                  int piecewiseFlag, int boundCurve, int drawNormalFlag, int isoPhote,
                  int fitErrorFlag, int saveMeshFlag, int vertexColor, int resolution, int power,
                  float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                  int projectMethod, float projectRadius, int coloring, float bgnIsoSurfValue,
                  float endIsoSurfValue, int numOfIsoSurf, float inFittingErr, int inFittingDegree,
                  int outFitDegree) {
    BernPoly** tables[kPatchPolyTables] = {table0, table1, table2, table3,
                                           table4, table5, table6, table7};
    auto releaseTables = [&] {
        for (BernPoly** table : tables)
            for (int d = 0; d < kPatchPolyDegrees; ++d) {
                BernPolyFree(table[d]);
                table[d] = nullptr;
            }
    };
    // True once the records have been freed or handed on; the test at the end uses it to release
    // them exactly once.
    bool released = false;
    auto refuse = [&] {
        released = true;
        // A negative numTris is one of the refused inputs, so it counts as 0 here and only the
        // array is freed.
        FreeRecords(patches, numTris > 0 ? numTris : 0);
        releaseTables();
        std::fflush(stdout);
        return 0;
    };
    if (!CheckAPatchRefitInput(numTris, tris, numPts, pts, patches)) return refuse();
    // The fitting values are the fit's to check, but they are checked here
    // as well: a request the fit would refuse must not replace the surface.
    FitRequest values;
    values.resolution = resolution, values.bgnIsoCurveValue = bgnIsoCurveValue;
    values.endIsoCurveValue = endIsoCurveValue, values.numOfIsoCurve = numOfIsoCurve;
    values.projectRadius = projectRadius, values.coloring = coloring;
    values.inFittingDegree = inFittingDegree, values.outFitDegree = outFitDegree;
    if (!CheckFitParameters(FitDriver::kRefit, values)) return refuse();
    // The estimate uses the degree held to 3 .. 12, so 1 counts as 3 and 15 as 12.
    const int degree = outFitDegree > 12 ? 12 : (outFitDegree < 3 ? 3 : outFitDegree);
    orvex::RequestEstimate estimate = orvex::EstimateNurbsFit(
        numTris, numPts, resolution, degree, saveMeshFlag != 0, true, drawNormalFlag != 0);
    // The surface rebuilt on the way: upload, normals and two decimations.
    estimate.elementSteps += 200.0 * (numTris + static_cast<double>(numPts));
    estimate.peakBytes += 1024.0 * (numTris + static_cast<double>(numPts));
    if (!orvex::fitsRequestBudget("readAPatch", estimate)) return refuse();

    // From here the surface is replaced; the output geometry only when the
    // fit completes.
    auto rebuildAndRefit = [&]() -> int {
        // The upload subtracts the smallest index; vertices before it (unused)
        // move to the end so that the indices keep naming their vertices.
        int smallest = numTris > 0 ? tris[0] : 0;
        for (long long i = 0; i < 3LL * numTris; ++i)
            if (tris[i] < smallest) smallest = tris[i];
        std::vector<int> faces(3 * static_cast<std::size_t>(numTris));
        std::vector<float> points(3 * static_cast<std::size_t>(numPts));
        for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = tris[i] - smallest;
        for (int v = 0; v < numPts; ++v) {
            // A rotation of the vertex list. With numPts = 5 and smallest = 2, vertices 2, 3, 4 go
            // to 0, 1, 2, and the unused 0, 1 go to 3, 4, so no point is dropped and faces matches
            // the new places.
            const int to = v >= smallest ? v - smallest : v - smallest + numPts;
            for (int c = 0; c < 3; ++c)
                points[3 * static_cast<std::size_t>(to) + c] =
                    pts[3 * static_cast<std::size_t>(v) + c];
        }

        InitGeometryOutput();
        if (!UploadMesh(0, 3, points.data(), numPts, faces.data(), numTris)) return refuse();
        ComputeNormals(kNormalsLoopLimit);
        ResetGeometryOutput();
        std::printf("Begin Lorq Decimation\n");
        RunLorqDecimation(20, 60.0f, 20.0f, 20.0f, 1, 0, 3, 0, 0);
        // Only this second run's result is tested; the first run's is not looked at.
        const int kept = RunLorqDecimation(0, 60.0f, 20.0f, 20.0f, 1, 0, 3, 0, 0);

        // Record t belongs to decimated triangle t only when the second run left
        // the uploaded triangles in upload order.
        const std::vector<DecimatedTriangleRecord>& decimated = SurfaceState.decim_triangles;
        // Equal counts alone do not prove the order, so the loop below also checks that each
        // decimated triangle has the corners of the uploaded triangle with the same number.
        bool aligned = kept == 1 && SurfaceState.MeshState == kMeshDecimated &&
                       SurfaceState.current_tri == numTris &&
                       decimated.size() >= static_cast<std::size_t>(numTris);
        for (int t = 0; aligned && t < numTris; ++t) {
            int perm[3];
            for (int j = 0; j < 3; ++j) {
                // Position in the uploaded triangle of the decimated corner j. Uploaded (4, 7, 9)
                // and decimated (7, 9, 4) give perm = (1, 2, 0).
                perm[j] = CornerOf(&faces[3 * static_cast<std::size_t>(t)], decimated[t].v[j]);
                aligned = aligned && perm[j] >= 0;
            }
            // A position of -1 must not reach the relabelling, which uses perm as an index.
            if (!aligned) break;
            if (!RelabelNurbPatchRecord(patches[t], perm)) {
                std::printf("readAPatch: no memory to relabel patch %d, exit\n", t);
                return refuse();
            }
            float P[3][3], U[3][3];
            for (int j = 0; j < 3; ++j) {
                const VertexRecord& v = SurfaceState.vertex_records[decimated[t].v[j]];
                const double l = std::sqrt(double(v.normal[0]) * v.normal[0] +
                                           double(v.normal[1]) * v.normal[1] +
                                           double(v.normal[2]) * v.normal[2]);
                for (int k = 0; k < 3; ++k) {
                    P[j][k] = v.coord[k];
                    // A zero normal stays zero instead of being divided by its length; it then
                    // adds nothing to the orientation sum.
                    U[j][k] = l > 0.0 ? static_cast<float>(v.normal[k] / l) : 0.0f;
                }
            }
            // Has to follow the relabelling, because P and U are in the decimated corner order.
            // The result only tells whether the sign was turned, so it is not needed.
            OrientNurbPatchRecord(patches[t], P, U);
        }
        // By now the old surface has already been replaced by the uploaded one; only the output
        // geometry can still be kept.
        if (!aligned) {
            std::printf("readAPatch: the uploaded triangles are not the decimated surface, exit\n");
            return refuse();
        }

        // Clears the old polynomials before their slots are overwritten. Each entry is then moved,
        // not shared: the source becomes null, so releaseTables cannot free a polynomial that
        // patch_polys now holds.
        FreePatchPolys();
        for (int k = 0; k < kPatchPolyTables; ++k)
            for (int d = 0; d < kPatchPolyDegrees; ++d) {
                patch_polys[k][d] = tables[k][d];
                tables[k][d] = nullptr;
            }

        ResetGeometryOutput();
        std::printf("Begin Patch Fitting (NURB).\n");
        // Set before the call, because FitGivenPatchesNURB frees the records on all its paths,
        // including its refusals; setting it later could free them twice.
        released = true;  // the fit takes them over
        const int result = FitGivenPatchesNURB(
            patches, piecewiseFlag, boundCurve, drawNormalFlag, isoPhote, fitErrorFlag,
            saveMeshFlag, vertexColor, resolution, power, bgnIsoCurveValue, endIsoCurveValue,
            numOfIsoCurve, projectMethod, projectRadius, coloring, bgnIsoSurfValue, endIsoSurfValue,
            numOfIsoSurf, inFittingErr, inFittingDegree, outFitDegree);
        std::printf("End Patch Fitting (NURB).\n");
        std::fflush(stdout);
        return result;
    };
    int fitted = 0;
    // The function reports success only for a result of 1. If the work is cut short, fitted keeps
    // its initial 0 and that is returned.
    orvex::RunFit("readAPatch", [&] {
        fitted = rebuildAndRefit();
        return fitted == 1;
    });
    if (!released) refuse();  // memory ran out before the fit took them over
    return fitted;
}

}  // namespace orvex
