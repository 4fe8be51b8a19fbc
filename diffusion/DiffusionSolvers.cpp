// Linear solvers of a flow step's rows on the diffusion surface's current
// component: the two Gauss-Seidel solvers the flows use, and the further
// scalar solvers (Gauss-Seidel over every interior vertex, conjugate
// gradients without and with a diagonal preconditioner, one explicit step).
//
// Every solver writes the new positions into `current` and changes the rows
// and right sides in place. None of them runs without bound: at most
// kMaxSweeps sweeps or iterations, and a solve that does not reach the
// tolerance or meets a non-finite value puts the step's start positions back
// with a printed line. A row without a usable diagonal (missing, zero or not
// finite) keeps its vertex in place, as a known value of the other rows.
#include "diffusion/DiffusionSolvers.h"

#include <immintrin.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diffusion/DiffusionBlockProducts.h"
#include "diffusion/DiffusionFactorRows.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionMultilevel.h"
#include "diffusion/DiffusionNormalRows.h"
#include "diffusion/DiffusionParallel.h"
#include "numeric/linear_algebra.h"

namespace orvex {

namespace {

// n copies of value, on huge pages once large, their pages faulted on
// threads: a solve's vectors are written once per unknown before their
// first sweep.
template <class T>
std::vector<T> filled(size_t n, T value) {
    std::vector<T> v;
    AssignOnHugePages(v, n, value);
    return v;
}

bool hasRow(const DiffusionVertex& x, bool block) {
    return x.rowLength > 1 && static_cast<int>(x.rowIndices.size()) == x.rowLength &&
           static_cast<int>(x.rowBlocks.size()) >= (block ? 9 : 1) * x.rowLength;
}

bool finiteBlock(const float* B) {
    bool finite = true;
    for (int k = 0; k < 9; ++k) finite = finite && std::isfinite(B[k]);
    return finite;
}

// Whether the floats from v on are all finite and none of them is a -0
// (what the normalisation of a row by an identity block changes): their
// bits compared, without a branch a float.
bool plainValues(const float* v, int count) {
    uint32_t special = 0;
    for (int k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, v + k, sizeof bits);
        special |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u) |
                   static_cast<uint32_t>(bits == 0x80000000u);
    }
    return special == 0;
}

// Whether a block holds a -0, the one value that adding +0 changes.
bool negativeZeroIn(const float* B) {
    bool found = false;
    for (int k = 0; k < 9; ++k) found = found || (B[k] == 0.0f && std::signbit(B[k]));
    return found;
}

// The positions of `list` at the start of a solve, to put back when it fails.
struct StartPositions {
    DiffusionComponent& C;
    const std::vector<int>& list;
    std::vector<float> saved;
    StartPositions(DiffusionComponent& c, const std::vector<int>& l) : C(c), list(l) {
        saved = filled(3 * list.size(), 0.0f);
        for (size_t n = 0; n < list.size(); ++n)
            for (int k = 0; k < 3; ++k) saved[3 * n + k] = C.vertices[list[n]].current[k];
    }
    void restore() const {
        for (size_t n = 0; n < list.size(); ++n)
            for (int k = 0; k < 3; ++k) C.vertices[list[n]].current[k] = saved[3 * n + k];
    }
};

// The larger of two changes; a NaN must not look like convergence.
float largerChange(float change, float d) {
    return (std::isnan(d) || std::isnan(change)) ? NAN : std::max(change, d);
}

void reportFailure(const char* name, const char* what, int count, int step) {
    std::printf("%s did not converge in %d %s at step %d: the step's start positions are kept\n",
                name, count, what, step + 1);
}

// When the largest change of a sweep says the solve is done. A small change
// alone is no proof: where the sweeps contract the error only by a factor rho
// close to 1, the error left is about change * rho / (1 - rho), many times
// the change. rho is taken as the largest ratio of successive changes over
// the last kRateSweeps sweeps; the solve is done when that estimate and the
// change are both within the tolerance, or when the change is down to the
// rounding of the positions (no sweep can do better).
class StopRule {
public:
    StopRule(float tolerance, float rounding) : tolerance_(tolerance), rounding_(rounding) {}

    bool done(float change) {
        recent_[sweeps_ % kRateSweeps] = change;
        ++sweeps_;
        if (change == 0.0f) return true;
        if (!(change <= tolerance_)) return false;
        if (change <= rounding_) return true;
        if (sweeps_ <= kRateSweeps) return false;
        const float rho = rate();
        return rho < 1.0f && change * rho / (1.0f - rho) <= tolerance_;
    }

    // True when, at the rate the last sweeps showed, the `left` sweeps
    // still allowed cannot bring the change within the tolerance.
    bool outOfReach(float change, int left) const {
        if (sweeps_ <= kRateSweeps || !(change > tolerance_)) return false;
        const double rho = rate();
        return rho >= 1.0 || change * std::pow(rho, left) > tolerance_;
    }

    // The rate at which the last sweeps contracted the changes; 1 before
    // there are enough of them.
    float rate() const {
        if (sweeps_ <= kRateSweeps) return 1.0f;
        float rho = 0.0f;
        for (int k = 0; k + 1 < kRateSweeps; ++k) {
            const float newer = recent_[(sweeps_ - 1 - k) % kRateSweeps];
            const float older = recent_[(sweeps_ - 2 - k) % kRateSweeps];
            rho = std::max(rho, older > 0.0f ? newer / older : 1.0f);
        }
        return rho;
    }

private:
    static constexpr int kRateSweeps = 4;
    float tolerance_, rounding_;
    float recent_[kRateSweeps] = {};
    int sweeps_ = 0;
};

// The normalised rows of the vertices a Gauss-Seidel solve solves for, read
// in place as one operator in double: x_i + sum_j B_j x_(u_j) = b_i (B_j a
// 3 x 3 block, or a scalar times the identity). Entries of vertices outside
// the list (free vertices without a usable row) are known values moved to
// the right side. Block rows are read packed (the blocks of the unknowns'
// entries in unknown order, each with its unknown), as the multilevel cycle
// reads them too: a pass over them reads about 1.5 KB an unknown, front to
// back, where the rows as held per vertex took a lookup of every entry's
// unknown and a jump per row. Where the unknowns' rows do not lie in the
// pool as packed (a surface with known vertices), the packed rows first
// hold their entries alone, each block read where it lies in the pool
// through an index; the blocks are copied only when the solve goes on with
// BiCGSTAB on them (packBlocks()). The solve along the normals reads them
// in the pool, without the gigabyte of fresh pages the copy takes at 10^6
// vertices.
struct SolvedRows {
    // The vertex's row blocks (1 or 9 floats an entry), its row (ascending)
    // and their length.
    using Row = FloatBlockRows::Row;
    const bool block;
    std::vector<Row> rows;  // one per unknown; none once block rows are packed
    std::vector<int> slot;  // vertex -> unknown, -1 for a known vertex
    std::vector<double> b;  // 3 per unknown
    FloatBlockRows packed;  // the block rows of the unknowns (blocks in the pool, see inPool)
    // Until packBlocks(), where packed.blocks is null: packed entry e's
    // block at poolBase + 9 blockIndex[e].
    const float* poolBase = nullptr;
    std::unique_ptr<int[]> blockIndex;

    SolvedRows(const DiffusionComponent& C, const std::vector<int>& list, bool blockRows)
        : block(blockRows),
          rows(filled(list.size(), Row{})),
          slot(filled(C.vertices.size(), -1)),
          b(filled(3 * list.size(), 0.0)) {
        for (size_t a = 0; a < list.size(); ++a) slot[list[a]] = static_cast<int>(a);
        for (size_t a = 0; a < list.size(); ++a) {
            const DiffusionVertex& x = C.vertices[list[a]];
            rows[a] = {x.rowBlocks.data(), x.rowIndices.data(), x.rowLength};
            for (int r = 0; r < 3; ++r) b[3 * a + r] = x.rightSide[r];
            for (int j = 0; j < x.rowLength; ++j) {
                const int u = x.rowIndices[j];
                if (slot[u] >= 0) continue;
                double known[3];
                entry(rows[a], j, C.vertices[u].current, known);
                for (int r = 0; r < 3; ++r) b[3 * a + r] -= known[r];
            }
        }
        if (block) {
            using Blocks = FloatBlockRows::Blocks;
            const int count = static_cast<int>(list.size());
            if (blockRowsReadInPool() && inPool(C)) {
                packed.pack(rows.data(), count, slot.data(), Blocks::inPlace, nullptr, nullptr,
                            verticesInPool(C));
            } else if (blockRowsReadInPool() && withinPool(C)) {
                poolBase = C.rowBlockPool.data();
                packed.pack(rows.data(), count, slot.data(), Blocks::index, poolBase, &blockIndex);
            } else {
                packed.pack(rows.data(), count, slot.data());
            }
            if (packed.blocks) std::vector<Row>().swap(rows);
        }
    }

