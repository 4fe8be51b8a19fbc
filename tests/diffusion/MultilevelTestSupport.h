// What the tests of the multilevel cycles share: the surfaces whose step
// rows they are built on, the one-ring graph of a step's unknowns, a cycle
// as Eigen's BiCGSTAB takes a preconditioner (test-only), and the cycles
// forced on small surfaces.
#pragma once

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/ParallelParts.h"
#include "diffusion/DiffusionMultilevel.h"
#include "tests/diffusion/DiffusionTestSupport.h"

namespace diffusion_test {

// A jittered icosphere of `level` stretched to an ellipsoid, with noise:
// rows of every size and shape, far from any symmetry.
inline TestMesh stretchedNoisySphere(int level) {
    return WithNoise(Stretched(JitteredOnSphere(Icosphere(level), 0.3f, 7u), 1.0f, 0.6f, 0.35f),
                     0.1f, 3u);
}

// An n x n open grid with noise: its unknowns' rows reach the known
// boundary vertices.
inline TestMesh noisyOpenGrid(int n) { return WithNoise(OpenGrid(n, n), 0.05f, 3u); }

// The one-ring graph of `unknowns` (vertices of the loaded component, in
// unknown order) as the solve gives it to the cycles: adjacency lists
// compressed by unknown, known vertices and the unknown itself left out.
inline void unknownsGraph(const std::vector<int>& unknowns, std::vector<int>& start,
                          std::vector<int>& list) {
    std::vector<int> slot(comp().vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) slot[unknowns[a]] = static_cast<int>(a);
    start.assign(unknowns.size() + 1, 0);
    list.clear();
    for (size_t a = 0; a < unknowns.size(); ++a) {
        for (int u : vert(unknowns[a]).neighbourList)
            if (u >= 0 && u < static_cast<int>(slot.size()) && slot[u] >= 0 &&
                slot[u] != static_cast<int>(a))
                list.push_back(slot[u]);
        start[a + 1] = static_cast<int>(list.size());
    }
}

// A multilevel cycle (of either block size) as Eigen's BiCGSTAB takes a
// preconditioner.
template <class Cycle>
struct EigenCycle {
    const Cycle* M = nullptr;
    EigenCycle() = default;
    template <class Matrix>
    explicit EigenCycle(const Matrix&) {}
    template <class Matrix>
    EigenCycle& analyzePattern(const Matrix&) {
        return *this;
    }
    template <class Matrix>
    EigenCycle& factorize(const Matrix&) {
        return *this;
    }
    template <class Matrix>
    EigenCycle& compute(const Matrix&) {
        return *this;
    }
    Eigen::ComputationInfo info() const { return Eigen::Success; }
    template <class Rhs>
    Eigen::VectorXd solve(const Rhs& b) const {
        const Eigen::VectorXd in = b;
        Eigen::VectorXd out(in.size());
        M->apply(in.data(), out.data());
        return out;
    }
};

// The largest |x - y| over n values, and the largest |y|.
struct Apart {
    double worst = 0.0, scale = 0.0;
};
inline Apart apart(const double* x, const double* y, size_t n) {
    Apart d;
    for (size_t m = 0; m < n; ++m) {
        d.worst = std::max(d.worst, std::fabs(x[m] - y[m]));
        d.scale = std::max(d.scale, std::fabs(y[m]));
    }
    return d;
}

// BiCGSTAB to 10^-10 on A z = b, with the cycle M as its preconditioner and
// with the rows alone: with the cycle it must end within 10^-7 of the
// direct solution's size from it, in at most 1 / fewer of the iterations
// the rows need alone.
template <class Cycle>
void expectCycleLeadsToTheDirectSolution(const Eigen::SparseMatrix<double>& A,
                                         const std::vector<double>& b, const Cycle& M,
                                         const std::vector<double>& direct, int fewer) {
    const Eigen::Map<const Eigen::VectorXd> side(b.data(), static_cast<int>(b.size()));
    Eigen::BiCGSTAB<Eigen::SparseMatrix<double>, EigenCycle<Cycle>> withCycle;
    withCycle.compute(A);
    withCycle.preconditioner().M = &M;
    withCycle.setTolerance(1e-10);
    withCycle.setMaxIterations(200);
    const Eigen::VectorXd x = withCycle.solve(side);
    Eigen::BiCGSTAB<Eigen::SparseMatrix<double>, Eigen::IdentityPreconditioner> alone;
    alone.compute(A);
    alone.setTolerance(1e-10);
    alone.setMaxIterations(2000);
    const Eigen::VectorXd y = alone.solve(side);
    EXPECT_EQ(y.size(), x.size());
    const Apart d = apart(x.data(), direct.data(), direct.size());
    EXPECT_GT(d.scale, 0.0);
    EXPECT_LE(d.worst, 1e-7 * d.scale);
    EXPECT_LE(fewer * withCycle.iterations(), alone.iterations())
        << withCycle.iterations() << " iterations with the cycle, " << alone.iterations()
        << " alone";
}

// While in scope: the multilevel cycles from no unknowns on, the loops
// split in `parts` (0: as the machine has them) and, with blocks, the
// block solve forced where the rows act along the normals.
struct ForcedCycles {
    explicit ForcedCycles(int parts, bool blocks = false) {
        cycleUnknowns() = 0;
        ForcedParts() = parts;
        if (blocks) normalRowSolve() = false;
    }
    ~ForcedCycles() {
        cycleUnknowns() = kCycleUnknowns;
        ForcedParts() = 0;
        normalRowSolve() = true;
    }
};

}  // namespace diffusion_test
