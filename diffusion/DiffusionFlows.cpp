// The diffusion operations the servant calls, over the one diffusion surface.
#include "diffusion/DiffusionFlows.h"

#include <cstdio>
#include <cstdlib>

#include "diffusion/DiffusionSurface.h"
#include "output/GeometryOutput.h"

namespace {

// A new triangle-mesh result with room for exactly the given counts.
MeshOutput* newTriangleResult(int vertices, int triangles) {
    auto* m = static_cast<MeshOutput*>(std::calloc(1, sizeof(MeshOutput)));
    if (!m) return nullptr;
    m->maxVertices = vertices;
    m->maxTriangles = triangles;
    m->vertices =
        static_cast<float*>(std::malloc(3 * sizeof(float) * (vertices > 0 ? vertices : 1)));
    m->triangles =
        static_cast<int32_t*>(std::malloc(3 * sizeof(int32_t) * (triangles > 0 ? triangles : 1)));
    if (!m->vertices || !m->triangles) {
        releaseMeshOutput(m);
        return nullptr;
    }
    return m;
}

}  // namespace

MeshOutput* copytogo() {
    const DiffusionComponent& C = diffusionSurface.cur();
    MeshOutput* m = newTriangleResult(C.numbpts, C.numbtris);
    if (!m) {
        std::printf("copytogo: out of memory for %d vertices and %d triangles\n", C.numbpts,
                    C.numbtris);
        return nullptr;
    }
    for (int i = 0; i < C.numbpts; ++i)
        for (int k = 0; k < 3; ++k) m->vertices[3 * i + k] = C.vertices[i].current[k];
    m->numVertices = C.numbpts;
    for (int j = 0; j < C.numbtris; ++j)
        for (int k = 0; k < 3; ++k) m->triangles[3 * j + k] = C.triangles[j].corners[k];
    m->numTriangles = C.numbtris;
    std::printf("In the copytogo function: %d triangles written out of %d\n", m->numTriangles,
                C.numbtris);
    return m;
}

int diffusionMesh(int numTris, int* tris, int numPts, float* pts) {
    DiffusionSurface& s = diffusionSurface;
    // The input is checked before anything changes; a refused load leaves the
    // previous surface, its stage and the output geometry as they were.
    BeginGeometryObject();
    if (!s.loadMeshArrays(numTris, tris, numPts, pts)) return 0;
    s.phiDataReady = 0;
    EndGeometryObject();
    s.computeNeighbours();
    s.computeReferenceNormals();
    s.orientReferenceNormals();
    if (!s.closeBoundaries()) {
        // Unreachable for checked input; never leave a half-built surface.
        s.clear();
        return 0;
    }
    s.checkManifold();
    s.selectLastComponent();
    s.computeTriangleNormals();
    s.buildVertexEdgeLists();
    return 1;
}

void diffusionPerturb(float factor, int /*seed*/, int /*rings*/) {
    diffusionSurface.perturbSurface(factor);
}

void diffusionSubdivide() { diffusionSurface.subdivideSurface(); }

void diffusionSmooth(int rings) {
    for (long long pass = 0; pass < static_cast<long long>(rings) + 1; ++pass)
        diffusionSurface.laplacianSmooth();
    diffusionSurface.redrawTriangles(-1);
}

void PhiDataCB() {
    if (diffusionSurface.stage >= kDiffusionLoaded)
        diffusionSurface.preparePhiData();
    else
        std::printf("PhiDataCB: Privious Step is not done, exit\n");
}

MeshOutput* diffusionInitialize(float perturbFactor, int seedIndex, int rings, int option) {
    DiffusionSurface& s = diffusionSurface;
    switch (option) {
        case 0:
            // The seed index and the rings are not used by the perturbation.
            (void)seedIndex;
            if (!s.perturbSurface(perturbFactor)) return nullptr;
            break;
        case 1:
            if (!s.subdivideSurface()) return nullptr;
            break;
        case 2: diffusionSmooth(rings); break;
        default:
            s.subdivideSurface();
            s.phiDataReady = 0;
            return nullptr;
    }
    s.phiDataReady = 0;
    return copytogo();
}

MeshOutput* diffusionDiscretize(int, int, float, int, int, float) { return nullptr; }