    // True when the unknowns' rows lie in the block pool as the packed rows
    // hold them: one after the other in unknown order, every entry an
    // unknown's (a closed surface whose vertices are all free). The packed
    // rows then read those blocks in place instead of a copy of them, a
    // gigabyte at 10^6 vertices whose fresh pages cost more than the copy.
    bool inPool(const DiffusionComponent& C) const {
        if (rows.empty() || C.rowBlockPool.empty()) return false;
        const float* next = rows[0].blocks;
        for (const Row& row : rows) {
            if (row.blocks != next) return false;
            next += 9 * static_cast<size_t>(row.length);
        }
        if (next > C.rowBlockPool.data() + C.rowBlockPool.size()) return false;
        std::vector<char> known = filled(rows.size(), char{0});
        forVertexRanges(static_cast<int>(rows.size()), [&](int begin, int end) {
            for (int a = begin; a < end; ++a)
                for (int j = 0; j < rows[a].length; ++j)
                    known[a] = known[a] || slot[rows[a].vertices[j]] < 0;
        });
        return std::none_of(known.begin(), known.end(), [](char k) { return k != 0; });
    }
    // Where rows lying in the pool as inPool() finds them have their
    // vertices as the packed rows' columns: every vertex its own unknown
    // (unknown a is vertex a), the rows' vertices one row after the other
    // in the index pool as their blocks are in the block pool. Null when
    // they do not.
    int* verticesInPool(const DiffusionComponent& C) const {
        if (rows.empty() || C.rowIndexPool.empty()) return nullptr;
        int* const pool = C.rowIndexPool.data();
        const float* const blocks = rows[0].blocks;
        const size_t entries = static_cast<size_t>(rows.back().blocks - blocks) / 9 +
                               static_cast<size_t>(rows.back().length);
        if (rows[0].vertices < pool || rows[0].vertices >= pool + C.rowIndexPool.size() ||
            static_cast<size_t>(rows[0].vertices - pool) + entries > C.rowIndexPool.size())
            return nullptr;
        int* const first = pool + (rows[0].vertices - pool);
        for (size_t a = 0; a < rows.size(); ++a)
            if (slot.size() <= a || slot[a] != static_cast<int>(a) ||
                rows[a].vertices != first + (rows[a].blocks - blocks) / 9)
                return nullptr;
        return first;
    }
    // True when every unknown's row lies in the block pool, each at a
    // whole block of it.
    bool withinPool(const DiffusionComponent& C) const {
        if (rows.empty() || C.rowBlockPool.empty()) return false;
        const float* first = C.rowBlockPool.data();
        const float* last = first + C.rowBlockPool.size();
        for (const Row& row : rows)
            if (row.blocks < first || row.blocks + 9 * static_cast<size_t>(row.length) > last ||
                (row.blocks - first) % 9 != 0)
                return false;
        return C.rowBlockPool.size() / 9 <= static_cast<size_t>(std::numeric_limits<int>::max());
    }
    // The packed rows' own copy of their blocks, for the solves on the
    // blocks (their multilevel cycle reads them packed): the bytes
    // FloatBlockRows::pack copies.
    void packBlocks() {
        if (!block || packed.blocks) return;
        const size_t n = static_cast<size_t>(packed.entries());
        packed.packedBlocks.reset(new float[std::max<size_t>(9 * n, 1)]);
        AdviseHugePages(packed.packedBlocks.get(), 9 * n * sizeof(float));
        float* to = packed.packedBlocks.get();
        forVertexRanges(packed.size, [&](int begin, int end) {
            for (size_t e = packed.start[begin]; e < static_cast<size_t>(packed.start[end]); ++e) {
                const float* from = poolBase + 9 * static_cast<size_t>(blockIndex[e]);
                std::copy(from, from + 9, to + 9 * e);
            }
        });
        packed.blocks = to;
        blockIndex.reset();
        std::vector<Row>().swap(rows);
    }

    // out := B_j v for entry j of `row`.
    template <bool Block, class Value>
    static void entryOf(const Row& row, int j, const Value* v, double out[3]) {
        if (!Block) {
            const double c = row.blocks[j];
            for (int r = 0; r < 3; ++r) out[r] = c * v[r];
            return;
        }
        const float* B = row.blocks + 9 * j;
        for (int r = 0; r < 3; ++r)
            out[r] = static_cast<double>(B[3 * r]) * v[0] +
                     static_cast<double>(B[3 * r + 1]) * v[1] +
                     static_cast<double>(B[3 * r + 2]) * v[2];
    }
    template <class Value>
    void entry(const Row& row, int j, const Value* v, double out[3]) const {
        if (block)
            entryOf<true>(row, j, v, out);
        else
            entryOf<false>(row, j, v, out);
    }

    // y := A x.
    void apply(const std::vector<double>& x, std::vector<double>& y) const {
        if (block && packed.blocks)
            packed.applyUnit(x.data(), y.data());
        else if (block)
            applyThroughIndex(x.data(), y.data());
        else
            forVertexRanges(static_cast<int>(rows.size()), [&](int begin, int end) {
                for (int a = begin; a < end; ++a) applyScalarRow(a, x, y);
            });
    }
    // applyUnit's products over the rows where they lie in the pool, the
    // entries of known vertices skipped: the same terms in the same order.
    void applyThroughIndex(const double* x, double* y) const {
        const int* unknown = slot.data();
        forVertexRanges(packed.size, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const size_t at = 3 * static_cast<size_t>(a);
                double sum[3] = {x[at], x[at + 1], x[at + 2]};
                const Row& row = rows[a];
                accumulateBlocks<false>(
                    row.blocks, row.length,
                    [&](int j) -> const double* {
                        const int u = unknown[row.vertices[j]];
                        return u < 0 ? nullptr : x + 3 * static_cast<size_t>(u);
                    },
                    sum);
                for (int r = 0; r < 3; ++r) y[at + r] = sum[r];
            }
        });
    }
    // f(m) for every value m of a vector over the unknowns; the largest
    // residual of an unknown.
    template <class F>
    void forEach(size_t values, F f) const;
    double largest(const std::vector<double>& r) const;
    void applyScalarRow(size_t a, const std::vector<double>& x, std::vector<double>& y) const {
        const Row& row = rows[a];
        const int* unknown = slot.data();
        const int* vertex = row.vertices;
        double sum[3] = {x[3 * a], x[3 * a + 1], x[3 * a + 2]};
        for (int j = 0; j < row.length; ++j) {
            const int u = unknown[vertex[j]];
            if (u < 0) continue;
            double t[3];
            entryOf<false>(row, j, &x[3 * u], t);
            for (int r = 0; r < 3; ++r) sum[r] += t[r];
        }
        for (int r = 0; r < 3; ++r) y[3 * a + r] = sum[r];
    }
};

// f(m) for every value m of a vector of `width` values an unknown, on
// threads by unknown; f writes value m alone.
template <class F>
void forEachValue(size_t values, F f, size_t width = 3) {
    forVertexRanges(static_cast<int>(values / width), [&](int begin, int end) {
        for (size_t m = width * static_cast<size_t>(begin); m < width * static_cast<size_t>(end);
             ++m)
            f(m);
    });
}

double dotOf(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t m = 0; m < a.size(); ++m) sum += a[m] * b[m];
    return sum;
}

// first() and second(), two sums over vectors of `values` values that each
// run in order on one thread: side by side on two threads where a loop over
// that many values takes two.
template <class First, class Second>
void sideBySide(size_t values, First first, Second second) {
    const int parts = vertexParts(static_cast<long long>(values)) < 2 ? 1 : 2;
    RunParts(parts, 2, [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) k == 0 ? first() : second();
    });
}

