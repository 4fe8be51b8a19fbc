// The flow drivers: every step of a flow on every component, with the step's
// relaxation before it and its statistics and display after it.

#include "diffusion/DiffusionDrivers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffusion/DiffusionFieldSteps.h"
#include "diffusion/DiffusionFlowMatrices.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionInputs.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionTopology.h"
#include "diffusion/DiffusionWeights.h"

namespace orvex {

namespace {

// The positions and normals of the current component before a step. A step
// that leaves a position that is not finite (an overflow in a relaxation or
// a solve) is undone with them, and the flow stops: the next step would
// start from the same positions and fail alike.
class StepStart {
public:
    // Each vertex's and triangle's state copied on its own: on threads,
    // which also share the first touch of the copies' fresh pages.
    explicit StepStart(const DiffusionComponent& C)
        : vertices_(C.vertices.size()), triangleNormals_(3 * C.triangles.size()) {
        forVertexRanges(static_cast<int>(C.vertices.size()), [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const DiffusionVertex& x = C.vertices[i];
                VertexState& v = vertices_.data()[i];
                std::copy(x.base, x.base + 4, v.base);
                std::copy(x.normal, x.normal + 4, v.normal);
                std::copy(x.current, x.current + 4, v.current);
            }
        });
        forVertexRanges(static_cast<int>(C.triangles.size()), [&](int begin, int end) {
            for (int t = begin; t < end; ++t)
                std::copy(C.triangles[t].curNormal, C.triangles[t].curNormal + 3,
                          triangleNormals_.data() + 3 * static_cast<size_t>(t));
        });
    }

    // True when the step left every position finite; otherwise puts the
    // step's start back, prints why and returns false.
    bool kept(DiffusionComponent& C, const char* name, int step) const {
        // Each part of the vertices looked at on its own thread.
        std::atomic<bool> finite{true};
        forVertexRanges(static_cast<int>(C.vertices.size()), [&](int begin, int end) {
            for (int v = begin; v < end; ++v)
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite(C.vertices[v].current[k])) {
                        finite = false;
                        return;
                    }
        });
        if (finite) return true;
        restore(C);
        std::printf(
            "%s: step %d left a position that is not finite; the positions before it are "
            "kept and the flow stops\n",
            name, step);
        return false;
    }

    // Puts the positions and normals from before the step back.
    void restore(DiffusionComponent& C) const {
        for (size_t v = 0; v < vertices_.size() && v < C.vertices.size(); ++v) {
            DiffusionVertex& x = C.vertices[v];
            const VertexState& s = vertices_.data()[v];
            std::copy(s.base, s.base + 4, x.base);
            std::copy(s.normal, s.normal + 4, x.normal);
            std::copy(s.current, s.current + 4, x.current);
        }
        for (size_t t = 0; t < C.triangles.size() && 3 * t < triangleNormals_.size(); ++t)
            std::copy(triangleNormals_.data() + 3 * t, triangleNormals_.data() + 3 * t + 3,
                      C.triangles[t].curNormal);
    }

private:
    struct VertexState {
        float base[4], normal[4], current[4];
    };
    ZeroedArray<VertexState> vertices_;
    ZeroedArray<float> triangleNormals_;
};

}  // namespace

// Each term on threads into its own slot, then the float reductions in
// the element order, as one loop would take them: the printed figures do not
// depend on how many threads there are.
void computeErrors(DiffusionSurface& surface) {
    const DiffusionComponent& C = surface.cur();
    const int n = std::max(0, C.numbpts);
    std::vector<float> errors(static_cast<size_t>(n));
    forVertexRanges(n, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
            const DiffusionVertex& x = C.vertices[v];
            errors[v] = x.kind != kVertexInterior || x.role != kRoleFree
                            ? -1.0f
                            : distanceBetween(x.reference, x.current);
        }
    });
    float largest = 0.0f, sum = 0.0f;
    for (int v = 0; v < n; ++v) {
        // A distance is >= 0 or NaN: -1 marks a vertex that takes no part.
        const float e = errors[v];
        if (e < 0.0f) continue;
        largest = std::max(largest, e);
        sum += e;
    }
    std::printf("Maxerror = %f, Meanerror = %f\n", largest, C.numbpts > 0 ? sum / C.numbpts : 0.0f);
}

void computeTotalArea(DiffusionSurface& surface) {
    const DiffusionComponent& C = surface.cur();
    const int n = std::max(0, C.numbtris);
    std::vector<float> areas(static_cast<size_t>(n));
    forVertexRanges(n, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            const int* c = C.triangles[t].corners;
            areas[t] = heronArea(C.vertices[c[0]].current, C.vertices[c[1]].current,
                                 C.vertices[c[2]].current);
        }
    });
    float total = 0.0f;
    for (int t = 0; t < n; ++t) total += areas[t];
    std::printf("Total area = %f\n", total);
}

void displayStep(DiffusionSurface& surface, int displayType, int visual) {
    if (displayType == 1) {
        redrawTrianglesInComponent(surface, 1);
    } else if (displayType == 2) {
        colorByCurvature(surface, 1, visual);
    }
}

