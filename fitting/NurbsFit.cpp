/*
 * Runs the NURBS fit of a whole surface: it refuses unusable requests, fits one polynomial patch
 * per triangle, writes the A-patch file when asked, then hands all records to the network
 * conversion for drawing and export. FitNurbPatches makes the checks and passes the work to
 * RunNurbsFit through RunFit. There, helper threads search boundary parameters ahead while the
 * main loop builds patches in triangle order, using a search result where one is ready. Settings
 * travel partly as arguments and partly as globals such as iges, piecewise and fitError, which the
 * parameter intake has to settle first. Sample buffers and patch polynomials stay allocated until
 * the conversion has run.
 */
#include "fitting/NurbsFit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fitting/APatchFit.h"
#include "fitting/APatchFunction.h"
#include "fitting/FitRun.h"
#include "fitting/FitTriangle.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/Glyphs.h"
#include "fitting/NurbsConversion.h"
#include "fitting/NurbsPatch.h"
#include "fitting/PatchFitting.h"
#include "fitting/PolyUtils.h"
#include "fitting/WorkAhead.h"
#include "numeric/vector_geometry.h"
#include "output/GeometryOutput.h"
#include "output/ResultFile.h"

namespace orvex {

const char* const kAPatchFileName = "myp.patch";

namespace {

// "myp.patch" is formatted into memory (the polynomial writer takes a stdio
// stream) and handed to ResultFile, which replaces the file only when all of
// it was written.
class APatchFileWriter {
public:
    // The target is opened before anything is formatted, so a file that cannot be written shows at
    // once through isOpen(). If the memory stream cannot be had, file_ is dropped too: after
    // construction a non-null file_ means both are ready.
    APatchFileWriter() : file_(std::make_unique<ResultFile>(kAPatchFileName)) {
        if (!file_->isOpen()) {
            file_.reset();
            return;
        }
        stream_ = open_memstream(&buffer_, &size_);
        if (!stream_) file_.reset();
    }
    ~APatchFileWriter() {
        // The stream is still open here when the fit ended before commit(). It must be closed
        // before the buffer is freed, because fclose can still flush into buffer_.
        if (stream_) std::fclose(stream_);
        std::free(buffer_);
    }
    bool isOpen() const { return file_ != nullptr; }
    std::FILE* stream() { return stream_; }
    void commit() {
        if (!file_) return;
        // Formatting into memory can fail part way, so the flush and the stream's error flag are
        // both checked before any text reaches the result file. On failure file_ is dropped
        // without its commit().
        const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        // buffer_ and size_ are settled only by a flush or close, so they are read after this
        // point. Nulling stream_ keeps the destructor from closing it a second time.
        std::fclose(stream_);
        stream_ = nullptr;
        if (!ok) {
            std::printf("Formatting %s failed\n", kAPatchFileName);
            file_.reset();
            return;
        }
        // The precision of "%.*s" is an int, so the text goes out in pieces: 2500000 bytes make
        // prints of 1048576, 1048576 and 402848.
        constexpr std::size_t kPiece = 1 << 20;
        for (std::size_t at = 0; at < size_; at += kPiece)
            file_->print("%.*s", static_cast<int>(std::min(kPiece, size_ - at)), buffer_ + at);
        file_->commit();
        file_.reset();
    }

private:
    std::unique_ptr<ResultFile> file_;
    std::FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

// Triangles per chunk of the parameter searches done ahead.
constexpr int kSearchChunk = 64;

// The corner normal of every corner leans less than about 45 degrees off the face.
bool CornersCloseToFace(const FitTriangle& ft) {
    for (int k = 0; k < 3; ++k) {
        const float l = std::sqrt(Dot3(ft.C[k], ft.C[k]));
        // The length of C is divided out but that of nf is not, so nf has to be a unit vector. The
        // negated test also rejects NaN: a zero corner normal gives 0 / 0 and the triangle counts
        // as bad.
        if (!(Dot3(ft.nf, ft.C[k]) / l > 0.707f)) return false;
    }
    return true;
}

}  // namespace

namespace {
// The fit itself, once every check has passed.
void RunNurbsFit(int boundCurve, int isoPhote, int vertexColor, int resolution, int power,
                 float bgnIsoCurveValue, float endIsoCurveValue, float projectRadius, int coloring,
                 float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf, float inFittingErr,
                 int inFittingDegree);
}  // namespace

int FitNurbPatches(int piecewiseFlag, int boundCurve, int drawNormalFlag, int isoPhote,
                   int fitErrorFlag, int saveMeshFlag, int vertexColor, int resolution, int power,
                   float bgnIsoCurveValue, float endIsoCurveValue, int numOfIsoCurve,
                   int /*projectMethod*/, float projectRadius, int coloring, float bgnIsoSurfValue,
                   float endIsoSurfValue, int numOfIsoSurf, float inFittingErr, int inFittingDegree,
                   int outFitDegree) {
    if (!CheckNurbsMeshState()) return 0;
    FitRequest r;
    r.piecewise = piecewiseFlag, r.drawNormal = drawNormalFlag, r.fitError = fitErrorFlag;
    r.saveMesh = saveMeshFlag, r.vertexColor = vertexColor, r.resolution = resolution;
    r.bgnIsoCurveValue = bgnIsoCurveValue, r.endIsoCurveValue = endIsoCurveValue;
    r.numOfIsoCurve = numOfIsoCurve, r.projectRadius = projectRadius, r.coloring = coloring;
    r.bgnIsoSurfValue = bgnIsoSurfValue, r.endIsoSurfValue = endIsoSurfValue;
    r.numOfIsoSurf = numOfIsoSurf, r.inFittingDegree = inFittingDegree;
    r.outFitDegree = outFitDegree;
    if (!FitParameterIntake(FitDriver::kNurbs, r)) return 0;
    if (power > 64 || power < -64) {
        std::printf("power %d is outside -64 .. 64, exit\n", power);
        return 0;
    }
    if (!CheckCurrentTriangles()) return 0;
    // The estimate takes resolution and degree as the intake stored them, not the raw arguments,
    // so it has to come after FitParameterIntake.
    if (!orvex::fitsRequestBudget(
            "execPatchFitNURB",
            orvex::EstimateNurbsFit(SurfaceState.current_tri, SurfaceState.origin_vertex,
                                    FittingParams().resolution, FittingParams().nurbDegree,
                                    iges != 0, false, drawNormal != 0)))
        return 0;
    // Created after the other checks, so a refused request leaves no polynomials behind;
    // RunNurbsFit frees them at its end.
    if (!CreatePatchPolys()) return 0;
    return orvex::RunFit("execPatchFitNURB", [&] {
        RunNurbsFit(boundCurve, isoPhote, vertexColor, resolution, power, bgnIsoCurveValue,
                    endIsoCurveValue, projectRadius, coloring, bgnIsoSurfValue, endIsoSurfValue,
                    numOfIsoSurf, inFittingErr, inFittingDegree);
        return true;
    });
}

namespace {

// Releases the records of one fit whichever way it ends.
struct RecordArray {
    explicit RecordArray(int count) : records(static_cast<std::size_t>(count), nullptr) {}
    ~RecordArray() {
        // Slots the loop never reached are still null and are passed on as well.
        for (NurbPatchRecord* rec : records) NurbPatchRecordFree(rec);
    }
    std::vector<NurbPatchRecord*> records;
};

void RunNurbsFit(int boundCurve, int isoPhote, int vertexColor, int resolution, int power,
                 float bgnIsoCurveValue, float endIsoCurveValue, float projectRadius, int coloring,
                 float bgnIsoSurfValue, float endIsoSurfValue, int numOfIsoSurf, float inFittingErr,
                 int inFittingDegree) {
    // Copies taken at the start, so the parameter line of the A-patch file records these settings
    // as the fit began.
    const int piecewiseFlag = piecewise, drawNormalFlag = drawNormal, fitErrorFlag = fitError;
    const int count = SurfaceState.current_tri;
    std::unique_ptr<APatchFileWriter> patchFile;
    if (iges) {
        patchFile = std::make_unique<APatchFileWriter>();
        if (!patchFile->isOpen()) {
            std::printf("\nCould not open the file myp.patch for writing!\n");
            patchFile.reset();
            // The fit goes on without saving: every later test of iges in this function, and the
            // export in the conversion, sees 0.
            iges = 0;
        } else {
            std::FILE* f = patchFile->stream();
            std::fprintf(f, "%d %d\n", SurfaceState.origin_vertex, count);
            for (int v = 0; v < SurfaceState.origin_vertex; ++v) {
                const float* p = SurfaceState.vertex_records[v].coord;
                std::fprintf(f, "%f %f %f\n", p[0], p[1], p[2]);
            }
        }
    }
    if (!piecewise) BeginGeometryObject();
    // Integer division plus one, so the value is at least 1: 500 triangles give 1, 2000 give 3.
    const int block = count / 900 + 1;
    OpenPatchRecordFile(count);
    AllocateSampleBuffers();
    if (fitError) OpenErrorPointFiles();
    if (iges) OpenTriangleSoup();
    RebuildCurrentAdjacency();

    RecordArray owned(count);
    std::vector<NurbPatchRecord*>& records = owned.records;
    const TriangleSpan triangles = CurrentTriangles();
    const int n = FittingParams().nurbDegree;
    // The boundary curves' parameter searches, the bulk of a patch's work and
    // independent of every other triangle, run ahead on helper threads.
    std::vector<float> lambdas(static_cast<std::size_t>(count) * 3);
    // One byte per triangle rather than vector<bool>, whose packed bits could not be written by
    // several threads at once. Both arrays are declared before the WorkAhead object, so on any
    // exit that object is destroyed before the memory its task writes to.
    std::vector<unsigned char> searched(static_cast<std::size_t>(count), 0);
    WorkAhead ahead(count, kSearchChunk, WorkAhead::DefaultHelpers(), [&](int t) {
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        // Each call writes only its own slots, flag t and lambdas 3t to 3t + 2 (15 to 17 for
        // triangle 5). The short circuit spares the search for a triangle that will be drawn flat
        // anyway.
        searched[t] = CornersCloseToFace(ft) &&
                      SearchTriangleCurveParameters(ft, &lambdas[static_cast<std::size_t>(t) * 3]);
    });
    for (int t = 0; t < count; ++t) {
        NurbPatchRecord* rec = NurbPatchRecordCreate();
        if (rec) rec->bezier = BernPolyCreate(2, 0, n, nullptr, nullptr, nullptr, nullptr);
        if (!rec || !rec->bezier) {
            // This record is not yet in the array, so the RecordArray destructor would miss it.
            NurbPatchRecordFree(rec);
            throw std::bad_alloc();  // ends the fit; the A-patch file is not written
        }
        records[t] = rec;
        rec->good = 1;
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        if (drawNormal) OutputCornerNormalArrows(ft.P, ft.C, true);
        if (CornersCloseToFace(ft)) {
            // The flag is read only after ahead.done(t) is true, as a helper may still be writing
            // it before that. A null pointer says that no searched values are available.
            BuildNurbPatch(
                ft, rec, t, power, piecewise, boundCurve, block, count,
                ahead.done(t) && searched[t] ? &lambdas[static_cast<std::size_t>(t) * 3] : nullptr);
        } else {
            DrawBadTriangle(ft, t);
            rec->good = 0;
        }
        // The corner points are computed from the coefficients of rec->bezier, so this has to
        // follow BuildNurbPatch. The unit vectors of N steer the displacement, while C gives the
        // tangent planes.
        if (rec->good == 1) {
            float U[3][3];
            for (int k = 0; k < 3; ++k) UnitOrZero(ft.N[k], U[k]);
            SetCornerControlPoints(rec, ft.P, U, ft.C);
        }
        if (patchFile) {
            std::FILE* f = patchFile->stream();
            const int* v = triangles[t].v;
            std::fprintf(f, "%d %d %d ", v[0], v[1], v[2]);
            if (rec->good == 1) {
                std::string points = "1 ";
                for (const float* p :
                     {rec->bn10, rec->bn01, rec->b1n0, rec->b0n1, rec->b10n, rec->b01n})
                    for (int c = 0; c < 3; ++c) AppendFloatText(points, p[c]);
                std::fwrite(points.data(), 1, points.size(), f);
                WriteBernPoly(f, rec->bezier);
            } else {
                std::fprintf(f, "0\n");
            }
        }
        // Checked once per triangle, so a long fit need not run to its end after the output has
        // failed.
        orvex::StopIfOutputFailed();
    }
    if (patchFile) {
        std::FILE* f = patchFile->stream();
        // The table index comes first in patch_polys but the file runs through the degrees first,
        // so swapping these loops would change the file's order.
        for (int d = 0; d < kPatchPolyDegrees; ++d)
            for (int k = 0; k < kPatchPolyTables; ++k) WriteBernPoly(f, patch_polys[k][d]);
        // The literal 1 stands in the place of the save flag, as this line is reached only with an
        // open A-patch file. isoCurves and nurbDegree come from the intake, while resolution and
        // inFittingDegree are the caller's arguments.
        std::fprintf(f, "%d %d %d %d %d %d %d %d %d %f %f %d %d %f %d %f %f %d %f %d %d\n",
                     piecewiseFlag, boundCurve, drawNormalFlag, isoPhote, fitErrorFlag, 1,
                     vertexColor, resolution, power, bgnIsoCurveValue, endIsoCurveValue,
                     FittingParams().isoCurves, 0, projectRadius, coloring, bgnIsoSurfValue,
                     endIsoSurfValue, numOfIsoSurf, inFittingErr, inFittingDegree,
                     FittingParams().nurbDegree);
        // Committed before the conversion starts, so the A-patch file does not depend on how that
        // step ends.
        patchFile->commit();
        patchFile.reset();
    }
    // Waits for the whole loop because the adjustment of a triangle reads the record across each
    // edge, which may have a higher index. It draws into the object begun above, so it must come
    // before EndGeometryObject.
    ConvertNurbPatchNetwork(records.data(), count);
    if (fitError) CloseErrorPointFiles();
    if (!piecewise) EndGeometryObject();
    ClosePatchRecordFile();
    FreeSampleBuffers();
    FreePatchPolys();
    // Keeps a degree left by the last triangle from outlasting the polynomials just freed.
    interior_degree = -1;
    // Reads the error points back, so the files must have been closed above.
    if (fitError) ReadErrorPoints();
    if (iges) CloseTriangleSoupAndMerge();
    std::fflush(stdout);
}

}  // namespace

}  // namespace orvex
