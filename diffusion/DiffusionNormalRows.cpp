// A flow step's block rows I + N W as one value an unknown.
#include "diffusion/DiffusionNormalRows.h"

#include <atomic>
#include <cmath>

#include "base/HugePages.h"
#include "diffusion/DiffusionParallel.h"

namespace orvex {

namespace {

// The entry of unknown a's row in `rows` that the kept entries leave out
// when they read the blocks' columns (NormalRows::column empty): its own,
// where the row keeps one entry fewer than it has; else one past its end.
inline int skippedEntry(const NormalRows& N, const FloatBlockRows& rows, int a) {
    const int all = rows.start[a + 1] - rows.start[a];
    return N.start[a + 1] - N.start[a] == all ? rows.start[a + 1] : rows.own[a];
}

}  // namespace

void NormalRows::apply(const double* s, double* y) const {
    const int* rowStart = start.data();
    const double* values = coefficient.data();
    if (!column.empty() || size == 0) {
        const int* columns = column.data();
        forVertexRanges(size, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                double sum = s[a];
                for (int e = rowStart[a]; e < rowStart[a + 1]; ++e)
                    sum += values[e] * s[columns[e]];
                y[a] = sum;
            }
        });
        return;
    }
    // The blocks' columns but each row's skipped entry, in the same order.
    const int* blockStart = blocks->start.data();
    const int* columns = blocks->column.get();
    forVertexRanges(size, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            double sum = s[a];
            const int skipped = skippedEntry(*this, *blocks, a);
            const int last = blockStart[a + 1];
            int k = rowStart[a];
            for (int e = blockStart[a]; e < skipped; ++e, ++k) sum += values[k] * s[columns[e]];
            for (int e = skipped + 1; e < last; ++e, ++k) sum += values[k] * s[columns[e]];
            y[a] = sum;
        }
    });
}

int NormalRows::columnAt(int a, int k) const {
    if (!column.empty()) return column[k];
    const int e = blocks->start[a] + (k - start[a]);
    return blocks->column[e < skippedEntry(*this, *blocks, a) ? e : e + 1];
}

namespace {

// w := B^T n / |n|^2 (nn = |n|^2; zero without a direction, where the rows
// are the identity).
inline void weightOf(const float* B, const double* n, double nn, double w[3]) {
    for (int q = 0; q < 3; ++q)
        w[q] = nn > 0.0 ? (n[0] * B[q] + n[1] * B[3 + q] + n[2] * B[6 + q]) / nn : 0.0;
}

double squaredLength(const double* n) { return n[0] * n[0] + n[1] * n[1] + n[2] * n[2]; }

// w_ab . n_b of the block B of row a (n = n_a, nn = |n_a|^2, m = n_b).
inline double coefficientOf(const float* B, const double* n, double nn, const double* m) {
    double w[3];
    weightOf(B, n, nn, w);
    return w[0] * m[0] + w[1] * m[1] + w[2] * m[2];
}

// Whether every float of a block is zero (either sign).
inline bool zeroBlock(const float* B) {
    for (int k = 0; k < 9; ++k)
        if (B[k] != 0.0f) return false;
    return true;
}

// c_a := n_a . B_ab r_b / |n_a|^2 over the entries of `rows`, entry e's
// block at block(e).
template <class Block>
void projectBlocks(int size, const FloatBlockRows& rows, const double* direction, Block block,
                   const double* r, double* c) {
    forVertexRanges(size, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const double* n = &direction[3 * static_cast<size_t>(a)];
            const double nn = squaredLength(n);
            double sum = 0.0;
            if (nn > 0.0)
                for (int e = rows.start[a]; e < rows.start[a + 1]; ++e) {
                    const float* B = block(e);
                    const double* v = r + 3 * static_cast<size_t>(rows.column[e]);
                    for (int k = 0; k < 3; ++k)
                        sum += n[k] * (B[3 * k] * v[0] + B[3 * k + 1] * v[1] + B[3 * k + 2] * v[2]);
                }
            c[a] = nn > 0.0 ? sum / nn : 0.0;
        }
    });
}

// f(block), block(e) the 9 floats of entry e of N's rows: where they lie,
// chosen once for a pass rather than per entry.
template <class F>
void withBlocks(const NormalRows& N, F f) {
    if (N.blockIndex) {
        const float* base = N.blockBase;
        const int* index = N.blockIndex;
        f([=](int e) { return base + 9 * static_cast<size_t>(index[e]); });
    } else {
        const float* blocks = N.blocks->blocks;
        f([=](int e) { return blocks + 9 * static_cast<size_t>(e); });
    }
}

}  // namespace

void NormalRows::weight(int a, int e, double w[3]) const {
    const double* n = &direction[3 * static_cast<size_t>(a)];
    weightOf(blockOf(e), n, squaredLength(n), w);
}

