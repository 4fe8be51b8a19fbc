// The process's meshing pipelines, and the entry points that run their steps.
#include "meshing/Meshing.h"

#include <cstdio>
#include <string>

#include "meshing/hex/HexSteps.h"
#include "meshing/quad/QuadSteps.h"

namespace orvex {

// Built on the first call and kept until the process ends, so the hexahedral steps below hand
// cells, stage and file path on through this one object.
HexPipeline& ServerHexPipeline() {
    static HexPipeline pipeline;
    return pipeline;
}

void RunHexLoad(int numPoints, const float* points) {
    LoadHexParticles(ServerHexPipeline(), numPoints, points);
    // Standard output may be fully buffered when it goes to a pipe or file; the flush pushes the
    // step's messages out before returning.
    std::fflush(stdout);
}

MeshOutput* RunHexVoronoi(float mergeLength, float radiusScale) {
    MeshOutput* m = ReduceShortEdges(ServerHexPipeline(), mergeLength, radiusScale);
    std::fflush(stdout);
    return m;
}

MeshOutput* RunHexPartition(int inner, int outer, float ratio, float) {
    HexPipeline& pipeline = ServerHexPipeline();
    HexMesher& m = pipeline.mesher;
    MeshOutput* out = nullptr;
    // Cells are tested before the stage, so an empty pipeline gets the load message whatever its
    // stage. The stage tests use <, so the enumerators must stay in step order. A null result does
    // not advance the stage here.
    if (m.numCells() == 0)
        std::printf("hexPartition refused: no cells are loaded\n");
    else if (m.stage < HexMesher::Reduced)
        std::printf("hexPartition refused: the Voronoi step has not run since the load\n");
    else if ((out = PartitionHexCells(pipeline, inner, outer, ratio)))
        m.stage = HexMesher::Partitioned;
    std::fflush(stdout);
    return out;
}

MeshOutput* RunHexSmoothing(int iterations, float factor, int mode) {
    HexPipeline& pipeline = ServerHexPipeline();
    // Only read here: no stage is set, and subdivision asks just for Partitioned, so smoothing
    // before it is optional.
    const HexMesher& m = pipeline.mesher;
    MeshOutput* out = nullptr;
    if (m.numCells() == 0)
        std::printf("hexSmoothing refused: no cells are loaded\n");
    else if (m.stage < HexMesher::Partitioned)
        std::printf(
            "hexSmoothing refused: the cells are not partitioned since the last load "
            "or Voronoi step\n");
    else
        out = SmoothHexMesh(pipeline, iterations, factor, mode);
    std::fflush(stdout);
    return out;
}

MeshOutput* RunHexSubdivision(int, float, int save) {
    HexPipeline& pipeline = ServerHexPipeline();
    const HexMesher& m = pipeline.mesher;
    MeshOutput* out = nullptr;
    // Cleared before the checks, so that a refused or failed run cannot leave an earlier path for
    // LastHexMeshFile to report.
    pipeline.lastMeshFile.clear();
    if (m.numCells() == 0) {
        std::printf("hexSubdivision refused: no cells are loaded\n");
    } else if (m.stage < HexMesher::Partitioned) {
        std::printf(
            "hexSubdivision refused: the cells are not partitioned since the last load or "
            "Voronoi step\n");
    } else {
        out = SubdivideHexMesh(pipeline);
        // Only exactly 1 asks for the file: a save of 2 subdivides but leaves the path empty.
        if (out && save == 1) pipeline.lastMeshFile = WriteHexMeshFile(pipeline);
    }
    std::fflush(stdout);
    return out;
}

const char* LastHexMeshFile() {
    const std::string& path = ServerHexPipeline().lastMeshFile;
    // The pointer reaches into the pipeline's own string, which the next RunHexSubdivision clears;
    // copy the text before then.
    return path.empty() ? nullptr : path.c_str();
}

QuadPipeline& ServerQuadPipeline() {
    static QuadPipeline pipeline;
    return pipeline;
}

void RunQuadLoad(int numPoints, const float* points) {
    LoadQuadParticles(ServerQuadPipeline(), numPoints, points);
}

MeshOutput* RunQuadVoronoi(float mergeLength, float radiusScale) {
    return BuildQuadVoronoiCells(ServerQuadPipeline(), mergeLength, radiusScale);
}

MeshOutput* RunQuadPartition(int inner, int outer, float ratio, float angle) {
    return PartitionQuadCells(ServerQuadPipeline(), inner, outer, ratio, angle);
}

MeshOutput* RunQuadSmoothing(int iterations, float factor, int mode) {
    return SmoothQuadMesh(ServerQuadPipeline(), iterations, factor, mode);
}

MeshOutput* RunQuadSmoothingToFaceCentres(int iterations, float factor) {
    // RunQuadSmoothing hands a negative count on as it is; here -3 reaches SmoothQuadMesh as 0.
    return SmoothQuadMesh(ServerQuadPipeline(), iterations < 0 ? 0 : iterations, factor, 0);
}

MeshOutput* RunQuadSmoothingToEdgeNodes(int iterations, float factor) {
    return SmoothQuadMesh(ServerQuadPipeline(), iterations < 0 ? 0 : iterations, factor, 1);
}

// Has no save flag, unlike RunHexSubdivision: writing the files is a separate call,
// RunQuadMeshFiles.
MeshOutput* RunQuadSubdivision() { return SubdivideQuadMesh(ServerQuadPipeline()); }

void RunQuadMeshFiles() { WriteQuadMeshFiles(ServerQuadPipeline()); }

}  // namespace orvex
