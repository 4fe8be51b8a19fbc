// The diffusion requests' estimates. The weights were measured in a Release
// build on one core of a shared machine: 20 steps of each flow through
// diffusionDiscretize (fit weights, tau 0.01 for flow 4, 0.0005 for the
// others), 200 smoothing passes and one preparation, each on a perturbed
// icosphere of 10242 vertices; the time per vertex and step divided by the
// time of one common element-step (a minute over kWorkBudget), then rounded
// up. Measured: flow 1 260, 3 290, 4 190, 5 680, 6 (steady 1) 210, a
// smoothing pass 12. The preparation, measured again on jittered geodesic
// spheres of 10^4 to 10^6 vertices (bench_diffusion_flows, BM_FirstStep),
// grows linearly: 75 to 230 for collecting the rows, and 350 to 790 for the
// first touch of the blocks it makes (the first step pays it; the machine
// faults fresh pages in slowly), so its weight stays 1000. The solves then
// stopped on a small change alone; since they stop on their estimated error
// (and go on with BiCGSTAB where the sweeps are slow) the same runs took,
// against the earlier solver in the same minutes, 1.6 (flow 1), 7.5 (3), 2.6
// (4) and 2.1 (6) times as long; flow 5's steps there are refused at the
// solver's bound, its typical step is taken as 1.6 times its earlier figure.
// Flow 7 is a flow-4 step and a push along a volume gradient; flow 2 relaxes
// and evaluates a density, as the common flows. A step the solvers cannot
// bring within their tolerance runs to their bound (kMaxSweeps sweeps) and
// costs up to about 24000 per vertex; the flow stops after it.

#include "diffusion/DiffusionBudget.h"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Element-steps per vertex and step, flows 1..7 (index 0 unused).
constexpr double kFlowStepWeights[8] = {0, 420, 300, 2200, 500, 1100, 450, 500};
// Element-steps per vertex and smoothing pass.
constexpr double kSmoothingPassWeight = 15;
// Element-steps per vertex of preparing the discretisation, with the first
// touch of its blocks.
constexpr double kPreparationWeight = 1000;

// Each step keeps the positions and normals it started from (three float4
// per vertex), its frame keeps the positions on entry and in the frame (six
// floats), the solve its start positions (three floats), the vertices'
// unknown numbers and, when it goes on with BiCGSTAB, nine vectors of three
// doubles (and, for block rows with known vertices, the rows packed); the
// answer copies the surface once more. On a surface of
// kCycleUnknowns vertices or more, the multilevel cycle of a block solve
// takes kCycleUnknownBytes a vertex besides.
constexpr double kStepVertexBytes = 3 * 16 + 6 * 4 + 3 * 4 + 4 + 9 * 3 * 8 + 32;
// A block solve that goes on with BiCGSTAB on a surface with known vertices
// (a boundary, collar points, held vertices) reads its rows packed, a copy
// of them in unknown order: 37 entries of 9 floats and a column on a
// valence-6 surface (measured 1.49 KB an unknown at 10^5 and 10^6). Where
// every vertex is free on a closed surface, the rows lie in the block pool
// as packed and are read there: a column alone (0.15 KB an unknown), which
// the step's bytes cover.
constexpr double kPackedRowVertexBytes = 1.5 * 1024.0;

// Whether a block solve on `surface` reads its rows where they were
// assembled: every component closed, without collar points, and every
// vertex interior and free. Any other surface (or one not yet initialised)
// counts the copy.
bool rowsReadInPlace(const DiffusionSurface& surface) {
    for (const DiffusionComponent& c : surface.components) {
        if (c.artipts > 0 || static_cast<int>(c.vertices.size()) < c.numbpts) return false;
        for (int v = 0; v < c.numbpts; ++v)
            if (c.vertices[v].kind != kVertexInterior || c.vertices[v].role != kRoleFree)
                return false;
    }
    return true;
}

// Flows whose steps solve block rows (surface diffusion, Willmore, sixth
// order, Gauss curvature): only their solves take the multilevel cycle.
bool solvesBlockRows(int flow) { return flow == 1 || flow == 3 || flow == 5 || flow == 6; }
// Of those, the flows whose rows act along the vertices' normals (all but
// Willmore): their solve is one of a value a vertex, with the scalar cycle.
bool solvesAlongNormals(int flow) { return flow == 1 || flow == 5 || flow == 6; }

// The solve along the normals holds the block rows' columns (their blocks
// read where they were assembled), the scalar rows and their cycle; should
// it fall back on the blocks, it has released the scalar ones before the
// blocks are copied (where they are) and the block cycle is built, so the
// block path's bytes bound both. Measured (the first flow-1 step prepared
// and run directly, process peak, GiB; jittered spheres, and the same with
// a cap cut away): along the normals 0.372 at 100002 vertices and 3.66 at
// 998562 closed (3.8 to 3.9 KB a vertex), 0.356 at 90094 and 3.51 at
// 898106 open (4.2 KB); on the blocks, at 10^5, 0.552 closed (5.9 KB a
// vertex, under the 6.2 KB estimated with the preparation) and 0.647 open
// (7.7 KB, the 7.7 KB estimated).
double stepVertexBytes(int flow, double vertices, bool inPlace) {
    if (!solvesBlockRows(flow)) return kStepVertexBytes;
    const bool cycle = vertices >= kCycleUnknowns;
    return kStepVertexBytes + (inPlace ? 0.0 : kPackedRowVertexBytes) +
           (cycle ? kCycleUnknownBytes : 0.0);
}

