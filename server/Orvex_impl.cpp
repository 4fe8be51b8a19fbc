#include "server/Orvex_impl.h"

#include <omniORB4/callHandle.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "diffusion/DiffusionFlows.h"
#include "fitting/PatchFitting.h"
#include "meshing/Meshing.h"
#include "output/GeometryOutput.h"
#include "output/RequestBudget.h"
#include "server/GeometryObjConversion.h"
#include "server/ReadAPatchInput.h"
#include "surface/LorqDecimation.h"
#include "surface/MeshUpload.h"
#include "surface/SharpEdges.h"
#include "surface/SurfaceBudget.h"
#include "surface/TeldDecimation.h"
#include "surface/VertexNormals.h"

namespace orvex {

namespace {

// One request at a time: the workers' state is process-wide and unlocked.
std::mutex g_requestLock;

// Under an address-space limit (RLIMIT_AS) the heap's free pages, which the
// server otherwise keeps for the next request (main), are room that request
// may need for memory of another kind: they go back when a request ends.
void giveBackFreeHeapUnderALimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) malloc_trim(0);
}

// Holds the request lock for one operation; when the operation ends its
// printed lines are flushed (stdout is fully buffered, ServerOutput.h) before
// the next operation may start.
class Serial {
public:
    explicit Serial(std::mutex& m) : lock_(m) {}
    ~Serial() {
        giveBackFreeHeapUnderALimit();
        std::fflush(stdout);
    }
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

// True while the operation running on this thread received its arguments
// over the wire (Orvex_impl::_dispatch).
thread_local bool t_argumentsFromWire = false;

class ArgumentsFromWire {
public:
    explicit ArgumentsFromWire(bool fromWire) : earlier_(t_argumentsFromWire) {
        t_argumentsFromWire = fromWire;
    }
    ~ArgumentsFromWire() { t_argumentsFromWire = earlier_; }
    ArgumentsFromWire(const ArgumentsFromWire&) = delete;
    ArgumentsFromWire& operator=(const ArgumentsFromWire&) = delete;

private:
    bool earlier_;
};

int flag(CORBA::Boolean b) { return b ? 1 : 0; }

std::vector<float> copyOf(const FloatSeq& s, CORBA::ULong n) {
    std::vector<float> v(n);
    if (n) std::memcpy(v.data(), s.get_buffer(), n * sizeof(float));
    return v;
}
std::vector<float> copyOf(const FloatSeq& s) { return copyOf(s, s.length()); }

std::vector<int> copyOf(const LongSeq& s, CORBA::ULong n) {
    static_assert(sizeof(CORBA::Long) == sizeof(int), "LongSeq elements are 32-bit ints");
    std::vector<int> v(n);
    if (n) std::memcpy(v.data(), s.get_buffer(), n * sizeof(int));
    return v;
}

// True when `count` items of `per` values each fit in a sequence of
// `available` values; otherwise prints why the operation is refused.
bool countFits(const char* op, const char* countName, CORBA::Long count, int per,
               const char* seqName, CORBA::ULong available) {
    if (count < 0) {
        std::printf("%s refused: %s = %d is negative\n", op, countName, static_cast<int>(count));
        return false;
    }
    const int64_t needed = static_cast<int64_t>(count) * per;
    if (needed > static_cast<int64_t>(available)) {
        std::printf("%s refused: %s = %d needs %lld values but %s holds %lu\n", op, countName,
                    static_cast<int>(count), static_cast<long long>(needed), seqName,
                    static_cast<unsigned long>(available));
        return false;
    }
    return true;
}

// A step's result as the reply: the converted record, or the empty object
// when the step produced none.
GeometryObj* converted(MeshOutput* m) {
    return m ? hexOutput2GeometryObj(m, 0) : makeEmptyGeometryObj();
}

void printPatchFitInfo(const PatchFitInfo& info, bool nurb) {
    std::printf("piecewise\t\t= %d\n", flag(info.piecewise));
    if (nurb)
        std::printf("iges\t\t\t= %d\n", flag(info.saveMesh));
    else
        std::printf("saveMesh\t\t= %d\n", flag(info.saveMesh));
    std::printf("isoPhote\t\t= %d\n", flag(info.isoPhote));
    std::printf("fitError\t\t= %d\n", flag(info.fitError));
    std::printf("RESOLUTION\t\t= %d\n", static_cast<int>(info.resolution));
    std::printf("power\t\t\t= %d\n", static_cast<int>(info.power));
    std::printf("BEGINTHRESHOLD\t= %f\n", info.bgnIsoCurveValue);
    std::printf("ENDTHRESHOLD\t= %f\n", info.endIsoCurveValue);
    std::printf("NUMBERISO\t\t= %d\n", static_cast<int>(info.numOfIsoCurve));
    std::printf("RADIUS\t\t\t= %f\n", info.projectRadius);
    std::printf("COLORING\t\t= %d\n", static_cast<int>(info.coloring));
    std::printf("BEGINCONTVALUE\t= %f\n", info.bgnIsoSurfValue);
    std::printf("ENDCONTVALUE\t= %f\n", info.endIsoSurfValue);
    std::printf("NUMBERCONT\t\t= %d\n", static_cast<int>(info.numOfIsoSurf));
    std::printf("fiterror\t\t= %f\n", info.inFittingErr);
    std::printf("fitdegree\t\t= %d\n", static_cast<int>(info.inFittingDegree));
    if (!nurb) std::printf("SMOOTHING\t\t= %d\n", static_cast<int>(info.fitWay));
    std::printf("OUTDEGREE\t\t= %d\n", static_cast<int>(info.outFitDegree));
}

}  // namespace

