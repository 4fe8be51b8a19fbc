#include "numeric/linear_algebra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info);

namespace orvex {

namespace {

// The elimination for n x n matrices; kN > 0 fixes n at compile time (the 3 x 3
// inverses of the normal-shell projections are a hot path), 0 reads it from n.
// Both run the same operations in the same order.
template <int kN>
inline void SwapRowColumn(double* a, int nRuntime, int k, int r, int c) {
    const int n = kN > 0 ? kN : nRuntime;
    if (r != k)
        for (int l = 0; l < n; ++l) std::swap(a[k * n + l], a[r * n + l]);
    if (c != k)
        for (int l = 0; l < n; ++l) std::swap(a[l * n + k], a[l * n + c]);
}

template <int kN>
inline bool GaussJordan(double* a, int nRuntime, double eps, bool zeroIsSingular, int* pivots,
                        double* badPivot) {
    const int n = kN > 0 ? kN : nRuntime;
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int r = i, c = i;
        for (int j = i; j < n; ++j)
            for (int l = i; l < n; ++l)
                if (std::fabs(a[j * n + l]) > big) {
                    big = std::fabs(a[j * n + l]);
                    r = j;
                    c = l;
                }
        if (big < eps || (zeroIsSingular && big == 0.0)) {
            *badPivot = big;
            return false;
        }
        double recip = 1.0 / a[r * n + c];
        a[r * n + c] = 1.0;
        pivots[2 * i] = r;
        pivots[2 * i + 1] = c;
        SwapRowColumn<kN>(a, n, i, r, c);
        for (int l = 0; l < n; ++l) a[i * n + l] *= recip;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            double u = a[j * n + i];
            a[j * n + i] = 0.0;
            for (int l = 0; l < n; ++l) a[j * n + l] -= u * a[i * n + l];
        }
    }
    for (int j = n - 2; j >= 0; --j) SwapRowColumn<kN>(a, n, j, pivots[2 * j + 1], pivots[2 * j]);
    return true;
}

// Row I swapped with row r and column I with column c (r, c >= I), as
// SwapRowColumn<3> does, with every index fixed at compile time: the matrix can
// stay in registers.
template <int I>
inline void SwapRowColumn3(double* a, int r, int c) {
    for (int rr = I + 1; rr < 3; ++rr)
        if (r == rr)
            for (int l = 0; l < 3; ++l) std::swap(a[I * 3 + l], a[rr * 3 + l]);
    for (int cc = I + 1; cc < 3; ++cc)
        if (c == cc)
            for (int l = 0; l < 3; ++l) std::swap(a[l * 3 + I], a[l * 3 + cc]);
}

// One step of GaussJordan<3> with the step index fixed at compile time, so
// that the pivot search, the swaps and the elimination unroll completely: the
// same operations in the same order as the loop above.
template <int I>
inline bool GaussJordan3Step(double* a, double eps, bool zeroIsSingular, int* pivots,
                             double* badPivot) {
    double big = 0.0;
    int r = I, c = I;
    for (int j = I; j < 3; ++j)
        for (int l = I; l < 3; ++l)
            if (std::fabs(a[j * 3 + l]) > big) {
                big = std::fabs(a[j * 3 + l]);
                r = j;
                c = l;
            }
    if (big < eps || (zeroIsSingular && big == 0.0)) {
        *badPivot = big;
        return false;
    }
    // The pivot a[r][c] moves to a[I][I] with the swaps below.
    SwapRowColumn3<I>(a, r, c);
    double recip = 1.0 / a[I * 3 + I];
    a[I * 3 + I] = 1.0;
    pivots[2 * I] = r;
    pivots[2 * I + 1] = c;
    for (int l = 0; l < 3; ++l) a[I * 3 + l] *= recip;
    for (int j = 0; j < 3; ++j) {
        if (j == I) continue;
        double u = a[j * 3 + I];
        a[j * 3 + I] = 0.0;
        for (int l = 0; l < 3; ++l) a[j * 3 + l] -= u * a[I * 3 + l];
    }
    return true;
}

