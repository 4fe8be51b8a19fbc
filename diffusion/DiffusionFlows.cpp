// The diffusion operations the servant calls, over the one diffusion surface.
#include "diffusion/DiffusionFlows.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "diffusion/DiffusionSurface.h"
#include "output/GeometryOutput.h"

using namespace orvex;

MeshOutput* copytogo() {
    const DiffusionComponent& C = diffusionSurface.cur();
    MeshOutput* m = nullptr;
    try {
        m = newMeshOutput();
        m->allocate(0, 1, 0, 1);
        for (int i = 0; i < C.numbpts; ++i) m->addVertex(C.vertices[i].current);
        for (int j = 0; j < C.numbtris; ++j) {
            const int* c = C.triangles[j].corners;
            m->addTriangle(c[0], c[1], c[2]);
        }
    } catch (const std::bad_alloc&) {
        releaseMeshOutput(m);  // the record has printed why
        return nullptr;
    }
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

bool diffusionSmooth(int rings) {
    if (rings > kMaxSmoothingRings) {
        std::printf("initializeDiffusion refused: %d smoothing rings is more than %d\n", rings,
                    kMaxSmoothingRings);
        return false;
    }
    for (int pass = 0; pass <= rings; ++pass) diffusionSurface.laplacianSmooth();
    diffusionSurface.redrawTriangles(-1);
    return true;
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
        case 2:
            if (!diffusionSmooth(rings)) return nullptr;
            break;
        default:
            s.subdivideSurface();
            s.phiDataReady = 0;
            return nullptr;
    }
    s.phiDataReady = 0;
    return copytogo();
}

MeshOutput* diffusionDiscretize(int steady, int /*anisotropic*/, float tau, int steps, int flow,
                                float edge) {
    DiffusionSurface& s = diffusionSurface;
    if (!std::isfinite(tau)) {
        std::printf("descretizeDiffusion refused: the time step is not finite\n");
        return nullptr;
    }
    s.colorRangeMin = 0.0f;
    s.colorRangeMax = 1.0f;
    if (!s.phiDataReady) {
        PhiDataCB();
        s.phiDataReady = 1;
    }
    switch (flow) {
        case 1: s.SurfDiffuFLW(tau, steps, 0, 0, 0, steady); break;
        case 2: s.MeanCurveFLW(tau, steps, 0, 0, 0, steady); break;
        case 3: s.WillmoreFLW(tau, steps, 0, 0, 0, steady); break;
        case 4: s.AvMeanCurveFLW(tau, steps, 0, 0, 0, steady); break;
        case 5: s.OrdilFLW(tau, steps, 0, 0, 0, steady); break;
        case 6:
            if (steady == 1) s.GaussCurveFLW(tau, steps, 0, 0, 0, steady);
            break;
        case 7: s.KivelFLW(tau, steps, 0, 0, 0, steady, edge); break;
        default: s.SurfDiffuFLW(tau, steps, 0, 0, 0, steady); return nullptr;
    }
    return copytogo();
}