CORBA::Boolean Orvex_impl::_dispatch(omniCallHandle& handle) {
    // A request read from a connection has an IOP_S; an in-process call has
    // the caller's call descriptor instead.
    const bool wire = handle.iop_s() != nullptr;
    ArgumentsFromWire fromWire(wire);
    // A mesh read from a connection arrives while the surface it may replace
    // is held: what of that surface is built again on demand goes first, and
    // the request takes its memory. A refused mesh leaves the surface usable.
    if (wire && std::strcmp(handle.operation_name(), "uploadPts") == 0) {
        Serial serial(g_requestLock);
        ReleaseRebuildableAdjacency();
    }
    return _impl_Orvex::_dispatch(handle);
}

// ---- Surface pipeline ------------------------------------------------------

void Orvex_impl::uploadPts(CORBA::Long howmany, const FloatSeq& points, CORBA::Long numVertices,
                           const LongSeq& faces, CORBA::Long numFaces) {
    Serial serial(g_requestLock);
    std::printf("Sizes of the point array and face array are %d and %d\n",
                static_cast<int>(points.length() / 3), static_cast<int>(faces.length() / 3));
    if (!countFits("uploadPts", "numVertices", numVertices, 3, "points", points.length()) ||
        !countFits("uploadPts", "numFaces", numFaces, 3, "faces", faces.length()) ||
        !orvex::SurfaceRequestFitsBudget(orvex::SurfaceRequest::Upload, 1, numVertices, numFaces))
        return;
    // The upload reads the received sequences in place: a copy of a large mesh
    // costs as much as the upload's own first pass, and memory beside it.
    const float* pointData = points.get_buffer();
    const int* faceData = reinterpret_cast<const int*>(faces.get_buffer());
    // Sequences the ORB received for this request are its own (not const) and
    // nobody reads them after this call: each is freed once read for the last
    // time, so that the request and the new surface are never held whole
    // together. Emptying a sequence frees the buffer it owns.
    UploadRelease release;
    if (t_argumentsFromWire) {
        release.faces = [&faces] { const_cast<LongSeq&>(faces).length(0); };
        release.points = [&points] { const_cast<FloatSeq&>(points).length(0); };
    }
    std::printf("Begin upload points and faces\n");
    // A refused mesh leaves the surface and the output geometry as they were.
    UploadReceivedMesh(howmany, pointData, static_cast<long long>(points.length()), numVertices,
                       faceData, static_cast<long long>(faces.length()), numFaces, release);
    std::printf("End of uploading\n");
}

CORBA::Long Orvex_impl::execAveragingFaceNormal() {
    Serial serial(g_requestLock);
    std::printf("Calculating normals via averaging face normals.\n");
    ComputeNormals(0);
    return 0;
}

CORBA::Long Orvex_impl::execLoopLimitNormal() {
    Serial serial(g_requestLock);
    std::printf("Calculating normals with loop method.\n");
    ComputeNormals(1);
    return 0;
}