// The largest residual of one unknown (Euclidean over its coordinates).
double largestResidual(const std::vector<double>& r) {
    double worst = 0.0;
    for (size_t m = 0; m + 2 < r.size(); m += 3)
        worst = std::max(worst, std::sqrt(r[m] * r[m] + r[m + 1] * r[m + 1] + r[m + 2] * r[m + 2]));
    return std::isfinite(worst) ? worst : INFINITY;
}

template <class F>
void SolvedRows::forEach(size_t values, F f) const {
    forEachValue(values, f);
}
double SolvedRows::largest(const std::vector<double>& r) const { return largestResidual(r); }

// Rows that act along their vertices' normals (DiffusionNormalRows.h) solved
// for the move from x0 as one value s an unknown: the right side the
// projection of the block rows' residual at x0, and the residual of an
// unknown |n_a| times its scalar one, which is the block rows' residual of
// the move mapped back, so that the stop is the block solve's.
// On the client's first flow-1 step of a jittered sphere (two cores, runs
// taking turns; the step's time includes its rows and sweeps): 10242
// vertices, 299 iterations where the blocks took 340, 0.36 to 0.43 s where
// 0.96 to 0.98 s; 40962 vertices, 227 where 214, 1.57 s where 2.25 s. The
// answers lay 1.5 x 10^-3 and 3.3 x 10^-4 mean edges apart, at 10242
// vertices 3.2 x 10^-3 from the direct solution where the blocks' lay
// 2.7 x 10^-3 from it. Instructions there (callgrind): the whole solve
// along the normals 1.95 x 10^9, the block BiCGSTAB 7.70 x 10^9; an
// application of the rows 2.8 x 10^6 where the blocks' took 10.6 x 10^6.
// From cycleUnknowns() unknowns its BiCGSTAB takes the scalar multilevel
// cycle from the right (ScalarMultilevelPreconditioner, the block cycle
// with one value an unknown). The first flow-1 step of jittered spheres
// (two cores of a loaded machine, runs taking turns, with the block cycle
// the other way): 100002 vertices, 54 iterations where 39, 3.8 and 4.2 s
// where 7.4 and 7.6 s, the process's peak 0.51 GB where 0.68 GB; 249642
// vertices, 51 where 93, 9.4 and 9.9 s where 34 and 32 s, 1.27 GB where
// 1.68 GB. Its iterations do not grow with the surface as the block
// cycle's do: the error that lingers under the block cycle is the smooth
// motion along the normals, which is all the scalar cycle's levels hold.
// The answers lay 1.0 x 10^-4 and 2.1 x 10^-3 mean edges from the block
// solve's. At 998562 vertices (past the request budget, the step run
// directly) 78 iterations, 54 s, peak 5.1 GB, where with the blocks' cycle
// taking over after the first pass 79 iterations (1 on the blocks), 67 and
// 69 s, 6.7 GB.
// Instructions at 10242 vertices with both cycles forced (callgrind): the
// block rows' solve 1.97 x 10^9 where 4.38 x 10^9 (of each, the trial
// sweeps 1.05 x 10^9), the cycle's build 0.21 where 0.94 x 10^9, an
// application 14.7 where 67 x 10^6 (13 iterations where 14).
struct NormalSolve {
    const NormalRows& N;
    std::vector<double> b;

    void apply(const std::vector<double>& s, std::vector<double>& y) const {
        N.apply(s.data(), y.data());
    }
    template <class F>
    void forEach(size_t values, F f) const {
        forEachValue(values, f, 1);
    }
    double largest(const std::vector<double>& r) const {
        double worst = 0.0;
        for (int a = 0; a < N.size; ++a) worst = std::max(worst, N.scale(a) * std::fabs(r[a]));
        return std::isfinite(worst) ? worst : INFINITY;
    }
};

// When a BiCGSTAB solve has no hope of reaching its tolerance within its
// bound, so that running on only makes the user wait to be refused. The
// growth rule has a wide margin: converging solves of the flows were seen to
// grow at most about 100 times past their start. The stall rule's is
// narrower: they went up to about 150 iterations without halving their best
// residual on the test surfaces, but 223 on the first flow-1 step of a
// jittered sphere of 2.5 x 10^4 vertices. The hopeless ones of a large time
// step on a fine surface either grow without bound or level off for hundreds
// of iterations. Neither the fall a solve still needs, its start residual
// nor the rate of its first few hundred iterations tells the two apart
// sooner: the iterations a first step needs grow with the surface (202 at
// 10^4 vertices, more than the bound allows from about 5 x 10^4, where the
// residual levels off near 10^-8). From kCycleUnknowns unknowns a multilevel
// cycle preconditions the solve (46 iterations at 5 x 10^4 and at 10^5).
class BicgstabProgress {
public:
    explicit BicgstabProgress(double start) : start_(start), best_(start) {}

    // False, with a printed line, when the residual would have to fall by
    // more than kReachableFall to come within `target`: beyond what sums in
    // double resolve (the recurrence may get there, the true residual does
    // not). Converging solves were seen to need at most about 10^11.
    bool reachable(double target) const {
        if (start_ <= kReachableFall * target) return true;
        std::printf(
            "BiCGSTAB stalled: residual %e after 0 iterations; reaching %e would take a fall "
            "beyond what double precision resolves\n",
            start_, target);
        return false;
    }

    // False, with a printed line, when the solve should give up after
    // iteration `it` left the largest residual `worst`.
    bool hopeful(double worst, int it) {
        if (worst <= best_ / 2) {
            best_ = worst;
            bestAt_ = it;
        }
        if (!std::isfinite(worst)) {
            std::printf("BiCGSTAB diverged: residual not finite after %d iterations\n", it);
            return false;
        }
        if (worst > kGrowth * start_) {
            std::printf(
                "BiCGSTAB diverged: residual %e after %d iterations, %.0f times the start\n", worst,
                it, worst / start_);
            return false;
        }
        if (it - bestAt_ >= kStallIterations) {
            std::printf(
                "BiCGSTAB stalled: residual %e after %d iterations, no better than half of "
                "%e for %d of them\n",
                worst, it, 2 * best_, it - bestAt_);
            return false;
        }
        return true;
    }

private:
    static constexpr double kReachableFall = 1e14;
    static constexpr double kGrowth = 1e4;
    static constexpr int kStallIterations = 300;
    double start_, best_;
    int bestAt_ = 0;
};