// Worked on a copy of the matrix in local variables (every index is fixed at
// compile time), written back whatever the outcome.
bool GaussJordan3(double* a, double eps, bool zeroIsSingular, int* pivots, double* badPivot) {
    double b[9];
    for (int i = 0; i < 9; ++i) b[i] = a[i];
    bool ok = GaussJordan3Step<0>(b, eps, zeroIsSingular, pivots, badPivot) &&
              GaussJordan3Step<1>(b, eps, zeroIsSingular, pivots, badPivot) &&
              GaussJordan3Step<2>(b, eps, zeroIsSingular, pivots, badPivot);
    if (ok) {
        // SwapRowColumn<3>(a, 3, 1, pivots[3], pivots[2]), then for step 0.
        SwapRowColumn3<1>(b, pivots[3], pivots[2]);
        SwapRowColumn3<0>(b, pivots[1], pivots[0]);
    }
    for (int i = 0; i < 9; ++i) a[i] = b[i];
    return ok;
}

}  // namespace

void GaussSwap(double* a, int n, int k, int r, int c) { SwapRowColumn<0>(a, n, k, r, c); }

bool GaussJordanInPlace(double* a, int n, double eps, bool zeroIsSingular, int* pivots,
                        double* badPivot) {
    // The surface fits' normal equations (4 and 6 unknowns, one a vertex)
    // with their loops fixed at compile time.
    switch (n) {
        case 4: return GaussJordan<4>(a, n, eps, zeroIsSingular, pivots, badPivot);
        case 6: return GaussJordan<6>(a, n, eps, zeroIsSingular, pivots, badPivot);
        default: return GaussJordan<0>(a, n, eps, zeroIsSingular, pivots, badPivot);
    }
}

void gaussinverse(double* a, int n, double eps, int* ok) {
    std::vector<int> pivots(2 * static_cast<size_t>(std::max(n, 0)));
    double bad = 0.0;
    *ok = 1;
    if (!GaussJordanInPlace(a, n, eps, true, pivots.data(), &bad)) {
        *ok = 0;
        std::printf("The matrix in gaussinverse is singular, %f\n", bad);
    }
}

void gaussinverse3(double a[9], double eps, int* ok) {
    double bad = 0.0;
    *ok = 1;
    if (!GaussInverse3Quietly(a, eps, &bad)) {
        *ok = 0;
        std::printf("The matrix in gaussinverse3 is singular, %lf\n", bad);
    }
}

bool GaussInverse3Quietly(double a[9], double eps, double* badPivot) {
    int pivots[6];
    *badPivot = 0.0;
    return GaussJordan3(a, eps, true, pivots, badPivot);
}

int GaussInverseScaled(double* a, int n, double eps) {
    const int nn = n * n;
    double big = 0.0;
    for (int i = 0; i < nn; ++i)
        if (std::fabs(a[i]) > big) big = std::fabs(a[i]);
    // An all-zero matrix would otherwise be scaled by 1/0 into NaNs.
    if (big == 0.0) return 0;
    double s = 1.0 / big;
    bool scaled = s > 1.0;
    if (scaled)
        for (int i = 0; i < nn; ++i) a[i] *= s;
    std::vector<int> pivots(2 * static_cast<size_t>(std::max(n, 0)));
    double bad = 0.0;
    if (!GaussJordanInPlace(a, n, eps, false, pivots.data(), &bad)) return 0;
    if (scaled)
        for (int i = 0; i < nn; ++i) a[i] *= s;
    return 1;
}

void MatrixMultiply(const double* A, const double* B, double* C, int n, int m, int k) {
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int l = 0; l < m; ++l) sum += A[i * m + l] * B[l * k + j];
            C[i * k + j] = sum;
        }
}