CORBA::Long Orvex_impl::execLeastSquareFitting() {
    Serial serial(g_requestLock);
    std::printf("Calculating normals with least square fitting.\n");
    ComputeNormals(2);
    return 0;
}

CORBA::Long Orvex_impl::execMarkSharpEdge(CORBA::Float degrees) {
    Serial serial(g_requestLock);
    std::printf("Mark up sharp edges with %f degree.\n", degrees);
    MarkSharpEdges(degrees);
    return 0;
}

CORBA::Long Orvex_impl::execTeldMethod(const TeldDeciInfo& info) {
    Serial serial(g_requestLock);
    // The output is replaced only by a run that completes: a refused or failed
    // decimation leaves the last result to fetch.
    orvex::ReplacingGeometryOutput output;
    const int r = RunTeldDecimation(info.iterateTime, info.controlErr, info.aspectRatio,
                                    info.dihedralAngle, flag(info.showPoly), flag(info.saveNorm));
    if (r == 1) output.keep();
    std::printf("ShowPoly = %d\n", flag(info.showPoly));
    std::printf("Save Norm = %d\n", flag(info.saveNorm));
    std::printf("Iterate Times = %d\n", static_cast<int>(info.iterateTime));
    std::printf("Control Error = %f\n", info.controlErr);
    std::printf("Aspect Ratio = %f\n", info.aspectRatio);
    std::printf("Dihedral Angle = %f\n", info.dihedralAngle);
    std::printf("end of teld's decimation. return value = %d\n", r);
    return r;
}

CORBA::Long Orvex_impl::execLorqMethod(const LorqDeciInfo& info) {
    Serial serial(g_requestLock);
    orvex::ReplacingGeometryOutput output;  // as for Teld's: only a completed run replaces it
    std::printf("Begin Lorq Decimation\n");
    const int r = RunLorqDecimation(info.iterateTime, info.controlAngle, info.variationAngle,
                                    info.triInnerAngle, flag(info.showPoly), flag(info.grouping),
                                    info.reTriWays, flag(info.saveNorm), flag(info.saveImage));
    if (r == 1) output.keep();
    return r;
}

// The fits replace the output geometry themselves, once they have accepted
// the request and only when they complete: a refused or failed fit leaves the
// last result to fetch.
CORBA::Long Orvex_impl::execPatchFit(const PatchFitInfo& info) {
    Serial serial(g_requestLock);
    printPatchFitInfo(info, false);
    return orvex::FitAPatches(
        flag(info.piecewise), flag(info.boundCurve), flag(info.drawNormal), flag(info.isoPhote),
        flag(info.fitError), flag(info.saveMesh), flag(info.vertexColor), info.resolution,
        info.power, info.bgnIsoCurveValue, info.endIsoCurveValue, info.numOfIsoCurve,
        info.projectMethod, info.projectRadius, info.coloring, info.bgnIsoSurfValue,
        info.endIsoSurfValue, info.numOfIsoSurf, info.inFittingErr, info.inFittingDegree,
        info.fitWay, info.outFitDegree);
}

CORBA::Long Orvex_impl::execPatchFitNURB(const PatchFitInfo& info) {
    Serial serial(g_requestLock);
    printPatchFitInfo(info, true);
    std::printf("Begin Patch Fitting (NURB).\n");
    const int r = orvex::FitNurbPatches(
        flag(info.piecewise), flag(info.boundCurve), flag(info.drawNormal), flag(info.isoPhote),
        flag(info.fitError), flag(info.saveMesh), flag(info.vertexColor), info.resolution,
        info.power, info.bgnIsoCurveValue, info.endIsoCurveValue, info.numOfIsoCurve,
        info.projectMethod, info.projectRadius, info.coloring, info.bgnIsoSurfValue,
        info.endIsoSurfValue, info.numOfIsoSurf, info.inFittingErr, info.inFittingDegree,
        info.outFitDegree);
    std::printf("End Patch Fitting (NURB).\n");
    return r;
}

CORBA::Long Orvex_impl::execHermiteSubdivide(const HermSubInfo& info) {
    Serial serial(g_requestLock);
    return orvex::HermiteSubdivide(flag(info.piecewise), info.subdivideTimes,
                                   flag(info.saveFinalMesh));
}