// BiCGSTAB on the rows (already scaled by their diagonal blocks) from x,
// at most `iterations` iterations, each worth two sweeps. Done when the
// largest residual of an unknown is within `residual`, checked against the
// true residual at the end; gives up early when BicgstabProgress says the
// solve is hopeless. Prints "Max residual = %e, BiCGSTAB = (%d, %d) \n"
// after every iteration.
//
// Other Krylov methods over the same multilevel cycle (one fixed operator,
// taken from the right) and the same stop on the true largest residual were
// measured on the first flow-1 step with the client's defaults, counting
// applications of the cycle (BiCGSTAB takes two an iteration): 78 on a
// jittered sphere of 10^5 vertices, 186 on one of 2.5 x 10^5 and 744 on a
// stretched noisy torus of 10^5 (548 x 182 vertices, stretched 0.5 across,
// noise 0.2). Even GMRES never restarted, the least 2-norm residual over the
// whole Krylov space, took 56 and 137 on the spheres: the count grows with
// the surface as BiCGSTAB's does, so no choice of Krylov method takes out
// the growth, which lies in the spectrum the cycle leaves, and none saves
// more than about a quarter. Its 2-norm lingers too (a fall of 6 from the
// 30th to the 120th application at 2.5 x 10^5), so what the cycle leaves is
// no handful of modes a kept subspace could take out. Not kept: restarted
// GMRES(m) (m = 30: 58 and 197; 50: 169 at 2.5 x 10^5); GMRES(m) keeping
// the last k corrections of earlier restarts in each new space (30, 3: 58
// and 149, but on the torus not within the bound; 40, 4: 57, 161 and 698;
// 50, 5: 59, 152 and 547, a quarter fewer at 10^5 but as steep a growth,
// with 64 vectors of three doubles an unknown against BiCGSTAB's nine, 1.5
// GB at 10^6; its orthogonalisation over up to 50 vectors costs about as
// much as the applications it saves: with its dot products on
// threads and the residual formed only near the target, 59 applications
// against 78 took 27.8, 28.3 and 36.2 s at 10^5 against 26.6, 30.1 and
// 25.8 s, runs taking turns on two cores of a loaded machine);
// restarts deflated by 10 to 20 harmonic Ritz vectors (55 to 75 at 10^5,
// 178 to 222 at 2.5 x 10^5, no better than GMRES(50) and bounded below by
// the full GMRES); IDR(s) with biorthogonal updates (s = 4 and 8: 81 at
// 10^5; s = 8: 163 at 2.5 x 10^5 and 638 on the torus; residual smoothing
// did not change the count). The answers of all of them stayed within
// 1.4 x 10^-4 mean edges of BiCGSTAB's at 10^5, 3.4 x 10^-3 at 2.5 x 10^5
// and 3.7 x 10^-3 on the torus.
template <class Rows, class Preconditioner = MultilevelPreconditioner>
bool bicgstab(const Rows& A, std::vector<double>& x, int iterations, double residual, int step,
              int& used, const Preconditioner* M = nullptr) {
    used = 0;
    const size_t n = x.size();
    std::vector<double> r = filled(n, 0.0);
    A.apply(x, r);
    A.forEach(n, [&](size_t m) { r[m] = A.b[m] - r[m]; });
    const double start = A.largest(r);
    if (start <= residual) return true;
    BicgstabProgress progress(start);
    // A hopeless solve is refused before its work vectors are made.
    if (!progress.reachable(residual)) return false;
    std::vector<double> rHat;
    ReserveOnHugePages(rHat, n);
    PopulateOnThreads(rHat.data(), n * sizeof(double));
    rHat = r;
    std::vector<double> p = filled(n, 0.0), v = filled(n, 0.0), s = filled(n, 0.0),
                        t = filled(n, 0.0);
    // With M, the right-preconditioned form: the directions are M^-1 p and M^-1 s.
    std::vector<double> pHat, sHat;
    if (M) pHat = filled(n, 0.0), sHat = filled(n, 0.0);
    std::vector<double>& pDir = M ? pHat : p;
    std::vector<double>& sDir = M ? sHat : s;
    double rho = 1.0, alpha = 1.0, omega = 1.0;
    // rHat . r of the residual an iteration leaves, taken beside its largest
    // residual; none when the residual was formed again since.
    double rhoAhead = 0.0;
    bool ahead = false;
    for (int it = 1; it <= iterations; ++it) {
        used = it;
        const double rhoNext = ahead ? rhoAhead : dotOf(rHat, r);
        if (rhoNext == 0.0 || !std::isfinite(rhoNext)) return false;  // breakdown
        const double beta = (rhoNext / rho) * (alpha / omega);
        A.forEach(n, [&](size_t m) { p[m] = r[m] + beta * (p[m] - omega * v[m]); });
        if (M) M->apply(p.data(), pHat.data());
        A.apply(pDir, v);
        const double rv = dotOf(rHat, v);
        if (rv == 0.0 || !std::isfinite(rv)) return false;
        alpha = rhoNext / rv;
        A.forEach(n, [&](size_t m) { s[m] = r[m] - alpha * v[m]; });
        if (M) M->apply(s.data(), sHat.data());
        A.apply(sDir, t);
        double tt = 0.0, ts = 0.0;
        sideBySide(
            n, [&] { tt = dotOf(t, t); }, [&] { ts = dotOf(t, s); });
        omega = tt > 0.0 ? ts / tt : 0.0;
        A.forEach(n, [&](size_t m) {
            x[m] += alpha * pDir[m] + omega * sDir[m];
            r[m] = s[m] - omega * t[m];
        });
        rho = rhoNext;
        double worst = 0.0;
        sideBySide(
            n, [&] { worst = A.largest(r); }, [&] { rhoAhead = dotOf(rHat, r); });
        ahead = true;
        std::printf("Max residual = %e, BiCGSTAB = (%d, %d) \n", worst, step + 1, it);
        if (omega == 0.0 || !progress.hopeful(worst, it)) return false;
        if (worst <= residual) {
            A.apply(x, r);  // the recurrence may drift from the true residual
            ahead = false;
            A.forEach(n, [&](size_t m) { r[m] = A.b[m] - r[m]; });
            if (A.largest(r) <= residual) return true;
        }
    }
    return false;
}

// The one-ring graph of the unknowns of A (adjacency lists compressed by
// unknown), over which the multilevel cycles aggregate.
void unknownsGraph(const DiffusionComponent& C, const std::vector<int>& list, const SolvedRows& A,
                   std::vector<int>& graphStart, std::vector<int>& graph) {
    const int n = static_cast<int>(list.size());
    auto kept = [&](int a, int u) {
        return u >= 0 && u < static_cast<int>(A.slot.size()) && A.slot[u] >= 0 && A.slot[u] != a;
    };
    // Counted, then written, on threads: each unknown's list in the order of
    // its vertex's neighbours.
    graphStart.assign(n + 1, 0);
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            int count = 0;
            for (int u : C.vertices[list[a]].neighbourList) count += kept(a, u);
            graphStart[a + 1] = count;
        }
    });
    for (int a = 0; a < n; ++a) graphStart[a + 1] += graphStart[a];
    AssignOnHugePages(graph, static_cast<size_t>(graphStart[n]), 0);
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            int at = graphStart[a];
            for (int u : C.vertices[list[a]].neighbourList)
                if (kept(a, u)) graph[at++] = A.slot[u];
        }
    });
}

// The multilevel cycle over the packed block rows of A (own block the
// identity, entries of known vertices left out), and the one-ring graph
// of its unknowns; false when it cannot be built. M reads A's rows while it
// is applied.
bool buildCycle(const DiffusionComponent& C, const std::vector<int>& list, const SolvedRows& A,
                MultilevelPreconditioner& M) {
    std::vector<int> graphStart, graph;
    unknownsGraph(C, list, A, graphStart, graph);
    return M.build(A.packed, graphStart, graph);
}

// Where Gauss-Seidel contracts the error slowly or not at all (the rows of a
// large time step on a fine surface are far from diagonally dominant, and
// the fit's operator is not symmetric), the flows' solves go on with
// BiCGSTAB on the same rows after kTrialSweeps sweeps, within the same
// bound on work (an iteration counts as two sweeps). Its tolerance on the
// residual is the error tolerance times (1 - rate) / 2, the rate being the
// one the sweeps showed: the error left is about the residual over that
// margin (a rate of 1 or more counts as 0.9999). That is not stricter than
// the tolerance needs: on the first flow-1 step of a jittered sphere of 10^5
// vertices (multilevel cycle, rate 0.9999) the solve stopped after 45
// iterations 7 x 10^-5 mean edges from a solve to a thousandth of its
// residual; stopping at 10, 100 or 1000 times the residual took 28, 15 and
// 7 iterations and left 3.8 x 10^-4, 10^-3 and 2 x 10^-3 edges.

// Passes of the solve along the normals, each from the block rows' residual
// the one before left.
constexpr int kNormalPasses = 2;

// What the solve along the normals builds from the rows alone, before it
// reads a position: the directions, the rows as one value an unknown, the
// unknowns' graph and the multilevel cycle (on the step's two factors, or
// else on the scalar rows). None of it depends on where the sweeps before
// the solve leave the vertices, so sweeps cut short have it built on their
// second thread while they run, stage after stage until they end, and the
// solve builds what is left. The stages print nothing: the solve prints
// what they found.
struct NormalsBuild {
    std::vector<double> directions;
    NormalRows N;
    std::vector<int> graphStart, graph;
    FactorPreconditioner F;
    ScalarMultilevelPreconditioner M;
    bool factored = false, cycleBuilt = false;
    int stagesDone = 0;

    NormalsBuild() = default;
    NormalsBuild(const NormalsBuild&) = delete;  // N holds directions.data()
    NormalsBuild& operator=(const NormalsBuild&) = delete;

