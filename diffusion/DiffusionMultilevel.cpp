// Smoothed aggregation over the surface's one-ring graph. The flows' rows are
// stiff where edges are short (up to fourth order), and BiCGSTAB on them
// alone needs more iterations the finer the surface; a V-cycle removes the
// smooth part of the error, which the rows' own diagonal blocks cannot.
#include "diffusion/DiffusionMultilevel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "base/HugePages.h"
#include "base/ParallelParts.h"
#include "diffusion/DiffusionBlockProducts.h"
#include "diffusion/DiffusionLines.h"
#include "diffusion/DiffusionParallel.h"

namespace orvex {

namespace {

// Levels end at this many block rows, solved densely.
constexpr int kCoarsestRows = 150;
constexpr int kMostLevels = 16;
// A level that keeps more than this share of its rows ends the coarsening.
constexpr double kLeastCoarsening = 0.85;
constexpr int kPowerIterations = 12;

// The block rows' cycle.
template <int N>
constexpr CycleSettings kSettings = {4.0 / 3.0, 2, 1.2, 4.0, 0};
// The scalar rows' cycle smooths its coarser levels by the Chebyshev
// polynomial of degree 2 each side (on threads), where the sweeps in order
// were about a third of an application at 10^6 unknowns, and damps its
// prolongator's smoothing by 1 over the largest eigenvalue. BiCGSTAB on the
// first flow-1 step's rows of jittered spheres took 26, 41, 42 and 71
// iterations at 10^4 (the cycle forced), 5 x 10^4, 10^5 and 10^6 unknowns
// where the block cycle's settings took 25, 47, 53 and 80; on stretched
// noisy spheres of 10^4 and 4 x 10^4 (forced) 141 and 202 where 145 and 339.
template <>
constexpr CycleSettings kSettings<1> = {1.0, 2, 1.2, 4.0, 2};

// Rows a thread takes at least when a level's rows are made on threads.
constexpr int kRowsPerPart = 8192;
// Entries a thread takes at least when a level's rows are applied on threads.
constexpr int kEntriesPerPart = 16 * 8192;

// The block size of a level's rows: 3 x 3 or 1 x 1 doubles, or the packed
// float rows' 3 x 3.
template <class Rows>
constexpr int kBlockOf = Rows::kBlock;

// C += A B for N x N row-major blocks, each entry's products summed in
// order, then added.
template <int N>
inline void addProduct(const double* A, const double* B, double* C) {
    for (int r = 0; r < N; ++r)
        for (int q = 0; q < N; ++q) {
            double t = A[N * r] * B[q];
            for (int k = 1; k < N; ++k) t += A[N * r + k] * B[N * k + q];
            C[N * r + q] += t;
        }
}

// Row r of block B times x: (B[Nr] x0 + B[Nr+1] x1) + B[Nr+2] x2 for N = 3,
// the order every product of the block solves takes.
template <int N, class T>
inline double rowTimes(const T* B, int r, const double* x) {
    double t = B[N * r] * x[0];
    for (int k = 1; k < N; ++k) t += B[N * r + k] * x[k];
    return t;
}

// y = B x for one block.
template <int N>
inline void blockTimes(const double* B, const double* x, double* y) {
    for (int r = 0; r < N; ++r) y[r] = rowTimes<N>(B, r, x);
}

// f(column, block) for every entry of row i in order (N * N doubles a block).
template <int N, class F>
inline void forEntries(const SquareRows<N>& A, int i, F f) {
    for (int e = A.start[i]; e < A.start[i + 1]; ++e)
        f(A.column[e], &A.blocks[N * N * static_cast<size_t>(e)]);
}

template <class F>
inline void forEntries(const FloatBlockRows& A, int i, F f) {
    for (int e = A.start[i]; e < A.start[i + 1]; ++e) {
        const int c = A.column[e];
        const float* s = &A.blocks[9 * static_cast<size_t>(e)];
        double B[9];
        for (int k = 0; k < 9; ++k) B[k] = s[k];
        if (c == i) B[0] += 1.0, B[4] += 1.0, B[8] += 1.0;
        f(c, static_cast<const double*>(B));
    }
}

template <class F>
inline void forEntries(const FloatScalarRows& A, int i, F f) {
    for (int e = A.start[i]; e < A.start[i + 1]; ++e) {
        const double v = A.values[e];
        f(A.column[e], &v);
    }
}

// Stored entries of a level's rows.
template <int N>
inline long long entriesOf(const SquareRows<N>& A) {
    return A.start.empty() ? 0 : A.start[A.size];
}
inline long long entriesOf(const FloatBlockRows& A) { return A.entries(); }
inline long long entriesOf(const FloatScalarRows& A) {
    return A.start.empty() ? 0 : A.start[A.size];
}

// body(begin, end) over the rows of A in parts on threads, split by entries
// rather than rows: a coarse level's restriction has few rows, each long.
template <class Rows, class Body>
void forRowParts(const Rows& A, Body body) {
    const int parts = PartLines::active()
                          ? 1
                          : static_cast<int>(std::min<long long>(
                                A.size, BalancedPartsFor(entriesOf(A), kEntriesPerPart)));
    RunParts(std::max(1, parts), A.size, [&](int, int begin, int end) { body(begin, end); });
}

// sum -= (Subtract) or += the products of row i's blocks with their
// unknowns' values in x, in entry order; the own entry left out with
// skipOwn. Each product is (B[3r] v0 + B[3r+1] v1) + B[3r+2] v2, as in the
// block solves, so that the rows in place and their copy give the same bits.
template <bool Subtract, int N>
inline void rowProducts(const SquareRows<N>& A, int i, const double* x, bool skipOwn,
                        double sum[N]) {
    forEntries(A, i, [&](int j, const double* B) {
        if (skipOwn && j == i) return;
        const double* v = x + N * static_cast<size_t>(j);
        for (int r = 0; r < N; ++r) {
            const double t = rowTimes<N>(B, r, v);
            sum[r] = Subtract ? sum[r] - t : sum[r] + t;
        }
    });
}

// The same over the packed rows, on their float blocks directly (the vector
// form where the processor has it).
template <bool Subtract>
inline void rowProducts(const FloatBlockRows& A, int i, const double* x, bool skipOwn,
                        double sum[3]) {
    const int first = A.start[i], length = A.start[i + 1] - first;
    const int* column = &A.column[first];
    const float* blocks = &A.blocks[9 * static_cast<size_t>(first)];
    auto at = [&](int j) -> const double* {
        const int c = column[j];
        return c == i ? nullptr : x + 3 * static_cast<size_t>(c);
    };
    const int own = skipOwn || A.own[i] < 0 ? -1 : A.own[i] - first;
    if (own < 0) {
        accumulateBlocks<Subtract>(blocks, length, at, sum);
        return;
    }
    // The own entry, its block plus the identity, in its place.
    accumulateBlocks<Subtract>(blocks, own, at, sum);
    const float* s = blocks + 9 * static_cast<size_t>(own);
    double B[9];
    for (int k = 0; k < 9; ++k) B[k] = s[k];
    B[0] += 1.0, B[4] += 1.0, B[8] += 1.0;
    const double* v = x + 3 * static_cast<size_t>(i);
    for (int r = 0; r < 3; ++r) {
        const double t = rowTimes<3>(B, r, v);
        sum[r] = Subtract ? sum[r] - t : sum[r] + t;
    }
    accumulateBlocks<Subtract>(
        blocks + 9 * static_cast<size_t>(own + 1), length - own - 1,
        [&](int j) { return at(j + own + 1); }, sum);
}

// The same over scalar rows in floats, each value widened as it is read.
template <bool Subtract>
inline void rowProducts(const FloatScalarRows& A, int i, const double* x, bool skipOwn,
                        double sum[1]) {
    const int* column = A.column.data();
    const float* values = A.values.data();
    double s = sum[0];
    for (int e = A.start[i], end = A.start[i + 1]; e < end; ++e) {
        const int j = column[e];
        if (skipOwn && j == i) continue;
        const double t = static_cast<double>(values[e]) * x[j];
        s = Subtract ? s - t : s + t;
    }
    sum[0] = s;
}

// The entries of row i whose unknowns come before i, or after it.
enum class Part { Before, After };

// sum -= the products of row i's blocks before or after i with x, in entry
// order, each as rowProducts forms it.
template <Part Which, int N>
inline void partProducts(const SquareRows<N>& A, int i, const double* x, double sum[N]) {
    forEntries(A, i, [&](int j, const double* B) {
        if (Which == Part::Before ? j >= i : j <= i) return;
        const double* v = x + N * static_cast<size_t>(j);
        for (int r = 0; r < N; ++r) sum[r] -= rowTimes<N>(B, r, v);
    });
}

template <Part Which>
inline void partProducts(const FloatScalarRows& A, int i, const double* x, double sum[1]) {
    forEntries(A, i, [&](int j, const double* B) {
        if (Which == Part::Before ? j >= i : j <= i) return;
        sum[0] -= B[0] * x[j];
    });
}

template <Part Which>
inline void partProducts(const FloatBlockRows& A, int i, const double* x, double sum[3]) {
    const int first = A.start[i];
    const int* column = &A.column[first];
    accumulateBlocks<true>(
        &A.blocks[9 * static_cast<size_t>(first)], A.start[i + 1] - first,
        [&](int j) -> const double* {
            const int c = column[j];
            const bool taken = Which == Part::Before ? c < i : c > i;
            return taken ? x + 3 * static_cast<size_t>(c) : nullptr;
        },
        sum);
}

// y := A x, or y := b - A x with b; rows on threads.
template <class Rows>
void applyRows(const Rows& A, const double* x, double* y, const double* b = nullptr) {
    constexpr int N = kBlockOf<Rows>;
    forRowParts(A, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            double sum[N] = {};
            rowProducts<false>(A, i, x, false, sum);
            double* out = y + N * static_cast<size_t>(i);
            if (b)
                for (int r = 0; r < N; ++r) out[r] = b[N * static_cast<size_t>(i) + r] - sum[r];
            else
                for (int r = 0; r < N; ++r) out[r] = sum[r];
        }
    });
}