CORBA::Long Orvex_impl::execBezierPatchFit(const BezierFitInfo& info) {
    Serial serial(g_requestLock);
    std::printf("Bezier patch fitting\n");
    std::printf("piecewise = %d\n", flag(info.piecewise));
    std::printf("draw normal = %d\n", flag(info.drawNormal));
    std::printf("draw bound = %d\n", flag(info.drawBoundNormal));
    std::printf("iso photes = %d\n", flag(info.isophotes));
    std::printf("resolution = %d\n", static_cast<int>(info.resolution));
    return orvex::FitBezierPatches(flag(info.piecewise), flag(info.drawBoundNormal),
                                   flag(info.drawNormal), flag(info.isophotes), info.resolution);
}

void Orvex_impl::execReset() { Serial serial(g_requestLock); }

GeometryObj* Orvex_impl::getGeometryObject() {
    Serial serial(g_requestLock);
    GeometryObj* g = makeEmptyGeometryObj();
    // Read as it is: deferred points are written straight into the reply.
    PrintGeometryOutputSizes();
    const GeometryOutput* out = ReadGeometryOutput();
    // The output stays as it is; only this reply is refused.
    const char* op = "getGeometryObject";
    // The reply is a copy of the output (normals beside the vertices).
    const double values = 2.0 * out->vertex_len + out->line_len + out->point_len + out->face_len;
    if (!orvex::fitsRequestBudget(op, {values, 4.0 * values})) return g;
    if (!replyFitsMessage(op, 4.0 * values)) return g;
    if (!coordinatesFinite(op, "vertex", out->vertex_buf, out->vertex_len) ||
        !coordinatesFinite(op, "segment end", out->line_buf, out->line_len) ||
        (!out->deferred_points && !coordinatesFinite(op, "point", out->point_buf, out->point_len)))
        return g;
    g->nverts = out->vertex_len;
    g->nlines = out->line_len;
    g->nfaces = out->face_len;
    g->npoints = out->point_len;
    if (out->vertex_len > 0) {
        std::printf("The length of vertices = %d\n", out->vertex_len / 3);
        g->vertArray.length(out->vertex_len);
        std::memcpy(g->vertArray.get_buffer(), out->vertex_buf, out->vertex_len * sizeof(float));
        g->normalArray.length(out->vertex_len);
        std::memcpy(g->normalArray.get_buffer(), out->normal_buf, out->vertex_len * sizeof(float));
    }
    if (out->line_len > 0) {
        std::printf("The length of lines = %d\n", out->line_len / 3);
        g->lineArray.length(out->line_len);
        std::memcpy(g->lineArray.get_buffer(), out->line_buf, out->line_len * sizeof(float));
    }
    if (out->point_len > 0) {
        std::printf("The length of points = %d\n", out->point_len / 3);
        g->pointArray.length(out->point_len);
        WriteOutputPoints(g->pointArray.get_buffer());
        if (out->deferred_points &&
            !coordinatesFinite(op, "point", g->pointArray.get_buffer(), out->point_len)) {
            delete g;
            return makeEmptyGeometryObj();
        }
    }
    if (out->face_len > 0) {
        g->faceArray.length(out->face_len);
        std::memcpy(g->faceArray.get_buffer(), out->face_buf, out->face_len * sizeof(int32_t));
    }
    return g;
}

GeometryObjIndex* Orvex_impl::getGeoIndex() {
    Serial serial(g_requestLock);
    return new GeometryObjIndex;
}

GeometryObj* Orvex_impl::uploadCpts(const char*) {
    Serial serial(g_requestLock);
    return makeEmptyGeometryObj();
}

GeometryObj* Orvex_impl::hexaGetMesh(CORBA::Long, CORBA::Long, const LongSeq&, const FloatSeq&,
                                     const HexaConfig&) {
    Serial serial(g_requestLock);
    return makeEmptyGeometryObj();
}

// ---- Hexahedral meshing ------------------------------------------------------

void Orvex_impl::hexLoadPts(CORBA::Long numPoints, const FloatSeq& points) {
    Serial serial(g_requestLock);
    if (!countFits("hexLoadPts", "numPoints", numPoints, 4, "points", points.length())) return;
    std::vector<float> copy = copyOf(points);
    std::printf("in HexLoadPts with %d points\n", static_cast<int>(numPoints));
    orvex::RunHexLoad(numPoints, copy.data());
}

