#include "fitting/PolyUtils.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/vector_geometry.h"
#include "output/FixedText.h"

namespace orvex {

void PolyMul(const float* a, int na, const float* b, int nb, float* c) {
    for (int k = 0; k <= na + nb; ++k) {
        float sum = 0.0f;
        for (int i = 0; i <= na; ++i)
            if (k - i >= 0 && k - i <= nb) sum += a[i] * b[k - i];
        c[k] = sum;
    }
}

void PolyMulRows(const float* a, int na, const float* b, int nb, float* c, int m) {
    for (int r = 0; r < m; ++r) PolyMul(a + r * (na + 1), na, b, nb, c + r * (na + nb + 1));
}

void PolyDeriv(const float* p, int n, float* d) {
    for (int i = 1; i <= n; ++i) d[i - 1] = static_cast<float>(i) * p[i];
}

void PolyDerivRows(const float* p, int n, float* d, int m) {
    for (int r = 0; r < m; ++r) PolyDeriv(p + r * (n + 1), n, d + r * n);
}

void RationalDerivNumerator(const float* p, int np, const float* q, int nq, int alpha, float* out) {
    const int n = np + nq;  // coefficients of the result
    // The boundary-curve search calls this twice per trial parameter: small
    // degrees stay on the stack.
    constexpr int kSmall = 16;
    float dpSmall[kSmall], dqSmall[kSmall];
    std::vector<float> dpLarge, dqLarge;
    float* dp = dpSmall;
    float* dq = dqSmall;
    if (np > kSmall) dpLarge.assign(np, 0.0f), dp = dpLarge.data();
    if (nq > kSmall) dqLarge.assign(nq, 0.0f), dq = dqLarge.data();
    PolyDeriv(p, np, dp);
    PolyDeriv(q, nq, dq);
    for (int k = 0; k < n; ++k) out[k] = 0.0f;
    // p' q: degree np - 1 + nq.
    if (np > 0)
        for (int i = 0; i < np; ++i)
            for (int j = 0; j <= nq; ++j) out[i + j] += dp[i] * q[j];
    // alpha p q': degree np + nq - 1.
    if (nq > 0)
        for (int i = 0; i <= np; ++i)
            for (int j = 0; j < nq; ++j) out[i + j] -= static_cast<float>(alpha) * p[i] * dq[j];
}

namespace {

// W floats, one operation on all lanes: every lane rounds exactly as the
// scalar operation would, so a batch of samples gives the very values the
// one-at-a-time evaluation gives. I holds a lane's bits or a comparison's
// all-ones / zero.
template <int W>
struct Vec;
template <>
struct Vec<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
};
template <>
struct Vec<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
};

// The lane helpers are always inlined, so no vector ever crosses a call: the
// compiler's note on how eight lanes would be passed does not apply (it comes
// at the end of the file, so it is off from here on).
#pragma GCC diagnostic ignored "-Wpsabi"
#define ORVEX_INLINE inline __attribute__((always_inline))

template <typename V, typename S>
ORVEX_INLINE V Splat(S p) {
    V v;
    for (unsigned j = 0; j < sizeof v / sizeof p; ++j) v[j] = p;
    return v;
}

template <typename V>
ORVEX_INLINE V Load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Horner's rule from p[N] down to p[0], as PolyEval does, on one float or on
// a vector of lanes.
template <int N>
ORVEX_INLINE float Horner(const float* p, float x) {
    float v = p[N];
    for (int k = N - 1; k >= 0; --k) v = v * x + p[k];
    return v;
}
template <int N, typename V>
ORVEX_INLINE V HornerLanes(const float* p, V x) {
    static_assert(N >= 1, "the first step multiplies the leading coefficient");
    V v = x * p[N] + p[N - 1];  // p[N] x is x p[N]: the same rounding
    for (int k = N - 2; k >= 0; --k) v = v * x + p[k];
    return v;
}

// The curvature scan of one trial parameter: MaxOfOneVarFunc over [0, 1]
// with 40 intervals and tolerance 1e-5.
constexpr float kScanTolerance = 1e-5f;
constexpr int kScanIntervals = 40;
constexpr int kScanSamples = kScanIntervals + 1;
constexpr int kScanPadded = 48;  // whole vectors of 4 and of 8 lanes