// `count` block rows over `columns` columns, made row by row on threads:
// fill(i, entry) adds row i's blocks, entry(c) giving the block of column c
// (zero when first reached), or nullptr in a first pass that only places
// the columns, so that the rows are stored at their size at once (a spare
// copy of the largest product was most of the cycle's peak). A row's entries
// stay in the order first reached, whatever the parts.
template <int N, class Fill>
SquareRows<N> rowsByParts(int count, int columns, Fill fill) {
    SquareRows<N> C;
    C.size = count;
    C.start.assign(count + 1, 0);
    const int parts = PartLines::active() ? 1 : PartsFor(count, kRowsPerPart);
    RunParts(parts, count, [&](int, int begin, int end) {
        std::vector<int> mark(columns, -1);
        int entries = 0;
        for (int i = begin; i < end; ++i) {
            entries = 0;
            fill(i, [&](int c) -> double* {
                if (mark[c] != i) mark[c] = i, ++entries;
                return nullptr;
            });
            C.start[i + 1] = entries;
        }
    });
    for (int i = 0; i < count; ++i) C.start[i + 1] += C.start[i];
    AssignOnHugePages(C.column, static_cast<size_t>(C.start[count]), 0);
    AssignOnHugePages(C.blocks, N * N * static_cast<size_t>(C.start[count]), 0.0);
    RunParts(parts, count, [&](int, int begin, int end) {
        std::vector<int> where(columns, -1);
        for (int i = begin; i < end; ++i) {
            int next = C.start[i];
            fill(i, [&](int c) -> double* {
                if (where[c] < 0) {
                    where[c] = next;
                    C.column[next++] = c;
                }
                return &C.blocks[N * N * static_cast<size_t>(where[c])];
            });
            for (int e = C.start[i]; e < next; ++e) where[C.column[e]] = -1;
        }
    });
    return C;
}