namespace {

// One Householder reflection of HouseholderLeastSquares on column i of the
// m x n row-major a, with the columns after it. Returns 1, 0 when the column
// is skipped (its reflection is negligible), -1 when it is dependent. q, when
// given, gets the reflection too. N > 0 fixes the column count at compile
// time (the loops then unroll; every operation stays the same).
template <int N>
int Reflect(double* a, int m, int n_runtime, int i, double* q) {
    const int n = N > 0 ? N : n_runtime;
    double s = 0.0;
    for (int j = i; j < m; ++j)
        if (std::fabs(a[j * n + i]) > s) s = std::fabs(a[j * n + i]);
    // A column that is zero from the diagonal down lies in the span of the
    // columns before it; scaling by s = 0 would turn it into NaNs.
    if (s == 0.0) return -1;
    double sigma2 = 0.0;
    for (int j = i; j < m; ++j) {
        double v = a[j * n + i] / s;
        sigma2 += v * v;
    }
    if (a[i * n + i] > 0.0) s = -s;
    double h = std::sqrt(sigma2) * s;
    if (1.0 + std::fabs(h) == 1.0) return -1;
    double w = std::sqrt(2.0 * h * (h - a[i * n + i]));
    if (1.0 + w == 1.0) return 0;
    a[i * n + i] = (a[i * n + i] - h) / w;
    for (int j = i + 1; j < m; ++j) a[j * n + i] /= w;
    for (int k = 0; q && k < m; ++k) {
        double t = 0.0;
        for (int j = i; j < m; ++j) t += a[j * n + i] * q[j * m + k];
        for (int j = i; j < m; ++j) q[j * m + k] -= 2.0 * t * a[j * n + i];
    }
    // Every later column k: t = sum over j of a(j, i) a(j, k), then
    // a(j, k) -= 2 t a(j, i). Walked row by row for all k at once (each
    // sum still adds its terms in the order of j, so the bits are those
    // of one column at a time), which reads the rows contiguously.
    constexpr int kRowWalkColumns = 64;
    if (n <= kRowWalkColumns) {
        double t[kRowWalkColumns];
        for (int k = i + 1; k < n; ++k) t[k] = 0.0;
        for (int j = i; j < m; ++j) {
            const double* row = a + j * n;
            const double aji = row[i];
            for (int k = i + 1; k < n; ++k) t[k] += aji * row[k];
        }
        for (int j = i; j < m; ++j) {
            double* row = a + j * n;
            const double aji = row[i];
            for (int k = i + 1; k < n; ++k) row[k] -= 2.0 * t[k] * aji;
        }
    } else {
        for (int k = i + 1; k < n; ++k) {
            double t = 0.0;
            for (int j = i; j < m; ++j) t += a[j * n + i] * a[j * n + k];
            for (int j = i; j < m; ++j) a[j * n + k] -= 2.0 * t * a[j * n + i];
        }
    }
    a[i * n + i] = h;
    for (int j = i + 1; j < m; ++j) a[j * n + i] = 0.0;
    return 1;
}

template <int N>
int Triangularise(double* a, int m, int n, double* q) {
    const int reflections = (m == n) ? n - 1 : n;
    for (int i = 0; i < reflections; ++i)
        if (Reflect<N>(a, m, n, i, q) < 0) return -1;
    return 1;
}

}  // namespace

int HouseholderR(double* a, int m, int n) {
    if (m < n) return 0;
    // The quadric fits of the vertex normals: ten columns.
    if (n == 10) return Triangularise<10>(a, m, n, nullptr);
    return Triangularise<0>(a, m, n, nullptr);
}

