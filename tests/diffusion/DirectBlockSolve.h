// Direct solves by Eigen's sparse LU (test-only): of any sparse system, and
// of the block system a flow step's solve leaves in the vertices.
#pragma once

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <vector>

#include "tests/diffusion/DiffusionTestSupport.h"

namespace diffusion_test {

// The n x n system of entries t solved by a sparse LU for the right side or
// sides b (a vector, or one column each); its factorisation must succeed.
template <class Rhs>
typename Rhs::PlainObject luSolution(int n, const std::vector<Eigen::Triplet<double>>& t,
                                     const Eigen::MatrixBase<Rhs>& b) {
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(t.begin(), t.end());
    Eigen::SparseLU<Eigen::SparseMatrix<double>> lu;
    lu.compute(A);
    EXPECT_EQ(lu.info(), Eigen::Success);
    return lu.solve(b);
}

// The same for one right side, as a plain vector.
inline std::vector<double> luSolve(int n, const std::vector<Eigen::Triplet<double>>& t,
                                   const Eigen::VectorXd& b) {
    const Eigen::VectorXd x = luSolution(n, t, b);
    return std::vector<double>(x.data(), x.data() + n);
}

// The block system a flow step's Gauss-Seidel solve leaves in the vertices
// (rows normalised, own block cleared: x_i + sum_j B_j x_u = b_i over the
// free vertices it solved for), solved directly.
inline std::vector<double> directBlockSolve(const std::vector<int>& unknowns) {
    std::vector<int> slot(comp().vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) slot[unknowns[a]] = static_cast<int>(a);
    const int n = 3 * static_cast<int>(unknowns.size());
    std::vector<Eigen::Triplet<double>> t;
    Eigen::VectorXd b(n);
    for (size_t a = 0; a < unknowns.size(); ++a) {
        const DiffusionVertex& x = vert(unknowns[a]);
        for (int r = 0; r < 3; ++r) {
            b(3 * a + r) = x.rightSide[r];
            t.emplace_back(3 * a + r, 3 * a + r, 1.0);
        }
        for (int j = 0; j < x.rowLength; ++j) {
            const int s = slot[x.rowIndices[j]];
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) {
                    const double c = x.rowBlocks[9 * j + 3 * r + q];
                    if (c == 0.0) continue;
                    EXPECT_GE(s, 0) << "a known vertex left in the row of " << unknowns[a];
                    if (s >= 0) t.emplace_back(3 * a + r, 3 * s + q, c);
                }
        }
    }
    return luSolve(n, t, b);
}

}  // namespace diffusion_test
