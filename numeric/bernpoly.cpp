/*
 * Builds, evaluates and combines polynomials in Bernstein form over a simplex of dimension d times
 * a box of m intervals. Coefficients lie in one flat array: the barycentric position is the slow
 * index, and each position holds a block of T tensor coefficients, last variable fastest.
 * Evaluation reduces each block to one number, then runs de Casteljau over the simplex; degree
 * raising and differentiation gather source coefficients around each multi-index of the result.
 * Failures leave a text in one shared buffer that many calls empty on entry, so read it before the
 * next call. Polynomials returned by pointer belong to the caller, who releases them with
 * BernPolyFree.
 */
#include "numeric/bernpoly.h"
#include "numeric/linear_algebra.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvex {

namespace {

// One buffer serves every polynomial. Longer messages are cut to 79 characters plus the terminator
// by vsnprintf.
char g_error[80] = "";

// Also reached through BernPolyNumCoefs, so counting coefficients after a failure wipes its
// message. BernPolyFree does not clear, which lets error paths free first and still report.
void ClearError() { g_error[0] = '\0'; }

// The largest d and m the evaluators, index inverses and derivatives handle
// with fixed-size multi-index buffers.
constexpr int kMaxMultiIndex = 64;

// Number of tensor coefficients per barycentric position.
int TensorCount(const BernPoly* p) {
    // With no tensor variables the product is empty and T is 1, so purely barycentric polynomials
    // use the same index arithmetic.
    int T = 1;
    for (int i = 0; i < p->tensordim; ++i) T *= p->tensordegree[i] + 1;
    return T;
}

// C(n + d, d) * T in 64 bits; -1 when it does not fit an int.
long long CoefCount64(int n, int d, int m, const int* degrees) {
    long long count = 1;
    if (d > 0) {
        // (n + 1) ... (n + d) / d!, exact at every step as a running binomial.
        for (int k = 1; k <= d; ++k) {
            // For n = 3, d = 2 the count runs 1, 4, 10 = C(5, 2). The division leaves no remainder
            // because each step is itself a binomial. Checking against INT_MAX on every turn keeps
            // the next product within 64 bits.
            count = count * (static_cast<long long>(n) + k) / k;
            if (count > INT_MAX) return -1;
        }
    }
    for (int i = 0; i < m; ++i) {
        // A null degrees array counts as all zeros. Widening before the + 1 keeps a degree of
        // INT_MAX from overflowing.
        count *= (degrees ? static_cast<long long>(degrees[i]) : 0) + 1;
        if (count > INT_MAX) return -1;
    }
    return count;
}

// Visits every barycentric multi-index (a1 ... ad) with sum <= n in
// enumeration order (a1 slowest), calling fn(alpha, a0).
template <class Fn>
void ForEachBaryIndex(int n, int d, Fn fn) {
    // For n = 2, d = 2 the order is (0,0), (0,1), (0,2), (1,0), (1,1), (2,0), the same order
    // BernPolyIndex numbers. fn gets the live buffer: it may change alpha during the call but must
    // restore it, or the enumeration goes astray.
    int alpha[kMaxMultiIndex] = {0};
    if (d == 0) {
        // Without barycentric variables there is exactly one position, and a0 takes the whole
        // degree.
        fn(alpha, n);
        return;
    }
    for (;;) {
        int sum = 0;
        for (int i = 0; i < d; ++i) sum += alpha[i];
        fn(alpha, n - sum);
        // Next index: raise the fastest component that still fits, resetting
        // the faster ones.
        int k = d - 1;
        for (; k >= 0; --k) {
            int prefix = 0;
            for (int i = 0; i < k; ++i) prefix += alpha[i];
            // Only the components up to k count here, since the faster ones are about to become 0.
            // From (0,2) with n = 2, a2 cannot grow, so a1 rises and a2 resets, giving (1,0).
            if (prefix + alpha[k] + 1 <= n) {
                ++alpha[k];
                for (int i = k + 1; i < d; ++i) alpha[i] = 0;
                break;
            }
        }
        // No component can be raised once a1 has reached n, which is the last index.
        if (k < 0) return;
    }
}

// One-variable de Casteljau on the n + 1 values at b, copied so that the caller's coefficients
// stay intact. Ascending i is needed in place: w[i + 1] must still hold the previous level. With b
// = {1, 3, 5} and u = 0.5 the levels are {2, 4} and then 3.
float TensorEval1(const float* b, int n, float u) {
    std::vector<float> w(b, b + n + 1);
    for (int r = 1; r <= n; ++r)
        for (int i = 0; i <= n - r; ++i) w[i] = (1.0f - u) * w[i] + u * w[i + 1];
    return w[0];
}

}  // namespace

// Returns the shared buffer itself, so the text changes under the caller with later calls; copy it
// to keep it.
const char* BernPolyErrorMessage() { return g_error; }

