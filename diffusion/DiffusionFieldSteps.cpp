// The steps of the two flows driven by an input field: the molecular density
// of an atom file (flow 2) and the push along a volume's gradient (flow 7).

#include "diffusion/DiffusionFieldSteps.h"

#include <cmath>
#include <cstdio>

#include "diffusion/DiffusionTopology.h"
#include "diffusion/DiffusionWeights.h"
#include "numeric/vector_geometry.h"

namespace orvex {

// ---- flow 2 ---------------------------------------------------------------------

void molecularDensityStep(DiffusionSurface& surface, float /*tau*/, int step, int steady,
                          const float* atoms, int /*atomCount*/, const int* ends,
                          int residueCount) {
    DiffusionComponent& C = surface.cur();
    std::printf("Start Computing %d X %d matrix M^n in MeanCurvFlowm, staeady = %d\n", C.numbpts,
                C.numbpts, steady);
    for (int v = 0; v < C.numbpts; ++v) {
        const DiffusionVertex& x = C.vertices[v];
        if (x.kind >= kVertexArtificial || x.role != kRoleFree) continue;
        float grad[3];
        // The call also fills grad, but only the returned value is used here, printed one higher
        // than it came back.
        const float F = molecularDensity(atoms, ends, residueCount, x.current, -0.4f, 5.0f, grad);
        std::printf("Func = %f\n", F + 1.0f);
    }
    std::printf("End Computing the matrix M^n, step = %d\n", step);
    refreshTriangleNormals(surface);
}

// Each vertex is moved in place from its own position, normal and density sample, with no
// neighbour read, so the visiting order does not affect where the vertices end.
void moveTowardsMolecularSurface(DiffusionSurface& surface, float tau, int step, int steady,
                                 const float* atoms, int atomCount) {
    DiffusionComponent& C = surface.cur();
    std::printf("Start Computing %d X %d matrix M^n in MeanCurvFlowm, staeady = %d\n", C.numbpts,
                C.numbpts, steady);
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.kind >= kVertexArtificial || x.role != kRoleFree) continue;
        float g[3];
        float s = atomDensity(atoms, atomCount, x.current, g, -0.5f);
        // The cap bounds the backward move: s = 3 is printed as 3, then counts as 1.2, so k = -0.2
        // tau. Nothing bounds s from below here.
        if (s > 1.2f) {
            std::printf("factor = %f\n", s);
            s = 1.2f;
        }
        const float k = (1.0f - s) * tau;
        const float gg = Dot3(g, g);
        float next[3];
        bool finite = true;
        for (int q = 0; q < 3; ++q) {
            // Dividing by the gradient's length leaves only its direction, so the distance moved
            // is |k|, and the 0.1 threshold keeps that division away from a vanishing length. With
            // s = 0.4 and tau = 0.5, k = 0.3 and the vertex climbs the gradient by 0.3; with s
            // above 1 it descends.
            next[q] = gg < 0.1f ? x.current[q] - k * x.normal[q]
                                : x.current[q] + k * g[q] / std::sqrt(gg);
            finite = finite && std::isfinite(next[q]);
        }
        // Written only once all three coordinates have been tested, so a vertex is never left half
        // moved.
        if (finite)
            for (int q = 0; q < 3; ++q) x.current[q] = next[q];
    }
    std::printf("End Computing the matrix M^n, step = %d\n", step);
    refreshTriangleNormals(surface);
}

// ---- flow 7 ---------------------------------------------------------------------

void volumePushStep(DiffusionSurface& surface, float tau, int step, int steady,
                    const Volume& volume) {
    DiffusionComponent& C = surface.cur();
    // Any other value of steady keeps the weights the vertices already hold.
    if (steady == 1) {
        computeFitWeights(surface, 0);
    } else if (steady == 0) {
        computeMixedAreas(surface);
        computeCotanWeights(surface, 0);
    }
    std::printf("Start Computing %d X %d matrix M^n in KivelFlowMatrix, staeady = %d\n", C.numbpts,
                C.numbpts, steady);
    int count = 0;
    for (int v = 0; v < C.numbpts; ++v) {
        DiffusionVertex& x = C.vertices[v];
        if (x.kind >= kVertexArtificial || x.role != kRoleFree) continue;
        float g[3];
        // Outside the grid, or at the origin, there is no push.
        if (!sampleVolumeGradient(volume, x.current, g)) continue;
        const float len = std::sqrt(Dot3(x.current, x.current));
        // Both tests are negated so that a NaN length or product also skips the vertex. A product
        // of exactly 0, as from a zero gradient, still passes.
        if (!(len > 0.0f) || !(Dot3(g, x.current) >= 0.0f)) continue;
        float next[3];
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            // The step follows the ray from the origin, not the gradient: x = (3, 0, 4) has length
            // 5, and tau = 0.5 takes it to (3.3, 0, 4.4), of length 5.5.
            next[k] = x.current[k] + tau * x.current[k] / len;
            finite = finite && std::isfinite(next[k]);
        }
        if (!finite) continue;
        for (int k = 0; k < 3; ++k) x.current[k] = next[k];
        // Counts the vertices really moved, which is the number printed as Positive.
        ++count;
    }
    std::printf("End Computing the matrix M^n s= %d, Positive = %d\n", step, count);
    refreshTriangleNormals(surface);
}

}  // namespace orvex