// Inverse of a block (3 x 3 by its adjugate); false when singular or not
// finite.
template <int N>
bool invertBlock(const double* a, double* out) {
    if constexpr (N == 1) {
        out[0] = 1.0 / a[0];
        return std::isfinite(a[0]) && a[0] != 0.0 && std::isfinite(out[0]);
    } else {
        static_assert(N == 3, "blocks of 1 x 1 or 3 x 3");
        const double c0 = a[4] * a[8] - a[5] * a[7];
        const double c1 = a[5] * a[6] - a[3] * a[8];
        const double c2 = a[3] * a[7] - a[4] * a[6];
        const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
        double scale = 0;
        for (int k = 0; k < 9; ++k) scale = std::max(scale, std::fabs(a[k]));
        if (!std::isfinite(det) || !(std::fabs(det) > 1e-14 * scale * scale * scale)) return false;
        const double inv = 1.0 / det;
        out[0] = c0 * inv;
        out[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
        out[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
        out[3] = c1 * inv;
        out[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
        out[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
        out[6] = c2 * inv;
        out[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
        out[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
        return true;
    }
}

// Greedy aggregation: first every node whose neighbours are all free takes
// them as its aggregate, then a left-over node joins the aggregate of a
// neighbour from that pass, and what is still left forms aggregates of its
// own with its free neighbours. Returns the aggregate count.
int aggregate(int n, const std::vector<int>& start, const std::vector<int>& list,
              std::vector<int>& of) {
    of.assign(n, -1);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (of[i] >= 0) continue;
        bool free = true;
        for (int k = start[i]; k < start[i + 1] && free; ++k) free = of[list[k]] < 0;
        if (!free) continue;
        of[i] = count;
        for (int k = start[i]; k < start[i + 1]; ++k) of[list[k]] = count;
        ++count;
    }
    // Each left-over node reads only the first pass's aggregates: on threads.
    std::vector<int> joined(of);
    const int parts = PartLines::active() ? 1 : PartsFor(n, kRowsPerPart);
    RunParts(parts, n, [&](int, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            if (of[i] >= 0) continue;
            for (int k = start[i]; k < start[i + 1]; ++k)
                if (of[list[k]] >= 0) {
                    joined[i] = of[list[k]];
                    break;
                }
        }
    });
    of.swap(joined);
    for (int i = 0; i < n; ++i) {
        if (of[i] >= 0) continue;
        of[i] = count;
        for (int k = start[i]; k < start[i + 1]; ++k)
            if (of[list[k]] < 0) of[list[k]] = count;
        ++count;
    }
    return count;
}

// The aggregates' graph: two are neighbours when a node of one is a
// neighbour of a node of the other.
void coarseGraph(int n, const std::vector<int>& start, const std::vector<int>& list,
                 const std::vector<int>& of, int count, std::vector<int>& coarseStart,
                 std::vector<int>& coarseList) {
    std::vector<int> first(count, -1), next(n, -1);  // nodes of each aggregate, as lists
    for (int i = n - 1; i >= 0; --i) {
        next[i] = first[of[i]];
        first[of[i]] = i;
    }
    // Each aggregate's neighbours in the order first reached, aggregates in
    // parts on threads, each part's lists joined in part order.
    coarseStart.assign(count + 1, 0);
    const int parts = PartLines::active() ? 1 : PartsFor(count, kRowsPerPart);
    std::vector<std::vector<int>> held(parts);
    std::vector<int> firstOf(parts + 1, count);
    RunParts(parts, count, [&](int p, int begin, int end) {
        firstOf[p] = begin;
        std::vector<int> mark(count, -1);
        std::vector<int>& out = held[p];
        for (int c = begin; c < end; ++c) {
            mark[c] = c;
            for (int i = first[c]; i >= 0; i = next[i])
                for (int k = start[i]; k < start[i + 1]; ++k) {
                    const int d = of[list[k]];
                    if (mark[d] == c) continue;
                    mark[d] = c;
                    out.push_back(d);
                }
            coarseStart[c + 1] = static_cast<int>(out.size());
        }
    });
    int offset = 0;
    for (int p = 0; p < parts; ++p) {
        for (int c = firstOf[p]; c < firstOf[p + 1]; ++c) coarseStart[c + 1] += offset;
        offset += static_cast<int>(held[p].size());
    }
    coarseList.resize(static_cast<size_t>(offset));
    for (int p = 0; p < parts; ++p)
        std::copy(held[p].begin(), held[p].end(), coarseList.begin() + coarseStart[firstOf[p]]);
}

// C = A B.
template <class Rows, int N>
SquareRows<N> product(const Rows& A, const SquareRows<N>& B, int columns) {
    return rowsByParts<N>(A.size, columns, [&](int i, auto entry) {
        forEntries(A, i, [&](int j, const double* a) {
            for (int f = B.start[j]; f < B.start[j + 1]; ++f)
                if (double* c = entry(B.column[f]))
                    addProduct<N>(a, &B.blocks[N * N * static_cast<size_t>(f)], c);
        });
    });
}

// The largest eigenvalue (in modulus) of D^-1 A, by power iteration from a
// fixed start.
template <class Rows>
double largestEigenvalue(const Rows& A, const std::vector<double>& inverseDiagonal) {
    constexpr int N = kBlockOf<Rows>;
    const size_t n = N * static_cast<size_t>(A.size);
    std::vector<double> v, w;
    AssignOnHugePages(v, n, 0.0);
    AssignOnHugePages(w, n, 0.0);
    uint32_t seed = 12345u;
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    double lambda = 1.0;
    const int parts = PartLines::active() ? 1 : PartsFor(A.size, kRowsPerPart);
    for (int it = 0; it < kPowerIterations; ++it) {
        double norm = 0;
        for (double x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (!(norm > 0) || !std::isfinite(norm)) break;
        // The scaling and the rows' blocks on threads, the sums in order.
        RunParts(parts, A.size, [&](int, int begin, int end) {
            for (size_t m = N * static_cast<size_t>(begin); m < N * static_cast<size_t>(end); ++m)
                v[m] /= norm;
        });
        applyRows(A, v.data(), w.data());
        RunParts(parts, A.size, [&](int, int begin, int end) {
            for (int a = begin; a < end; ++a)
                blockTimes<N>(&inverseDiagonal[N * N * static_cast<size_t>(a)],
                              &w[N * static_cast<size_t>(a)], &v[N * static_cast<size_t>(a)]);
        });
        double length = 0;
        for (double x : v) length += x * x;
        lambda = std::sqrt(length);
    }
    return lambda;
}

// Dense LU with partial pivoting in place (row-major n x n); false when a
// pivot is zero or not finite.
bool factor(std::vector<double>& a, std::vector<int>& pivot, int n) {
    pivot.assign(n, 0);
    double scale = 0;
    for (double x : a) scale = std::max(scale, std::fabs(x));
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[static_cast<size_t>(i) * n + k]) >
                std::fabs(a[static_cast<size_t>(p) * n + k]))
                p = i;
        pivot[k] = p;
        const double d = a[static_cast<size_t>(p) * n + k];
        if (!std::isfinite(d) || !(std::fabs(d) > 1e-14 * scale)) return false;
        if (p != k)
            for (int j = 0; j < n; ++j)
                std::swap(a[static_cast<size_t>(k) * n + j], a[static_cast<size_t>(p) * n + j]);
        for (int i = k + 1; i < n; ++i) {
            double& l = a[static_cast<size_t>(i) * n + k];
            l /= d;
            if (l == 0.0) continue;
            for (int j = k + 1; j < n; ++j)
                a[static_cast<size_t>(i) * n + j] -= l * a[static_cast<size_t>(k) * n + j];
        }
    }
    return true;
}

void solveFactored(const std::vector<double>& a, const std::vector<int>& pivot, int n, double* x) {
    for (int k = 0; k < n; ++k) {
        std::swap(x[k], x[pivot[k]]);
        for (int i = k + 1; i < n; ++i) x[i] -= a[static_cast<size_t>(i) * n + k] * x[k];
    }
    for (int k = n - 1; k >= 0; --k) {
        double sum = x[k];
        for (int j = k + 1; j < n; ++j) sum -= a[static_cast<size_t>(k) * n + j] * x[j];
        x[k] = sum / a[static_cast<size_t>(k) * n + k];
    }
}

// The diagonal blocks of A inverted; false when one is missing or singular.
template <class Rows>
bool invertDiagonal(const Rows& A, std::vector<double>& inverse) {
    constexpr int N = kBlockOf<Rows>;
    AssignOnHugePages(inverse, N * N * static_cast<size_t>(A.size), 0.0);
    std::atomic<bool> usable{true};
    forVertexRanges(A.size, [&](int begin, int end) {
        for (int i = begin; i < end && usable.load(std::memory_order_relaxed); ++i) {
            bool found = false;
            forEntries(A, i, [&](int c, const double* B) {
                if (c != i || found) return;
                found = true;
                if (!invertBlock<N>(B, &inverse[N * N * static_cast<size_t>(i)])) usable = false;
            });
            if (!found) usable = false;
        }
    });
    return usable;
}

// P = (I - w D^-1 A) T: the aggregates' identity blocks smoothed by one
// damped block-Jacobi step.
template <class Rows>
SquareRows<kBlockOf<Rows>> smoothedProlongator(const Rows& A,
                                               const std::vector<double>& inverseDiagonal,
                                               const std::vector<int>& of, int count, double w) {
    constexpr int N = kBlockOf<Rows>;
    return rowsByParts<N>(A.size, count, [&](int i, auto entry) {
        if (double* own = entry(of[i]))
            for (int k = 0; k < N; ++k) own[(N + 1) * k] += 1.0;
        const double* Dinv = &inverseDiagonal[N * N * static_cast<size_t>(i)];
        forEntries(A, i, [&](int c, const double* B) {
            double* p = entry(of[c]);
            if (!p) return;
            double M[N * N] = {};
            addProduct<N>(Dinv, B, M);
            for (int k = 0; k < N * N; ++k) p[k] -= w * M[k];
        });
    });
}

// P^T: every block transposed, rows and columns swapped.
template <int N>
SquareRows<N> transposed(const SquareRows<N>& P, int columns) {
    // P's rows in parts on threads: each part counts its entries per column,
    // then writes them from where the parts before it end in each row of P^T,
    // so that every row holds its entries in P's row order, as in one pass.
    SquareRows<N> T;
    T.size = columns;
    const int parts = PartLines::active() ? 1 : PartsFor(P.size, kRowsPerPart);
    std::vector<int> fill(static_cast<size_t>(parts) * columns, 0);
    RunParts(parts, P.size, [&](int p, int begin, int end) {
        int* counts = &fill[static_cast<size_t>(p) * columns];
        for (int e = P.start[begin]; e < P.start[end]; ++e) ++counts[P.column[e]];
    });
    T.start.assign(columns + 1, 0);
    int at = 0;
    for (int c = 0; c < columns; ++c) {
        T.start[c] = at;
        for (int p = 0; p < parts; ++p) {
            int& f = fill[static_cast<size_t>(p) * columns + c];
            const int counted = f;
            f = at;
            at += counted;
        }
    }
    T.start[columns] = at;
    AssignOnHugePages(T.column, P.column.size(), 0);
    AssignOnHugePages(T.blocks, P.blocks.size(), 0.0);
    RunParts(parts, P.size, [&](int p, int begin, int end) {
        int* next = &fill[static_cast<size_t>(p) * columns];
        for (int i = begin; i < end; ++i)
            for (int e = P.start[i]; e < P.start[i + 1]; ++e) {
                const size_t to = static_cast<size_t>(next[P.column[e]]++);
                T.column[to] = i;
                for (int r = 0; r < N; ++r)
                    for (int q = 0; q < N; ++q)
                        T.blocks[N * N * to + N * r + q] =
                            P.blocks[N * N * static_cast<size_t>(e) + N * q + r];
            }
    });
    return T;
}

// The first forward block Gauss-Seidel sweep on A x = b from x = 0, and the
// residual it leaves, r = b - A x: row i read only the unknowns before it
// (those after it were still 0), so b_i - A_i x is, but for the rounding
// of its own block's solve, minus the products of the unknowns after i.
// Each row's entries are read once for both, where a sweep and a residual
// read them twice.
template <class Rows>
void smoothFromZero(const Rows& A, const std::vector<double>& inverseDiagonal, const double* b,
                    double* x, double* r) {
    constexpr int N = kBlockOf<Rows>;
    const int n = A.size;
    for (int i = 0; i < n; ++i) {
        double res[N];
        for (int k = 0; k < N; ++k) res[k] = b[N * i + k];
        partProducts<Part::Before>(A, i, x, res);
        blockTimes<N>(&inverseDiagonal[N * N * static_cast<size_t>(i)], res,
                      x + N * static_cast<size_t>(i));
    }
    forRowParts(A, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            double sum[N] = {};
            partProducts<Part::After>(A, i, x, sum);
            for (int k = 0; k < N; ++k) r[N * static_cast<size_t>(i) + k] = sum[k];
        }
    });
}