    // Runs the stages not yet run, each only when stop() is false before it
    // (the sweeps that end within tolerance need none of them).
    template <class Stop>
    void advance(const DiffusionComponent& C, const std::vector<int>& list, const SolvedRows& A,
                 const StepFactors* factors, Stop stop) {
        const size_t n = list.size();
        const bool cycled = static_cast<int>(n) >= cycleUnknowns();
        for (; stagesDone < kStages && !stop(); ++stagesDone) {
            if (stagesDone == 0) {
                directions = filled(3 * n, 0.0);
                for (size_t a = 0; a < n; ++a)
                    for (int k = 0; k < 3; ++k)
                        directions[3 * a + k] = C.vertices[list[a]].normal[k];
                N = normalRowsOf(A.packed, directions, A.poolBase, A.blockIndex.get());
            } else if (!cycled) {
                stagesDone = kStages - 1;
            } else if (stagesDone == 1) {
                unknownsGraph(C, list, A, graphStart, graph);
            } else if (stagesDone == 2) {
                // The step's own factors where it has them, else the cycle
                // over its scalar rows.
                if (factors && factorRowsPreconditioner())
                    factored = F.build(C, list, A.slot, *factors, graphStart, graph);
            } else if (!factored) {
                cycleBuilt = M.build(N.unitRows(), graphStart, graph);
            }
        }
        // Only the cycles' builds read the graph: its pages go back to the
        // heap before the solve's vectors are made.
        if (stagesDone == kStages) {
            std::vector<int>().swap(graphStart);
            std::vector<int>().swap(graph);
        }
    }

private:
    static constexpr int kStages = 4;
};

// The block rows A (along the normals of the vertices of `list`) solved
// from x as one value an unknown: for the move from x, within `target` of
// the block rows' residual; x the answer when true. At most `iterations`
// iterations (`used` of them). From cycleUnknowns() unknowns a multilevel
// cycle preconditions the solve: with `factors`, one on each of the rows'
// two one-ring factors (DiffusionFactorRows.h), else (or when those cannot
// be built) the scalar cycle over the rows; false, nothing solved, when
// that cannot be built. `built` holds what was built of it before (none
// when null). With wantsThreeRings (rows of two rings), false and
// *wantsThreeRings set, nothing printed or solved, where the scalar cycle
// over the rows would be built.
bool solveAlongNormals(const DiffusionComponent& C, const std::vector<int>& list,
                       const SolvedRows& A, std::vector<double>& x, int iterations, double target,
                       int step, int& used, const StepFactors* factors, NormalsBuild* built,
                       bool* wantsThreeRings) {
    used = 0;
    target *= normalRowTargetScale();
    const size_t n = list.size();
    std::optional<NormalsBuild> own;
    NormalsBuild& B = built ? *built : own.emplace();
    B.advance(C, list, A, factors, [] { return false; });
    const NormalRows& N = B.N;
    std::vector<double> r = filled(3 * n, 0.0);
    A.apply(x, r);
    A.forEach(r.size(), [&](size_t m) { r[m] = A.b[m] - r[m]; });
    NormalSolve S{N, filled(n, 0.0)};
    N.project(r.data(), S.b.data());
    std::vector<double> s = filled(n, 0.0);
    const ScalarMultilevelPreconditioner& M = B.M;
    const FactorPreconditioner& F = B.F;
    const bool factored = B.factored;
    const bool cycled = static_cast<int>(n) >= cycleUnknowns();
    if (cycled) {
        // The cycle over the rows is built over every entry, zero blocks
        // included: on rows of two rings it would not be the one over rows
        // of three. With wantsThreeRings, nothing is printed or solved.
        if (!factored && wantsThreeRings) {
            *wantsThreeRings = true;
            return false;
        }
        if (factors && factorRowsPreconditioner()) {
            if (factored)
                std::printf(
                    "BiCGSTAB on the rows along their normals (%zu unknowns) with a multilevel "
                    "cycle of %d levels (%d, %d, ... unknowns) on each of their two factors\n",
                    n, F.levels(), F.levelSize(0), F.levels() > 1 ? F.levelSize(1) : 0);
            else
                std::printf(
                    "BiCGSTAB on the rows along their normals: a level of their factors' cycles "
                    "is singular or not finite, the cycle over the rows instead\n");
        }
        if (!factored) {
            if (!B.cycleBuilt) {
                std::printf(
                    "BiCGSTAB on the rows along their normals: a level of their multilevel cycle "
                    "is singular or not finite\n");
                return false;
            }
            std::printf(
                "BiCGSTAB on the rows along their normals (%zu unknowns) with a multilevel cycle "
                "of %d levels (%d, %d, ... unknowns)\n",
                n, M.levels(), M.levelSize(0), M.levels() > 1 ? M.levelSize(1) : 0);
        }
    } else {
        std::printf("BiCGSTAB on the rows along their normals (%zu unknowns)\n", n);
    }
    std::vector<double> next = filled(3 * n, 0.0);
    // The blocks are of rank one up to their rounding to floats, which the
    // scalar rows leave out: on large surfaces that rounding, applied to
    // the move, can leave the blocks' residual above a target the scalar
    // one met (at 10^6 vertices 7.9 x 10^-9 against 5 x 10^-9). A second
    // pass solves for the move from there, over the block rows' residual
    // (the rounding then acts on a move of that residual's size), with the
    // same cycle and what is left of the iterations.
    for (int pass = 0; pass < kNormalPasses; ++pass) {
        if (pass > 0) {
            N.projectOnBlocks(r.data(), S.b.data());
            std::fill(s.begin(), s.end(), 0.0);
            std::printf("BiCGSTAB along the normals: %e on the blocks, a second pass from there\n",
                        largestResidual(r));
        }
        int passUsed = 0;
        const bool solved = factored ? bicgstab(S, s, iterations - used, target, step, passUsed, &F)
                                     : bicgstab(S, s, iterations - used, target, step, passUsed,
                                                cycled ? &M : nullptr);
        used += passUsed;
        if (!solved) return false;
        // The move from x, then x plus it, in the same array.
        N.expand(r.data(), s.data(), next.data());
        A.forEach(x.size(), [&](size_t m) { next[m] = x[m] + next[m]; });
        A.apply(next, r);
        A.forEach(r.size(), [&](size_t m) { r[m] = A.b[m] - r[m]; });
        const double left = largestResidual(r);
        if (!std::isfinite(left)) return false;
        x.swap(next);
        if (left <= target) return true;
    }
    std::printf("BiCGSTAB along the normals left %e on the blocks\n", largestResidual(r));
    return false;
}