void BernPolyPrintError() { std::fprintf(stderr, "%s\n", g_error); }

void BernPolySetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_error, sizeof g_error, format, args);
    va_end(args);
}

// Gives -1 when the count does not fit an int. Unlike BernPolyNumCoefs it leaves the error text
// alone, so the evaluation and index code can call it freely.
int BernPolyBaryCount(int n, int d) {
    long long c = CoefCount64(n, d, 0, nullptr);
    return static_cast<int>(c);
}

int BernPolyNumCoefs(const BernPoly* p) {
    ClearError();
    return BernPolyBaryCount(p->barydegree, p->barydim) * TensorCount(p);
}

// ---- Tensor evaluation ------------------------------------------------------

float BernPolyTensorEval1(const float* b, const int* degrees, const float* u) {
    return TensorEval1(b, degrees[0], u[0]);
}

// The block is n0 + 1 rows of n1 + 1 values. Each row is reduced with u[1], and the column of
// results with u[0]. The three- and four-variable forms also remove the last, contiguous variable
// and hand the smaller block down.
float BernPolyTensorEval2(const float* b, const int* degrees, const float* u) {
    const int n0 = degrees[0], n1 = degrees[1];
    std::vector<float> rows(n0 + 1);
    for (int g = 0; g <= n0; ++g) rows[g] = TensorEval1(b + g * (n1 + 1), n1, u[1]);
    return TensorEval1(rows.data(), n0, u[0]);
}

float BernPolyTensorEval3(const float* b, const int* degrees, const float* u) {
    const int rows = (degrees[0] + 1) * (degrees[1] + 1), len = degrees[2] + 1;
    std::vector<float> reduced(rows);
    // Row r starts at r * len because the last variable runs fastest. The reduced array keeps the
    // order of the first two variables, so BernPolyTensorEval2 can read it with the same degrees
    // and u.
    for (int r = 0; r < rows; ++r) reduced[r] = TensorEval1(b + r * len, degrees[2], u[2]);
    return BernPolyTensorEval2(reduced.data(), degrees, u);
}

float BernPolyTensorEval4(const float* b, const int* degrees, const float* u) {
    const int rows = (degrees[0] + 1) * (degrees[1] + 1) * (degrees[2] + 1), len = degrees[3] + 1;
    std::vector<float> reduced(rows);
    for (int r = 0; r < rows; ++r) reduced[r] = TensorEval1(b + r * len, degrees[3], u[3]);
    return BernPolyTensorEval3(reduced.data(), degrees, u);
}

float BernPolyTensorEval(const float* block, const int* degrees, int m, const float* u) {
    switch (m) {
        case 0: return block[0];
        case 1: return BernPolyTensorEval1(block, degrees, u);
        case 2: return BernPolyTensorEval2(block, degrees, u);
        case 3: return BernPolyTensorEval3(block, degrees, u);
        case 4: return BernPolyTensorEval4(block, degrees, u);
        default:
            // 0 is also a legitimate value, so only the message tells this case from a real
            // result.
            BernPolySetError("No functions for evaluating dimension %d Bernstein polynomial", m);
            return 0.0f;
    }
}

// ---- Barycentric evaluation -------------------------------------------------

namespace {

// de Casteljau over the simplex on w (BaryCount(n, d) values), in place.
float BaryDeCasteljau(std::vector<float>& w, int n, int d, const float* lambda) {
    // l0 is the weight of vertex 0, implied by the others because barycentric coordinates sum to
    // 1.
    float l0 = 1.0f;
    for (int j = 0; j < d; ++j) l0 -= lambda[j];
    for (int r = 1; r <= n; ++r) {
        const int k = n - r;
        ForEachBaryIndex(k, d, [&](int* alpha, int) {
            // In place works because a position never grows when the degree drops, and the indices
            // are visited in ascending order. For d = 2, k = 1, alpha = (1,0) reads positions 3, 5
            // and 4 of the degree 2 layout and writes position 2, which no later index reads.
            float value = w[BernPolyIndex(alpha, k + 1, d)] * l0;
            for (int j = 0; j < d; ++j) {
                ++alpha[j];
                value += lambda[j] * w[BernPolyIndex(alpha, k + 1, d)];
                // Restores alpha for the next term and for ForEachBaryIndex, which advances from
                // this same buffer.
                --alpha[j];
            }
            w[BernPolyIndex(alpha, k, d)] = value;
        });
    }
    return w[0];
}

}  // namespace

// Segments and triangles, the dimensions the fitting evaluates in its sample
// loops, with the positions written out: for d = 1 the position is a1, for
// d = 2 and degree k it is a1 (k + 1) - a1 (a1 - 1) / 2 + a2. Same operations
// in the same order as the general form.
float BernPolyBaryEval1(std::vector<float>& w, int n, const float* lambda) {
    // w is both input and workspace: its n + 1 values are overwritten, and the caller must refill
    // it for another point.
    const float l0 = 1.0f - lambda[0];
    for (int r = 1; r <= n; ++r)
        for (int a = 0; a <= n - r; ++a) w[a] = w[a] * l0 + lambda[0] * w[a + 1];
    return w[0];
}