void NormalRows::project(const double* r, double* c) const {
    const int* start = blocks->start.data();
    const int* column = blocks->column.get();
    withBlocks(*this, [&](auto block) {
        forVertexRanges(size, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const double* n = &direction[3 * static_cast<size_t>(a)];
                const double nn = squaredLength(n);
                double sum = 0.0;
                for (int e = start[a]; e < start[a + 1]; ++e) {
                    double w[3];
                    weightOf(block(e), n, nn, w);
                    const double* v = r + 3 * static_cast<size_t>(column[e]);
                    sum += w[0] * v[0] + w[1] * v[1] + w[2] * v[2];
                }
                c[a] = sum;
            }
        });
    });
}

void NormalRows::projectOnBlocks(const double* r, double* c) const {
    withBlocks(*this, [&](auto block) { projectBlocks(size, *blocks, direction, block, r, c); });
}

void NormalRows::expand(const double* r, const double* s, double* y) const {
    forVertexRanges(size, [&](int begin, int end) {
        for (size_t m = 3 * static_cast<size_t>(begin); m < 3 * static_cast<size_t>(end); ++m)
            y[m] = r[m] - direction[m] * s[m / 3];
    });
}

double NormalRows::scale(int a) const {
    return std::sqrt(squaredLength(&direction[3 * static_cast<size_t>(a)]));
}

ScalarRows NormalRows::unitRows() const {
    const int* start = blocks->start.data();
    const int* column = blocks->column.get();
    ScalarRows A;
    A.size = size;
    A.start.assign(size + 1, 0);
    for (int a = 0; a < size; ++a) {
        bool own = false;
        for (int e = start[a]; e < start[a + 1]; ++e) own = own || column[e] == a;
        A.start[a + 1] = A.start[a] + (start[a + 1] - start[a]) + (own ? 0 : 1);
    }
    AssignOnHugePages(A.column, A.start[size], 0);
    AssignOnHugePages(A.blocks, A.start[size], 0.0);
    // Every entry's coefficient again, the zeros the rows leave out
    // included, so that the cycle's levels are those of the blocks' pattern.
    withBlocks(*this, [&](auto block) {
        forVertexRanges(size, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const double* n = &direction[3 * static_cast<size_t>(a)];
                const double nn = squaredLength(n);
                int at = A.start[a];
                bool own = false;
                for (int e = start[a]; e < start[a + 1]; ++e, ++at) {
                    A.column[at] = column[e];
                    A.blocks[at] = coefficientOf(block(e), n, nn,
                                                 &direction[3 * static_cast<size_t>(column[e])]);
                    if (column[e] == a && !own) A.blocks[at] += 1.0, own = true;
                }
                if (!own) A.column[at] = a, A.blocks[at] = 1.0;
            }
        });
    });
    return A;
}

NormalRows normalRowsOf(const FloatBlockRows& rows, const std::vector<double>& directions,
                        const float* blockBase, const int* blockIndex) {
    NormalRows N;
    N.size = rows.size;
    N.blocks = &rows;
    N.blockBase = blockBase;
    N.blockIndex = blockIndex;
    N.direction = directions.data();
    // The entries of zero blocks, whose coefficients are zero, counted out
    // first, then the others' coefficients kept.
    // Also whether some row has a zero block other than its own entry.
    N.start.assign(N.size + 1, 0);
    std::atomic<bool> otherZeros{false};
    withBlocks(N, [&](auto block) {
        forVertexRanges(N.size, [&](int begin, int end) {
            bool others = false;
            for (int a = begin; a < end; ++a) {
                int count = 0;
                for (int e = rows.start[a]; e < rows.start[a + 1]; ++e) {
                    const bool zero = zeroBlock(block(e));
                    count += !zero;
                    others = others || (zero && (rows.own.empty() || e != rows.own[a]));
                }
                N.start[a + 1] = count;
            }
            if (others) otherZeros.store(true, std::memory_order_relaxed);
        });
    });
    for (int a = 0; a < N.size; ++a) N.start[a + 1] += N.start[a];
    // Hundreds of megabytes at 10^6 unknowns: on huge pages, faulted on
    // threads.
    const size_t kept = static_cast<size_t>(N.start[N.size]);
    const bool ownColumns = otherZeros.load();
    if (ownColumns) AssignOnHugePages(N.column, kept, 0);
    AssignOnHugePages(N.coefficient, kept, 0.0);
    withBlocks(N, [&](auto block) {
        forVertexRanges(N.size, [&](int begin, int end) {
            for (int a = begin; a < end; ++a) {
                const double* n = &directions[3 * static_cast<size_t>(a)];
                const double nn = squaredLength(n);
                int at = N.start[a];
                for (int e = rows.start[a]; e < rows.start[a + 1]; ++e) {
                    const float* B = block(e);
                    if (zeroBlock(B)) continue;
                    const int b = rows.column[e];
                    if (ownColumns) N.column[at] = b;
                    N.coefficient[at] =
                        coefficientOf(B, n, nn, &directions[3 * static_cast<size_t>(b)]);
                    ++at;
                }
            }
        });
    });
    return N;
}

}  // namespace orvex