// Gauss-Seidel sweeps over `list`; `update` computes the new position of
// vertex i from the positions as they stand. `line` is printed after every
// sweep and, when `closing`, once more at the end. A change beyond
// kDivergedChange has left every meaningful position behind: the sweeps
// diverge and stop at once. `rows` (1 or 9 floats an entry, 0 for none)
// lets the solve go on with BiCGSTAB.
template <class Update>
bool sweep(DiffusionComponent& C, const std::vector<int>& list, int step, const char* line,
           const char* name, bool closing, Update update, int rows = 0, bool alongNormals = false,
           const StepFactors* factors = nullptr,
           const std::function<bool()>& threeRings = std::function<bool()>()) {
    const StartPositions start(C, list);
    float largest = 0.0f;
    for (int i : list)
        for (int k = 0; k < 3; ++k)
            largest = std::max(largest, std::fabs(C.vertices[i].current[k]));
    StopRule rule(kSolverTolerance, 2 * std::numeric_limits<float>::epsilon() * largest);
    // Rows solved along the normals on a surface large enough for their
    // multilevel cycle: kCycleTrialSweeps sweeps at most, and they stop
    // as soon as their rate says they cannot finish within those.
    const bool cutShort = rows == 9 && alongNormals && normalRowSolve() &&
                          static_cast<int>(list.size()) >= cycleUnknowns();
    const int trial = rows == 0 ? kMaxSweeps : cutShort ? kCycleTrialSweeps : kTrialSweeps;
    float change = 1.0f;
    bool converged = false, diverged = false;
    int sweeps = 0;
    auto runSweeps = [&] {
        while (!converged && sweeps < trial) {
            change = 0.0f;
            for (int i : list) {
                float next[3];
                update(i, next);
                float* x = C.vertices[i].current;
                change = largerChange(change, distanceBetween(x, next));
                for (int k = 0; k < 3; ++k) x[k] = next[k];
            }
            ++sweeps;
            std::printf(line, change, step + 1, sweeps);
            if (!std::isfinite(change) || change > kDivergedChange) {
                diverged = true;
                break;
            }
            converged = rule.done(change);
            if (!converged && cutShort && rule.outOfReach(change, trial - sweeps)) break;
        }
    };
    // Sweeps cut short nearly always go on with BiCGSTAB. Its rows read no
    // position the sweeps move (only those of known vertices), so they are
    // made on a second thread while the sweeps run on this one, and after
    // them what the solve along the normals builds from them, stage after
    // stage until the sweeps end within tolerance. Those stages print
    // nothing and split their loops as they do on their own: once the
    // sweeps end, this thread runs parts of them.
    std::optional<SolvedRows> solvedRows;
    std::optional<NormalsBuild> normals;
    if (cutShort) {
        std::string held;
        std::atomic<bool> done{false};
        RunParts(2, 2, [&](int part, int, int) {
            if (part == 0) {
                runSweeps();
                done.store(converged, std::memory_order_relaxed);
                return;
            }
            {
                const PartLines into(held);
                solvedRows.emplace(C, list, true);
            }
            const int most = normalBuildBesideSweeps();
            NormalsBuild& B = normals.emplace();
            B.advance(C, list, *solvedRows, factors,
                      [&] { return B.stagesDone >= most || done.load(std::memory_order_relaxed); });
        });
        printPartLines(&held, 1);
    } else {
        runSweeps();
    }
    if (closing) std::printf(line, change, step + 1, sweeps);
    if (converged) return true;
    if (rows > 0) {
        // From the sweeps' positions, or from the start when they diverged.
        if (diverged) start.restore();
        if (!solvedRows) solvedRows.emplace(C, list, rows == 9);
        // A solve that reads every entry of the rows (the cycles over
        // them) reads the blocks of a third ring, zero or not, as a
        // preparation of three rings holds them: rows of two are collected
        // and made again first, from the step's start positions.
        const bool twoRings = rows == 9 && threeRings && C.rowRings == 2;
        auto holdThree = [&] {
            std::vector<float> now = filled(3 * list.size(), 0.0f);
            for (size_t a = 0; a < list.size(); ++a)
                std::copy(C.vertices[list[a]].current, C.vertices[list[a]].current + 3,
                          now.data() + 3 * a);
            solvedRows.reset();
            start.restore();
            threeRings();
            for (size_t a = 0; a < list.size(); ++a)
                std::copy(now.data() + 3 * a, now.data() + 3 * a + 3, C.vertices[list[a]].current);
            solvedRows.emplace(C, list, true);
        };
        std::vector<double> x = filled(3 * list.size(), 0.0);
        solvedRows->forEach(x.size(),
                            [&](size_t m) { x[m] = C.vertices[list[m / 3]].current[m % 3]; });
        // Sweeps cut short showed the rate of their first sweeps only, not
        // the one they would settle at: the rate is not known.
        const double rho =
            diverged || cutShort ? 0.9999 : std::min(0.9999, static_cast<double>(rule.rate()));
        int iterations = (kMaxSweeps - sweeps) / 2;
        int used = 0;
        const double target = kSolverTolerance * (1.0 - rho) / 2;
        // Rows along their vertices' normals: solved as one value an
        // unknown, then checked on the blocks; the block solve goes on from
        // there when they are not within the target.
        bool solved = false;
        if (rows == 9 && alongNormals && normalRowSolve()) {
            int normalUsed = 0;
            bool wantsThreeRings = false;
            solved = solveAlongNormals(C, list, *solvedRows, x, iterations, target, step,
                                       normalUsed, factors, normals ? &*normals : nullptr,
                                       twoRings ? &wantsThreeRings : nullptr);
            normals.reset();
            if (wantsThreeRings) {
                holdThree();
                solved = solveAlongNormals(C, list, *solvedRows, x, iterations, target, step,
                                           normalUsed, factors, nullptr, nullptr);
            }
            if (!solved) {
                sweeps += 2 * normalUsed;
                iterations = std::max(0, (kMaxSweeps - sweeps) / 2);
            }
        }
        if (!solved && twoRings && C.rowRings == 2) holdThree();
        SolvedRows& A = *solvedRows;
        if (!solved) A.packBlocks();
        // On large surfaces a multilevel cycle as BiCGSTAB's preconditioner:
        // without it the iterations grow with the surface past the bound.
        MultilevelPreconditioner M;
        bool cycled = false;
        if (!solved && rows == 9 && static_cast<int>(list.size()) >= cycleUnknowns()) {
            cycled = buildCycle(C, list, A, M);
            if (cycled)
                std::printf(
                    "BiCGSTAB with a multilevel cycle of %d levels (%d, %d, ... unknowns)\n",
                    M.levels(), M.levelSize(0), M.levels() > 1 ? M.levelSize(1) : 0);
            else
                std::printf(
                    "BiCGSTAB without a multilevel cycle: a level of it is singular or not "
                    "finite\n");
        }
        if (solved || bicgstab(A, x, iterations, target, step, used, cycled ? &M : nullptr)) {
            A.forEach(x.size(), [&](size_t m) {
                C.vertices[list[m / 3]].current[m % 3] = static_cast<float>(x[m]);
            });
            return true;
        }
        // An iteration counts as two sweeps; a hopeless solve stops short of the bound.
        reportFailure(name, "sweeps and BiCGSTAB iterations", sweeps + 2 * used, step);
        start.restore();
        return false;
    }
    reportFailure(name, "sweeps", sweeps, step);
    start.restore();
    return false;
}

// new = b - sum of c_j x_u over a normalised scalar row (own entry 0).
// The sum is taken in double: its terms may be far larger than the position
// they sum to, and the rounding of every sweep would otherwise stay in the
// solution, amplified where the sweeps converge slowly.
void scalarUpdate(const DiffusionComponent& C, int i, float next[3]) {
    const DiffusionVertex& x = C.vertices[i];
    double sum[3] = {x.rightSide[0], x.rightSide[1], x.rightSide[2]};
    for (int j = 0; j < x.rowLength; ++j) {
        const double c = x.rowBlocks[j];
        if (c == 0.0) continue;
        const float* u = C.vertices[x.rowIndices[j]].current;
        for (int k = 0; k < 3; ++k) sum[k] -= c * u[k];
    }
    for (int k = 0; k < 3; ++k) next[k] = static_cast<float>(sum[k]);
}

// The unknowns of a scalar solve and where their own entries sit.
struct ScalarSystem {
    std::vector<int> unknowns;  // in the order of the candidates
    std::vector<int> own;       // position of each unknown's own entry in its row
    std::vector<int> slot;      // vertex -> index in unknowns, -1 for a known vertex
};

// Keeps the candidates that have a scalar row whose own entry exists (and,
// with needDiagonal, is finite and not zero), then moves the entries of every
// other vertex to the right side (b -= c x_u, c := 0): boundary vertices,
// collar points and vertices without a row are known values of the solve.
ScalarSystem scalarSystem(DiffusionComponent& C, const std::vector<int>& candidates,
                          bool needDiagonal, const char* name) {
    ScalarSystem S;
    S.slot.assign(C.vertices.size(), -1);
    int held = 0;
    for (int i : candidates) {
        const DiffusionVertex& x = C.vertices[i];
        if (!hasRow(x, false)) continue;
        const int p = findInRow(x.rowIndices.data(), x.rowLength, i);
        const float d = p >= 0 ? x.rowBlocks[p] : 0.0f;
        if (p < 0 || (needDiagonal && (!(std::fabs(d) > 1e-12f) || !std::isfinite(d)))) {
            ++held;
            continue;
        }
        S.slot[i] = static_cast<int>(S.unknowns.size());
        S.unknowns.push_back(i);
        S.own.push_back(p);
    }
    if (held > 0)
        std::printf("%s: %d rows without a usable diagonal keep their vertices in place\n", name,
                    held);
    for (int i : S.unknowns) {
        DiffusionVertex& x = C.vertices[i];
        for (int j = 0; j < x.rowLength; ++j) {
            const int u = x.rowIndices[j];
            if (S.slot[u] >= 0) continue;
            for (int k = 0; k < 3; ++k) x.rightSide[k] -= x.rowBlocks[j] * C.vertices[u].current[k];
            x.rowBlocks[j] = 0.0f;
        }
    }
    return S;
}