// One block Gauss-Seidel sweep on A x = b, forward or backward, in order
// (each row reads the rows before it).
template <class Rows>
void smoothRows(const Rows& A, const std::vector<double>& inverseDiagonal, const double* b,
                double* x, bool forward) {
    constexpr int N = kBlockOf<Rows>;
    const int n = A.size;
    for (int s = 0; s < n; ++s) {
        const int i = forward ? s : n - 1 - s;
        double res[N];
        for (int k = 0; k < N; ++k) res[k] = b[N * i + k];
        rowProducts<true>(A, i, x, true, res);
        blockTimes<N>(&inverseDiagonal[N * N * static_cast<size_t>(i)], res,
                      x + N * static_cast<size_t>(i));
    }
}

// One pass of the Chebyshev smoother: z = D^-1 (b - A x) row by row, then
// d := a d + c z (d := c z with first), each new d also put in `copy` where
// given. Rows on threads; x is only read.
template <class Rows>
void chebyshevDirection(const Rows& A, const std::vector<double>& inverseDiagonal, const double* b,
                        const double* x, double* d, double a, double c, bool first,
                        double* copy = nullptr) {
    constexpr int N = kBlockOf<Rows>;
    forRowParts(A, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            double res[N];
            for (int k = 0; k < N; ++k) res[k] = b[N * static_cast<size_t>(i) + k];
            if (x) rowProducts<true>(A, i, x, false, res);
            double z[N];
            blockTimes<N>(&inverseDiagonal[N * N * static_cast<size_t>(i)], res, z);
            double* out = d + N * static_cast<size_t>(i);
            for (int k = 0; k < N; ++k) out[k] = first ? c * z[k] : a * out[k] + c * z[k];
            if (copy)
                for (int k = 0; k < N; ++k) copy[N * static_cast<size_t>(i) + k] = out[k];
        }
    });
}