float BernPolyBaryEval2(float* w, int n, const float* lambda) {
    const float l0 = 1.0f - lambda[0] - lambda[1];
    // Must agree with BernPolyIndex for d = 2. At k = 2, (1,1) gives 1 * 3 - 0 + 1 = 4. The degree
    // is a parameter because values are read in the layout of degree k + 1 and written in that of
    // degree k.
    auto pos = [](int a1, int a2, int k) { return a1 * (k + 1) - a1 * (a1 - 1) / 2 + a2; };
    for (int r = 1; r <= n; ++r) {
        const int k = n - r;
        for (int a1 = 0; a1 <= k; ++a1)
            for (int a2 = 0; a2 <= k - a1; ++a2) {
                float value = w[pos(a1, a2, k + 1)] * l0;
                value += lambda[0] * w[pos(a1 + 1, a2, k + 1)];
                value += lambda[1] * w[pos(a1, a2 + 1, k + 1)];
                w[pos(a1, a2, k)] = value;
            }
    }
    return w[0];
}
float BernPolyBaryEval3(std::vector<float>& w, int n, const float* lambda) {
    return BaryDeCasteljau(w, n, 3, lambda);
}
float BernPolyBaryEval4(std::vector<float>& w, int n, const float* lambda) {
    return BaryDeCasteljau(w, n, 4, lambda);
}

float BernPolyBaryEval(std::vector<float>& w, int n, int d, const float* lambda) {
    switch (d) {
        case 1: return BernPolyBaryEval1(w, n, lambda);
        case 2: return BernPolyBaryEval2(w.data(), n, lambda);
        case 3: return BernPolyBaryEval3(w, n, lambda);
        case 4: return BernPolyBaryEval4(w, n, lambda);
        default:
            BernPolySetError("No functions for evaluating dimension %d Bernstein polynomial", d);
            return 0.0f;
    }
}

// point holds lambda1 ... lambdad followed by the m tensor parameters. They go into the
// recurrences as they are: neither the stored simplex nor the hypercube is consulted, so the
// caller maps domain coordinates to parameters beforehand.
float BernPolyEvaluate(const BernPoly* p, const float* point) {
    ClearError();
    const int d = p->barydim, m = p->tensordim;
    if (d == 0) return BernPolyTensorEval(p->coeff, p->tensordegree, m, point);
    if (d > 4) {
        BernPolySetError("No functions for evaluating Bernstein polynomial with dim = %d", d);
        return 0.0f;
    }
    const int T = TensorCount(p), count = BernPolyBaryCount(p->barydegree, d);
    // One value per barycentric position: the tensor variables are eliminated first, leaving an
    // ordinary simplex polynomial. Being a fresh vector, w may be consumed by the de Casteljau
    // step.
    std::vector<float> w(count);
    for (int q = 0; q < count; ++q)
        w[q] = BernPolyTensorEval(p->coeff + q * T, p->tensordegree, m, point + d);
    return BernPolyBaryEval(w, p->barydegree, d, point);
}

// ---- Indices ----------------------------------------------------------------

int BernPolyIndex(const int* alpha, int n, int d) {
    // Counts the multi-indices that come before alpha. Every smaller value of component k
    // contributes a block with as many entries as the remaining components can form from the
    // degree left over. For n = 2, alpha = (1,1): the block a1 = 0 has 3 entries, then a2 = 0 has
    // 1, giving position 4. a0 is not part of alpha.
    int position = 0, prefix = 0;
    for (int k = 1; k <= d; ++k) {
        for (int c = 1; c <= alpha[k - 1]; ++c)
            position += BernPolyBaryCount(n - prefix - c + 1, d - k);
        prefix += alpha[k - 1];
    }
    return position;
}

void BernPolyBaryMultiIndex(int index, int* alpha, int n, int d) {
    if (d == 0) return;
    if (d == 1) {
        // With a single component the position is a1 itself, as in BernPolyIndex.
        alpha[0] = index;
        return;
    }
    if (d > 4) {
        alpha[0] = -1;
        BernPolySetError("Invalid dimension %d", d);
        return;
    }
    // Components one by one: a1 is the largest value whose block starts at or
    // before index, and so on (the enumeration is lexicographic).
    int remaining = n;
    for (int k = 0; k < d; ++k) {
        int a = 0;
        while (a < remaining) {
            // Undoes BernPolyIndex by subtracting whole blocks. For index 4, n = 2, d = 2: the
            // block a1 = 0 has 3 entries, leaving 1; the block a1 = 1 has 2, so a1 = 1. Then a
            // block of 1 is passed and a2 = 1.
            int block = BernPolyBaryCount(remaining - a, d - k - 1);
            if (index < block) break;
            index -= block;
            ++a;
        }
        alpha[k] = a;
        remaining -= a;
    }
}