#if defined(__SSE2__)
namespace {

// Reflection i of HouseholderR10Pair on the interleaved pair x (lane 0 one
// matrix, lane 1 the other); every lane runs Reflect<10>'s operations in its
// order. A lane that would fail or skip a reflection is only marked in bad:
// the caller repeats that matrix alone. With h_given, column i already holds
// the reflection's vector and h its diagonal value. With stats_given, s and
// sigma2 are the column's largest magnitude and scaled sum of squares, made
// by the reflection before (column i + 1 is updated first there, so that its
// divisions overlap the updates of the columns after it); with want_next this
// reflection makes them for the next one. The column is a template argument so
// that the sums of the later columns stay in registers.
template <int I>
void PairReflection(__m128d* x, int m, bool h_given, __m128d h, bool stats_given, __m128d s,
                    __m128d sigma2, int& bad, bool want_next, __m128d& next_s,
                    __m128d& next_sigma2) {
    constexpr int n = 10;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    if (!h_given) {
        if (!stats_given) {
            s = zero;
            for (int j = I; j < m; ++j) s = _mm_max_pd(s, _mm_andnot_pd(sign, x[j * n + I]));
            sigma2 = zero;
            for (int j = I; j < m; ++j) {
                const __m128d v = _mm_div_pd(x[j * n + I], s);
                sigma2 = _mm_add_pd(sigma2, _mm_mul_pd(v, v));
            }
        }
        bad |= _mm_movemask_pd(_mm_cmpeq_pd(s, zero));
        const __m128d aii = x[I * n + I];
        s = _mm_xor_pd(s, _mm_and_pd(_mm_cmpgt_pd(aii, zero), sign));
        h = _mm_mul_pd(_mm_sqrt_pd(sigma2), s);
        bad |= _mm_movemask_pd(_mm_cmpeq_pd(_mm_add_pd(one, _mm_andnot_pd(sign, h)), one));
        const __m128d w = _mm_sqrt_pd(_mm_mul_pd(_mm_mul_pd(two, h), _mm_sub_pd(h, aii)));
        bad |= _mm_movemask_pd(_mm_cmpeq_pd(_mm_add_pd(one, w), one));
        // The last column's vector reflects no later column: only its
        // diagonal value stays.
        if (I + 1 == n) {
            x[I * n + I] = h;
            for (int j = I + 1; j < m; ++j) x[j * n + I] = zero;
            return;
        }
        x[I * n + I] = _mm_div_pd(_mm_sub_pd(aii, h), w);
        for (int j = I + 1; j < m; ++j) x[j * n + I] = _mm_div_pd(x[j * n + I], w);
    }
    __m128d t[n];
    for (int k = I + 1; k < n; ++k) t[k] = zero;
    for (int j = I; j < m; ++j) {
        const __m128d* row = x + j * n;
        const __m128d aji = row[I];
        for (int k = I + 1; k < n; ++k) t[k] = _mm_add_pd(t[k], _mm_mul_pd(aji, row[k]));
    }
    for (int k = I + 1; k < n; ++k) t[k] = _mm_mul_pd(two, t[k]);
    if (I + 1 < n && want_next) {
        // Column I + 1 first, with its largest magnitude below row I (in the
        // order of the rows, as the next reflection would take it).
        constexpr int c = I + 1 < n ? I + 1 : n - 1;
        __m128d ns = zero;
        x[I * n + c] = _mm_sub_pd(x[I * n + c], _mm_mul_pd(t[c], x[I * n + I]));
        for (int j = I + 1; j < m; ++j) {
            __m128d* row = x + j * n;
            row[c] = _mm_sub_pd(row[c], _mm_mul_pd(t[c], row[I]));
            ns = _mm_max_pd(ns, _mm_andnot_pd(sign, row[c]));
        }
        // The later columns, and column I + 1's scaled squares.
        __m128d nsig = zero;
        for (int j = I; j < m; ++j) {
            __m128d* row = x + j * n;
            const __m128d aji = row[I];
            for (int k = c + 1; k < n; ++k) row[k] = _mm_sub_pd(row[k], _mm_mul_pd(t[k], aji));
            if (j > I) {
                const __m128d v = _mm_div_pd(row[c], ns);
                nsig = _mm_add_pd(nsig, _mm_mul_pd(v, v));
            }
        }
        next_s = ns;
        next_sigma2 = nsig;
    } else {
        for (int j = I; j < m; ++j) {
            __m128d* row = x + j * n;
            const __m128d aji = row[I];
            for (int k = I + 1; k < n; ++k) row[k] = _mm_sub_pd(row[k], _mm_mul_pd(t[k], aji));
        }
    }
    x[I * n + I] = h;
    for (int j = I + 1; j < m; ++j) x[j * n + I] = zero;
}

// All reflections of HouseholderR10Pair; returns the lanes' bad bits. With
// first_h, column 0 already holds the first reflection's vector and first_h
// its diagonal value.
int PairReflections(__m128d* x, int m, const double* first_h) {
    constexpr int n = 10;
    int bad = 0;
    const int reflections = (m == n) ? n - 1 : n;
    const __m128d zero = _mm_setzero_pd();
    __m128d s = zero, sigma2 = zero;
    PairReflection<0>(x, m, first_h != nullptr, first_h ? _mm_loadu_pd(first_h) : zero, false, zero,
                      zero, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<1>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<2>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<3>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<4>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<5>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<6>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<7>(x, m, false, zero, true, s, sigma2, bad, true, s, sigma2);
    if (bad == 3) return bad;
    PairReflection<8>(x, m, false, zero, true, s, sigma2, bad, reflections == 10, s, sigma2);
    if (bad == 3 || reflections == 9) return bad;
    PairReflection<9>(x, m, false, zero, true, s, sigma2, bad, false, s, sigma2);
    return bad;
}

}  // namespace
#endif

int HouseholderR10Pair(double* a0, double* a1, int m, int result[2]) {
    result[0] = result[1] = 2;
#if defined(__SSE2__)
    constexpr int n = 10;
    if (m < n) return 0;
    // malloc's blocks are 16-byte aligned on x86-64; __m128d may alias double.
    static thread_local std::vector<double> buffer;
    if (buffer.size() < 2 * static_cast<std::size_t>(m) * n)
        buffer.resize(2 * static_cast<std::size_t>(m) * n);
    __m128d* x = reinterpret_cast<__m128d*>(buffer.data());
    for (int idx = 0; idx < m * n; ++idx) x[idx] = _mm_set_pd(a1[idx], a0[idx]);
    const int bad = PairReflections(x, m, nullptr);
    alignas(16) double lanes[2];
    for (int idx = 0; idx < m * n; ++idx) {
        _mm_store_pd(lanes, x[idx]);
        a0[idx] = lanes[0];
        a1[idx] = lanes[1];
    }
    if (!(bad & 1)) result[0] = 1;
    if (!(bad & 2)) result[1] = 1;
#else
    (void)a0;
    (void)a1;
    (void)m;
#endif
    return 1;
}

#if defined(__SSE2__)
namespace {

// One interleaved pair of HouseholderR10Pairs on its way through the reflections.
struct PairRun {
    __m128d* x;
    int m;
    int reflections;
    bool first_given;
    __m128d first_h;
    int bad;
    __m128d s, sigma2;  // the next column's, made by the reflection before
};

// Reflection I of every pair still running.
template <int I>
void PairsReflect(PairRun* runs, int count) {
    const __m128d zero = _mm_setzero_pd();
    for (int p = 0; p < count; ++p) {
        PairRun& r = runs[p];
        if (r.bad == 3 || I >= r.reflections) continue;
        const bool h_given = I == 0 && r.first_given;
        PairReflection<I>(r.x, r.m, h_given, h_given ? r.first_h : zero, I > 0, r.s, r.sigma2,
                          r.bad, I + 1 < r.reflections, r.s, r.sigma2);
    }
}

}  // namespace
#endif

int HouseholderR10Pairs(int count, double* const x[], const int m[], const double* const first_h[],
                        double* const r[], int result[]) {
    for (int l = 0; l < 2 * count; ++l) result[l] = 2;
#if defined(__SSE2__)
    constexpr int n = 10;
    constexpr int kMaxPairs = 16;
    if (count > kMaxPairs) return 0;
    PairRun runs[kMaxPairs];
    for (int p = 0; p < count; ++p) {
        PairRun& run = runs[p];
        run.x = reinterpret_cast<__m128d*>(x[p]);
        run.m = m[p];
        run.reflections = m[p] == n ? n - 1 : n;
        run.first_given = first_h && first_h[p];
        run.first_h = run.first_given ? _mm_loadu_pd(first_h[p]) : _mm_setzero_pd();
        run.bad = m[p] < n ? 3 : 0;
    }
    // Reflection by reflection across the pairs: one pair's square roots and
    // divisions wait on their own results while another's updates go on.
    PairsReflect<0>(runs, count);
    PairsReflect<1>(runs, count);
    PairsReflect<2>(runs, count);
    PairsReflect<3>(runs, count);
    PairsReflect<4>(runs, count);
    PairsReflect<5>(runs, count);
    PairsReflect<6>(runs, count);
    PairsReflect<7>(runs, count);
    PairsReflect<8>(runs, count);
    PairsReflect<9>(runs, count);
    for (int p = 0; p < count; ++p) {
        if (m[p] < n) continue;
        // Below row n - 1 every column is zero now: R is the first n rows.
        for (int idx = 0; idx < n * n; ++idx) {
            r[2 * p][idx] = x[p][2 * idx];
            r[2 * p + 1][idx] = x[p][2 * idx + 1];
        }
        if (!(runs[p].bad & 1)) result[2 * p] = 1;
        if (!(runs[p].bad & 2)) result[2 * p + 1] = 1;
    }
    return 1;
#else
    (void)x;
    (void)m;
    (void)first_h;
    (void)r;
    return 1;
#endif
}

int HouseholderR10PairInterleaved(double* x, int m, const double first_h[2], double* r0, double* r1,
                                  int result[2]) {
    if (m < 10) {
        result[0] = result[1] = 2;
        return 0;
    }
    double* const xs[1] = {x};
    const double* const hs[1] = {first_h};
    double* const rs[2] = {r0, r1};
    return HouseholderR10Pairs(1, xs, &m, hs, rs, result);
}

int HouseholderColumnReflector(const double* column, int m, double* v, double* h) {
    // Reflect's operations on its column, in its order.
    double s = 0.0;
    for (int j = 0; j < m; ++j)
        if (std::fabs(column[j]) > s) s = std::fabs(column[j]);
    if (s == 0.0) return -1;
    double sigma2 = 0.0;
    for (int j = 0; j < m; ++j) {
        double x = column[j] / s;
        sigma2 += x * x;
    }
    if (column[0] > 0.0) s = -s;
    const double hh = std::sqrt(sigma2) * s;
    if (1.0 + std::fabs(hh) == 1.0) return -1;
    const double w = std::sqrt(2.0 * hh * (hh - column[0]));
    if (1.0 + w == 1.0) return 0;
    v[0] = (column[0] - hh) / w;
    for (int j = 1; j < m; ++j) v[j] = column[j] / w;
    *h = hh;
    return 1;
}

int HouseholderLeastSquares(double* a, int m, int n, double* q) {
    if (m < n) {
        std::printf("fail:row<column!\n");
        return 0;
    }
    if (q)
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < m; ++k) q[i * m + k] = (i == k) ? 1.0 : 0.0;
    const int result = q ? Triangularise<0>(a, m, n, q) : HouseholderR(a, m, n);
    if (result < 0) {
        std::printf("fail:column-linear-dependent!\n");
        return 0;
    }
    if (q)
        for (int i = 0; i < m; ++i)
            for (int k = i + 1; k < m; ++k) std::swap(q[i * m + k], q[k * m + i]);
    return 1;
}