// x += d, on threads.
inline void addOn(double* x, const double* d, size_t n) {
    const int parts =
        PartLines::active() ? 1 : BalancedPartsFor(static_cast<long long>(n), 3 * 8192);
    RunParts(parts, static_cast<int>(n), [&](int, int begin, int end) {
        for (int m = begin; m < end; ++m) x[m] += d[m];
    });
}

// `degree` Chebyshev steps on A x = b over the block-Jacobi-scaled rows,
// whose spectrum is taken as theta +- delta; from x = 0 with fromZero.
template <class Rows>
void chebyshevSmooth(const Rows& A, const std::vector<double>& inverseDiagonal, const double* b,
                     double* x, double* d, int degree, double theta, double delta, bool fromZero) {
    const size_t n = kBlockOf<Rows> * static_cast<size_t>(A.size);
    const double sigma = theta / delta;
    double rho = 1.0 / sigma;
    // From zero the first step is its direction, put in x by the same pass.
    if (fromZero) {
        chebyshevDirection(A, inverseDiagonal, b, nullptr, d, 0.0, 1.0 / theta, true, x);
    } else {
        chebyshevDirection(A, inverseDiagonal, b, x, d, 0.0, 1.0 / theta, true);
        addOn(x, d, n);
    }
    for (int k = 1; k < degree; ++k) {
        const double next = 1.0 / (2.0 * sigma - rho);
        chebyshevDirection(A, inverseDiagonal, b, x, d, next * rho, 2.0 * next / delta, false);
        addOn(x, d, n);
        rho = next;
    }
}

}  // namespace