int BernPolyTensorIndex(const int* gamma, const int* degrees, int m) {
    int index = 0;
    // Horner form of the mixed-radix number gamma, with degrees[k] + 1 as the radix of digit k.
    // Degrees (1,2) and gamma (1,2) give 1 * 3 + 2 = 5. With m = 0 the index is 0.
    for (int k = 0; k < m; ++k) index = index * (degrees[k] + 1) + gamma[k];
    return index;
}

void BernPolyTensorMultiIndex(int index, int* gamma, const int* degrees, int m) {
    // The digits come off last variable first, since it is the fastest one.
    for (int i = m - 1; i >= 0; --i) {
        gamma[i] = index % (degrees[i] + 1);
        index /= degrees[i] + 1;
    }
}

// index is a0, a1 ... ad, then the m tensor indices; for d = 0 it holds the tensor indices alone.
// a0 is skipped and never checked, which is why callers may leave any value in index[0]. No range
// check is made on the rest either.
int BernPolyCoefIndex(const BernPoly* p, const int* index) {
    const int d = p->barydim;
    const int* gamma = d > 0 ? index + d + 1 : index;
    int bary = d > 0 ? BernPolyIndex(index + 1, p->barydegree, d) : 0;
    return bary * TensorCount(p) + BernPolyTensorIndex(gamma, p->tensordegree, p->tensordim);
}

void BernPolyMultiIndexOf(const BernPoly* p, int index, int* multi) {
    const int d = p->barydim, T = TensorCount(p);
    if (d == 0) {
        BernPolyTensorMultiIndex(index, multi, p->tensordegree, p->tensordim);
        return;
    }
    BernPolyBaryMultiIndex(index / T, multi + 1, p->barydegree, d);
    int sum = 0;
    for (int i = 1; i <= d; ++i) sum += multi[i];
    // a0 is filled in here from the degree, because the inverse yields just a1 ... ad. Degree
    // elevation uses it as a weight.
    multi[0] = p->barydegree - sum;
    BernPolyTensorMultiIndex(index % T, multi + d + 1, p->tensordegree, p->tensordim);
}

void BernPolySetCoef(BernPoly* p, const int* index, float value) {
    p->coeff[BernPolyCoefIndex(p, index)] = value;
}

float BernPolyGetCoef(const BernPoly* p, const int* index) {
    return p->coeff[BernPolyCoefIndex(p, index)];
}

void BernPolySetCoefs(BernPoly* p, const float* coeff) {
    // A null coeff sets every coefficient to zero; otherwise coeff must hold as many values as
    // BernPolyNumCoefs reports, in the flat order.
    const int count = BernPolyNumCoefs(p);  // clears
    for (int i = 0; i < count; ++i) p->coeff[i] = coeff ? coeff[i] : 0.0f;
}

// ---- Inversion --------------------------------------------------------------

void GaussJordanSwap(double* A, int n, int k, int r, int c) { GaussSwap(A, n, k, r, c); }

// Works in place on a row-major n x n matrix, so A no longer holds the input afterwards. Returns 1
// on success and 0 on refusal; the value written to bad is not passed on.
int GaussJordanInverse(double* A, int n, double tol) {
    // Also refuses an exactly zero pivot whatever tol is.
    std::vector<int> pivots(2 * static_cast<size_t>(n > 0 ? n : 0));
    double bad = 0.0;
    return GaussJordanInPlace(A, n, tol, true, pivots.data(), &bad) ? 1 : 0;
}

// ---- Domain -----------------------------------------------------------------

int BernPolySetSimplex(BernPoly* p, const float* simplex) {
    ClearError();
    const int d = p->barydim;
    if (d == 0) return 1;
    if (!simplex) {
        BernPolySetError("No simplex given");
        return 0;
    }
    const int n = d + 1;
    // The vertices become columns with a row of ones beneath them. This square matrix is
    // invertible exactly when the vertices are affinely independent, so the inversion serves as a
    // test and its result is thrown away.
    double* M = static_cast<double*>(std::malloc(sizeof(double) * n * n));
    if (!M) {
        BernPolySetError("Can not allocate memory");
        return 0;
    }
    for (int v = 0; v <= d; ++v) {
        for (int r = 0; r < d; ++r) M[r * n + v] = simplex[v * d + r];
        M[d * n + v] = 1.0;
    }
    int independent = GaussJordanInverse(M, n, 1e-10);
    std::free(M);
    if (!independent) {
        BernPolySetError("The simplex is not affine independent");
        return 0;
    }
    // Stored only after the test, so a refused simplex leaves p's vertices as they were. The input
    // is d + 1 vertices of d coordinates, one vertex after another.
    for (int v = 0; v <= d; ++v)
        for (int j = 0; j < d; ++j) p->simplex[v][j] = simplex[v * d + j];
    return 1;
}