int LeastSquareSolver(const double* A, int m, int n, const double* b, double eps, double* x,
                      double* residual) {
    double* ata = static_cast<double*>(std::malloc(sizeof(double) * n * n));
    if (!ata) {
        std::printf("LeastSquareSolver:  malloc() fails - ata\n");
        return 0;
    }
    double* atb = static_cast<double*>(std::malloc(sizeof(double) * n));
    if (!atb) {
        std::printf("LeastSquareSolver:  malloc() fails - atb\n");
        std::free(ata);
        return 0;
    }
    *residual = 10000.0;
    for (int i = 0; i < n; ++i) x[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < m; ++k) sum += A[k * n + i] * A[k * n + j];
            ata[i * n + j] = sum;
        }
        double sum = 0.0;
        for (int k = 0; k < m; ++k) sum += A[k * n + i] * b[k];
        atb[i] = sum;
    }
    int ok = 0;
    gaussinverse(ata, n, eps, &ok);
    if (!ok) {
        std::free(ata);
        std::free(atb);
        return 0;
    }
    MatrixMultiply(ata, atb, x, n, n, 1);
    double res = 0.0;
    for (int k = 0; k < m; ++k) {
        double r = b[k];
        for (int i = 0; i < n; ++i) r -= A[k * n + i] * x[i];
        res += r * r;
    }
    *residual = res;
    std::free(ata);
    std::free(atb);
    return 1;
}

