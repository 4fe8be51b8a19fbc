// The diffusion operations the servant calls, over the one diffusion surface.

#include "diffusion/DiffusionFlows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "diffusion/DiffusionBudget.h"
#include "diffusion/DiffusionCollar.h"
#include "diffusion/DiffusionDrivers.h"
#include "diffusion/DiffusionInitialisation.h"
#include "diffusion/DiffusionLoad.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionTopology.h"
#include "output/GeometryOutput.h"

namespace orvex {

MeshOutput* copyCurrentComponent() {
    const DiffusionComponent& C = diffusionSurface.cur();
    MeshOutput* m = nullptr;
    try {
        m = newMeshOutput();
        // The whole answer's room at once: nothing is copied while it is
        // filled, and the reply takes the arrays over instead of copying them.
        // The record says so before either array is made, so that a second
        // allocation that fails leaves the first released the way it was made.
        m->allocate(0, 0, 0, 0);
        m->newArrays = 1;
        m->reserve(C.numbtris, C.numbpts);
        // Written in place by parts (the room is there), which also first
        // touches the arrays' fresh pages on threads.
        forVertexRanges(C.numbpts, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                std::copy(C.vertices[i].current, C.vertices[i].current + 3,
                          m->vertices + 3 * static_cast<size_t>(i));
        });
        forVertexRanges(C.numbtris, [&](int begin, int end) {
            for (int j = begin; j < end; ++j) {
                const DiffusionTriangle& t = C.triangles[j];
                const int* c = t.corners;
                int32_t* out = m->triangles + 3 * static_cast<size_t>(j);
                out[0] = c[0];
                out[1] = t.flipped ? c[2] : c[1];
                out[2] = t.flipped ? c[1] : c[2];
            }
        });
        m->numVertices = C.numbpts;
        m->numTriangles = C.numbtris;
    } catch (const std::bad_alloc&) {
        releaseMeshOutput(m);  // the record has printed why
        return nullptr;
    }
    std::printf("In the copytogo function: %d triangles written out of %d\n", m->numTriangles,
                C.numbtris);
    return m;
}

int diffusionMesh(int numTris, const int* tris, int numPts, const float* pts) {
    DiffusionSurface& s = diffusionSurface;
    // The input is checked before anything changes. A refused load leaves no
    // surface behind: the next operation must not answer the previous surface
    // as if it were the refused one.
    BeginGeometryObject();
    if (!loadMeshArrays(s, numTris, tris, numPts, pts)) {
        s.clear();
        return 0;
    }
    s.phiDataReady = 0;
    EndGeometryObject();
    computeNeighbours(s);
    computeReferenceNormals(s);
    orientReferenceNormals(s);
    if (!closeBoundaries(s)) {
        // Unreachable for checked input; never leave a half-built surface.
        s.clear();
        return 0;
    }
    checkManifold(s);
    selectLastComponent(s);
    computeTriangleNormals(s);
    buildVertexEdgeLists(s);
    return 1;
}

void diffusionPerturb(float factor, int /*seed*/, int /*rings*/) {
    perturbSurface(diffusionSurface, factor);
}

void diffusionSubdivide() { subdivideSurface(diffusionSurface); }

bool diffusionSmooth(int rings) {
    if (rings > kMaxSmoothingRings) {
        std::printf("initializeDiffusion refused: %d smoothing rings is more than %d\n", rings,
                    kMaxSmoothingRings);
        return false;
    }
    for (int pass = 0; pass <= rings; ++pass) laplacianSmooth(diffusionSurface);
    redrawTriangles(diffusionSurface, -1);
    return true;
}

void prepareDiscretisation(int rings) {
    if (diffusionSurface.stage >= kDiffusionLoaded)
        prepareStencils(diffusionSurface, rings);
    else
        std::printf("PhiDataCB: Privious Step is not done, exit\n");
}

