#pragma once
// The solvers of a flow step's rows on the diffusion surface's current
// component.
//
// Needs: the rows and right sides of the step (DiffusionFlowMatrices.h).
// Leaves: the unknowns at their solved positions, or, when a solve does not
// converge or meets a non-finite value, the step's start positions with a
// printed line. Rows whose diagonal is zero or singular keep their vertex in
// place.

#include "diffusion/DiffusionSurface.h"

namespace orvex {

struct StepFactors;

// Gauss-Seidel over the free vertices' rows (scalar, 3 x 3 blocks). A solve
// has converged when the error left, estimated from the largest change of a
// sweep and the rate at which those changes fall, is within
// kSolverTolerance (the flows solve in a frame of unit mean edge length), or
// the change is down to the rounding of the positions. A solve the sweeps
// have not finished after kTrialSweeps (slow or diverging: the rows of a
// large time step on a fine surface are far from diagonally dominant) goes
// on with BiCGSTAB on the same rows, in double, until the residual says the
// error is within the tolerance ("Max residual = %e, BiCGSTAB = (%d, %d) \n"
// per iteration). At most kMaxSweeps sweeps in all, an iteration counting
// as two; BiCGSTAB gives up sooner, with a line "BiCGSTAB stalled: ..." or
// "BiCGSTAB diverged: ...", when its residual cannot reach the tolerance
// (a fall beyond double precision, growth far past its start, or no
// halving of its best for hundreds of iterations). A solve that does not
// converge or leaves a non-finite position puts the step's start positions
// back and prints a line. Returns true when the solve converged.
// From cycleUnknowns() unknowns (kCycleUnknowns unless a test sets it) a
// block solve's BiCGSTAB is preconditioned by a multilevel cycle ("BiCGSTAB
// with a multilevel cycle of %d levels (%d, %d, ... unknowns)\n").
bool gaussSeidel(DiffusionSurface& surface, int step);
// alongNormals: every entry of the rows acts along its row's vertex normal
// (DiffusionNormalRows.h); with normalRowSolve() on (unless a test or
// benchmark turns it off to force the block solve), BiCGSTAB then runs on
// one value an unknown ("BiCGSTAB
// on the rows along their normals (%zu unknowns)\n"; from cycleUnknowns()
// unknowns preconditioned by the scalar multilevel cycle, the line going
// on " with a multilevel cycle of %d levels (%d, %d, ... unknowns)"), its
// answer checked on the blocks, solved once more from the blocks'
// residual when that is not within the tolerance ("BiCGSTAB along the
// normals: %e on the blocks, a second pass from there\n"), and the block
// BiCGSTAB (with its own cycle
// from cycleUnknowns()) goes on from it when that is not within the
// tolerance or the scalar cycle cannot be built. With `factors` (the
// fourth-order step's, DiffusionFactorRows.h) and factorRowsPreconditioner()
// on, the cycle is one on each of the rows' two one-ring factors, the line
// ending " on each of their two factors"; where either cannot be built,
// "BiCGSTAB on the rows along their normals: a level of their factors'
// cycles is singular or not finite, the cycle over the rows instead\n" and
// the scalar cycle. From cycleUnknowns()
// unknowns the sweeps before it stop after kCycleTrialSweeps, or sooner
// once their rate says they cannot finish within those, and its target
// takes their rate as unknown (0.9999). Answers within the solver's
// tolerance of the block solve's, not the same bits.
bool gaussSeidelBlocks(DiffusionSurface& surface, int step, bool alongNormals = false,
                       const StepFactors* factors = nullptr);
int& cycleUnknowns();
bool& normalRowSolve();
// Whether a step that gives its rows' factors has them precondition its
// solve along the normals (on unless a test or benchmark turns it off to
// compare with the cycle over the rows themselves).
bool& factorRowsPreconditioner();
// Whether the block solve reads the rows of its unknowns in the block pool
// when they lie there as it would pack them (on unless a test turns it off
// to compare with the packed copy: the same bits either way).
bool& blockRowsReadInPool();
// The target of the solve along the normals over the block solve's: 1
// unless a test tightens it (so that the blocks' rounding to floats shows
// on a small surface).
double& normalRowTargetScale();
// How many of the four stages of the solve along the normals' build (its
// rows as one value an unknown, the unknowns' graph, the factors' cycles,
// the cycle over the rows) sweeps cut short have built on their second
// thread while they run, at most: all unless a test lowers it, to check
// that the solve gives the same lines and bits whichever stages it builds
// itself.
int& normalBuildBesideSweeps();
// Further solvers of scalar rows, which no operation calls. Each solves
// in place for its unknowns, the vertices with a row and a usable own
// coefficient among its candidates: every vertex of kind 0 in index order
// (gaussSeidelInterior, conjugateGradient, preconditionedConjugateGradient)
// or the free-vertex list in its order (preconditionedConjugateGradientInner,
// explicitScheme). Every other vertex of a row (boundary, collar, without
// a row, held) is a known value moved to the right side. A candidate whose
// own coefficient is missing, zero or not finite keeps its position
// ("<solver>: %d rows without a usable diagonal keep their vertices in
// place\n"). Lines per sweep or iteration as the solvers of the flows,
// with step + 1:
//   "Max error = %e, Gauss Seidel = (%d, %d) \n" (no closing line),
//   "Max error = %e in Conjugate Gradient %d, %d\n",
//   "Max error = %e in Precondition Conjugate Gradient %d, %d\n" (the
//   inner variant measures the residual, runs no iteration when it is
//   already within the tolerance, and repeats the line at the end),
//   "Explicit Scheme, s = %d\n" once.
// At most kMaxSweeps sweeps or iterations; a solve that does not reach
// kSolverTolerance or meets a non-finite value puts the start positions
// back with a line ending "the step's start positions are kept" and
// returns false. The conjugate gradients normalise the rows by their own
// coefficient (the inner variant divides by it as a preconditioner); the
// explicit step turns rows (I + K) x = b into x := b - K x, later vertices
// of the list using the new positions of earlier ones.
bool gaussSeidelInterior(DiffusionSurface& surface, int step);
bool conjugateGradient(DiffusionSurface& surface, int step);
bool preconditionedConjugateGradient(DiffusionSurface& surface, int step);
bool preconditionedConjugateGradientInner(DiffusionSurface& surface, int step);
bool explicitScheme(DiffusionSurface& surface, int step);

}  // namespace orvex