// The curve that the callbacks of OptimiseCurveParameter examine: they take
// only their scalar argument, so the curve waits here, one per thread (the
// fits search the curves of many triangles at once).
struct CurveUnderSearch {
    float N[5], Q[5], D[4];
    float dD[3];  // D'
    float o[3], l[3], h[3];
    float h2[3];     // 2 h
    float numer[5];  // -(N + lambda Q)
    float F1[7];     // numerator of f' over D^2
    float F2[9];     // numerator of f'' over D^3
    // At the scan's samples t (the same for every trial parameter), what does
    // not depend on the parameter: D(t), its square and cube, and l + t h.
    // Lanes past the last sample repeat it; their values are not read.
    float t[kScanPadded], d[kScanPadded], dd[kScanPadded], ddd[kScanPadded];
    float dir[3][kScanPadded];
};
thread_local CurveUnderSearch g_curve;

// The scan's abscissae as MaxOfOneVarFunc forms them: a, then a + i h.
float ScanSample(int i) {
    const float a = 0.0f, b = 1.0f;
    const float h = (b - a) / kScanIntervals;
    return i == 0 ? a : a + static_cast<float>(i) * h;
}

void StoreCurve(CurveUnderSearch& c, const float N[5], const float Q[5], const float D[4],
                const float o[3], const float l[3], const float h[3]) {
    for (int k = 0; k < 5; ++k) c.N[k] = N[k], c.Q[k] = Q[k];
    for (int k = 0; k < 4; ++k) c.D[k] = D[k];
    PolyDeriv(c.D, 3, c.dD);
    for (int k = 0; k < 3; ++k) c.o[k] = o[k], c.l[k] = l[k], c.h[k] = h[k];
    for (int k = 0; k < 3; ++k) c.h2[k] = 2.0f * h[k];
    for (int i = 0; i < kScanPadded; ++i) {
        const float t = ScanSample(std::min(i, kScanSamples - 1));
        const float d = Horner<3>(c.D, t);
        c.t[i] = t;
        c.d[i] = d;
        c.dd[i] = d * d;
        c.ddd[i] = d * d * d;
        for (int k = 0; k < 3; ++k) c.dir[k][i] = c.l[k] + t * c.h[k];
    }
}

// RationalDerivNumerator for fixed degrees, q' given: the same operations in
// the same order, unrolled (the search forms two per trial parameter).
template <int NP, int NQ, int Alpha>
inline void DerivNumerator(const float* p, const float* q, const float* dq, float* out) {
    float dp[NP];
    for (int i = 1; i <= NP; ++i) dp[i - 1] = static_cast<float>(i) * p[i];
    for (int k = 0; k < NP + NQ; ++k) out[k] = 0.0f;
    for (int i = 0; i < NP; ++i)
        for (int j = 0; j <= NQ; ++j) out[i + j] += dp[i] * q[j];
    for (int i = 0; i <= NP; ++i)
        for (int j = 0; j < NQ; ++j) out[i + j] -= static_cast<float>(Alpha) * p[i] * dq[j];
}

void FormCurveDerivatives(CurveUnderSearch& c, float lambda) {
    for (int k = 0; k < 5; ++k) c.numer[k] = -(c.N[k] + lambda * c.Q[k]);
    DerivNumerator<4, 3, 1>(c.numer, c.D, c.dD, c.F1);
    DerivNumerator<6, 3, 2>(c.F1, c.D, c.dD, c.F2);
}

// The squared curvature from C' and C'' (a = |C'|^2, b = |C''|^2, ab = C' . C''
// and k2 formed from them): FLT_MAX where the curve is unbounded, 0 where C'
// (nearly) vanishes.
inline float CurvatureFrom(float a, float b, float k2) {
    if (!std::isfinite(a) || !std::isfinite(b)) return FLT_MAX;
    if (a < 1e-6f) return 0.0f;
    return std::isfinite(k2) ? k2 : FLT_MAX;
}