namespace {

using StepRoutine = bool (*)(DiffusionSurface&, float, int, int);

int runDriver(DiffusionSurface& s, const char* name, StepRoutine routine, float tau, int steps,
              int displayType, int visual, int steady) {
    if (s.stage < kDiffusionPrepared) {
        std::printf("%s: Privious Step is not done, exit\n", name);
        return 0;
    }
    int ran = 0;
    s.stage = kDiffusionFlowRun;
    for (s.currentComponent = 0; s.currentComponent < s.numComponents; ++s.currentComponent) {
        s.selectComponent(s.currentComponent);
        std::printf("Start step loop for step = %d\n", steps);
        for (int step = 0; step < steps; ++step) {
            const StepStart start(s.cur());
            prepareStep(s, 1.0f, 0);
            const bool solved = routine(s, tau, step, steady);
            if (!start.kept(s.cur(), name, step)) break;
            if (!solved) {
                // A step whose solve was rolled back takes its relaxation back
                // too: a step either runs whole or leaves the surface as it was.
                // The next step would start from the same positions and fail
                // alike, so the flow stops here.
                start.restore(s.cur());
                std::printf(
                    "%s: step %d could not be solved; the surface is as before it and the "
                    "flow stops\n",
                    name, step + 1);
                break;
            }
            ++ran;
            computeErrors(s);
            computeTotalArea(s);
            displayStep(s, displayType, visual);
        }
    }
    return ran;
}

}  // namespace

int runSurfaceDiffusionFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int,
                            int visual, int steady) {
    return runDriver(surface, "SurfDiffuFLW", &surfaceDiffusionStep, tau, steps, displayType,
                     visual, steady);
}
int runWillmoreFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int,
                    int visual, int steady) {
    return runDriver(surface, "WillmoreFLW", &willmoreStep, tau, steps, displayType, visual,
                     steady);
}
int runAveragedMeanCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType,
                                 int, int visual, int steady) {
    return runDriver(surface, "AvMeanCurveFLW", &averagedMeanCurvatureStep, tau, steps, displayType,
                     visual, steady);
}
int runSixthOrderFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int,
                      int visual, int steady) {
    return runDriver(surface, "OrdilFLW", &sixthOrderStep, tau, steps, displayType, visual, steady);
}
int runGaussCurvatureFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int,
                          int visual, int steady) {
    return runDriver(surface, "GaussCurveFLW", &gaussCurvatureStep, tau, steps, displayType, visual,
                     steady);
}

int runMolecularFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int,
                     int visual, int steady) {
    if (surface.stage < kDiffusionPrepared) {
        std::printf("MeanCurveFLW: Privious Step is not done, exit\n");
        return 0;
    }
    std::printf("Start to loal atoms\n");
    AtomSet set;
    if (!loadAtomsPqr(kMoleculeFile, &set)) return 0;
    int ran = 0;
    surface.stage = kDiffusionFlowRun;
    const int atomCount = static_cast<int>(set.atoms.size() / 6);
    const int residues = static_cast<int>(set.ends.size());
    std::printf("after loal atoms, numb_atom = %d, numb_residual = %d\n", atomCount, residues);
    for (int i = 0; i < atomCount; ++i)
        std::printf("i = %d, %f, %f, %f\n", i, set.atoms[6 * i], set.atoms[6 * i + 1],
                    set.atoms[6 * i + 2]);
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        std::printf("Start step loop for step = %d\n", steps);
        for (int step = 0; step < steps; ++step) {
            const StepStart start(surface.cur());
            prepareFanStep(surface, 1.0f, 0);
            molecularDensityStep(surface, tau, step, steady, set.atoms.data(), atomCount,
                                 set.ends.data(), residues);
            if (!start.kept(surface.cur(), "MeanCurveFLW", step)) break;
            ++ran;
            computeErrors(surface);
            computeTotalArea(surface);
            displayStep(surface, displayType, visual);
        }
    }
    return ran;
}

int runVolumeFlow(DiffusionSurface& surface, float tau, int steps, int displayType, int, int visual,
                  int steady, float edge) {
    Volume volume;
    if (!loadRawIV(kVolumeFile, &volume)) return 0;
    if (surface.stage < kDiffusionPrepared) {
        std::printf("KivelFLW: Privious Step is not done, exit\n");
        return 0;
    }
    int ran = 0;
    surface.stage = kDiffusionFlowRun;
    for (surface.currentComponent = 0; surface.currentComponent < surface.numComponents;
         ++surface.currentComponent) {
        surface.selectComponent(surface.currentComponent);
        std::printf("Start step loop for %d steps \n", steps);
        for (int step = 0; step < steps; ++step) {
            std::printf("Start step loop for step = %d\n", step);
            const StepStart start(surface.cur());
            prepareStep(surface, 1.0f, 0);
            averagedMeanCurvatureStep(surface, 0.01f, 1, steady);
            volumePushStep(surface, tau, step, steady, volume);
            if (!start.kept(surface.cur(), "KivelFLW", step)) break;
            ++ran;
            computeErrors(surface);
            computeTotalArea(surface);
            displayStep(surface, displayType, visual);
        }
    }
    std::printf("In the Kivel Flow, edge = %f\n", edge);
    return ran;
}

}  // namespace orvex