int BernPolySetHypercube(BernPoly* p, const float* hypercube) {
    ClearError();
    const int m = p->tensordim;
    if (m == 0) return 1;
    if (!hypercube) {
        BernPolySetError("No hypercube given");
        return 0;
    }
    for (int i = 0; i < m; ++i) {
        float width = hypercube[2 * i + 1] - hypercube[2 * i];
        // Written as a negation so that a NaN width is refused along with reversed and very narrow
        // intervals. The derivative divides by this width.
        if (!(width >= 0.0001)) {
            BernPolySetError("Invalid hypercube");
            return 0;
        }
    }
    // A second pass, so that one bad interval leaves all the stored ones unchanged.
    for (int i = 0; i < m; ++i) {
        p->hypercube[i].knote[0] = hypercube[2 * i];
        p->hypercube[i].knote[1] = hypercube[2 * i + 1];
    }
    return 1;
}

// ---- Life cycle -------------------------------------------------------------

void BernPolyFree(BernPoly* p) {
    // Also accepts the partly built polynomials of BernPolyCreate: its calloc calls leave pointers
    // not yet allocated null, which free ignores. The dimensions must be set before the arrays, as
    // they bound the loops here.
    if (!p) return;
    std::free(p->coeff);
    if (p->simplex) {
        for (int v = 0; v <= p->barydim; ++v) std::free(p->simplex[v]);
        std::free(p->simplex);
    }
    std::free(p->tensordegree);
    if (p->hypercube) {
        for (int i = 0; i < p->tensordim; ++i) std::free(p->hypercube[i].knote);
        std::free(p->hypercube);
    }
    std::free(p);
}

BernPoly* BernPolyCreate(int barydim, int tensordim, int barydegree, const int* tensordegree,
                         const float* coeff, const float* simplex, const float* hypercube) {
    ClearError();
    if (barydim < 0 || tensordim < 0 || barydim + tensordim < 1) {
        BernPolySetError("Dimension error in creating poly");
        return nullptr;
    }
    if (barydim > 0 && barydegree < 0) {
        BernPolySetError("Barycentric degree error in creating poly");
        return nullptr;
    }
    if (tensordim > 0 && tensordegree)
        for (int i = 0; i < tensordim; ++i)
            if (tensordegree[i] < 0) {
                BernPolySetError("Tensor degree error in creating poly");
                return nullptr;
            }
    // The coefficient count must fit an int (and the index arithmetic with it).
    const long long count =
        CoefCount64(barydim > 0 ? barydegree : 0, barydim, tensordim, tensordegree);
    // Counts that do not fit and dimensions of 64 or more report the same message as a failed
    // allocation. The dimension limit matches the fixed alpha buffer in ForEachBaryIndex.
    if (count < 0 || barydim >= kMaxMultiIndex || tensordim >= kMaxMultiIndex) {
        BernPolySetError("Can not allocate memory");
        return nullptr;
    }

    BernPoly* p = static_cast<BernPoly*>(std::calloc(1, sizeof(BernPoly)));
    if (!p) {
        BernPolySetError("Can not allocate memory");
        return nullptr;
    }
    p->barydim = barydim;
    p->tensordim = tensordim;
    p->barydegree = barydegree;
    bool allocated = true;
    if (barydim > 0) {
        p->simplex = static_cast<float**>(std::calloc(barydim + 1, sizeof(float*)));
        allocated = p->simplex != nullptr;
        for (int v = 0; allocated && v <= barydim; ++v) {
            p->simplex[v] = static_cast<float*>(std::calloc(barydim, sizeof(float)));
            allocated = p->simplex[v] != nullptr;
        }
    }
    if (allocated && tensordim > 0) {
        p->tensordegree = static_cast<int*>(std::calloc(tensordim, sizeof(int)));
        p->hypercube = static_cast<BernInterval*>(std::calloc(tensordim, sizeof(BernInterval)));
        allocated = p->tensordegree && p->hypercube;
        for (int i = 0; allocated && i < tensordim; ++i) {
            // Missing tensor degrees mean degree 0, matching what CoefCount64 assumed for the size
            // of coeff.
            p->tensordegree[i] = tensordegree ? tensordegree[i] : 0;
            p->hypercube[i].order = 2;
            p->hypercube[i].knote = static_cast<float*>(std::calloc(2, sizeof(float)));
            allocated = p->hypercube[i].knote != nullptr;
        }
    }
    if (allocated) {
        p->coeff = static_cast<float*>(std::calloc(static_cast<size_t>(count), sizeof(float)));
        allocated = p->coeff != nullptr;
    }
    if (!allocated) {
        BernPolyFree(p);
        BernPolySetError("Can not allocate memory");
        return nullptr;
    }
    // Without a simplex the vertices stay at zero until BernPolySetSimplex is called, and likewise
    // for the hypercube. On refusal the message of the setter is the one the caller sees.
    if (barydim > 0 && simplex && !BernPolySetSimplex(p, simplex)) {
        BernPolyFree(p);
        return nullptr;
    }
    if (tensordim > 0 && hypercube && !BernPolySetHypercube(p, hypercube)) {
        BernPolyFree(p);
        return nullptr;
    }
    BernPolySetCoefs(p, coeff);
    return p;
}