// CurvatureFrom on every lane.
template <int W>
ORVEX_INLINE typename Vec<W>::F CurvatureFromLanes(typename Vec<W>::F a, typename Vec<W>::F b,
                                                   typename Vec<W>::F k2) {
    typedef typename Vec<W>::F F;
    typedef typename Vec<W>::I I;
    // Finite: |x| <= FLT_MAX (false for NaN); comparisons of floats, which
    // eight-lane processors without integer lanes have too.
    const I absBits = Splat<I, int32_t>(0x7fffffff);
    const F largest = Splat<F, float>(FLT_MAX);
    const I finiteAB = ((F)((I)a & absBits) <= largest) & ((F)((I)b & absBits) <= largest);
    const I finiteK2 = (F)((I)k2 & absBits) <= largest;
    const F huge = largest;
    F r = finiteK2 ? k2 : huge;
    r = a < Splat<F, float>(1e-6f) ? Splat<F, float>(0.0f) : r;
    return finiteAB ? r : huge;
}

// CurveCurvatureCB at every scan sample, W at a time.
template <int W>
ORVEX_INLINE void ScanCurvatureLanes(const CurveUnderSearch& c, float values[kScanPadded]) {
    typedef typename Vec<W>::F F;
    for (int at = 0; at < kScanPadded; at += W) {
        const F t = Load<F>(c.t + at);
        const F f = HornerLanes<4>(c.numer, t) / Load<F>(c.d + at);
        const F f1 = HornerLanes<6>(c.F1, t) / Load<F>(c.dd + at);
        const F f2 = HornerLanes<8>(c.F2, t) / Load<F>(c.ddd + at);
        F c1[3], c2[3];
        for (int k = 0; k < 3; ++k) {
            const F dir = Load<F>(c.dir[k] + at);
            c1[k] = dir * f1 + c.h[k] * f + c.o[k];
            c2[k] = dir * f2 + c.h2[k] * f1;
        }
        const F a = c1[0] * c1[0] + c1[1] * c1[1] + c1[2] * c1[2];
        const F b = c2[0] * c2[0] + c2[1] * c2[1] + c2[2] * c2[2];
        const F ab = c1[0] * c2[0] + c1[1] * c2[1] + c1[2] * c2[2];
        const F k2 = (a * b - ab * ab) / (a * a * a);
        const F r = CurvatureFromLanes<W>(a, b, k2);
        std::memcpy(values + at, &r, sizeof r);
    }
}

// A comparison's lanes as bits, lane j at bit j: four lanes at a time with
// the SSE instruction every x86-64 processor has (a wide vector is split),
// one at a time elsewhere.
template <typename I>
ORVEX_INLINE uint32_t LaneBits(I m) {
    constexpr int kLanes = sizeof m / sizeof m[0];
    uint32_t bits = 0;
#if defined(__x86_64__) || defined(__i386__)
    for (int at = 0; at < kLanes; at += 4) {
        Vec<4>::F part;
        std::memcpy(&part, reinterpret_cast<const char*>(&m) + at * sizeof m[0], sizeof part);
        bits |= uint32_t(__builtin_ia32_movmskps(part)) << at;
    }
#else
    for (int j = 0; j < kLanes; ++j) bits |= uint32_t(m[j] & 1) << j;
#endif
    return bits;
}

// The peaks of the scan: bit j (1 .. 39) set where sample j is at least as
// large as both its neighbours, where the scan refines (NaN compares false,
// as in the scalar comparisons).
constexpr uint64_t kPeakSamples = ((uint64_t(1) << kScanIntervals) - 2);

template <int W>
ORVEX_INLINE uint64_t PeakLanes(const float values[kScanPadded]) {
    typedef typename Vec<W>::F F;
    static_assert((kScanIntervals - 1) / W * W + W + 1 < kScanPadded,
                  "the last loads stay in the samples");
    uint64_t bits = 0;
    for (int at = 0; at < kScanIntervals; at += W) {
        const F prev = Load<F>(values + at), here = Load<F>(values + at + 1),
                next = Load<F>(values + at + 2);
        bits |= uint64_t(LaneBits((here >= prev) & (here >= next))) << (at + 1);
    }
    return bits & kPeakSamples;
}