int SvdDecomposeQuiet(double* a, int lda, int m, int n, double* s, double* u, int ldu, double* v,
                      int ldv, std::string* message) {
    char line[96];
    auto fail = [&](int written) {
        if (message && written > 0) message->assign(line);
        return 0;
    };
    if (m < 1 || n < 1 || lda < m || ldu < m || ldv < n) {
        return fail(
            std::snprintf(line, sizeof line, "SvdDecompose: dgesvd failed, info = %d\n", -1));
    }
    // dgesvd's sweeps need not end on an infinite entry (the call never
    // returns), and on a NaN its result means nothing: refuse both.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            if (!std::isfinite(a[static_cast<size_t>(j) * lda + i])) {
                return fail(std::snprintf(line, sizeof line,
                                          "SvdDecompose refused: entry (%d, %d) is not finite\n", i,
                                          j));
            }
    const char job = 'A';
    // Callers decompose many small matrices of one shape (a fit per vertex):
    // the workspace size LAPACK asks for depends on the shape alone, so it is
    // queried once per shape and the buffers are kept.
    struct Workspace {
        int m = 0, n = 0, lwork = 0;
        std::vector<double> vt, work;
    };
    static thread_local Workspace ws;
    int info = 0;
    if (ws.m != m || ws.n != n || ws.lwork < 1) {
        ws.vt.resize(static_cast<size_t>(n) * n);
        int query_size = -1;
        double query = 0.0;
        dgesvd_(&job, &job, &m, &n, a, &lda, s, u, &ldu, ws.vt.data(), &n, &query, &query_size,
                &info);
        if (info == 0) {
            ws.m = m;
            ws.n = n;
            ws.lwork = std::max(1, static_cast<int>(query));
            ws.work.resize(static_cast<size_t>(ws.lwork));
        } else {
            ws.lwork = 0;
        }
    }
    std::vector<double>& vt = ws.vt;
    if (info == 0) {
        int lwork = ws.lwork;
        dgesvd_(&job, &job, &m, &n, a, &lda, s, u, &ldu, vt.data(), &n, ws.work.data(), &lwork,
                &info);
    }
    if (info != 0) {
        return fail(
            std::snprintf(line, sizeof line, "SvdDecompose: dgesvd failed, info = %d\n", info));
    }
    // LAPACK hands back V^T: row i of vt is the i-th right singular vector.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) v[i * ldv + k] = vt[k * n + i];
    return 1;
}