namespace {

// New polynomial of p's dimensions with the given degrees, p's vertices and
// intervals, and zero coefficients.
BernPoly* CreateOnDomain(const BernPoly* p, int barydegree, const int* tensordegree) {
    // Null domains skip the setters: the vertices and intervals below are copied as stored,
    // without being tested again, so p's domain need not have been set yet.
    BernPoly* q = BernPolyCreate(p->barydim, p->tensordim, barydegree, tensordegree, nullptr,
                                 nullptr, nullptr);
    if (!q) return nullptr;
    for (int v = 0; v <= p->barydim && p->barydim > 0; ++v)
        for (int j = 0; j < p->barydim; ++j) q->simplex[v][j] = p->simplex[v][j];
    for (int i = 0; i < p->tensordim; ++i) {
        q->hypercube[i].knote[0] = p->hypercube[i].knote[0];
        q->hypercube[i].knote[1] = p->hypercube[i].knote[1];
    }
    return q;
}

std::vector<int> Degrees(const BernPoly* p) {
    return std::vector<int>(p->tensordegree, p->tensordegree + p->tensordim);
}

}  // namespace

// Gives the zero polynomial of degree 0 in every variable on p's domain. The derivative returns it
// when p is constant in the chosen direction.
BernPoly* BernPolyCopyDomain(const BernPoly* p) {
    std::vector<int> zeros(p->tensordim, 0);
    return CreateOnDomain(p, 0, zeros.data());
}

BernPoly* BernPolyCopy(const BernPoly* p) {
    std::vector<int> degrees = Degrees(p);
    BernPoly* q = CreateOnDomain(p, p->barydegree, degrees.data());
    if (!q) return nullptr;
    const int count = BernPolyNumCoefs(q);  // clears
    std::memcpy(q->coeff, p->coeff, sizeof(float) * count);
    return q;
}

// ---- Arithmetic -------------------------------------------------------------

int BernPolyCompatible(const BernPoly* p, const BernPoly* q) {
    // Degrees are not compared, because BernPolyAdd can equalise them. The tolerance applies to
    // the root of the summed squares over all coordinates, not to each one, and the negated test
    // turns NaN into a mismatch.
    ClearError();
    if (p->barydim != q->barydim || p->tensordim != q->tensordim) {
        BernPolySetError("The dimensions of two polys are not match!");
        return 0;
    }
    if (p->barydim > 0) {
        double sum = 0.0;
        for (int v = 0; v <= p->barydim; ++v)
            for (int j = 0; j < p->barydim; ++j) {
                double diff = p->simplex[v][j] - q->simplex[v][j];
                sum += diff * diff;
            }
        if (!(std::sqrt(sum) <= 1e-5)) {
            BernPolySetError("The simplex of two polys are not match!");
            return 0;
        }
    }
    if (p->tensordim > 0) {
        double sum = 0.0;
        for (int i = 0; i < p->tensordim; ++i)
            for (int e = 0; e < 2; ++e) {
                double diff = p->hypercube[i].knote[e] - q->hypercube[i].knote[e];
                sum += diff * diff;
            }
        if (!(std::sqrt(sum) <= 1e-5)) {
            BernPolySetError("The hypercube of two polys are not match!");
            return 0;
        }
    }
    return 1;
}

int BernPolyIsZero(BernPoly* p) {
    const int count = BernPolyNumCoefs(p);  // clears
    for (int i = 0; i < count; ++i)
        if (p->coeff[i] != 0.0f) return 0;
    // A zero polynomial is also reduced to degree 0 in place, which is why p is not const. The
    // coefficient buffer keeps its size; later counts see only its first entry, or entries, under
    // the new degrees.
    p->barydegree = 0;
    for (int i = 0; i < p->tensordim; ++i) p->tensordegree[i] = 0;
    return 1;
}

