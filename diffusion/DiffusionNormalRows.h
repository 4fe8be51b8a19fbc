#pragma once
// The block rows of a flow step whose every entry acts along its row's
// vertex normal, solved as the scalar system they are.
//
// Where the rows come from (DiffusionFlowMatrices.cpp): a step sums each
// row in double, the own block starting at the identity, and every term a
// surface-diffusion, sixth-order or Gauss-curvature step adds is an outer
// product c n_a v^T whose left factor is the row's own vertex normal n_a
// (x.normal of vertex a, as the step's weights left it): v is a
// neighbour's normal n_j for the fourth-order flow (c = tau/2 w_aj w_jb over
// the two-ring paths a -> j -> b), the normal n_m of the path's third vertex
// for the sixth-order one, and the vertex's vector weight for the Gauss
// curvature. So, by construction and not up to a tolerance, the summed row
// is I + n_a w_a.^T with one direction n_a for all of its blocks (the own
// block I + n_a w_aa^T). Dividing the row by its own block keeps that form:
// (I + n w^T)^-1 n = n / (1 + w . n), so the stored rows read
//     x_a + sum_b n_a w_ab^T x_b = b_a,
// and with s_a = sum_b w_ab . x_b
//     x_a = b_a - n_a s_a,   s_a + sum_b (w_ab . n_b) s_b = sum_b w_ab . b_b,
// a system of one unknown a vertex. Its residual rho maps to the block
// rows' residual exactly: r_a = n_a rho_a, so |r_a| = |n_a| |rho_a|.
//
// The Willmore step adds multiples of the identity to its blocks and does
// not have the form; the scalar mean-curvature step is scalar already. What
// else keeps it: identity rows (w = 0), known vertices moved to the right
// side (any right side will do), a row stored as summed (its own block not
// invertible) and normalised later by the solver (D^-1 n stays along n).
// The blocks are stored in floats, each entry float(n_r w_q), so they are
// of rank one up to that rounding only: w_ab is read back from a block as
// B^T n_a / |n_a|^2, and the system is solved for the move from a start
// x0, whose residual b - (I + B) x0 the block rows give, so that the
// rounding acts on the move and not on the positions.

#include <vector>

#include "diffusion/DiffusionMultilevel.h"

namespace orvex {

struct NormalRows {
    int size = 0;
    // The block rows and the directions they were made of, which must
    // outlive them: their entries are the blocks' (start, column), and w_ab
    // is read from its block where it is needed (3 doubles an entry held
    // would be 0.8 GB at 10^6 unknowns, for one use).
    const FloatBlockRows* blocks = nullptr;
    // Where the blocks lie when the rows hold none (blocks->blocks null):
    // entry e's at blockBase + 9 blockIndex[e], in the pool the rows were
    // assembled in, so that a surface with known vertices needs no copy
    // of its blocks for this solve.
    const float* blockBase = nullptr;
    const int* blockIndex = nullptr;
    const double* direction = nullptr;  // n_a, 3 an unknown
    // The scalar rows' entries w_ab . n_b but those of zero blocks,
    // compressed by row (start: size + 1 offsets into column and
    // coefficient): a fourth-order step's rows hold entries for three rings
    // and fill two, so about half of the blocks are zero and left out here
    // (19 of 37 kept at a vertex of valence 6). On the first flow-1 step at
    // 10^6 unknowns the product's share of the step's samples fell from
    // 4.5 % to 1.4 to 2 %, the process's peak by 70 MB; the counting pass
    // reads each block's floats only.
    // Where the only zero block of every row is its own entry (blocks->own,
    // stored as zero: the rows are normalised), as in rows of two rings, the
    // kept entries are the blocks' entries but that one: column stays empty
    // and the blocks' columns are read, skipping it (70 MB at 10^6
    // unknowns not copied).
    std::vector<int> start, column;
    std::vector<double> coefficient;

    // The column of unknown a's k-th kept entry (start[a] <= k < start[a + 1]).
    int columnAt(int a, int k) const;

    // The 9 floats of entry e.
    const float* blockOf(int e) const {
        return blockIndex ? blockBase + 9 * static_cast<size_t>(blockIndex[e])
                          : blocks->blocks + 9 * static_cast<size_t>(e);
    }
    // w_ab of entry e of unknown a's row.
    void weight(int a, int e, double w[3]) const;
    // y := s + the coefficients times s (one value an unknown); each row's
    // sum as over every entry of the blocks but for the sign of a zero.
    void apply(const double* s, double* y) const;
    // c_a := sum_b w_ab . r_b (r: 3 values an unknown).
    void project(const double* r, double* c) const;
    // The same as n_a . B_ab r_b / |n_a|^2 over the blocks these rows were
    // made of, where they lie; equal to project() up to rounding.
    void projectOnBlocks(const double* r, double* c) const;
    // y_a := r_a - n_a s_a.
    void expand(const double* r, const double* s, double* y) const;
    // |n_a|, which scales unknown a's residual to the block rows'.
    double scale(int a) const;
    // The scalar rows themselves over every entry of the blocks, 1 +
    // w_aa . n_a on the diagonal (its entry in its place, or appended where
    // a row has none), for the scalar cycle.
    ScalarRows unitRows() const;
};

// The rows of `rows` (normalised, own block the identity as applyUnit
// takes it) over their unknowns' directions (3 an unknown); both held by
// reference. With blockIndex, the blocks are read at blockBase +
// 9 blockIndex[e] (both held too) instead of in `rows`.
NormalRows normalRowsOf(const FloatBlockRows& rows, const std::vector<double>& directions,
                        const float* blockBase = nullptr, const int* blockIndex = nullptr);
NormalRows normalRowsOf(const FloatBlockRows& rows, std::vector<double>&& directions,
                        const float* = nullptr, const int* = nullptr) = delete;
NormalRows normalRowsOf(FloatBlockRows&& rows, const std::vector<double>& directions,
                        const float* = nullptr, const int* = nullptr) = delete;

}  // namespace orvex