// Eight lanes where the processor has them (the same operations, without
// fused multiply-adds, so the same values); four everywhere else. Returns
// the samples' PeakLanes.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) uint64_t ScanCurvatureWide(const CurveUnderSearch& c,
                                                          float values[kScanPadded]) {
    ScanCurvatureLanes<8>(c, values);
    return PeakLanes<8>(values);
}

bool HaveWideLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

uint64_t ScanCurvature(const CurveUnderSearch& c, float values[kScanPadded]) {
    static const bool wide = HaveWideLanes();
    if (wide) return ScanCurvatureWide(c, values);
    ScanCurvatureLanes<4>(c, values);
    return PeakLanes<4>(values);
}
#else
uint64_t ScanCurvature(const CurveUnderSearch& c, float values[kScanPadded]) {
    ScanCurvatureLanes<4>(c, values);
    return PeakLanes<4>(values);
}
#endif

// CurveCurvatureCB on the curve c.
float CurvatureAt(const CurveUnderSearch& c, float t) {
    const float d = Horner<3>(c.D, t);
    const float f = Horner<4>(c.numer, t) / d;
    const float f1 = Horner<6>(c.F1, t) / (d * d);
    const float f2 = Horner<8>(c.F2, t) / (d * d * d);
    float c1[3], c2[3];
    for (int k = 0; k < 3; ++k) {
        const float dir = c.l[k] + t * c.h[k];
        c1[k] = dir * f1 + c.h[k] * f + c.o[k];
        c2[k] = dir * f2 + c.h2[k] * f1;
    }
    const float a = Dot3(c1, c1);
    const float b = Dot3(c2, c2);
    const float ab = Dot3(c1, c2);
    return CurvatureFrom(a, b, (a * b - ab * ab) / (a * a * a));
}

// The refinement of MaxOfOneVarFunc on CurveCurvatureCB, called directly
// (the refinement evaluates about a third of the samples of the search).
float RefineCurvatureMax(const CurveUnderSearch& c, float x0, float x1, float x2, float f0,
                         float f1, float f2) {
    return RefineMaxOfOneVar([&c](float t) { return CurvatureAt(c, t); }, x0, x1, x2, f0, f1, f2,
                             kScanTolerance, nullptr);
}

// max over [0, 1] of the squared curvature for the current derivatives: the
// steps of MaxOfOneVarFunc(CurveCurvatureCB, 0, 1, 40, 1e-5), its samples
// evaluated in one batch beforehand.
float MaxCurvature(const CurveUnderSearch& c) {
    float values[kScanPadded];
    // The scan refines around every sample at least as large as both its
    // neighbours, in order; they are found with the samples.
    static_assert(kScanIntervals < 64, "one bit per sample");
    uint64_t peaks = ScanCurvature(c, values);
    const float* t = c.t;  // the samples, as ScanSample forms them
    float bestF = values[0];
    while (peaks) {
        const int j = __builtin_ctzll(peaks);
        peaks &= peaks - 1;
        const float rf = RefineCurvatureMax(c, t[j - 1], t[j], t[j + 1], values[j - 1], values[j],
                                            values[j + 1]);
        if (rf > bestF) bestF = rf;
    }
    const float last = values[kScanIntervals];
    return last > bestF ? last : bestF;
}

// The outer search asks for some parameters twice (0 at the start and as
// the first interval's end, shared interval ends): their value is kept.
struct SearchMemo {
    static constexpr int kSize = 4;
    uint32_t key[kSize] = {};
    float value[kSize] = {};
    int used = 0, next = 0;
    void clear() { used = next = 0; }
    bool find(float lambda, float* out) const {
        uint32_t bits;
        std::memcpy(&bits, &lambda, sizeof bits);
        for (int i = 0; i < used; ++i)
            if (key[i] == bits) return *out = value[i], true;
        return false;
    }
    void add(float lambda, float v) {
        std::memcpy(&key[next], &lambda, sizeof key[next]);
        value[next] = v;
        next = (next + 1) % kSize;
        if (used < kSize) ++used;
    }
};
thread_local SearchMemo g_memo;

