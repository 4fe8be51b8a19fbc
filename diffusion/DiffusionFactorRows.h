#pragma once
// A preconditioner of the fourth-order step's rows along the normals made of
// two second-order solves.
//
// The surface-diffusion step's rows (DiffusionFlowMatrices.cpp) sum, for row
// a, the terms tau/2 w_aj w_jb n_a n_j^T over the two-ring paths a -> j -> b
// through the vertices j whose terms pass; divided by their own blocks, their
// scalar system along the normals (DiffusionNormalRows.h) is exactly
//     S = D^-1 (I + (tau/2) L1 L2),
// L1_aj = w_aj (the one-ring weights of row a), L2_jb = w_jb (n_j . n_b) and
// D the diagonal of I + (tau/2) L1 L2. The weights are a Laplacian's (each
// ring's own weight minus the sum of the others', about -6.8 and 6.8 on a
// jittered sphere; w_ij and w_ji differ by about 13 %), so K = -L has a
// spectrum >= 0 and (I + c K)^2, c = sqrt(tau/2), lies within a factor 2 of
// I + c^2 K^2 at every size and every step. So
//     M^-1 = (I + c K2)^-1 (I + c K1)^-1 D,
// each inverse one V-cycle of the scalar multilevel cycle on one-ring rows
// (about 7 entries a row where S has about 37), on which smoothed
// aggregation works as on a Laplacian. It is one fixed linear operator, as
// BiCGSTAB's right preconditioner must be, with the same bits on any number
// of threads.
//
// On the first flow-1 step of jittered spheres (client defaults, rows along
// the normals), BiCGSTAB took 9, 15 and 28 iterations at 10^4 (forced), 10^5
// and 10^6 unknowns where the scalar cycle on S took 26, 42 and 71; 51 where
// 202 on a stretched noisy sphere of 4 x 10^4 (forced), 5 and 9 where 8 and
// 25 on a noisy open 200 x 200 grid (forced; tau 1 and 100). The whole
// request (preparation and step; the process pinned to two cores, three pairs
// of runs taking turns) took 1.5 to 2.1 s where 2.6 to 3.4 s at 10^5, and 14.2
// to 15.4 s where 26.6 to 30.0 s at 10^6, its peak 3.25 GB where 3.66 GB; the
// answers moved by 2.4 x 10^-5 and 1.2 x 10^-4 mean edges. At 10^6 about 5.5
// s of it were the iterations (0.2 s each, where 0.27 s) and 2.8 s the
// factors' cycles' build with the unknowns' graph (where 4.3 s). Instructions
// at 10^4 (forced, callgrind): the solve along the normals 0.38 x 10^9 where
// 1.23 x 10^9, the build 0.10 where 0.21 x 10^9, an application 8.5 where
// 14.9 x 10^6. The factors' cycles' prolongators damped by 4/3 (as suits
// second-order rows) rather than by the scalar cycle's 1 (kept): 8, 12 and
// 23 iterations at the three sizes, 49 on the stretched sphere, 8 on the grid
// (tau 100); the solve's instructions at 10^5 4.49 where 5.07 x 10^9, and at
// 10^6 11.2 to 20.8 s where 12.9 to 15.2 s (three pairs on a busy machine:
// within its noise; in three more pairs against the cycle over the rows,
// 1.23 to 1.26 s where 2.12 to 2.28 s at 10^5 and 13.4 to 14.3 s where 28.2
// to 31.7 s at 10^6). Measured and not kept (10^5, stretched sphere): one
// cycle on I + c K1 applied twice, taking n_j . n_b as 1 (181, 178: it misses
// the step's action on the constant fields, which the normals' turning
// carries, and tau/2 is of the order of 10^5 in the step's frame); c times
// 0.5, 0.7, 1.4 or 2 (16/46, 15/48, 14/43, 14/54); without D (25, 603); the
// factors' cycles' Chebyshev interval down to an 8th (20, 76); their
// prolongators damped by 1.2 (12/49). The damping's count is sensitive on the
// stretched sphere (46 by 1.3333, 52 by 1.333).
//
// The factors' cycles smooth their finest level by the Chebyshev polynomial
// of degree 4 (the cycle over the rows by degree 2): 9 and 12 iterations at
// 10^5 and 10^6 where 12 and 23 (degree 3: 15 at 10^6), 7 where 10 on the
// tests' stretched sphere and 8 where 14 on their open grid. The iterations
// at 10^6 took 3.1 to 4.0 s where 3.8 to 5.1 s (three pairs taking turns on
// a busy machine; the whole step within its noise, 12.1 to 17.1 s where
// 14.5 to 15.2 s); the answers moved by 1.5 x 10^-4 and 10^-3 mean edges.
// Measured and not kept (iterations at 10^6): their coarser levels smoothed
// by degree 1 or 3 (25; 13 with degree 3 at the finest, no faster), the
// interval down to a 6th (15 with degree 3).
//
// Their finest rows hold their values in floats, the cycles built from the
// rounded values (8 bytes an entry where 12, on the level that every
// smoothing pass reads): at 10^6 unknowns an application of one factor's
// cycle took 35 to 37 ms where 40 to 41 ms (the same process, taking
// turns), the iterations' count unchanged (9 and 12 at 10^5 and 10^6); the
// answers moved by 10^-5 and 3.1 x 10^-5 mean edges.

#include <functional>
#include <vector>

#include "diffusion/DiffusionMultilevel.h"
#include "diffusion/DiffusionSurface.h"

namespace orvex {

// What a fourth-order step tells its solve along the normals about the
// factors of its rows: the step's time over 2 (in the frame the rows were
// made in), the step's ring of each vertex (the vertex first, in the order
// of its weights; empty for a vertex without weights this step), whether a
// vertex's row holds its own terms (active), and whether a vertex's paths
// enter the rows (passes). The weights and normals are the component's
// vertices' as the rows were made of them, until the solve ends.
// threeRings, where the rows hold two rings (rowRings): collects them again
// with three and makes the step's rows and right sides again, from the
// positions as they stand (the step's start: the solve puts them back
// first), as a step on rows of three would have made them; true when it
// did, false (nothing done) when they hold three.
struct StepFactors {
    double halfTau = 0.0;
    std::function<PoolSpan<const int>(int)> ring;
    std::function<bool(int)> active;
    std::function<bool(int)> passes;
    std::function<bool()> threeRings;
};

class FactorPreconditioner {
public:
    // Builds D and the cycles on I + c K1 and I + c K2 over the unknowns of
    // `list` (slot: vertex -> unknown, -1 for a known vertex, whose entries
    // drop out; an unknown without a ring of its own terms keeps the
    // identity row), aggregating over the one-ring graph of the unknowns
    // (compressed by unknown, as MultilevelCycle::build takes it). False,
    // the preconditioner unusable, when either cycle cannot be built.
    bool build(const DiffusionComponent& C, const std::vector<int>& list,
               const std::vector<int>& slot, const StepFactors& F,
               const std::vector<int>& graphStart, const std::vector<int>& graph);
    // z := M^-1 r (one value an unknown).
    void apply(const double* r, double* z) const;

    // The first factor's cycle's levels.
    int levels() const { return first_.levels(); }
    int levelSize(int l) const { return first_.levelSize(l); }
    size_t bytes() const;

private:
    std::vector<double> diagonal_;
    ScalarMultilevelPreconditioner first_, second_;
    mutable std::vector<double> scaled_, between_;
};

}  // namespace orvex