// Divides every unknown's row and right side by its own coefficient.
void normaliseRows(DiffusionComponent& C, const ScalarSystem& S) {
    for (size_t a = 0; a < S.unknowns.size(); ++a) {
        DiffusionVertex& x = C.vertices[S.unknowns[a]];
        const float d = x.rowBlocks[S.own[a]];
        for (int j = 0; j < x.rowLength; ++j) x.rowBlocks[j] /= d;
        for (int k = 0; k < 3; ++k) x.rightSide[k] /= d;
    }
}

enum class Cg {
    Plain,              // normalised rows, measure: the largest step
    Preconditioned,     // the same with z = r / diagonal
    PreconditionedRaw,  // rows as assembled, z = r / diagonal, measure: the largest residual
};

// Conjugate gradients on the three coordinates at once (every product, ratio
// and sum per coordinate), over the unknowns of S in their order; `line` is
// printed after every iteration (and once more at the end for the raw
// variant). A coordinate whose residual is exactly 0 has converged and takes
// no further step; a breakdown (p . Ap = 0 with a residual left) shows as a
// non-finite change and fails the solve.
bool conjugateGradients(DiffusionComponent& C, const ScalarSystem& S, int step, Cg kind,
                        const char* line, const char* name) {
    const size_t n = S.unknowns.size();
    const StartPositions start(C, S.unknowns);
    std::vector<float> r(3 * n), p(3 * n, 0.0f), q(3 * n), z(3 * n), x(3 * n), diag(n);
    auto vertex = [&](size_t a) -> DiffusionVertex& { return C.vertices[S.unknowns[a]]; };
    // out := A v over the unknowns; the known entries are 0 after the move.
    auto apply = [&](const std::vector<float>& v, std::vector<float>& out) {
        for (size_t a = 0; a < n; ++a) {
            const DiffusionVertex& y = vertex(a);
            float sum[3] = {0, 0, 0};
            for (int j = 0; j < y.rowLength; ++j) {
                const int s = S.slot[y.rowIndices[j]];
                const float c = y.rowBlocks[j];
                if (s < 0 || c == 0.0f) continue;
                for (int k = 0; k < 3; ++k) sum[k] += c * v[3 * s + k];
            }
            for (int k = 0; k < 3; ++k) out[3 * a + k] = sum[k];
        }
    };
    auto length = [](const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    const bool raw = kind == Cg::PreconditionedRaw;
    for (size_t a = 0; a < n; ++a) {
        diag[a] = vertex(a).rowBlocks[S.own[a]];
        for (int k = 0; k < 3; ++k) x[3 * a + k] = vertex(a).current[k];
    }
    apply(x, q);
    double rho[3] = {0, 0, 0}, rhoOld[3] = {0, 0, 0};
    float change = raw ? 0.0f : 1.0f;
    for (size_t a = 0; a < n; ++a) {
        for (int k = 0; k < 3; ++k) {
            r[3 * a + k] = vertex(a).rightSide[k] - q[3 * a + k];
            rho[k] += static_cast<double>(r[3 * a + k]) * r[3 * a + k];
        }
        if (raw) change = largerChange(change, length(&r[3 * a]));
    }
    int it = 0;
    while (change > kSolverTolerance && it < kMaxSweeps) {
        ++it;
        double beta[3] = {0, 0, 0};
        if (kind == Cg::Plain) {
            for (int k = 0; k < 3; ++k)
                if (it > 1 && rhoOld[k] != 0.0) beta[k] = rho[k] / rhoOld[k];
            for (size_t m = 0; m < 3 * n; ++m) p[m] = r[m] + static_cast<float>(beta[m % 3]) * p[m];
        } else {
            double next[3] = {0, 0, 0};
            for (size_t a = 0; a < n; ++a)
                for (int k = 0; k < 3; ++k) {
                    z[3 * a + k] = r[3 * a + k] / diag[a];
                    next[k] += static_cast<double>(r[3 * a + k]) * z[3 * a + k];
                }
            for (int k = 0; k < 3; ++k) {
                if (it > 1 && rho[k] != 0.0) beta[k] = next[k] / rho[k];
                rho[k] = next[k];
            }
            for (size_t m = 0; m < 3 * n; ++m) p[m] = z[m] + static_cast<float>(beta[m % 3]) * p[m];
        }
        apply(p, q);
        double pq[3] = {0, 0, 0};
        for (size_t m = 0; m < 3 * n; ++m) pq[m % 3] += static_cast<double>(p[m]) * q[m];
        float alpha[3];
        for (int k = 0; k < 3; ++k)
            alpha[k] = rho[k] == 0.0 ? 0.0f : static_cast<float>(rho[k] / pq[k]);
        if (kind == Cg::Plain)
            for (int k = 0; k < 3; ++k) rhoOld[k] = rho[k], rho[k] = 0.0;
        change = 0.0f;
        for (size_t a = 0; a < n; ++a) {
            float d[3];
            for (int k = 0; k < 3; ++k) {
                float& rk = r[3 * a + k];
                rk -= alpha[k] * q[3 * a + k];
                if (kind == Cg::Plain) rho[k] += static_cast<double>(rk) * rk;
                d[k] = alpha[k] * p[3 * a + k];
                vertex(a).current[k] += d[k];
            }
            change = largerChange(change, length(raw ? &r[3 * a] : d));
        }
        std::printf(line, change, step + 1, it);
        if (!std::isfinite(change)) break;
    }
    if (raw) std::printf(line, change, step + 1, it);
    if (change <= kSolverTolerance) return true;
    reportFailure(name, "iterations", it, step);
    start.restore();
    return false;
}

std::vector<int> interiorVertices(const DiffusionComponent& C) {
    std::vector<int> list;
    for (int v = 0; v < C.numbpts; ++v)
        if (C.vertices[v].kind == kVertexInterior) list.push_back(v);
    return list;
}

std::vector<int> listedInner(const DiffusionComponent& C, const std::vector<int>& inner) {
    std::vector<int> list;
    for (int v : inner)
        if (v >= 0 && v < C.numbpts) list.push_back(v);
    return list;
}

}  // namespace

int& cycleUnknowns() {
    static int unknowns = kCycleUnknowns;
    return unknowns;
}

bool& factorRowsPreconditioner() {
    static bool on = true;
    return on;
}

bool& normalRowSolve() {
    static bool on = true;
    return on;
}

bool& blockRowsReadInPool() {
    static bool on = true;
    return on;
}

double& normalRowTargetScale() {
    static double scale = 1.0;
    return scale;
}

int& normalBuildBesideSweeps() {
    static int stages = 4;
    return stages;
}

bool gaussSeidel(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    std::vector<int> list;
    for (int i : surface.innerVertices)
        if (i < C.numbpts && hasRow(C.vertices[i], false)) list.push_back(i);
    // Known values to the right side.
    for (int i : list) {
        DiffusionVertex& x = C.vertices[i];
        for (int j = 0; j < x.rowLength; ++j) {
            const DiffusionVertex& u = C.vertices[x.rowIndices[j]];
            if (u.role == kRoleFree) continue;
            for (int k = 0; k < 3; ++k) x.rightSide[k] -= x.rowBlocks[j] * u.current[k];
            x.rowBlocks[j] = 0.0f;
        }
    }
    // Normalisation by the diagonal; a row without a usable one keeps its vertex.
    std::vector<int> solved;
    for (int i : list) {
        DiffusionVertex& x = C.vertices[i];
        const int p = findInRow(x.rowIndices.data(), x.rowLength, i);
        const float d = p >= 0 ? x.rowBlocks[p] : 0.0f;
        if (!(std::fabs(d) > 1e-12f) || !std::isfinite(d)) continue;
        for (int j = 0; j < x.rowLength; ++j) x.rowBlocks[j] /= d;
        for (int k = 0; k < 3; ++k) x.rightSide[k] /= d;
        x.rowBlocks[p] = 0.0f;
        solved.push_back(i);
    }
    return sweep(
        C, solved, step, "Max error = %e, Gauss Seidel = (%d, %d) \n", "Gauss Seidel", true,
        [&](int i, float next[3]) { scalarUpdate(C, i, next); }, 1);
}