GeometryObj* Orvex_impl::hexVoronoi(CORBA::Float mergeLength, CORBA::Float radiusScale) {
    Serial serial(g_requestLock);
    std::printf("in HexVoronoi with %f  and %f paras\n", mergeLength, radiusScale);
    return converted(orvex::RunHexVoronoi(mergeLength, radiusScale));
}

GeometryObj* Orvex_impl::hexPartition(CORBA::Long inner, CORBA::Long outer, CORBA::Float ratio,
                                      CORBA::Float partitionAngle) {
    Serial serial(g_requestLock);
    std::printf("in HexPartition with %d, %d, %f and %f paras\n", static_cast<int>(inner),
                static_cast<int>(outer), ratio, partitionAngle);
    return converted(orvex::RunHexPartition(inner, outer, ratio, partitionAngle));
}

GeometryObj* Orvex_impl::hexSmoothing(CORBA::Long iterations, CORBA::Float factor,
                                      CORBA::Long mode) {
    Serial serial(g_requestLock);
    std::printf("in HexSmoothing with %f and %d paras\n", factor, static_cast<int>(iterations));
    return converted(orvex::RunHexSmoothing(iterations, factor, mode));
}

GeometryObj* Orvex_impl::hexSubdivision(CORBA::Long iterations, CORBA::Float factor, CORBA::Long,
                                        CORBA::Long save) {
    Serial serial(g_requestLock);
    std::printf("in HexSubdivision with %f, %d and %d paras\n", factor,
                static_cast<int>(iterations), static_cast<int>(save));
    MeshOutput* m = orvex::RunHexSubdivision(iterations, factor, save);
    if (save == 1 && orvex::LastHexMeshFile())
        std::printf("mesh written to file %s\n", orvex::LastHexMeshFile());
    return converted(m);
}

// ---- Quadrilateral meshing ---------------------------------------------------

void Orvex_impl::quadLoadPts(CORBA::Long numPoints, const FloatSeq& points) {
    Serial serial(g_requestLock);
    std::printf("Sizes of the point array is %d\n", static_cast<int>(numPoints / 3));
    if (!countFits("quadLoadPts", "numPoints", numPoints, 3, "points", points.length())) return;
    std::vector<float> copy = copyOf(points);
    std::printf("Begin upload points\n");
    orvex::RunQuadLoad(numPoints, copy.data());
    std::printf("End of uploading points\n");
}

GeometryObj* Orvex_impl::quadVoronoi(CORBA::Float mergeLength, CORBA::Float radiusScale) {
    Serial serial(g_requestLock);
    std::printf("in QuadVoronoi with %f  and %f paras\n", mergeLength, radiusScale);
    return converted(orvex::RunQuadVoronoi(mergeLength, radiusScale));
}

GeometryObj* Orvex_impl::quadPartition(CORBA::Long inner, CORBA::Long outer, CORBA::Float ratio,
                                       CORBA::Float partitionAngle) {
    Serial serial(g_requestLock);
    std::printf("in QuadPartition with %d, %d, %f and %f paras\n", static_cast<int>(inner),
                static_cast<int>(outer), ratio, partitionAngle);
    return converted(orvex::RunQuadPartition(inner, outer, ratio, partitionAngle));
}

GeometryObj* Orvex_impl::quadSmoothing(CORBA::Long iterations, CORBA::Float factor,
                                       CORBA::Long mode) {
    Serial serial(g_requestLock);
    std::printf("in quadSmoothing with %f , %d and %d paras\n", factor,
                static_cast<int>(iterations), static_cast<int>(mode));
    return converted(orvex::RunQuadSmoothing(iterations, factor, mode));
}

GeometryObj* Orvex_impl::quadSubdivision(CORBA::Long iterations, CORBA::Float factor,
                                         CORBA::Long type, CORBA::Long save) {
    Serial serial(g_requestLock);
    std::printf("in quadSubdivision with %f %d %d and %d paras\n", factor,
                static_cast<int>(iterations), static_cast<int>(type), static_cast<int>(save));
    MeshOutput* m = nullptr;
    switch (type) {
        case 1: m = orvex::RunQuadSubdivision(); break;
        case 2: m = orvex::RunQuadSmoothingToFaceCentres(iterations, factor); break;
        case 3: m = orvex::RunQuadSmoothingToEdgeNodes(iterations, factor); break;
        default: break;
    }
    if (save == 1) {
        orvex::RunQuadMeshFiles();
        std::printf("mesh written to files ..Knots.pts and Quadri.index\n");
    }
    return converted(m);
}