void FloatBlockRows::pack(const Row* rows, int count, const int* slot, Blocks to, const float* pool,
                          std::unique_ptr<int[]>* index, int* vertices) {
    size = count;
    start.assign(count + 1, 0);
    own.assign(count, -1);
    const bool everyEntry = to == Blocks::inPlace;
    forVertexRanges(count, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            int kept = rows[a].length;
            if (!everyEntry) {
                kept = 0;
                for (int j = 0; j < rows[a].length; ++j) kept += slot[rows[a].vertices[j]] >= 0;
            }
            start[a + 1] = kept;
        }
    });
    for (int a = 0; a < count; ++a) start[a + 1] += start[a];
    // Left unwritten until the parts fill their own rows: the pages are
    // first touched on the threads that read them.
    const size_t n = static_cast<size_t>(start[count]);
    packedBlocks.reset();
    blocks = nullptr;
    if (to == Blocks::inPlace && vertices) {
        // The columns are the rows' vertices: only each row's own entry to find.
        column = std::unique_ptr<int[], ColumnRelease>(vertices, ColumnRelease{false});
        if (count > 0) blocks = rows[0].blocks;
        forVertexRanges(count, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const int* row = column.get() + start[a];
                for (int j = 0; j < rows[a].length; ++j)
                    if (row[j] == a) {
                        own[a] = start[a] + j;
                        break;
                    }
            }
        });
        return;
    }
    column = std::unique_ptr<int[], ColumnRelease>(new int[std::max<size_t>(n, 1)]);
    AdviseHugePages(column.get(), n * sizeof(int));
    int* blockIndex = nullptr;
    if (to == Blocks::copy) {
        packedBlocks.reset(new float[std::max<size_t>(9 * n, 1)]);
        blocks = packedBlocks.get();
        AdviseHugePages(packedBlocks.get(), 9 * n * sizeof(float));
    } else if (to == Blocks::index) {
        index->reset(new int[std::max<size_t>(n, 1)]);
        blockIndex = index->get();
        AdviseHugePages(blockIndex, n * sizeof(int));
    } else if (count > 0) {
        blocks = rows[0].blocks;
    }
    // The entries, each block put where `to` says: a loop of its own for
    // each, as tight as the copy alone.
    auto fill = [&](auto put) {
        forVertexRanges(count, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const Row& row = rows[a];
                const int first = blockIndex ? static_cast<int>((row.blocks - pool) / 9) : 0;
                int e = start[a];
                for (int j = 0; j < row.length; ++j) {
                    const int c = slot[row.vertices[j]];
                    if (c < 0) continue;
                    if (c == a && own[a] < 0) own[a] = e;
                    column[e] = c;
                    put(row, j, e, first);
                    ++e;
                }
            }
        });
    };
    if (to == Blocks::copy) {
        float* copy = packedBlocks.get();
        fill([copy](const Row& row, int j, int e, int) {
            std::copy(row.blocks + 9 * static_cast<size_t>(j),
                      row.blocks + 9 * static_cast<size_t>(j) + 9,
                      copy + 9 * static_cast<size_t>(e));
        });
    } else if (to == Blocks::index) {
        fill([blockIndex](const Row&, int j, int e, int first) { blockIndex[e] = first + j; });
    } else {
        fill([](const Row&, int, int, int) {});
    }
}