// Element-steps per vertex of a step whose block solve goes on with BiCGSTAB
// and the multilevel cycle, at kCycleWeightVertices vertices, and the power
// of the vertices it grows by. With the cycle's sweeps in order on one
// thread, the client's first flow-1 step on jittered spheres
// (bench_diffusion_flows, BM_FirstStep, on the shared machine, its loops on
// up to six threads) took about 20 s at 10^5 vertices (46 iterations), 84 s
// at 2.5 x 10^5 (98) and 640 s at 10^6 (278): about 13,300, 22,000 and
// 42,000 per vertex, the square root of the vertices. With the finest level
// smoothed by a polynomial on threads, the process pinned to two cores of a
// loaded machine (runs taking turns with the sweeps, which took 14 to 15 s
// and 96 s at the two smaller sizes there), it took 11.4 to 12.8 s at 10^5
// (39 iterations), 40 to 76 s at 2.5 x 10^5 (93) and 680 s at 10^6 (221):
// about 8,000, 10,700 to 20,300 and 45,400 per vertex, the power 0.75 of
// the vertices from 8,100. With the rows packed the same step took, in runs
// taking turns (at 10^6 side by side) against the rows read in place, 8.1
// to 9.5 s where 9.5 to 9.8 s at 10^5 (0.96 of the time) and 779 s where
// 1010 s at 10^6 (0.77): those figures scaled by these ratios, about 7,800
// and 35,100 per vertex, the power 0.65 of the vertices from 7,800.
constexpr double kCycleStepWeight = 7800;
constexpr double kCycleWeightGrowth = 0.65;
constexpr double kCycleWeightVertices = 1e5;
// The same for a solve along the normals with the scalar cycle, whose
// iterations hardly grow with the surface (53, 55 and 80 at 10^5,
// 2.5 x 10^5 and 10^6, the trial sweeps cut short before it): the same
// step, the process pinned to two cores of a loaded machine, took 2.1 to
// 5.0 s at 10^5, 5.6 to 6.7 s at 2.5 x 10^5 and 28 to 49 s at 10^6
// (prepared and stepped directly, past the estimate then in force; the
// preparation about 1.6 s of it at 10^6): at most 2,300, 800 and 2,300 per
// vertex beside the preparation's 1,000, which 2,100 times the power 0.15
// of the vertices covers at the larger two (2,400 and 2,970) and the
// minute's budget bounds at the first (4.7 s estimated). The flow-1 step,
// since preconditioned by the cycles of its rows' one-ring factors, takes
// less time and memory (14 to 15 s and 3.25 GB at 10^6 where 27 to 30 s and
// 3.66 GB): the same weight and bytes bound it and flows 5 and 6.
constexpr double kNormalCycleStepWeight = 2100;
constexpr double kNormalCycleWeightGrowth = 0.15;

// A flow step on `vertices` vertices: from kCycleUnknowns a solve of block
// rows may take a cycle, whose cost per vertex grows with the surface.
double stepWeight(int flow, double vertices) {
    const double w = flowStepWeight(flow);
    if (vertices < kCycleUnknowns || !solvesBlockRows(flow)) return w;
    const double scale = vertices / kCycleWeightVertices;
    if (solvesAlongNormals(flow))
        return std::max(w, kNormalCycleStepWeight * std::pow(scale, kNormalCycleWeightGrowth));
    return std::max(w, kCycleStepWeight * std::pow(scale, kCycleWeightGrowth));
}

}  // namespace

double flowStepWeight(int flow) { return kFlowStepWeights[(flow >= 1 && flow <= 7) ? flow : 1]; }

double diffusionVertexCount(const DiffusionSurface& surface) {
    double n = 0;
    for (const DiffusionComponent& c : surface.components) n += c.numbpts;
    return n;
}

RequestEstimate estimateInitialisation(const DiffusionSurface& surface, int option, int rings) {
    const double n = diffusionVertexCount(surface);
    RequestEstimate e;
    switch (option) {
        case 0:
            e.elementSteps = n;
            e.peakBytes = n * kStepVertexBytes;
            break;
        case 2: {
            // rings + 1 passes; none for a negative count.
            const double passes = std::max(0.0, static_cast<double>(rings) + 1.0);
            e.elementSteps = n * passes * kSmoothingPassWeight;
            e.peakBytes = n * kStepVertexBytes;
            break;
        }
        default:
            // The subdivided surface is prepared by the next flow: what it
            // will hold then is what this request commits the server to.
            e.elementSteps = kSubdivisionGrowth * n;
            e.peakBytes = kSubdivisionGrowth * n * kPreparedVertexBytes;
            break;
    }
    return e;
}

RequestEstimate estimateDiscretisation(const DiffusionSurface& surface, int steps, int flow) {
    const double n = diffusionVertexCount(surface);
    RequestEstimate e;
    e.elementSteps = n * std::max(0, steps) * stepWeight(flow, n);
    e.peakBytes = n * stepVertexBytes(flow, n, rowsReadInPlace(surface));
    if (!surface.phiDataReady) {
        e.elementSteps += n * kPreparationWeight;
        e.peakBytes += n * kPreparedVertexBytes;
    }
    return e;
}

}  // namespace orvex
