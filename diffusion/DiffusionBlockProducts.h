#pragma once
// The inner loop of the block solves (diffusion/DiffusionSolvers.cpp): a
// row's 3 x 3 float blocks times their vectors, summed in double. Both forms
// give the same bits; the solvers take the AVX2 one where the processor has
// it.

#include <immintrin.h>

namespace orvex {

// sum -= B_j v_j (Subtract) or sum += B_j v_j over the 3 x 3 float blocks
// of a row (row-major, 9 floats an entry), in entry order and in double:
// each coordinate takes (B[3r] v0 + B[3r+1] v1) + B[3r+2] v2 and adds it to
// its sum. at(j) gives entry j's vector (3 floats or doubles), or nullptr
// to skip the entry. It is the inner loop of every block solve. Where the
// processor has AVX2 the three coordinates share one register, each lane
// doing the same operations in the same order (no fused multiply-add), so
// both forms give the same numbers.
template <bool Subtract, class At>
inline void accumulateBlocksPlain(const float* blocks, int length, At at, double sum[3]) {
    for (int j = 0; j < length; ++j) {
        const auto* v = at(j);
        if (!v) continue;
        const float* B = blocks + 9 * j;
        for (int r = 0; r < 3; ++r) {
            const double t = static_cast<double>(B[3 * r]) * v[0] +
                             static_cast<double>(B[3 * r + 1]) * v[1] +
                             static_cast<double>(B[3 * r + 2]) * v[2];
            sum[r] = Subtract ? sum[r] - t : sum[r] + t;
        }
    }
}

template <bool Subtract, class At>
__attribute__((target("avx2"))) inline void accumulateBlocksAvx2(const float* blocks, int length,
                                                                 At at, double sum[3]) {
    // Columns of the block as (row 0, row 1, row 2, row 2 again).
    const __m256i firstTwo = _mm256_setr_epi32(0, 3, 6, 6, 1, 4, 7, 7);
    const __m256i third = _mm256_setr_epi32(1, 4, 7, 7, 1, 4, 7, 7);
    __m256d s = _mm256_setr_pd(sum[0], sum[1], sum[2], sum[2]);
    for (int j = 0; j < length; ++j) {
        const auto* v = at(j);
        if (!v) continue;
        const float* B = blocks + 9 * j;
        const __m256 c01 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(B), firstTwo);
        const __m256 c2 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(B + 1), third);
        const __m256d t = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c01)),
                                        _mm256_set1_pd(static_cast<double>(v[0]))),
                          _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c01, 1)),
                                        _mm256_set1_pd(static_cast<double>(v[1])))),
            _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c2)),
                          _mm256_set1_pd(static_cast<double>(v[2]))));
        s = Subtract ? _mm256_sub_pd(s, t) : _mm256_add_pd(s, t);
    }
    alignas(32) double out[4];
    _mm256_store_pd(out, s);
    for (int r = 0; r < 3; ++r) sum[r] = out[r];
}

inline bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <bool Subtract, class At>
inline void accumulateBlocks(const float* blocks, int length, At at, double sum[3]) {
    if (hasAvx2())
        accumulateBlocksAvx2<Subtract>(blocks, length, at, sum);
    else
        accumulateBlocksPlain<Subtract>(blocks, length, at, sum);
}

}  // namespace orvex