void FloatBlockRows::applyUnit(const double* x, double* y) const {
    forVertexRanges(size, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const size_t at = 3 * static_cast<size_t>(a);
            double sum[3] = {x[at], x[at + 1], x[at + 2]};
            const int first = start[a];
            const int* columns = &column[first];
            accumulateBlocks<false>(
                &blocks[9 * static_cast<size_t>(first)], start[a + 1] - first,
                [&](int j) -> const double* { return x + 3 * static_cast<size_t>(columns[j]); },
                sum);
            for (int r = 0; r < 3; ++r) y[at + r] = sum[r];
        }
    });
}

size_t FloatBlockRows::bytes() const {
    return (start.capacity() + own.capacity()) * sizeof(int) +
           static_cast<size_t>(entries()) * ((column.get_deleter().owned ? sizeof(int) : 0) +
                                             (packedBlocks ? 9 * sizeof(float) : 0));
}

size_t FloatScalarRows::bytes() const {
    return (start.capacity() + column.capacity()) * sizeof(int) + values.capacity() * sizeof(float);
}

template <int N>
void SquareRows<N>::apply(const double* x, double* y) const {
    applyRows(*this, x, y);
}

template <int N>
size_t SquareRows<N>::bytes() const {
    return start.capacity() * sizeof(int) + column.capacity() * sizeof(int) +
           blocks.capacity() * sizeof(double);
}

template struct SquareRows<3>;
template struct SquareRows<1>;

template <int N>
bool MultilevelCycle<N>::build(SquareRows<N> rows, const std::vector<int>& neighbourStart,
                               const std::vector<int>& neighbourList,
                               const CycleSettings* settings) {
    levels_.clear();
    finest_ = nullptr;
    finestFloats_ = FloatScalarRows();
    finestInFloats_ = false;
    settings_ = settings;
    levels_.emplace_back();
    if constexpr (N == 1) {
        if (settings && settings->floatFinest) {
            // The values rounded once; the level keeps its size only.
            FloatScalarRows& F = finestFloats_;
            F.size = rows.size;
            F.start = std::move(rows.start);
            F.column = std::move(rows.column);
            ReserveOnHugePages(F.values, rows.blocks.size());
            F.values.resize(rows.blocks.size());
            const int parts = PartLines::active() ? 1 : PartsFor(F.size, kRowsPerPart);
            RunParts(parts, F.size, [&](int, int begin, int end) {
                for (int e = F.start[begin]; e < F.start[end]; ++e)
                    F.values[e] = static_cast<float>(rows.blocks[e]);
            });
            rows = SquareRows<N>();
            rows.size = F.size;
            finestInFloats_ = true;
        }
    }
    levels_.back().A = std::move(rows);
    const bool built = coarsen(neighbourStart, neighbourList);
    settings_ = nullptr;
    return built;
}

template <int N>
template <int M, std::enable_if_t<M == 1, int>>
bool MultilevelCycle<N>::build(FloatScalarRows rows, const std::vector<int>& neighbourStart,
                               const std::vector<int>& neighbourList,
                               const CycleSettings* settings) {
    levels_.clear();
    finest_ = nullptr;
    settings_ = settings;
    levels_.emplace_back();
    levels_.back().A.size = rows.size;
    finestFloats_ = std::move(rows);
    finestInFloats_ = true;
    const bool built = coarsen(neighbourStart, neighbourList);
    settings_ = nullptr;
    return built;
}

template <int N>
template <int M, std::enable_if_t<M == 3, int>>
bool MultilevelCycle<N>::build(const FloatBlockRows& rows, const std::vector<int>& neighbourStart,
                               const std::vector<int>& neighbourList) {
    levels_.clear();
    finest_ = &rows;
    finestFloats_ = FloatScalarRows();
    finestInFloats_ = false;
    settings_ = nullptr;
    levels_.emplace_back();
    levels_.back().A.size = rows.size;
    return coarsen(neighbourStart, neighbourList);
}