MeshOutput* diffusionInitialize(float perturbFactor, int seedIndex, int rings, int option) {
    DiffusionSurface& s = diffusionSurface;
    // Smoothing rings beyond their own bound are refused with their own line
    // (diffusionSmooth); every other request is held to the budget here.
    const bool ownLine = option == 2 && rings > kMaxSmoothingRings;
    if (!ownLine &&
        !fitsRequestBudget("initializeDiffusion", estimateInitialisation(s, option, rings)))
        return nullptr;
    switch (option) {
        case 0:
            // The seed index and the rings are not used by the perturbation.
            (void)seedIndex;
            if (!perturbSurface(s, perturbFactor)) return nullptr;
            break;
        case 1:
            if (!subdivideSurface(s)) return nullptr;
            break;
        case 2:
            if (!diffusionSmooth(rings)) return nullptr;
            break;
        default:
            subdivideSurface(s);
            s.phiDataReady = 0;
            return nullptr;
    }
    s.phiDataReady = 0;
    return copyCurrentComponent();
}

MeshOutput* diffusionDiscretize(int steady, int /*anisotropic*/, float tau, int steps, int flow,
                                float edge) {
    DiffusionSurface& s = diffusionSurface;
    if (!std::isfinite(tau)) {
        std::printf("descretizeDiffusion refused: the time step is not finite\n");
        return nullptr;
    }
    // A negative step runs the flow backwards, which roughens the surface.
    if (tau < 0.0f) {
        std::printf("descretizeDiffusion refused: the time step %g is negative\n",
                    static_cast<double>(tau));
        return nullptr;
    }
    // Only the perturbation frees vertices; a flow without any has nothing to
    // move, and answering the unchanged surface would pass for a step.
    auto nothingToMove = [&] {
        if (s.stage < kDiffusionLoaded || !s.innerVertices.empty()) return false;
        std::printf(
            "descretizeDiffusion refused: no vertex is free to move; the perturbation "
            "(initializeDiffusion option 0) must run first\n");
        return true;
    };
    if (nothingToMove()) return nullptr;
    if (!fitsRequestBudget("descretizeDiffusion", estimateDiscretisation(s, steps, flow)))
        return nullptr;
    s.colorRangeMin = 0.0f;
    s.colorRangeMax = 1.0f;
    // A flow-1 step fills two rings of its rows, the other flows up to three:
    // a flow-1 preparation's rows hold two, and another flow finding them
    // has them collected again with three first.
    if (!s.phiDataReady) {
        prepareDiscretisation(flow == 1 ? 2 : 3);
        s.phiDataReady = 1;
        // The preparation holds fixed a free vertex whose row it cannot build.
        if (nothingToMove()) return nullptr;
    } else if (flow != 1) {
        const int current = s.currentComponent;
        forEveryComponent(s, [&] { holdThreeRings(s); });
        s.selectComponent(current);
    }
    int ran = 0;
    switch (flow) {
        case 1: ran = runSurfaceDiffusionFlow(s, tau, steps, 0, 0, 0, steady); break;
        case 2: ran = runMolecularFlow(s, tau, steps, 0, 0, 0, steady); break;
        case 3: ran = runWillmoreFlow(s, tau, steps, 0, 0, 0, steady); break;
        case 4: ran = runAveragedMeanCurvatureFlow(s, tau, steps, 0, 0, 0, steady); break;
        case 5: ran = runSixthOrderFlow(s, tau, steps, 0, 0, 0, steady); break;
        case 6:
            if (steady == 1) ran = runGaussCurvatureFlow(s, tau, steps, 0, 0, 0, steady);
            break;
        case 7: ran = runVolumeFlow(s, tau, steps, 0, 0, 0, steady, edge); break;
        default: runSurfaceDiffusionFlow(s, tau, steps, 0, 0, 0, steady); return nullptr;
    }
    // The client tells a request that changed nothing (refused, or every step
    // rolled back) from one that moved the surface by the empty answer.
    if (ran == 0) {
        std::printf("descretizeDiffusion: no step of the flow took effect; the answer is empty\n");
        return nullptr;
    }
    return copyCurrentComponent();
}

}  // namespace orvex
