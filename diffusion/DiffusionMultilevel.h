#pragma once
// A multilevel preconditioner of a flow step's block rows: aggregation over
// the surface's one-ring graph, a prolongator P smoothed by one damped
// block-Jacobi step, Galerkin coarse rows P^T A P and a dense factorisation
// at the coarsest level; one V-cycle with one block Gauss-Seidel sweep
// before and after per application. It is the same linear operator every
// time it is applied, so BiCGSTAB takes it as its right preconditioner. On
// the rows of the first flow-1 step on jittered spheres (the client's
// defaults, rows summed in double) it took BiCGSTAB 18 iterations at 10^4
// vertices, 46 at 5 x 10^4 and 46 at 10^5, where the rows alone need 202 and
// then more than their bound allows. Its set-up and memory grow with the
// rows (about 5.9 KB an unknown at 10^5), which pays only on large surfaces.

#include <cstddef>
#include <vector>

namespace orvex {

// Square rows of 3 x 3 double blocks (row-major), compressed by row.
struct BlockRows {
    int size = 0;                // block rows (and columns)
    std::vector<int> start;      // size + 1 offsets into column
    std::vector<int> column;     // block column of each entry
    std::vector<double> blocks;  // 9 doubles an entry

    // y := A x (3 doubles a block row).
    void apply(const double* x, double* y) const;
    size_t bytes() const;
};

class MultilevelPreconditioner {
public:
    // Builds the levels of `rows` (moved in), whose unknowns are joined by
    // the graph `neighbours` (adjacency lists compressed by unknown: the
    // neighbours of unknown a are neighbourList[neighbourStart[a] ..
    // neighbourStart[a + 1])). False, the preconditioner unusable, when a
    // diagonal block or the coarsest rows are singular or not finite.
    bool build(BlockRows rows, const std::vector<int>& neighbourStart,
               const std::vector<int>& neighbourList);

    // z := M^-1 r: one V-cycle from zero (3 doubles per unknown).
    void apply(const double* r, double* z) const;

    int levels() const { return static_cast<int>(levels_.size()); }
    int levelSize(int l) const { return levels_[l].A.size; }
    size_t bytes() const;

private:
    struct Level {
        BlockRows A;
        BlockRows P;                          // from the next level's unknowns to these
        BlockRows R;                          // P^T: from these to the next level's
        std::vector<double> inverseDiagonal;  // 9 per row
        mutable std::vector<double> x, b, r;  // the cycle's work vectors
    };
    void cycle(size_t l, const double* b, double* x) const;
    void smooth(const Level& L, const double* b, double* x, bool forward) const;

    std::vector<Level> levels_;
    std::vector<double> coarsestLu_;  // dense LU of the coarsest rows, partial pivoting
    std::vector<int> coarsestPivot_;
};

}  // namespace orvex