bool gaussSeidelBlocks(DiffusionSurface& surface, int step, bool alongNormals,
                       const StepFactors* factors) {
    DiffusionComponent& C = surface.cur();
    std::vector<int> list;
    for (int i : surface.innerVertices)
        if (i < C.numbpts && hasRow(C.vertices[i], true)) list.push_back(i);
    // Which vertices are free, a byte each: a row names some forty
    // vertices, whose records lie scattered.
    const int count = static_cast<int>(C.vertices.size());
    std::vector<char> free = filled(C.vertices.size(), char{0});
    forVertexRanges(count, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) free[v] = C.vertices[v].role == kRoleFree;
    });
    // Each row on its own, on threads: the known (not free) vertices' terms
    // to the right side, reading positions no row here changes, then the
    // row normalised by its own diagonal block. The solved rows are listed
    // in the order of the list.
    std::vector<char> normalised(list.size(), 0);
    auto normaliseRange = [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const int i = list[a];
            DiffusionVertex& x = C.vertices[i];
            for (int j = 0; j < x.rowLength; ++j) {
                if (free[x.rowIndices[j]]) continue;
                const DiffusionVertex& u = C.vertices[x.rowIndices[j]];
                float* B = &x.rowBlocks[9 * j];
                for (int r = 0; r < 3; ++r)
                    for (int q = 0; q < 3; ++q) x.rightSide[r] -= B[3 * r + q] * u.current[q];
                std::fill(B, B + 9, 0.0f);
            }
            const int p = findInRow(x.rowIndices.data(), x.rowLength, i);
            if (p < 0) continue;
            double D[9];
            bool finite = true;
            for (int k = 0; k < 9; ++k) {
                D[k] = x.rowBlocks[9 * p + k];
                finite = finite && std::isfinite(D[k]);
            }
            int ok = 0;
            if (finite) invertMatrix(D, 3, 0.0, &ok);
            if (!ok) continue;  // a singular diagonal block: the vertex stays
            // The flows' assembly leaves every own block the identity. Its
            // products in double then give each finite entry back, but for
            // a zero of either sign, which becomes +0 (+0 + -0 = +0).
            bool identity = true;
            for (int k = 0; k < 9; ++k) identity = identity && D[k] == (k % 4 == 0 ? 1.0 : 0.0);
            // Nearly always the whole row is finite and holds no -0: then
            // there is nothing to change in it.
            const int first =
                identity && plainValues(x.rowBlocks.data(), 9 * x.rowLength) ? x.rowLength : 0;
            for (int j = first; j < x.rowLength; ++j) {
                float* B = &x.rowBlocks[9 * j];
                if (identity && finiteBlock(B)) {
                    // Written only where it changes: the row's blocks are
                    // read once more, not written a second time.
                    if (negativeZeroIn(B))
                        for (int k = 0; k < 9; ++k) B[k] += 0.0f;
                    continue;
                }
                float out[9];
                for (int r = 0; r < 3; ++r)
                    for (int q = 0; q < 3; ++q) {
                        double sum = 0;
                        for (int t = 0; t < 3; ++t) sum += D[3 * r + t] * B[3 * t + q];
                        out[3 * r + q] = static_cast<float>(sum);
                    }
                std::copy(out, out + 9, B);
            }
            float b[3];
            for (int r = 0; r < 3; ++r)
                b[r] =
                    static_cast<float>(D[3 * r] * x.rightSide[0] + D[3 * r + 1] * x.rightSide[1] +
                                       D[3 * r + 2] * x.rightSide[2]);
            for (int r = 0; r < 3; ++r) x.rightSide[r] = b[r];
            std::fill(&x.rowBlocks[9 * p], &x.rowBlocks[9 * p] + 9, 0.0f);
            normalised[a] = 1;
        }
    };
    auto normalise = [&] { forVertexRanges(static_cast<int>(list.size()), normaliseRange); };
    normalise();
    std::vector<int> solved;
    for (size_t a = 0; a < list.size(); ++a)
        if (normalised[a]) solved.push_back(list[a]);
    // The positions the sweeps read, 3 floats a vertex in one array, kept
    // equal to the vertices' as each is moved: a row reads some forty of
    // them, and in the vertex records each lies on a line of its own.
    std::vector<float> position = filled(3 * C.vertices.size(), 0.0f);
    forVertexRanges(count, [&](int begin, int end) {
        for (int v = begin; v < end; ++v)
            for (int k = 0; k < 3; ++k)
                position[3 * static_cast<size_t>(v) + k] = C.vertices[v].current[k];
    });
    return sweep(
        C, solved, step, "Max error = %e, Gauss Seidel9 = (%d, %d) \n", "Gauss Seidel9", true,
        [&](int i, float next[3]) {
            const DiffusionVertex& x = C.vertices[i];
            double sum[3] = {x.rightSide[0], x.rightSide[1], x.rightSide[2]};
            const int* index = x.rowIndices.data();
            const float* at = position.data();
            accumulateBlocks<true>(
                x.rowBlocks.data(), x.rowLength,
                [&](int j) -> const float* { return at + 3 * static_cast<size_t>(index[j]); }, sum);
            float* moved = position.data() + 3 * static_cast<size_t>(i);
            for (int r = 0; r < 3; ++r) next[r] = moved[r] = static_cast<float>(sum[r]);
        },
        9, alongNormals, factors,
        [&] {
            // The same own blocks, so the same rows normalised.
            if (!factors || !factors->threeRings || !factors->threeRings()) return false;
            normalise();
            return true;
        });
}

// ---- further scalar solvers ----------------------------------------------------------

bool gaussSeidelInterior(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    const ScalarSystem S = scalarSystem(C, interiorVertices(C), true, "Gauss Seidel");
    normaliseRows(C, S);
    for (size_t a = 0; a < S.unknowns.size(); ++a)
        C.vertices[S.unknowns[a]].rowBlocks[S.own[a]] = 0.0f;
    return sweep(C, S.unknowns, step, "Max error = %e, Gauss Seidel = (%d, %d) \n", "Gauss Seidel",
                 false, [&](int i, float next[3]) { scalarUpdate(C, i, next); });
}

bool conjugateGradient(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    const ScalarSystem S = scalarSystem(C, interiorVertices(C), true, "Conjugate Gradient");
    normaliseRows(C, S);
    return conjugateGradients(C, S, step, Cg::Plain,
                              "Max error = %e in Conjugate Gradient %d, %d\n",
                              "Conjugate Gradient");
}

bool preconditionedConjugateGradient(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    const ScalarSystem S =
        scalarSystem(C, interiorVertices(C), true, "Precondition Conjugate Gradient");
    normaliseRows(C, S);
    return conjugateGradients(C, S, step, Cg::Preconditioned,
                              "Max error = %e in Precondition Conjugate Gradient %d, %d\n",
                              "Precondition Conjugate Gradient");
}

bool preconditionedConjugateGradientInner(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    const ScalarSystem S = scalarSystem(C, listedInner(C, surface.innerVertices), true,
                                        "Precondition Conjugate Gradient");
    return conjugateGradients(C, S, step, Cg::PreconditionedRaw,
                              "Max error = %e in Precondition Conjugate Gradient %d, %d\n",
                              "Precondition Conjugate Gradient");
}

bool explicitScheme(DiffusionSurface& surface, int step) {
    DiffusionComponent& C = surface.cur();
    const ScalarSystem S =
        scalarSystem(C, listedInner(C, surface.innerVertices), false, "Explicit Scheme");
    const StartPositions start(C, S.unknowns);
    bool finite = true;
    for (size_t a = 0; a < S.unknowns.size(); ++a) {
        DiffusionVertex& x = C.vertices[S.unknowns[a]];
        x.rowBlocks[S.own[a]] -= 1.0f;
        for (int j = 0; j < x.rowLength; ++j) {
            const float c = x.rowBlocks[j];
            if (c == 0.0f) continue;
            const float* u = C.vertices[x.rowIndices[j]].current;
            for (int k = 0; k < 3; ++k) x.rightSide[k] -= c * u[k];
            x.rowBlocks[j] = 0.0f;
        }
        x.rowBlocks[S.own[a]] = 1.0f;
        for (int k = 0; k < 3; ++k) {
            x.current[k] = x.rightSide[k];
            finite = finite && std::isfinite(x.current[k]);
        }
    }
    std::printf("Explicit Scheme, s = %d\n", step + 1);
    if (finite) return true;
    std::printf(
        "Explicit Scheme left a non-finite position at step %d: the step's start "
        "positions are kept\n",
        step + 1);
    start.restore();
    return false;
}

}  // namespace orvex