// CurveMaxCurvatureCB on the curve c.
float NegatedMaxCurvature(CurveUnderSearch& c, float lambda) {
    FormCurveDerivatives(c, lambda);
    // Later calls of the search re-form the derivatives for their own lambda.
    return -MaxCurvature(c);
}

float MemoisedMaxCurvature(CurveUnderSearch& c, SearchMemo& memo, float lambda) {
    float v;
    if (memo.find(lambda, &v)) return v;
    v = NegatedMaxCurvature(c, lambda);
    memo.add(lambda, v);
    return v;
}

}  // namespace

float CurveCurvatureCB(float t) { return CurvatureAt(g_curve, t); }

float CurveMaxCurvatureCB(float lambda) { return NegatedMaxCurvature(g_curve, lambda); }

float OptimiseCurveParameter(const float N[5], const float Q[5], const float D[4], const float o[3],
                             const float l[3], const float h[3]) {
    CurveUnderSearch& c = g_curve;
    SearchMemo& memo = g_memo;
    StoreCurve(c, N, Q, D, o, l, h);
    memo.clear();
    const auto trial = [&c, &memo](float lambda) { return MemoisedMaxCurvature(c, memo, lambda); };
    float best_lambda = 0.0f;
    float best = trial(0.0f);
    const float step = 0.2f;
    for (int sign = 1; sign >= -1; sign -= 2)
        for (int k = 0; k < 10; ++k) {
            const float a = sign > 0 ? step * k : -step * (k + 1);
            const float b = sign > 0 ? step * (k + 1) : -step * k;
            float arg = 0.0f, value = 0.0f;
            MaxOfOneVarFunc(trial, a, b, 25, 1e-5f, &arg, &value);
            if (value > best) {
                best = value;
                best_lambda = arg;
            } else {
                break;
            }
        }
    return best_lambda;
}

float EvaluateAtBarycentric(const BernPoly* p, const float b[3]) {
    const float point[2] = {b[1], b[2]};
    constexpr int kMostOnStack = 20;
    const int n = p->barydegree;
    if (p->barydim != 2 || p->tensordim != 0 || n < 0 || n > kMostOnStack)
        return BernPolyEvaluate(p, point);
    float w[(kMostOnStack + 1) * (kMostOnStack + 2) / 2];
    std::memcpy(w, p->coeff, sizeof(float) * (n + 1) * (n + 2) / 2);
    return BernPolyBaryEval2(w, n, point);
}

void AppendFloatText(std::string& line, double value) {
    AppendFixed6(line, value);  // "%f" and "%lf" print alike
    line += ' ';
}

namespace {

void AppendIntText(std::string& line, int value) {
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    line.append(text, r.ptr);
    line += ' ';
}

}  // namespace

int WriteBernPoly(std::FILE* file, const BernPoly* poly) {
    // The line is formatted whole, then written at once.
    std::string line;
    AppendIntText(line, poly->barydim);
    AppendIntText(line, poly->tensordim);
    AppendIntText(line, poly->barydegree);
    for (int i = 0; i < poly->tensordim; ++i)
        AppendFloatText(line, static_cast<double>(poly->tensordegree[i]));
    const int count = BernPolyNumCoefs(poly);
    AppendIntText(line, count);
    for (int i = 0; i < count; ++i) AppendFloatText(line, static_cast<double>(poly->coeff[i]));
    for (int v = 0; v <= poly->barydim && poly->barydim > 0; ++v)
        for (int k = 0; k < poly->barydim; ++k) {
            const float x = poly->simplex && poly->simplex[v] ? poly->simplex[v][k] : 0.0f;
            AppendFloatText(line, static_cast<double>(x));
        }
    for (int i = 0; i < poly->tensordim; ++i)
        for (int e = 0; e < 2; ++e)
            AppendFloatText(line, static_cast<double>(poly->hypercube[i].knote[e]));
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), file) == line.size() ? 1 : 0;
}

}  // namespace orvex
