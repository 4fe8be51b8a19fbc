// The process's meshing pipelines, and the entry points that run their steps.
#include "meshing/Meshing.h"

#include "meshing/quad/QuadSteps.h"

namespace orvex {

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
    return SmoothQuadMesh(ServerQuadPipeline(), iterations < 0 ? 0 : iterations, factor, 0);
}

MeshOutput* RunQuadSmoothingToEdgeNodes(int iterations, float factor) {
    return SmoothQuadMesh(ServerQuadPipeline(), iterations < 0 ? 0 : iterations, factor, 1);
}

MeshOutput* RunQuadSubdivision() { return SubdivideQuadMesh(ServerQuadPipeline()); }

void RunQuadMeshFiles() { WriteQuadMeshFiles(ServerQuadPipeline()); }

}  // namespace orvex
