#pragma once
// The servant of the remote interface Orvex: prints each operation's progress
// lines, copies the incoming sequences, calls one worker and turns the
// worker's result into the reply. All state lives in the workers' process-wide
// variables, so the servant has no data of its own.
//
// omniORB dispatches requests on several threads at once when several clients
// call; every operation therefore holds one process-wide lock for its whole
// duration, so the workers always run one request at a time, and flushes
// stdout when it ends.
//
// Counts that come with a sequence (numVertices, numPoints, numTris, ...) are
// checked against it: a negative count, or one needing more elements than the
// sequence holds, is refused with a printed line and the operation's refusal
// result (nothing done, 0, or the empty GeometryObj). readAPatch's polynomial
// records are checked as they are converted (ReadAPatchInput.h).

#include "Orvex.hh"

namespace orvex {

class Orvex_impl : public POA_Orvex {
public:
    // Notes, for the operation it runs, whether the request came over the
    // wire: its arguments are then the ORB's own copies, which uploadPts frees
    // as soon as it has read them. A call made in this process passes the
    // caller's own sequences, which stay untouched.
    CORBA::Boolean _dispatch(omniCallHandle& handle) override;

    void uploadPts(CORBA::Long howmany, const FloatSeq& points, CORBA::Long numVertices,
                   const LongSeq& faces, CORBA::Long numFaces) override;
    CORBA::Long execAveragingFaceNormal() override;
    CORBA::Long execLoopLimitNormal() override;
    CORBA::Long execLeastSquareFitting() override;
    CORBA::Long execMarkSharpEdge(CORBA::Float degrees) override;
    CORBA::Long execTeldMethod(const TeldDeciInfo& info) override;
    CORBA::Long execLorqMethod(const LorqDeciInfo& info) override;
    CORBA::Long execPatchFit(const PatchFitInfo& info) override;
    CORBA::Long execPatchFitNURB(const PatchFitInfo& info) override;
    CORBA::Long execHermiteSubdivide(const HermSubInfo& info) override;
    CORBA::Long execBezierPatchFit(const BezierFitInfo& info) override;
    void execReset() override;
    GeometryObj* getGeometryObject() override;
    GeometryObjIndex* getGeoIndex() override;
    void hexLoadPts(CORBA::Long numPoints, const FloatSeq& points) override;
    GeometryObj* hexVoronoi(CORBA::Float mergeLength, CORBA::Float radiusScale) override;
    GeometryObj* hexPartition(CORBA::Long inner, CORBA::Long outer, CORBA::Float ratio,
                              CORBA::Float partitionAngle) override;
    GeometryObj* hexSmoothing(CORBA::Long iterations, CORBA::Float factor,
                              CORBA::Long mode) override;
    GeometryObj* hexSubdivision(CORBA::Long iterations, CORBA::Float factor, CORBA::Long type,
                                CORBA::Long save) override;
    void quadLoadPts(CORBA::Long numPoints, const FloatSeq& points) override;
    GeometryObj* quadVoronoi(CORBA::Float mergeLength, CORBA::Float radiusScale) override;
    GeometryObj* quadPartition(CORBA::Long inner, CORBA::Long outer, CORBA::Float ratio,
                               CORBA::Float partitionAngle) override;
    GeometryObj* quadSmoothing(CORBA::Long iterations, CORBA::Float factor,
                               CORBA::Long mode) override;
    GeometryObj* quadSubdivision(CORBA::Long iterations, CORBA::Float factor, CORBA::Long type,
                                 CORBA::Long save) override;
    GeometryObj* uploadCpts(const char* cpts) override;
    GeometryObj* hexaGetMesh(CORBA::Long numTris, CORBA::Long numPts, const LongSeq& tris,
                             const FloatSeq& pts, const HexaConfig& config) override;
    CORBA::Long readAPatch(CORBA::Long numTris, CORBA::Long numPts, const LongSeq& tris,
                           const FloatSeq& pts, const NurbInfoSeq& patches,
                           const BernPolyInfoSeq& polys, const PatchFitInfo& info) override;
    void loadDiffusionData(CORBA::Long numTris, CORBA::Long numPts, const LongSeq& tris,
                           const FloatSeq& pts) override;
    GeometryObj* initializeDiffusion(CORBA::Float perturbFactor, CORBA::Long seedIndex,
                                     CORBA::Long rings, CORBA::Long option) override;
    GeometryObj* descretizeDiffusion(CORBA::Long steady, CORBA::Long anisotropic, CORBA::Float tau,
                                     CORBA::Long stepCount, CORBA::Long flow,
                                     CORBA::Float edge) override;
};

}  // namespace orvex