BernPoly* BernPolyElevateDegree(const BernPoly* p, int direction) {
    ClearError();
    const int d = p->barydim, m = p->tensordim;
    if (direction < 1 || direction > d + m) {
        BernPolySetError("Invalid dirction in degree elevation!");
        return nullptr;
    }
    std::vector<int> degrees = Degrees(p);
    // Directions 1 ... d all raise the one barycentric degree they share; d + 1 ... d + m each
    // raise their own tensor variable.
    const bool bary = direction <= d;
    const int t = direction - d - 1;
    if (!bary) ++degrees[t];
    BernPoly* q = CreateOnDomain(p, bary ? p->barydegree + 1 : p->barydegree, degrees.data());
    if (!q) return nullptr;
    const int count = BernPolyNumCoefs(q);
    const int n = p->barydegree;
    std::vector<int> multi(d + m + 1), src(d + m + 1);
    for (int index = 0; index < count; ++index) {
        BernPolyMultiIndexOf(q, index, multi.data());
        double value = 0.0;
        if (bary) {
            // Over j = 1 ... d first, then j = 0; multi[j] is a_j.
            for (int jj = 1; jj <= d + 1; ++jj) {
                int j = jj % (d + 1);
                if (multi[j] <= 0) continue;
                src = multi;
                --src[j];
                src[0] = 0;  // ignored: the position comes from a1 ... ad
                // The new coefficient is the average of its lower neighbours weighted by a_j. On a
                // segment {2, 6} becomes {2, 4, 6}: the middle one, a0 = a1 = 1, is (1 * 2 + 1 *
                // 6) / 2. Indices with a_j = 0 are skipped because they have no neighbour there.
                value += static_cast<double>(multi[j]) * BernPolyGetCoef(p, src.data());
            }
            value /= n + 1;
        } else {
            const int first = d > 0 ? d + 1 : 0;
            const int i = multi[first + t];
            // The raised degree, held as a double so that i / nt is not an integer division.
            const double nt = degrees[t];
            src = multi;
            // At i = nt the source has no coefficient i, and reading it would land in another row.
            // Between the ends both terms apply: {2, 6} gives 0.5 * 6 + 0.5 * 2 = 4 at i = 1.
            if (i < nt) value += (1.0 - i / nt) * BernPolyGetCoef(p, src.data());
            if (i > 0) {
                --src[first + t];
                value += (i / nt) * BernPolyGetCoef(p, src.data());
            }
        }
        q->coeff[index] = static_cast<float>(value);
    }
    return q;
}

BernPoly* BernPolyDerivative(const BernPoly* p, int direction) {
    ClearError();
    const int d = p->barydim, m = p->tensordim;
    if (direction < 1 || direction > d + m) {
        BernPolySetError("Invalid dirction for partial derivation!");
        return nullptr;
    }
    std::vector<int> degrees = Degrees(p);
    std::vector<int> multi(d + m + 1), src(d + m + 1);
    if (direction > d) {
        const int t = direction - d - 1, nt = degrees[t];
        if (nt == 0) return BernPolyCopyDomain(p);
        --degrees[t];
        BernPoly* q = CreateOnDomain(p, p->barydegree, degrees.data());
        if (!q) return nullptr;
        const float width = p->hypercube[t].knote[1] - p->hypercube[t].knote[0];
        const int first = d > 0 ? d + 1 : 0;
        const int count = BernPolyNumCoefs(q);
        for (int index = 0; index < count; ++index) {
            BernPolyMultiIndexOf(q, index, multi.data());
            src = multi;
            float lower = BernPolyGetCoef(p, src.data());
            // Stays in range because i runs to nt - 1 in the result and p has coefficients up to
            // nt.
            ++src[first + t];
            float upper = BernPolyGetCoef(p, src.data());
            // Dividing by the width turns the slope per unit parameter into one per unit of the
            // interval. With nt = 2, coefficients {1, 3, 7} and width 2 the result is {2, 4}. The
            // interval must have been set beforehand.
            q->coeff[index] = nt * (upper - lower) / width;
        }
        return q;
    }
    const int n = p->barydegree;
    if (n == 0) return BernPolyCopyDomain(p);
    // Columns are the edge vectors from vertex 0. After inversion, row j - 1 holds the gradient of
    // lambda_j, so directions 1 ... d here are Cartesian axes and not barycentric coordinates.
    std::vector<double> A(static_cast<size_t>(d) * d);
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c) A[r * d + c] = p->simplex[c + 1][r] - p->simplex[0][r];
    if (!GaussJordanInverse(A.data(), d, 1e-10)) {
        BernPolySetError("The simplex domain is degenerted!");
        return nullptr;
    }
    BernPoly* q = CreateOnDomain(p, n - 1, degrees.data());
    if (!q) return nullptr;
    const int count = BernPolyNumCoefs(q);
    for (int index = 0; index < count; ++index) {
        BernPolyMultiIndexOf(q, index, multi.data());
        src = multi;
        src[0] = 0;
        float base = BernPolyGetCoef(p, src.data());  // beta + e0: same a1 ... ad
        float sum = 0.0f;
        for (int j = 1; j <= d; ++j) {
            ++src[j];
            float raised = BernPolyGetCoef(p, src.data());
            --src[j];
            // Chain rule: the difference toward vertex j times the rate of lambda_j along the
            // axis. On the segment from 0 to 2 with coefficients {1, 5}, the inverse is 0.5 and
            // the derivative 1 * 4 * 0.5 = 2.
            sum += n * (raised - base) * static_cast<float>(A[(j - 1) * d + direction - 1]);
        }
        q->coeff[index] = sum;
    }
    return q;
}