int SvdDecompose(double* a, int lda, int m, int n, double* s, double* u, int ldu, double* v,
                 int ldv) {
    std::string message;
    const int ok = SvdDecomposeQuiet(a, lda, m, n, s, u, ldu, v, ldv, &message);
    if (!ok) std::fputs(message.c_str(), stdout);
    return ok;
}

int SvdLeastSquares(double* A, int lda, int m, int n, double* x, const double* y) {
    const int p = std::min(m, n);
    if (p < 1) {
        std::printf("SvdDecompose: dgesvd failed, info = %d\n", -1);
        return 0;
    }
    std::vector<double> U(static_cast<size_t>(m) * m), V(static_cast<size_t>(n) * n);
    std::vector<double> s(std::max(m + 1, n)), w(p);
    if (!SvdDecompose(A, lda, m, n, s.data(), U.data(), m, V.data(), n)) return 0;
    int r = 0;
    while (r < p && s[r] / s[0] >= 0.00001) ++r;
    for (int i = 0; i < r; ++i) {
        double sum = 0.0;
        for (int j = 0; j < m; ++j) sum += U[i * m + j] * y[j];
        w[i] = sum / s[i];
    }
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int i = 0; i < r; ++i) sum += V[i * n + k] * w[i];
        x[k] = sum;
    }
    return 1;
}

}  // namespace orvex