// ---- A-patches ---------------------------------------------------------------

CORBA::Long Orvex_impl::readAPatch(CORBA::Long numTris, CORBA::Long numPts, const LongSeq& tris,
                                   const FloatSeq& pts, const NurbInfoSeq& patches,
                                   const BernPolyInfoSeq& polys, const PatchFitInfo& info) {
    Serial serial(g_requestLock);
    const char* op = "readAPatch";
    if (!countFits(op, "numTris", numTris, 3, "tris", tris.length()) ||
        !countFits(op, "numPts", numPts, 3, "pts", pts.length()) ||
        !countFits(op, "numTris", numTris, 1, "patches", patches.length()) ||
        !countFits(op, "the table size", 64, 1, "polys", polys.length()))
        return 0;

    std::vector<int> triCopy = copyOf(tris, 3 * numTris);
    std::vector<float> ptCopy = copyOf(pts, 3 * numPts);
    ReadAPatchInput input;
    if (!BuildReadAPatchInput(numTris, patches, polys, info.outFitDegree, input)) return 0;
    std::printf("in <readAPatch> tri=%d and pts=%d\n", static_cast<int>(numTris),
                static_cast<int>(numPts));
    // The fitting takes over the records and the table polynomials; the
    // iso-surface values are fixed for this fit.
    BernPoly** t[8];
    for (int k = 0; k < 8; ++k) t[k] = input.tables[k];
    return orvex::ReadAPatchFit(
        numTris, triCopy.data(), numPts, ptCopy.data(), input.records, t[0], t[1], t[2], t[3], t[4],
        t[5], t[6], t[7], flag(info.piecewise), flag(info.boundCurve), flag(info.drawNormal),
        flag(info.isoPhote), flag(info.fitError), flag(info.saveMesh), flag(info.vertexColor),
        info.resolution, info.power, info.bgnIsoCurveValue, info.endIsoCurveValue,
        info.numOfIsoCurve, info.projectMethod, info.projectRadius, info.coloring, -1.0f, 1.0f, 1,
        info.inFittingErr, info.inFittingDegree, info.outFitDegree);
}

// ---- Diffusion ---------------------------------------------------------------

void Orvex_impl::loadDiffusionData(CORBA::Long numTris, CORBA::Long numPts, const LongSeq& tris,
                                   const FloatSeq& pts) {
    Serial serial(g_requestLock);
    if (!countFits("loadDiffusionData", "numTris", numTris, 3, "tris", tris.length()) ||
        !countFits("loadDiffusionData", "numPts", numPts, 3, "pts", pts.length()))
        return;
    std::printf("in <diffusionMesh> tri=%d and pts=%d\n", static_cast<int>(numTris),
                static_cast<int>(numPts));
    // The load only reads the arrays: it is given the received buffers (at
    // 10^6 vertices two copies were 36 MB of fresh pages on one thread).
    static_assert(sizeof(CORBA::Long) == sizeof(int), "LongSeq elements are 32-bit ints");
    orvex::diffusionMesh(numTris, reinterpret_cast<const int*>(tris.get_buffer()), numPts,
                         pts.get_buffer());
}

GeometryObj* Orvex_impl::initializeDiffusion(CORBA::Float perturbFactor, CORBA::Long seedIndex,
                                             CORBA::Long rings, CORBA::Long option) {
    Serial serial(g_requestLock);
    return converted(orvex::diffusionInitialize(perturbFactor, seedIndex, rings, option));
}

GeometryObj* Orvex_impl::descretizeDiffusion(CORBA::Long steady, CORBA::Long anisotropic,
                                             CORBA::Float tau, CORBA::Long stepCount,
                                             CORBA::Long flow, CORBA::Float edge) {
    Serial serial(g_requestLock);
    return converted(orvex::diffusionDiscretize(steady, anisotropic, tau, stepCount, flow, edge));
}

}  // namespace orvex