template <int N>
bool MultilevelCycle<N>::coarsen(const std::vector<int>& fineStart,
                                 const std::vector<int>& fineList) {
    // The graph of the level being coarsened: the finest one's, then the
    // aggregates' graphs made here.
    const std::vector<int>* start = &fineStart;
    const std::vector<int>* list = &fineList;
    std::vector<int> levelStart, levelList;
    while (true) {
        const size_t l = levels_.size() - 1;
        Level& L = levels_.back();
        const int n = L.A.size;
        bool usable = true;
        onRows(l, [&](const auto& A) { usable = invertDiagonal(A, L.inverseDiagonal); });
        if (!usable) return false;
        // The finest level's right side and answer are the caller's (apply):
        // only the coarser levels hold their own.
        if (l > 0) {
            AssignOnHugePages(L.x, N * static_cast<size_t>(n), 0.0);
            AssignOnHugePages(L.b, N * static_cast<size_t>(n), 0.0);
        }
        AssignOnHugePages(L.r, N * static_cast<size_t>(n), 0.0);
        if (n <= kCoarsestRows || static_cast<int>(levels_.size()) >= kMostLevels) break;
        std::vector<int> of;
        const int count = aggregate(n, *start, *list, of);
        if (count > kLeastCoarsening * n) break;
        double lambda = 0;
        onRows(l, [&](const auto& A) { lambda = largestEigenvalue(A, L.inverseDiagonal); });
        if (!(lambda > 0) || !std::isfinite(lambda)) return false;
        const CycleSettings& S = settings_ ? *settings_ : kSettings<N>;
        const double damping = S.prolongatorDamping;
        const int degree = l == 0 ? S.smootherDegree : S.coarseDegree;
        if (degree > 0) {
            // Chebyshev over the upper part of the scaled rows' spectrum, the
            // bound raised a little over the power iteration's estimate
            // (which it approaches from below).
            const double upper = S.boundRaise * lambda, lower = upper / S.span;
            L.degree = degree;
            L.theta = (upper + lower) / 2;
            L.delta = (upper - lower) / 2;
            AssignOnHugePages(L.d, N * static_cast<size_t>(n), 0.0);
        }
        // Galerkin coarse rows R A P with R = P^T.
        SquareRows<N> AP;
        onRows(l, [&](const auto& A) {
            L.P = smoothedProlongator(A, L.inverseDiagonal, of, count, damping / lambda);
            AP = product(A, L.P, count);
        });
        L.R = transposed(L.P, count);
        Level next;
        next.A = product(L.R, AP, count);
        AP = SquareRows<N>();
        std::vector<int> coarseStart, coarseList;
        coarseGraph(n, *start, *list, of, count, coarseStart, coarseList);
        levelStart.swap(coarseStart);
        levelList.swap(coarseList);
        start = &levelStart;
        list = &levelList;
        levels_.push_back(std::move(next));
    }
    // The coarsest rows, dense: the finest ones themselves (read in place,
    // if so) where they did not coarsen.
    const int m = N * levels_.back().A.size;
    coarsestLu_.assign(static_cast<size_t>(m) * m, 0.0);
    onRows(levels_.size() - 1, [&](const auto& C) {
        for (int i = 0; i < C.size; ++i)
            forEntries(C, i, [&](int c, const double* B) {
                for (int r = 0; r < N; ++r)
                    for (int q = 0; q < N; ++q)
                        coarsestLu_[static_cast<size_t>(N * i + r) * m + N * c + q] = B[N * r + q];
            });
    });
    return factor(coarsestLu_, coarsestPivot_, m);
}

template <int N>
void MultilevelCycle<N>::cycle(size_t l, const double* b, double* x) const {
    const Level& L = levels_[l];
    const size_t n = N * static_cast<size_t>(L.A.size);
    if (l + 1 == levels_.size()) {
        std::copy(b, b + n, x);
        solveFactored(coarsestLu_, coarsestPivot_, static_cast<int>(n), x);
        return;
    }
    if (L.degree > 0) {
        onRows(l, [&](const auto& A) {
            chebyshevSmooth(A, L.inverseDiagonal, b, x, L.d.data(), L.degree, L.theta, L.delta,
                            true);
            applyRows(A, x, L.r.data(), b);
        });
    } else {
        std::fill(x, x + n, 0.0);
        onRows(l, [&](const auto& A) { smoothFromZero(A, L.inverseDiagonal, b, x, L.r.data()); });
    }
    const Level& next = levels_[l + 1];
    applyRows(L.R, L.r.data(), next.b.data());
    cycle(l + 1, next.b.data(), next.x.data());
    // x += P x_next, row by row.
    const SquareRows<N>& P = L.P;
    forRowParts(P, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            double sum[N] = {};
            forEntries(P, i, [&](int c, const double* B) {
                const double* v = next.x.data() + N * static_cast<size_t>(c);
                for (int r = 0; r < N; ++r) sum[r] += rowTimes<N>(B, r, v);
            });
            for (int r = 0; r < N; ++r) x[N * static_cast<size_t>(i) + r] += sum[r];
        }
    });
    if (L.degree > 0)
        onRows(l, [&](const auto& A) {
            chebyshevSmooth(A, L.inverseDiagonal, b, x, L.d.data(), L.degree, L.theta, L.delta,
                            false);
        });
    else
        onRows(l, [&](const auto& A) { smoothRows(A, L.inverseDiagonal, b, x, false); });
}

template <int N>
void MultilevelCycle<N>::apply(const double* r, double* z) const {
    cycle(0, r, z);
}

template <int N>
size_t MultilevelCycle<N>::bytes() const {
    size_t total = coarsestLu_.capacity() * sizeof(double) +
                   coarsestPivot_.capacity() * sizeof(int) + finestFloats_.bytes();
    for (const Level& L : levels_)
        total += L.A.bytes() + L.P.bytes() + L.R.bytes() +
                 (L.inverseDiagonal.capacity() + L.x.capacity() + L.b.capacity() + L.r.capacity() +
                  L.d.capacity()) *
                     sizeof(double);
    return total;
}

template class MultilevelCycle<3>;
template class MultilevelCycle<1>;
template bool MultilevelCycle<3>::build<3, 0>(const FloatBlockRows&, const std::vector<int>&,
                                              const std::vector<int>&);
template bool MultilevelCycle<1>::build<1, 0>(FloatScalarRows, const std::vector<int>&,
                                              const std::vector<int>&, const CycleSettings*);

}  // namespace orvex