BernPoly* BernPolyAdd(BernPoly* p, BernPoly* q) {
    ClearError();
    if (!BernPolyCompatible(p, q)) return nullptr;
    // The zero tests can lower the degrees stored in p or q themselves, although neither changes
    // as a function. They also spare the degree raising when one summand is zero.
    if (BernPolyIsZero(p)) return BernPolyCopy(q);
    if (BernPolyIsZero(q)) return BernPolyCopy(p);
    BernPoly* a = BernPolyCopy(p);
    BernPoly* b = BernPolyCopy(q);
    // Takes the pointer by reference and replaces it even on failure. The old polynomial is freed
    // and x becomes null, so the cleanup below neither leaks nor frees twice.
    auto raise = [](BernPoly*& x, int direction) {
        BernPoly* y = BernPolyElevateDegree(x, direction);
        BernPolyFree(x);
        x = y;
        return y != nullptr;
    };
    bool ok = a && b;
    // Without a simplex the barycentric degree carries no meaning (and
    // direction 1 would be a tensor variable).
    while (ok && p->barydim > 0 && a->barydegree != b->barydegree)
        ok = raise(a->barydegree < b->barydegree ? a : b, 1);
    // Tensor variable i is direction barydim + 1 + i. Raising the lower one step by step ends with
    // equal degrees, after which both coefficient arrays have the same layout and can be added
    // entry by entry.
    for (int i = 0; ok && i < p->tensordim; ++i)
        while (ok && a->tensordegree[i] != b->tensordegree[i])
            ok = raise(a->tensordegree[i] < b->tensordegree[i] ? a : b, p->barydim + 1 + i);
    if (!ok) {
        BernPolyFree(a);
        BernPolyFree(b);
        return nullptr;
    }
    const int count = BernPolyNumCoefs(a);
    for (int i = 0; i < count; ++i) a->coeff[i] += b->coeff[i];
    BernPolyFree(b);
    return a;
}

BernPoly* BernPolySubtract(BernPoly* p, BernPoly* q) {
    ClearError();
    // Adding a negated copy keeps q untouched, degrees included; p still goes through the zero
    // test in BernPolyAdd.
    BernPoly* negated = BernPolyScale(q, -1.0f);
    if (!negated) return nullptr;
    BernPoly* sum = BernPolyAdd(p, negated);
    BernPolyFree(negated);
    return sum;
}

BernPoly* BernPolyAddConstant(const BernPoly* p, float c) {
    ClearError();
    BernPoly* q = BernPolyCopy(p);
    if (!q) return nullptr;
    const int count = BernPolyNumCoefs(q);
    // The Bernstein basis sums to 1 everywhere, so shifting every coefficient by c shifts the
    // polynomial by c.
    for (int i = 0; i < count; ++i) q->coeff[i] += c;
    return q;
}

BernPoly* BernPolyScale(const BernPoly* p, float c) {
    ClearError();
    BernPoly* q = BernPolyCopy(p);
    if (!q) return nullptr;
    const int count = BernPolyNumCoefs(q);
    for (int i = 0; i < count; ++i) q->coeff[i] *= c;
    return q;
}

// ---- Helpers for the triangle patches ------------------------------------------

void BernPolyDirectionalDerivative(const BernPoly* src, BernPoly* dst, int n, int d) {
    for (int i = 0; i <= n - 1; ++i)
        for (int j = 0; j <= n - 1 - i; ++j) {
            // Both polynomials need three barycentric coordinates and no tensor variables, since
            // the index has three entries. src must have degree n and dst, allocated by the
            // caller, degree n - 1.
            int index[3] = {i, j, n - 1 - i - j};
            int raised[3] = {i, j, n - 1 - i - j};
            // d is 0, 1 or 2. For d = 0 the raised entry is ignored by the lookup, but the same
            // a1, a2 read in degree n already mean a0 one higher.
            ++raised[d];
            BernPolySetCoef(dst, index, n * BernPolyGetCoef(src, raised));
        }
}

// Evaluates n! / (alpha_0! ... alpha_k!) times the product of lambda_i^alpha_i. Both arrays have k
// + 1 entries, the 0th included, and alpha must sum to n. With n = 2, alpha = {1, 1} and lambda =
// {0.25, 0.75} the result is 2 * 0.1875 = 0.375. n! is formed as a float, which holds it up to n =
// 34.
float BernsteinBasisValue(const float* lambda, const int* alpha, int n, int k) {
    float a = 1.0f;
    for (int i = 1; i <= n; ++i) a = a * static_cast<float>(i);
    float b = 1.0f;
    for (int i = 0; i <= k; ++i)
        for (int j = 1; j <= alpha[i]; ++j) {
            a = a * lambda[i];
            b = b * static_cast<float>(j);
        }
    return a / b;
}

}  // namespace orvex
