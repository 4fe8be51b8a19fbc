#pragma once
// A multilevel preconditioner of a flow step's block rows: aggregation over
// the surface's one-ring graph, a prolongator P smoothed by one damped
// block-Jacobi step, Galerkin coarse rows P^T A P and a dense factorisation
// at the coarsest level; one V-cycle per application, smoothed before and
// after the coarse correction by a Chebyshev polynomial of degree 2 in the
// block-Jacobi-scaled rows D^-1 A at the finest level and by one block
// Gauss-Seidel sweep at the coarser ones (the scalar rows' cycle: by the
// polynomial of degree 2 there, on threads). It is the same linear operator
// every time it is applied, so BiCGSTAB takes it as its right
// preconditioner. On the rows of the first flow-1 step on jittered spheres
// (the client's defaults, rows summed in double) it took BiCGSTAB 19
// iterations at 10^4 vertices, 39 at 10^5 and 93 at 2.5 x 10^5, where the
// rows alone need 202 and then more than their bound allows. Its set-up and
// memory grow with the rows (at 10^5 unknowns about 2 KB an unknown once
// built, 3.3 KB while building, when it reads the solve's packed rows as
// its finest level), which pays only on large surfaces. Its products, residuals, restriction,
// prolongation and the finest level's polynomial run row by row on
// threads, each row as on one (the same bits on any number of them); the
// block cycle's coarser levels' sweeps (about a ninth of the rows) run in
// order on one thread. The first sweep of such a level starts from zero, so it reads
// only the unknowns before each row, and the residual it leaves only those
// after: each row is read once for both. Its build runs on threads the
// same way (the rows of every product, P^T, the coarse graph, the power
// iteration's products), but for the greedy aggregation's passes that read
// the aggregates made before them and the power iteration's sums, in order.
//
// The polynomial covers the eigenvalues of D^-1 A from 1.2 times the power
// iteration's estimate of the largest (which it approaches from below) down
// to a quarter of that; the smaller ones are the coarse levels' part. It
// reads the finest rows five times a cycle (two products each side and the
// residual passed down) where the sweeps read them twice, but on threads:
// with the sweeps the finest level's Gauss-Seidel in order took most of
// the time (backward 24 %, forward 13 %). On those spheres, the process
// pinned to two cores of a loaded machine, runs taking turns, the first
// step took with the sweeps 14.1 and 15.0 s (45 iterations) at 10^5 and
// 96 s (102) at 2.5 x 10^5, with the polynomial 11.4 and 12.8 s (39) and
// 76 s (93), at 10^6 870 s (279) against 680 s (221); in an earlier round, the bound
// raised 1.1, 20.5 s against 13 s (33) and 108 s against 50 s (95). The instructions of the step at
// 10^4 (the cycle forced) grew from 4.80 to 5.30 x 10^9, those of an
// application from 43 to 77 x 10^6, most of them now on threads. The
// answers moved by up to 7 x 10^-5 mean edges at 10^5, 10^-3 at
// 2.5 x 10^5 and 1.5 x 10^-3 at 10^6; on a stretched noisy torus of 10^5 vertices (208 iterations
// with the sweeps, 199 with the polynomial) by 0.08, where any two of the
// cycles measured here ended 0.02 to 0.12 edges apart at the same largest
// residual.
//
// Its levels coarsen alike at every size (about nine unknowns to one, to
// some 140 at the coarsest), and as a stationary iteration it contracts a
// rough residual by about 0.97 a cycle at 10^5 and at 2.5 x 10^5 unknowns.
// Yet BiCGSTAB needs 46, 98 and 278 iterations at 10^5, 2.5 x 10^5 and 10^6
// with the sweeps at the finest level (39, 93 and 221 with the polynomial):
// its largest residual falls to about 10^-8 in 10 to 20 iterations at any
// size, then lingers for the rest, its largest entry on a different
// unknown every few iterations (below: spread over some 10^3 of them).
// Measured on those spheres and not kept: a coarse rotation per aggregate
// beside its translation (27 iterations at 10^5 but 90 at 2.5 x 10^5, with
// 2.6 times the memory), the same rotation on the first coarse level only,
// translations below (41 and 90, twice that level's unknowns, no faster), a
// W-cycle, two sweeps, other prolongator dampings (the same contraction),
// restarting BiCGSTAB when its shadow residual turns orthogonal (fewer at
// 10^5, 136 to 254 at 2.5 x 10^5), coloured sweeps on threads (more
// iterations, no faster on a shared machine) and restriction by the rows
// before they were divided by their own blocks (diverges: the rows are not
// symmetric). Of the finest level's polynomial (iterations at 10^5): its
// interval reaching down to a 30th of the bound (83), an 8th (51), a 6th
// (46), a 5th (42) or a third (38); degree 3 (36; 88 at 2.5 x 10^5, half as
// many products again), 4 (61, to a 30th); degree 1, the damped block
// Jacobi step (45 and 112 at 2.5 x 10^5, as fast as degree 2 there, but 247
// on the torus); the bound raised 1.1 (33, 95 and 251 at 10^6, 209 on the torus, but on
// the tests' flat torus Eigen's BiCGSTAB stopped 1.15 x 10^-7 of the
// solution's size from the direct solve, beyond their 10^-7), 1.15 and 1.3;
// the polynomial on every level but the coarsest (34, 92 at 2.5 x 10^5, no
// faster on two cores). The coarse correction over-corrected, x += a P e,
// on every level by a = 1.2, 1.3, 1.4, 1.5, 1.7 and 2 (35, 35, 40, 54, 44
// and 43; 80, 79 and 72 at 2.5 x 10^5 by the first three; by 1.3 a cycle
// left the step's residual above the stationary iteration's bound) and
// below the finest level only by 1.4 (33 and 83): as scattered as the
// counts over the polynomial's parameters, and growing with the surface.
//
// Nothing in their rows sets the lingering unknowns apart: at 10^5 every
// row of that step has 37 entries whose other blocks sum (Frobenius) to 1.8
// to 1.97 times its own, and the unknowns holding the largest residual lie
// in aggregates of the common size (8 to 12 unknowns) at any distance from
// the sphere's irregular vertices; the residual is spread over some 10^3
// unknowns at a time (its 2-norm about 40 times its largest). They are
// more often than their share the unknowns that joined a neighbour's
// aggregate (62 % of the lingering iterations, 23 % of the unknowns), yet
// joining the aggregate holding most of their neighbours took 48
// iterations, one or two more sweeps over them alone after each cycle 42,
// and leaving them to aggregates of their own 42 with three times the
// coarse unknowns and twice the time. The error the solve
// leaves is the smoothest motion along the normals (95 % normal, 96 % of
// that in spherical harmonics of degree up to 2), where the rows' smallest
// eigenvalues lie: the inverse of the rows weighs any residual so.
// Also measured at 10^5 (45 iterations) and not
// kept: a correction within global modes after each cycle (the normals:
// 44 to 59, rotations 45, the normals times harmonics up to degree 2: 45),
// each aggregate's translation turned from its mean normal to each
// vertex's (59), restriction smoothed from the left, R = T^T (I - w A D^-1)
// (49), the prolongator smoothed twice (over 300), two sweeps each way on
// the coarse levels (53; three: 45) or on every level (43, about twice the
// time), a coarsest level of up to 1500 rows (44), the sweep after the
// coarse correction damped by 0.7 to 0.85 (39 to 43 at 10^5; by 0.85 and
// 0.9, 103 and 101 at 2.5 x 10^5, where the cycle took 102) or
// over-relaxed by 1.3 (52), and the finest backward sweep taking the
// products of the unknowns before each row ahead on threads (the same
// bits, about a tenth slower a cycle on two busy cores).
//
// Also measured and not kept (iterations at 10^4, 10^5 and 2.5 x 10^5, the
// step's seconds at the last two and its peak in GB, one run each on two
// quiet cores, where this cycle took 14, 39 and 93, 8.3 and 33 s, 0.70 and
// 1.7 GB): per aggregate the linear functions of its tangent plane beside
// the constants, the three translations times 1, u and v orthonormalised
// over it (up to 9 coarse unknowns an aggregate; the coarser levels' from
// the aggregates' centroids): 9, 26 and 79, 19 and 102 s, 1.6 and 3.9 GB;
// the same over aggregates of the two-ring graph: 14, 34 and 86, 8.5 and
// 35 s, 0.91 and 2.3 GB; the prolongator smoothed by the degree-2
// polynomial smallest in energy over [0, rho], (1 - 2.89 x / rho)
// (1 - 1.11 x / rho): 12, 35 and 113, 14 and 67 s, 1.1 and 2.7 GB; the
// linear functions with that polynomial over two rings: 15, 38 and 95, 16
// and 69 s, 1.4 and 3.4 GB (over one ring 32 at 10^5, 116 s, 3.9 GB);
// aggregates of the two-ring graph alone: 25 at 10^4. A K-cycle, two GCR
// steps on the first coarse level preconditioned by the cycle below it:
// 19, 87 and past the bound (the cycle is no longer one linear operator);
// on every coarse level 19, 40 and past the bound. Ten GCR steps on every
// coarse level, near the two-level method with exact coarse solves: 15, 34
// and 98 (with the linear functions 9 and 29): the growth is in the finest
// level and its first coarse one, not in the count of levels. The answers
// of all of them stayed within 3 x 10^-4 mean edges of this cycle's at
// 10^5 and 2.8 x 10^-3 at 2.5 x 10^5.
//
// What the rows of that step are: every off-diagonal block is of rank one,
// n_a w^T with n_a one direction for all of row a's blocks, and the own
// block is the identity, so the rows are I + N W: on the part of an
// unknown across its n_a they are the identity, and a solve is, exactly, a
// scalar one over the components along the n_a. On smooth fields along
// the sphere's normals (spherical harmonics of degree 0 to 3)
// the Rayleigh quotient is 0.012 at every size, 0.99 on tangential fields
// and 0.67 on a translation (its tangential part). Measured and not kept:
// a coarse space of normal fields only, each aggregate's 1, u and v times
// its vertices' normals (one block an aggregate): 21 and 61 with normals
// fitted to the one-rings' positions, 21 and 159 with the rows' own n_a;
// the cycle applied after the part of the answer across the n_a was set
// exactly (one product more): 15, 34 and 95, 10 and 41 s.
//
// The finest rows were first read in place, in the vertices' own storage:
// per unknown a pointer to its row and, per entry, its vertex and that
// vertex's unknown. Packed in unknown order (one block of floats, one of
// columns, about 1.5 KB an unknown besides the vertices' rows) an iteration
// (two applications and two products, bench_diffusion_flows,
// BM_CycleIteration, two cores of a loaded machine, runs taking turns) took
// 130 to 166 ms where 169 to 190 ms at 10^5 and 2.05 s where 2.66 s at
// 10^6; the instructions of an application at 10^4 fell from 77 to 67 x
// 10^6. Of a cycle's time there (timed in place, the same runs), the
// finest level took about 72 % (the polynomial before the coarse
// correction 16 %, the residual 14 %, restriction and prolongation 9 %,
// the polynomial after it 33 %) and the coarser levels' sweeps in order
// 26 % at 10^6 (23 % at 10^5), most of it the first coarse level's. Measured
// and not kept: the polynomial's two passes after the coarse correction,
// and its second pass before it with the residual, each pair taken over
// the rows at once (a row's second pass as soon as the first passes of its
// columns were done, within 256 or 2048 rows, so that its entries came
// from the cache; the same bits), 10 to 30 % slower an iteration at 10^5.
//
// The scalar cycle, on the rows along the normals of the first flow-1 step of
// jittered spheres (BiCGSTAB's iterations at 10^4 (the cycle forced), 10^5 and
// 10^6 unknowns, where the block cycle's settings took 25, 53 and 80): its
// coarser levels smoothed by one damped Jacobi step each side, on threads, 29,
// 50 and 83, an application at 10^6 a quarter to a third faster (the sweeps in
// order had been about a third of it); with the prolongator's damping 1 as
// well, 37, 48 and 73, on a stretched noisy sphere of 4 x 10^4 unknowns
// (forced) 248 where 339; by the polynomial of degree 2 instead (kept), 26, 42
// and 71, 202 on the stretched sphere. Measured and not kept (at 10^5, then
// 10^6): the finest polynomial of degree 1, 3 or 4 (61, 42, 43, slower; 3 with
// the Jacobi steps and damping 1 106 at 10^6), its interval down to a 3rd, 5th,
// 6th or 8th of the bound (47, -, 45, 46; a 5th 73 at 10^6), the bound raised
// 1.1 or 1.3 (49, 55; 1.1 72 at 10^6), the prolongator's damping 0.8, 1.15 or
// 1.5 (101 at 10^6; 46 and 67 at 10^6 but 360 on the stretched sphere; 48), two
// sweeps (46), a W-cycle (45; from the first coarse level 42, but 132 at 10^6),
// the coarser levels smoothed by the polynomial of degree 3 or 4 (44, 42; 78,
// 80 at 10^6, with the prolongator's damping 4/3) and the sweeps in 8, 16 or 32
// fixed parts on threads, each in order (57, 47, 52; 16 took 79 at 10^6, but no
// faster an application than in order on one thread).

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvex {

// Square rows of N x N double blocks (row-major), compressed by row: N = 3
// for a flow step's block rows, 1 for the scalar rows of a solve along the
// normals (DiffusionNormalRows.h).
template <int N>
struct SquareRows {
    static constexpr int kBlock = N;
    int size = 0;                // block rows (and columns)
    std::vector<int> start;      // size + 1 offsets into column
    std::vector<int> column;     // block column of each entry
    std::vector<double> blocks;  // N * N doubles an entry

    // y := A x (N doubles a block row); rows on threads.
    void apply(const double* x, double* y) const;
    size_t bytes() const;
};
using BlockRows = SquareRows<3>;
using ScalarRows = SquareRows<1>;

// Scalar rows whose values are held as floats, read into double arithmetic:
// the finest level of a scalar cycle whose settings ask for it (8 bytes an
// entry where 12, on the level every smoothing pass reads).
struct FloatScalarRows {
    static constexpr int kBlock = 1;
    int size = 0;
    std::vector<int> start;   // size + 1 offsets into column
    std::vector<int> column;  // column of each entry
    std::vector<float> values;
    size_t bytes() const;
};

// Frees an array only where it is its holder's own (not one it reads where
// another holder keeps it).
struct ColumnRelease {
    bool owned = true;
    void operator()(int* p) const {
        if (owned) delete[] p;
    }
};

// The rows a block solve holds, packed in unknown order as the finest level
// reads them: unknown a's entries are start[a] .. start[a + 1], each the
// unknown of its column and 9 floats (row-major); an entry whose vertex has
// no unknown is left out, and the entry of a's own unknown (own[a], -1 for
// none) reads as its block plus the identity. Read in double, they are the
// same operator as their BlockRows copy, bit for bit. One block of floats
// and one of columns, read front to back, where the rows as held per vertex
// cost an indirection per entry (vertex to unknown) and a jump per row.
struct FloatBlockRows {
    // A row as the solve holds it: 9 floats an entry and the vertex of each.
    struct Row {
        const float* blocks;
        const int* vertices;
        int length;
    };
    static constexpr int kBlock = 3;
    int size = 0;  // unknowns
    std::vector<int> start;
    std::unique_ptr<int[], ColumnRelease> column;
    // 9 floats an entry: packed's own copy, or rows that already lay packed
    // where they were made (read in place; their holder outlives these).
    const float* blocks = nullptr;
    std::unique_ptr<float[]> packedBlocks;
    std::vector<int> own;

    // Where pack puts the entries' blocks.
    enum class Blocks {
        copy,     // a copy of their own, packedBlocks
        inPlace,  // none: the rows lie one after the other in unknown order and
                  // every entry has an unknown, so blocks reads them where they are
        index,    // each entry's block as its index (4 bytes) in blocks of 9
                  // floats from `pool`, which holds every row at whole blocks,
                  // into *index; blocks stays null
    };
    // Packs the rows of unknowns 0 .. count - 1, slot mapping a vertex to its
    // unknown (-1 for none); rows on threads. With Blocks::inPlace and
    // `vertices`, every vertex of the rows is its own unknown and their
    // vertices lie one row after the other from there: column reads them
    // where they are (their holder outlives these) instead of a copy.
    void pack(const Row* rows, int count, const int* slot, Blocks to = Blocks::copy,
              const float* pool = nullptr, std::unique_ptr<int[]>* index = nullptr,
              int* vertices = nullptr);
    // y := x + the entries' blocks times x, each row in entry order, every
    // block as stored (the solve's product of its normalised rows, whose
    // own unknown is the identity); rows on threads.
    void applyUnit(const double* x, double* y) const;
    long long entries() const { return start.empty() ? 0 : start[size]; }
    size_t bytes() const;
};

// How a cycle over rows of N x N blocks smooths and interpolates.
struct CycleSettings {
    // Damping of the prolongator's smoothing step, over the largest
    // eigenvalue of the diagonally scaled rows.
    double prolongatorDamping;
    // The finest level's smoother: a Chebyshev polynomial of this degree in
    // the block-Jacobi-scaled rows, over the eigenvalues from the largest
    // one (the power iteration's estimate raised by boundRaise) down to a
    // span-th of it; the smaller ones are the coarse levels' part.
    int smootherDegree;
    double boundRaise;
    double span;
    // The coarser levels' smoother: the same polynomial of this degree over
    // each level's own rows, or with 0 one block Gauss-Seidel sweep each
    // side of the coarse correction, in order on one thread.
    int coarseDegree;
    // Scalar cycles: the finest rows' values rounded to floats once, every
    // level built from and smoothed with the rounded values.
    bool floatFinest = false;
};

// The V-cycle over rows of N x N blocks: the same aggregation of the same
// graph, prolongator, Galerkin coarse rows, smoothers and dense coarsest
// level for the block rows (N = 3, MultilevelPreconditioner) and the scalar
// rows along the normals (N = 1, ScalarMultilevelPreconditioner), each
// with N values an unknown. One linear operator, the same bits on any
// number of threads.
template <int N>
class MultilevelCycle {
public:
    // Builds the levels of `rows` (moved in), whose unknowns are joined by
    // the graph `neighbours` (adjacency lists compressed by unknown: the
    // neighbours of unknown a are neighbourList[neighbourStart[a] ..
    // neighbourStart[a + 1])). False, the preconditioner unusable, when a
    // diagonal block or the coarsest rows are singular, zero or not finite.
    // settings: how the cycle smooths and interpolates, where the cycle's
    // own settings (nullptr) do not suit the rows (second-order rows);
    // read while building only.
    bool build(SquareRows<N> rows, const std::vector<int>& neighbourStart,
               const std::vector<int>& neighbourList, const CycleSettings* settings = nullptr);
    // The same over scalar rows whose values are already in floats (N = 1),
    // with settings that round the finest values to floats: the same levels
    // and the same bits as over those rows in double, without the doubles.
    template <int M = N, std::enable_if_t<M == 1, int> = 0>
    bool build(FloatScalarRows rows, const std::vector<int>& neighbourStart,
               const std::vector<int>& neighbourList, const CycleSettings* settings);
    // The same over the solve's packed block rows (N = 3), which must
    // outlive the preconditioner: the same levels and the same bits as over
    // their copy in double, without that copy (about half the bytes).
    template <int M = N, std::enable_if_t<M == 3, int> = 0>
    bool build(const FloatBlockRows& rows, const std::vector<int>& neighbourStart,
               const std::vector<int>& neighbourList);

    // z := M^-1 r: one V-cycle from zero (N doubles per unknown).
    void apply(const double* r, double* z) const;

    int levels() const { return static_cast<int>(levels_.size()); }
    int levelSize(int l) const { return levels_[l].A.size; }
    size_t bytes() const;

private:
    struct Level {
        SquareRows<N> A;  // no entries at the finest level when it reads the packed rows
        SquareRows<N> P;  // from the next level's unknowns to these
        SquareRows<N> R;  // P^T: from these to the next level's
        std::vector<double> inverseDiagonal;     // N * N per row
        int degree = 0;                          // Chebyshev smoother's degree, 0 for Gauss-Seidel
        double theta = 0, delta = 0;             // its interval's centre and half width
        mutable std::vector<double> x, b, r, d;  // work vectors (none of x, b at the finest)
    };
    // The levels below the finest one, which levels_ holds alone, over the
    // finest unknowns' graph (read, not copied).
    bool coarsen(const std::vector<int>& fineStart, const std::vector<int>& fineList);
    void cycle(size_t l, const double* b, double* x) const;
    // f(rows of level l): the copy or, at the finest level, the packed rows
    // or the rows in floats.
    template <class F>
    void onRows(size_t l, F f) const {
        if constexpr (N == 3)
            if (l == 0 && finest_) return f(*finest_);
        if constexpr (N == 1)
            if (l == 0 && finestInFloats_) return f(finestFloats_);
        f(levels_[l].A);
    }

    std::vector<Level> levels_;
    const FloatBlockRows* finest_ = nullptr;  // the packed rows read in place, if any
    FloatScalarRows finestFloats_;            // the finest rows, with floatFinest
    bool finestInFloats_ = false;
    const CycleSettings* settings_ = nullptr;  // while building; nullptr: the cycle's own
    std::vector<double> coarsestLu_;           // dense LU of the coarsest rows, partial pivoting
    std::vector<int> coarsestPivot_;
};
using MultilevelPreconditioner = MultilevelCycle<3>;
using ScalarMultilevelPreconditioner = MultilevelCycle<1>;

extern template struct SquareRows<3>;
extern template struct SquareRows<1>;
extern template class MultilevelCycle<3>;
extern template class MultilevelCycle<1>;

}  // namespace orvex
