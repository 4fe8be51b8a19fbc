// SvdRightVectors3: the 3 x 3 singular value decomposition SvdDecompose gets
// from LAPACK's dgesvd, computed here without the library call, whose fixed
// cost (parameter queries, string compares, workspace bookkeeping) is many
// times the arithmetic for a matrix this small.
//
// The arithmetic is that of the reference LAPACK / BLAS 3.11 the project links
// for this shape, operation for operation and in the same order: dgesvd takes
// its path for a square matrix (no scaling inside [smlnum, bignum]),
// bidiagonalises with dgebd2 (dlarfg with dnrm2 and dlapy2, dlarf with dgemv
// and dger), forms P^T with dorgbr / dorgl2 and runs dbdsqr's implicit QR
// sweeps (dlartg, dlas2, dlasv2, dlasr, drot), then makes the singular values
// positive and sorts them. The left vectors are not formed: they take no part
// in the values or the right vectors. Whatever lies outside that path (a
// non-finite entry, a matrix the library would scale, sweeps that do not
// converge) is refused, for the caller to hand to SvdDecompose.
// tests/numeric compares both on millions of matrices.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "numeric/linear_algebra.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

namespace {

// Column-major 3 x 3, leading dimension 3.
constexpr int kLd = 3;

// Machine constants as the library's dlamch / la_constants give them.
constexpr double kEps = DBL_EPSILON * 0.5;  // dlamch('E')
constexpr double kPrecision = DBL_EPSILON;  // dlamch('P')
constexpr double kSafeMin = DBL_MIN;        // dlamch('S')
constexpr double kSafeMax = 1.0 / DBL_MIN;  // la_constants dsafmax
constexpr double kSmallNum = 0x1p-459;      // sqrt(dlamch('S')) / dlamch('P')
constexpr double kBigNum = 1.0 / kSmallNum;

// The arithmetic below is written once for a number type T: double, one
// matrix, or Lanes, two matrices side by side in the lanes of an SSE register
// (every lane runs the double operations in the same order, so the same
// bits). A branch on data goes through Take(condition, cx): for double it is
// the condition; for Lanes it is lane 0's, and where lane 1's differs, cx
// notes that lane 1 has left the common path (lane 0 still runs its own path
// to the end and its result stays exact; lane 1 is then finished alone).
struct Context {
    bool diverged = false;
};

inline bool Take(bool condition, Context&) { return condition; }
inline double Abs(double x) { return std::fabs(x); }
inline double Sqrt(double x) { return std::sqrt(x); }
inline double Sign(double a, double b) { return std::copysign(std::fabs(a), b); }
inline double Max(double a, double b) { return a > b ? a : b; }
inline double Min(double a, double b) { return a < b ? a : b; }
inline double Select(bool condition, double a, double b) { return condition ? a : b; }

#if defined(__SSE2__)
struct Lanes {
    __m128d v;
    Lanes() = default;
    Lanes(double x) : v(_mm_set1_pd(x)) {}  // NOLINT: constants take part as in the scalar code
    explicit Lanes(__m128d x) : v(x) {}
    double lane(int l) const {
        alignas(16) double x[2];
        _mm_store_pd(x, v);
        return x[l];
    }
};
struct LaneMask {
    __m128d m;
};
inline Lanes operator+(Lanes a, Lanes b) { return Lanes(_mm_add_pd(a.v, b.v)); }
inline Lanes operator-(Lanes a, Lanes b) { return Lanes(_mm_sub_pd(a.v, b.v)); }
inline Lanes operator*(Lanes a, Lanes b) { return Lanes(_mm_mul_pd(a.v, b.v)); }
inline Lanes operator/(Lanes a, Lanes b) { return Lanes(_mm_div_pd(a.v, b.v)); }
inline Lanes operator-(Lanes a) { return Lanes(_mm_xor_pd(a.v, _mm_set1_pd(-0.0))); }
inline LaneMask operator<(Lanes a, Lanes b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline LaneMask operator>(Lanes a, Lanes b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline LaneMask operator<=(Lanes a, Lanes b) { return {_mm_cmple_pd(a.v, b.v)}; }
inline LaneMask operator>=(Lanes a, Lanes b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline LaneMask operator==(Lanes a, Lanes b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
inline LaneMask operator!=(Lanes a, Lanes b) { return {_mm_cmpneq_pd(a.v, b.v)}; }
// Without side effects on either side, both sides evaluated give the same truth.
inline LaneMask operator&&(LaneMask a, LaneMask b) { return {_mm_and_pd(a.m, b.m)}; }
inline LaneMask operator||(LaneMask a, LaneMask b) { return {_mm_or_pd(a.m, b.m)}; }
inline bool Take(LaneMask c, Context& cx) {
    const int bits = _mm_movemask_pd(c.m);
    if (bits == 1 || bits == 2) cx.diverged = true;
    return (bits & 1) != 0;
}
inline Lanes Abs(Lanes x) { return Lanes(_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)); }
inline Lanes Sqrt(Lanes x) { return Lanes(_mm_sqrt_pd(x.v)); }
inline Lanes Sign(Lanes a, Lanes b) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return Lanes(_mm_or_pd(_mm_andnot_pd(sign, a.v), _mm_and_pd(sign, b.v)));
}
inline Lanes Select(LaneMask c, Lanes a, Lanes b) {
    return Lanes(_mm_or_pd(_mm_and_pd(c.m, a.v), _mm_andnot_pd(c.m, b.v)));
}
inline Lanes Max(Lanes a, Lanes b) { return Select(a > b, a, b); }
inline Lanes Min(Lanes a, Lanes b) { return Select(a < b, a, b); }

// Four matrices: two Lanes side by side (lanes 0, 1 in lo; 2, 3 in hi). The
// sweeps' operations are long chains, each waiting on the one before; two
// pairs in one instruction stream keep the units busy with both chains.
// Take follows lane 0 and notes a divergence where any lane differs.
struct Quad {
    __m128d lo, hi;
    Quad() = default;
    Quad(double x) : lo(_mm_set1_pd(x)), hi(_mm_set1_pd(x)) {}  // NOLINT: as Lanes
    Quad(__m128d l, __m128d h) : lo(l), hi(h) {}
    Lanes half(int k) const { return Lanes(k == 0 ? lo : hi); }
};
struct QuadMask {
    __m128d lo, hi;
};
inline Quad operator+(Quad a, Quad b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline Quad operator-(Quad a, Quad b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline Quad operator*(Quad a, Quad b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline Quad operator/(Quad a, Quad b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
inline Quad operator-(Quad a) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_xor_pd(a.lo, sign), _mm_xor_pd(a.hi, sign)};
}
inline QuadMask operator<(Quad a, Quad b) {
    return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
}
inline QuadMask operator>(Quad a, Quad b) {
    return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)};
}
inline QuadMask operator<=(Quad a, Quad b) {
    return {_mm_cmple_pd(a.lo, b.lo), _mm_cmple_pd(a.hi, b.hi)};
}
inline QuadMask operator>=(Quad a, Quad b) {
    return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)};
}
inline QuadMask operator==(Quad a, Quad b) {
    return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)};
}
inline QuadMask operator!=(Quad a, Quad b) {
    return {_mm_cmpneq_pd(a.lo, b.lo), _mm_cmpneq_pd(a.hi, b.hi)};
}
inline QuadMask operator&&(QuadMask a, QuadMask b) {
    return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)};
}
inline QuadMask operator||(QuadMask a, QuadMask b) {
    return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)};
}
inline bool Take(QuadMask c, Context& cx) {
    const int bits = _mm_movemask_pd(c.lo) | _mm_movemask_pd(c.hi) << 2;
    if (bits != 0 && bits != 15) cx.diverged = true;
    return (bits & 1) != 0;
}
inline Quad Abs(Quad x) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, x.lo), _mm_andnot_pd(sign, x.hi)};
}
inline Quad Sqrt(Quad x) { return {_mm_sqrt_pd(x.lo), _mm_sqrt_pd(x.hi)}; }
inline Quad Sign(Quad a, Quad b) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_or_pd(_mm_andnot_pd(sign, a.lo), _mm_and_pd(sign, b.lo)),
            _mm_or_pd(_mm_andnot_pd(sign, a.hi), _mm_and_pd(sign, b.hi))};
}
inline Quad Select(QuadMask c, Quad a, Quad b) {
    return {_mm_or_pd(_mm_and_pd(c.lo, a.lo), _mm_andnot_pd(c.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(c.hi, a.hi), _mm_andnot_pd(c.hi, b.hi))};
}
inline Quad Max(Quad a, Quad b) { return Select(a > b, a, b); }
inline Quad Min(Quad a, Quad b) { return Select(a < b, a, b); }
#endif

// dnrm2 (Blue's scaled sums) of n elements with stride inc > 0.
template <typename T>
T Nrm2(int n, const T* x, int inc, Context& cx) {
    if (n <= 0) return T(0.0);
    constexpr double tsml = 0x1p-511;
    constexpr double tbig = 0x1p486;
    constexpr double ssml = 0x1p537;
    constexpr double sbig = 0x1p-538;
    constexpr double maxn = DBL_MAX;
    T scl = 1.0, sumsq = 0.0;
    bool notbig = true;
    T asml = 0.0, amed = 0.0, abig = 0.0;
    for (int i = 0; i < n; ++i) {
        const T ax = Abs(x[i * inc]);
        if (Take(ax > T(tbig), cx)) {
            const T t = ax * T(sbig);
            abig = abig + t * t;
            notbig = false;
        } else if (Take(ax < T(tsml), cx)) {
            if (notbig) {
                const T t = ax * T(ssml);
                asml = asml + t * t;
            }
        } else {
            amed = amed + ax * ax;
        }
    }
    if (Take(abig > T(0.0), cx)) {
        if (Take(amed > T(0.0) || amed > T(maxn) || amed != amed, cx))
            abig = abig + (amed * T(sbig)) * T(sbig);
        scl = T(1.0 / sbig);
        sumsq = abig;
    } else if (Take(asml > T(0.0), cx)) {
        if (Take(amed > T(0.0) || amed > T(maxn) || amed != amed, cx)) {
            amed = Sqrt(amed);
            asml = Sqrt(asml) / T(ssml);
            T ymin, ymax;
            if (Take(asml > amed, cx)) {
                ymin = amed;
                ymax = asml;
            } else {
                ymin = asml;
                ymax = amed;
            }
            scl = 1.0;
            const T r = ymin / ymax;
            sumsq = (ymax * ymax) * (T(1.0) + r * r);
        } else {
            scl = T(1.0 / ssml);
            sumsq = asml;
        }
    } else {
        scl = 1.0;
        sumsq = amed;
    }
    return scl * Sqrt(sumsq);
}

// dlapy2 for finite x, y.
template <typename T>
T Lapy2(T x, T y, Context& cx) {
    const T xabs = Abs(x), yabs = Abs(y);
    const T w = Max(xabs, yabs);
    const T z = Min(xabs, yabs);
    if (Take(z == T(0.0) || w > T(DBL_MAX), cx)) return w;
    const T r = z / w;
    return w * Sqrt(T(1.0) + r * r);
}

// dscal, stride inc > 0.
template <typename T>
void Scal(int n, T da, T* x, int inc, Context& cx) {
    if (n <= 0 || Take(da == T(1.0), cx)) return;
    for (int i = 0; i < n; ++i) x[i * inc] = da * x[i * inc];
}

// dlarfg: the reflector H (I - tau v v^T) with H (alpha, x) = (beta, 0).
template <typename T>
void Larfg(int n, T* alpha, T* x, int incx, T* tau, Context& cx) {
    if (n <= 1) {
        *tau = 0.0;
        return;
    }
    T xnorm = Nrm2(n - 1, x, incx, cx);
    if (Take(xnorm == T(0.0), cx)) {
        *tau = 0.0;
        return;
    }
    T beta = -Sign(Lapy2(*alpha, xnorm, cx), *alpha);
    constexpr double safmin = kSafeMin / kEps;
    int knt = 0;
    if (Take(Abs(beta) < T(safmin), cx)) {
        constexpr double rsafmn = 1.0 / safmin;
        do {
            ++knt;
            Scal(n - 1, T(rsafmn), x, incx, cx);
            beta = beta * T(rsafmn);
            *alpha = *alpha * T(rsafmn);
        } while (Take(Abs(beta) < T(safmin), cx) && knt < 20);
        xnorm = Nrm2(n - 1, x, incx, cx);
        beta = -Sign(Lapy2(*alpha, xnorm, cx), *alpha);
    }
    *tau = (beta - *alpha) / beta;
    Scal(n - 1, T(1.0) / (*alpha - beta), x, incx, cx);
    for (int j = 0; j < knt; ++j) beta = beta * T(safmin);
    *alpha = beta;
}

// iladlc / iladlr: the last non-zero column / row of the m x n block c.
template <typename T>
int LastColumn(int m, int n, const T* c, int ldc, Context& cx) {
    if (n == 0) return n;
    if (Take(c[(n - 1) * ldc] != T(0.0) || c[(m - 1) + (n - 1) * ldc] != T(0.0), cx)) return n;
    for (int j = n; j >= 1; --j)
        for (int i = 0; i < m; ++i)
            if (Take(c[i + (j - 1) * ldc] != T(0.0), cx)) return j;
    return 0;
}

template <typename T>
int LastRow(int m, int n, const T* c, int ldc, Context& cx) {
    if (m == 0) return m;
    if (Take(c[m - 1] != T(0.0) || c[(m - 1) + (n - 1) * ldc] != T(0.0), cx)) return m;
    int last = 0;
    for (int j = 0; j < n; ++j) {
        int i = m;
        while (i >= 1 && Take(c[(i - 1) + j * ldc] == T(0.0), cx)) --i;
        if (i > last) last = i;
    }
    return last;
}

// dger: c += alpha x y^T (m x n), x with stride incx, y with stride incy.
template <typename T>
void Ger(int m, int n, T alpha, const T* x, int incx, const T* y, int incy, T* c, int ldc,
         Context& cx) {
    if (m == 0 || n == 0 || Take(alpha == T(0.0), cx)) return;
    for (int j = 0; j < n; ++j) {
        if (Take(y[j * incy] != T(0.0), cx)) {
            const T temp = alpha * y[j * incy];
            for (int i = 0; i < m; ++i) c[i + j * ldc] = c[i + j * ldc] + x[i * incx] * temp;
        }
    }
}

// dlarf from the left: C := (I - tau v v^T) C, C m x n, v with stride 1.
template <typename T>
void LarfLeft(int m, int n, const T* v, T tau, T* c, int ldc, Context& cx) {
    int lastv = 0, lastc = 0;
    if (Take(tau != T(0.0), cx)) {
        lastv = m;
        while (lastv > 0 && Take(v[lastv - 1] == T(0.0), cx)) --lastv;
        if (lastv > 0) lastc = LastColumn(lastv, n, c, ldc, cx);
    }
    if (lastv <= 0 || lastc == 0) return;
    T work[kLd];
    // dgemv('T', lastv, lastc, 1, C, ldc, v, 1, 0, work, 1)
    for (int j = 0; j < lastc; ++j) work[j] = 0.0;
    for (int j = 0; j < lastc; ++j) {
        T temp = 0.0;
        for (int i = 0; i < lastv; ++i) temp = temp + c[i + j * ldc] * v[i];
        work[j] = work[j] + T(1.0) * temp;
    }
    Ger(lastv, lastc, -tau, v, 1, work, 1, c, ldc, cx);
}

// dlarf from the right: C := C (I - tau v v^T), C m x n, v with stride incv.
template <typename T>
void LarfRight(int m, int n, const T* v, int incv, T tau, T* c, int ldc, Context& cx) {
    int lastv = 0, lastc = 0;
    if (Take(tau != T(0.0), cx)) {
        lastv = n;
        while (lastv > 0 && Take(v[(lastv - 1) * incv] == T(0.0), cx)) --lastv;
        if (lastv > 0) lastc = LastRow(m, lastv, c, ldc, cx);
    }
    if (lastv <= 0 || lastc == 0) return;
    T work[kLd];
    // dgemv('N', lastc, lastv, 1, C, ldc, v, incv, 0, work, 1)
    for (int i = 0; i < lastc; ++i) work[i] = 0.0;
    for (int j = 0; j < lastv; ++j) {
        const T temp = T(1.0) * v[j * incv];
        for (int i = 0; i < lastc; ++i) work[i] = work[i] + temp * c[i + j * ldc];
    }
    Ger(lastc, lastv, -tau, work, 1, v, incv, c, ldc, cx);
}

// dlartg (3.10 and later).
template <typename T>
inline void Lartg(T f, T g, T* c, T* s, T* r, Context& cx) {
    const double rtmin = std::sqrt(kSafeMin);
    const double rtmax = std::sqrt(kSafeMax / 2);
    const T f1 = Abs(f);
    const T g1 = Abs(g);
    if (Take(g == T(0.0), cx)) {
        *c = 1.0;
        *s = 0.0;
        *r = f;
    } else if (Take(f == T(0.0), cx)) {
        *c = 0.0;
        *s = Sign(T(1.0), g);
        *r = g1;
    } else if (Take(f1 > T(rtmin) && f1 < T(rtmax) && g1 > T(rtmin) && g1 < T(rtmax), cx)) {
        const T d = Sqrt(f * f + g * g);
        *c = f1 / d;
        *r = Sign(d, f);
        *s = g / *r;
    } else {
        const T u = Min(T(kSafeMax), Max(Max(T(kSafeMin), f1), g1));
        const T fs = f / u;
        const T gs = g / u;
        const T d = Sqrt(fs * fs + gs * gs);
        *c = Abs(fs) / d;
        *r = Sign(d, f);
        *s = gs / *r;
        *r = *r * u;
    }
}

// dlas2: singular values of [f g; 0 h].
template <typename T>
inline void Las2(T f, T g, T h, T* ssmin, T* ssmax, Context& cx) {
    const T fa = Abs(f), ga = Abs(g), ha = Abs(h);
    const T fhmn = Min(fa, ha);
    const T fhmx = Max(fa, ha);
    if (Take(fhmn == T(0.0), cx)) {
        *ssmin = 0.0;
        if (Take(fhmx == T(0.0), cx)) {
            *ssmax = ga;
        } else {
            const T r = Min(fhmx, ga) / Max(fhmx, ga);
            *ssmax = Max(fhmx, ga) * Sqrt(T(1.0) + r * r);
        }
    } else if (Take(ga < fhmx, cx)) {
        const T as = T(1.0) + fhmn / fhmx;
        const T at = (fhmx - fhmn) / fhmx;
        const T q = ga / fhmx;
        const T au = q * q;
        const T c = T(2.0) / (Sqrt(as * as + au) + Sqrt(at * at + au));
        *ssmin = fhmn * c;
        *ssmax = fhmx / c;
    } else {
        const T au = fhmx / ga;
        if (Take(au == T(0.0), cx)) {
            *ssmin = (fhmn * fhmx) / ga;
            *ssmax = ga;
        } else {
            const T as = T(1.0) + fhmn / fhmx;
            const T at = (fhmx - fhmn) / fhmx;
            const T p = as * au, q = at * au;
            const T c = T(1.0) / (Sqrt(T(1.0) + p * p) + Sqrt(T(1.0) + q * q));
            T smin = (fhmn * c) * au;
            smin = smin + smin;
            *ssmin = smin;
            *ssmax = ga / (c + c);
        }
    }
}

// dlasv2: singular value decomposition of [f g; 0 h].
template <typename T>
void Lasv2(T f, T g, T h, T* ssmin, T* ssmax, T* snr, T* csr, T* snl, T* csl, Context& cx) {
    T ft = f, fa = Abs(ft), ht = h, ha = Abs(h);
    int pmax = 1;
    const bool swap = Take(ha > fa, cx);
    if (swap) {
        pmax = 3;
        T temp = ft;
        ft = ht;
        ht = temp;
        temp = fa;
        fa = ha;
        ha = temp;
    }
    const T gt = g, ga = Abs(gt);
    T clt, crt, slt, srt, smin, smax;
    if (Take(ga == T(0.0), cx)) {
        smin = ha;
        smax = fa;
        clt = 1.0;
        crt = 1.0;
        slt = 0.0;
        srt = 0.0;
    } else {
        bool gasmal = true;
        if (Take(ga > fa, cx)) {
            pmax = 2;
            if (Take((fa / ga) < T(kEps), cx)) {
                gasmal = false;
                smax = ga;
                if (Take(ha > T(1.0), cx))
                    smin = fa / (ga / ha);
                else
                    smin = (fa / ga) * ha;
                clt = 1.0;
                slt = ht / gt;
                srt = 1.0;
                crt = ft / gt;
            }
        }
        if (gasmal) {
            const T d = fa - ha;
            T l = Take(d == fa, cx) ? T(1.0) : d / fa;
            const T m = gt / ft;
            T t = T(2.0) - l;
            const T mm = m * m;
            const T tt = t * t;
            const T s = Sqrt(tt + mm);
            const T r = Take(l == T(0.0), cx) ? Abs(m) : Sqrt(l * l + mm);
            const T a = T(0.5) * (s + r);
            smin = ha / a;
            smax = fa * a;
            if (Take(mm == T(0.0), cx)) {
                if (Take(l == T(0.0), cx))
                    t = Sign(T(2.0), ft) * Sign(T(1.0), gt);
                else
                    t = gt / Sign(d, ft) + m / t;
            } else {
                t = (m / (s + t) + m / (r + l)) * (T(1.0) + a);
            }
            l = Sqrt(t * t + T(4.0));
            crt = T(2.0) / l;
            srt = t / l;
            clt = (crt + srt * m) / a;
            slt = (ht / ft) * srt / a;
        }
    }
    if (swap) {
        *csl = srt;
        *snl = crt;
        *csr = slt;
        *snr = clt;
    } else {
        *csl = clt;
        *snl = slt;
        *csr = crt;
        *snr = srt;
    }
    T tsign = 0.0;
    if (pmax == 1) tsign = Sign(T(1.0), *csr) * Sign(T(1.0), *csl) * Sign(T(1.0), f);
    if (pmax == 2) tsign = Sign(T(1.0), *snr) * Sign(T(1.0), *csl) * Sign(T(1.0), g);
    if (pmax == 3) tsign = Sign(T(1.0), *snr) * Sign(T(1.0), *snl) * Sign(T(1.0), h);
    *ssmax = Sign(smax, tsign);
    *ssmin = Sign(smin, tsign * Sign(T(1.0), f) * Sign(T(1.0), h));
}

#if defined(__SSE2__)
// The small rotations and 2 x 2 decompositions on two lanes: side by side
// while both lanes take the same branches, else each lane through the double
// code (their results are all they leave, so the pair goes on together).
inline Lanes Join(double lane0, double lane1) { return Lanes(_mm_set_pd(lane1, lane0)); }

inline void Lartg(Lanes f, Lanes g, Lanes* c, Lanes* s, Lanes* r, Context&) {
    Context local;
    Lanes cc, ss, rr;
    Lartg<Lanes>(f, g, &cc, &ss, &rr, local);
    if (local.diverged) {
        double x[3][2];
        for (int l = 0; l < 2; ++l)
            Lartg<double>(f.lane(l), g.lane(l), &x[0][l], &x[1][l], &x[2][l], local);
        cc = Join(x[0][0], x[0][1]);
        ss = Join(x[1][0], x[1][1]);
        rr = Join(x[2][0], x[2][1]);
    }
    *c = cc;
    *s = ss;
    *r = rr;
}

inline void Las2(Lanes f, Lanes g, Lanes h, Lanes* ssmin, Lanes* ssmax, Context&) {
    Context local;
    Lanes mn, mx;
    Las2<Lanes>(f, g, h, &mn, &mx, local);
    if (local.diverged) {
        double x[2][2];
        for (int l = 0; l < 2; ++l)
            Las2<double>(f.lane(l), g.lane(l), h.lane(l), &x[0][l], &x[1][l], local);
        mn = Join(x[0][0], x[0][1]);
        mx = Join(x[1][0], x[1][1]);
    }
    *ssmin = mn;
    *ssmax = mx;
}

inline void Lasv2(Lanes f, Lanes g, Lanes h, Lanes* ssmin, Lanes* ssmax, Lanes* snr, Lanes* csr,
                  Lanes* snl, Lanes* csl, Context&) {
    Context local;
    Lanes out[6];
    Lasv2<Lanes>(f, g, h, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], local);
    if (local.diverged) {
        double x[6][2];
        for (int l = 0; l < 2; ++l)
            Lasv2<double>(f.lane(l), g.lane(l), h.lane(l), &x[0][l], &x[1][l], &x[2][l], &x[3][l],
                          &x[4][l], &x[5][l], local);
        for (int k = 0; k < 6; ++k) out[k] = Join(x[k][0], x[k][1]);
    }
    *ssmin = out[0];
    *ssmax = out[1];
    *snr = out[2];
    *csr = out[3];
    *snl = out[4];
    *csl = out[5];
}

// The same on four lanes: where they part, each half goes through the Lanes
// overload above (which in turn parts its lanes where they differ).
inline void Lartg(Quad f, Quad g, Quad* c, Quad* s, Quad* r, Context&) {
    Context local;
    Lartg<Quad>(f, g, c, s, r, local);
    if (!local.diverged) return;
    Lanes x[2][3];
    for (int k = 0; k < 2; ++k) Lartg(f.half(k), g.half(k), &x[k][0], &x[k][1], &x[k][2], local);
    *c = Quad(x[0][0].v, x[1][0].v);
    *s = Quad(x[0][1].v, x[1][1].v);
    *r = Quad(x[0][2].v, x[1][2].v);
}

inline void Las2(Quad f, Quad g, Quad h, Quad* ssmin, Quad* ssmax, Context&) {
    Context local;
    Las2<Quad>(f, g, h, ssmin, ssmax, local);
    if (!local.diverged) return;
    Lanes x[2][2];
    for (int k = 0; k < 2; ++k) Las2(f.half(k), g.half(k), h.half(k), &x[k][0], &x[k][1], local);
    *ssmin = Quad(x[0][0].v, x[1][0].v);
    *ssmax = Quad(x[0][1].v, x[1][1].v);
}

inline void Lasv2(Quad f, Quad g, Quad h, Quad* ssmin, Quad* ssmax, Quad* snr, Quad* csr, Quad* snl,
                  Quad* csl, Context&) {
    Context local;
    Quad out[6];
    Lasv2<Quad>(f, g, h, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], local);
    if (local.diverged) {
        Lanes x[2][6];
        for (int k = 0; k < 2; ++k)
            Lasv2(f.half(k), g.half(k), h.half(k), &x[k][0], &x[k][1], &x[k][2], &x[k][3], &x[k][4],
                  &x[k][5], local);
        for (int i = 0; i < 6; ++i) out[i] = Quad(x[0][i].v, x[1][i].v);
    }
    *ssmin = out[0];
    *ssmax = out[1];
    *snr = out[2];
    *csr = out[3];
    *snl = out[4];
    *csl = out[5];
}
#endif

// dlasr('L', 'V', 'F' or 'B') on rows [0, m) of the m x n block a.
template <typename T>
inline void RotateRows(bool forward, int m, int n, const T* c, const T* s, T* a, int lda,
                       Context& cx) {
    for (int step = 0; step < m - 1; ++step) {
        const int j = forward ? step : m - 2 - step;
        const T ctemp = c[j], stemp = s[j];
        if (Take(ctemp != T(1.0) || stemp != T(0.0), cx)) {
            for (int i = 0; i < n; ++i) {
                const T temp = a[(j + 1) + i * lda];
                a[(j + 1) + i * lda] = ctemp * temp - stemp * a[j + i * lda];
                a[j + i * lda] = stemp * temp + ctemp * a[j + i * lda];
            }
        }
    }
}

// dbdsqr('U', 3, ncvt = 3, 0, 0) on d, e and the rows of vt (left vectors not
// kept), as a state that one sweep at a time advances: where the lanes of a
// pair part ways, lane 0 goes on alone from there and lane 1 is decomposed
// again alone (rare; no copy of the state is kept for it at every sweep).
constexpr int kQrN = 3;
constexpr int kMaxItr = 6;

inline double TolMul() {
    static const double tolmul = Max(10.0, Min(100.0, std::pow(kEps, -0.125)));
    return tolmul;
}

template <typename T>
struct QrState {
    T d[kQrN], e[kQrN - 1], vt[9];
    T thresh;
    int m, iter, iterdivn, oldll, oldm, idir;
};

template <typename T>
void QrStart(QrState<T>& st, Context& cx) {
    constexpr int n = kQrN;
    const double eps = kEps;
    const double unfl = kSafeMin;
    const double tol = TolMul() * eps;
    T sminoa = Abs(st.d[0]);
    if (Take(sminoa != T(0.0), cx)) {
        T mu = sminoa;
        for (int i = 1; i < n; ++i) {
            mu = Abs(st.d[i]) * (mu / (mu + Abs(st.e[i - 1])));
            sminoa = Min(sminoa, mu);
            if (Take(sminoa == T(0.0), cx)) break;
        }
    }
    sminoa = sminoa / T(std::sqrt(static_cast<double>(n)));
    st.thresh = Max(T(tol) * sminoa, T(static_cast<double>(kMaxItr) *
                                       (static_cast<double>(n) * (static_cast<double>(n) * unfl))));
    st.iterdivn = 0;
    st.iter = -1;
    st.oldll = -1;
    st.oldm = -1;
    st.idir = 0;
    st.m = n;
}

// One pass of dbdsqr's main loop: 0 to go on, 1 when done, -1 when the
// sweeps do not converge.
template <typename T>
int QrStep(QrState<T>& st, Context& cx) {
    constexpr int n = kQrN;
    constexpr int ncvt = 3;
    constexpr int maxitdivn = kMaxItr * n;
    const double eps = kEps;
    const double tol = TolMul() * eps;
    T* const d = st.d;
    T* const e = st.e;
    T* const vt = st.vt;
    const T thresh = st.thresh;
    int& m = st.m;
    int& iter = st.iter;
    int& idir = st.idir;
    // 1-based indices below, as in the library: D(i) = d[i - 1].
    auto D = [&](int i) -> T& { return d[i - 1]; };
    auto E = [&](int i) -> T& { return e[i - 1]; };
    T w1[n], w2[n], w3[n], w4[n];
    if (m <= 1) return 1;
    if (iter >= n) {
        iter = iter - n;
        ++st.iterdivn;
        if (st.iterdivn >= maxitdivn) return -1;
    }
    T smax = Abs(D(m));
    T smin = smax;
    int ll = 0;
    bool split = false;
    for (int lll = 1; lll <= m - 1; ++lll) {
        ll = m - lll;
        const T abss = Abs(D(ll));
        const T abse = Abs(E(ll));
        if (Take(abse <= thresh, cx)) {
            split = true;
            break;
        }
        smin = Min(smin, abss);
        smax = Max(Max(smax, abss), abse);
    }
    if (split) {
        E(ll) = 0.0;
        if (ll == m - 1) {
            m = m - 1;
            return 0;
        }
    } else {
        ll = 0;
    }
    ll = ll + 1;
    if (ll == m - 1) {
        T sigmn, sigmx, sinr, cosr, sinl, cosl;
        Lasv2(D(m - 1), E(m - 1), D(m), &sigmn, &sigmx, &sinr, &cosr, &sinl, &cosl, cx);
        D(m - 1) = sigmx;
        E(m - 1) = 0.0;
        D(m) = sigmn;
        // drot of rows m-1 and m of vt
        T* x = vt + (m - 2);
        T* y = vt + (m - 1);
        for (int i = 0; i < ncvt; ++i) {
            const T dtemp = cosr * x[i * kLd] + sinr * y[i * kLd];
            y[i * kLd] = cosr * y[i * kLd] - sinr * x[i * kLd];
            x[i * kLd] = dtemp;
        }
        m = m - 2;
        return 0;
    }
    if (ll > st.oldm || m < st.oldll) {
        if (Take(Abs(D(ll)) >= Abs(D(m)), cx))
            idir = 1;
        else
            idir = 2;
    }
    T sminl;
    if (idir == 1) {
        if (Take(Abs(E(m - 1)) <= T(std::fabs(tol)) * Abs(D(m)), cx)) {
            E(m - 1) = 0.0;
            return 0;
        }
        T mu = Abs(D(ll));
        sminl = mu;
        for (int lll = ll; lll <= m - 1; ++lll) {
            if (Take(Abs(E(lll)) <= T(tol) * mu, cx)) {
                E(lll) = 0.0;
                return 0;
            }
            mu = Abs(D(lll + 1)) * (mu / (mu + Abs(E(lll))));
            sminl = Min(sminl, mu);
        }
    } else {
        if (Take(Abs(E(ll)) <= T(std::fabs(tol)) * Abs(D(ll)), cx)) {
            E(ll) = 0.0;
            return 0;
        }
        T mu = Abs(D(m));
        sminl = mu;
        for (int lll = m - 1; lll >= ll; --lll) {
            if (Take(Abs(E(lll)) <= T(tol) * mu, cx)) {
                E(lll) = 0.0;
                return 0;
            }
            mu = Abs(D(lll)) * (mu / (mu + Abs(E(lll))));
            sminl = Min(sminl, mu);
        }
    }
    st.oldll = ll;
    st.oldm = m;
    T shift;
    if (Take(T(static_cast<double>(n)) * T(tol) * (sminl / smax) <= T(Max(eps, 0.01 * tol)), cx)) {
        shift = 0.0;
    } else {
        T sll, r;
        if (idir == 1) {
            sll = Abs(D(ll));
            Las2(D(m - 1), E(m - 1), D(m), &shift, &r, cx);
        } else {
            sll = Abs(D(m));
            Las2(D(ll), E(ll), D(ll + 1), &shift, &r, cx);
        }
        if (Take(sll > T(0.0), cx)) {
            const T q = shift / sll;
            if (Take(q * q < T(eps), cx)) shift = 0.0;
        }
    }
    iter = iter + m - ll;
    T* vrows = vt + (ll - 1);
    const int rows = m - ll + 1;
    if (Take(shift == T(0.0), cx)) {
        if (idir == 1) {
            T cs = 1.0, oldcs = 1.0, sn = 0.0, oldsn = 0.0, r;
            for (int i = ll; i <= m - 1; ++i) {
                Lartg(D(i) * cs, E(i), &cs, &sn, &r, cx);
                if (i > ll) E(i - 1) = oldsn * r;
                Lartg(oldcs * r, D(i + 1) * sn, &oldcs, &oldsn, &D(i), cx);
                w1[i - ll] = cs;
                w2[i - ll] = sn;
                w3[i - ll] = oldcs;
                w4[i - ll] = oldsn;
            }
            const T h = D(m) * cs;
            D(m) = h * oldcs;
            E(m - 1) = h * oldsn;
            RotateRows(true, rows, ncvt, w1, w2, vrows, kLd, cx);
            E(m - 1) = Select(Abs(E(m - 1)) <= thresh, T(0.0), E(m - 1));
        } else {
            T cs = 1.0, oldcs = 1.0, sn = 0.0, oldsn = 0.0, r;
            for (int i = m; i >= ll + 1; --i) {
                Lartg(D(i) * cs, E(i - 1), &cs, &sn, &r, cx);
                if (i < m) E(i) = oldsn * r;
                Lartg(oldcs * r, D(i - 1) * sn, &oldcs, &oldsn, &D(i), cx);
                w1[i - ll - 1] = cs;
                w2[i - ll - 1] = -sn;
                w3[i - ll - 1] = oldcs;
                w4[i - ll - 1] = -oldsn;
            }
            const T h = D(ll) * cs;
            D(ll) = h * oldcs;
            E(ll) = h * oldsn;
            RotateRows(false, rows, ncvt, w3, w4, vrows, kLd, cx);
            E(ll) = Select(Abs(E(ll)) <= thresh, T(0.0), E(ll));
        }
    } else {
        if (idir == 1) {
            T f = (Abs(D(ll)) - shift) * (Sign(T(1.0), D(ll)) + shift / D(ll));
            T g = E(ll);
            for (int i = ll; i <= m - 1; ++i) {
                T cosr, sinr, cosl, sinl, r;
                Lartg(f, g, &cosr, &sinr, &r, cx);
                if (i > ll) E(i - 1) = r;
                f = cosr * D(i) + sinr * E(i);
                E(i) = cosr * E(i) - sinr * D(i);
                g = sinr * D(i + 1);
                D(i + 1) = cosr * D(i + 1);
                Lartg(f, g, &cosl, &sinl, &r, cx);
                D(i) = r;
                f = cosl * E(i) + sinl * D(i + 1);
                D(i + 1) = cosl * D(i + 1) - sinl * E(i);
                if (i < m - 1) {
                    g = sinl * E(i + 1);
                    E(i + 1) = cosl * E(i + 1);
                }
                w1[i - ll] = cosr;
                w2[i - ll] = sinr;
                w3[i - ll] = cosl;
                w4[i - ll] = sinl;
            }
            E(m - 1) = f;
            RotateRows(true, rows, ncvt, w1, w2, vrows, kLd, cx);
            E(m - 1) = Select(Abs(E(m - 1)) <= thresh, T(0.0), E(m - 1));
        } else {
            T f = (Abs(D(m)) - shift) * (Sign(T(1.0), D(m)) + shift / D(m));
            T g = E(m - 1);
            for (int i = m; i >= ll + 1; --i) {
                T cosr, sinr, cosl, sinl, r;
                Lartg(f, g, &cosr, &sinr, &r, cx);
                if (i < m) E(i) = r;
                f = cosr * D(i) + sinr * E(i - 1);
                E(i - 1) = cosr * E(i - 1) - sinr * D(i);
                g = sinr * D(i - 1);
                D(i - 1) = cosr * D(i - 1);
                Lartg(f, g, &cosl, &sinl, &r, cx);
                D(i) = r;
                f = cosl * E(i - 1) + sinl * D(i - 1);
                D(i - 1) = cosl * D(i - 1) - sinl * E(i - 1);
                if (i > ll + 1) {
                    g = sinl * E(i - 2);
                    E(i - 2) = cosl * E(i - 2);
                }
                w1[i - ll - 1] = cosr;
                w2[i - ll - 1] = -sinr;
                w3[i - ll - 1] = cosl;
                w4[i - ll - 1] = -sinl;
            }
            E(ll) = f;
            E(ll) = Select(Abs(E(ll)) <= thresh, T(0.0), E(ll));
            RotateRows(false, rows, ncvt, w3, w4, vrows, kLd, cx);
        }
    }
    return 0;
}

// dbdsqr's end: positive singular values, sorted into decreasing order.
void QrFinish(double d[3], double* vt) {
    constexpr int n = kQrN;
    constexpr int ncvt = 3;
    auto D = [&](int i) -> double& { return d[i - 1]; };
    for (int i = 1; i <= n; ++i) {
        if (D(i) < 0.0) {
            D(i) = -D(i);
            for (int k = 0; k < ncvt; ++k) vt[(i - 1) + k * kLd] = -1.0 * vt[(i - 1) + k * kLd];
        }
    }
    for (int i = 1; i <= n - 1; ++i) {
        int isub = 1;
        double smin = D(1);
        for (int j = 2; j <= n + 1 - i; ++j) {
            if (D(j) <= smin) {
                isub = j;
                smin = D(j);
            }
        }
        if (isub != n + 1 - i) {
            D(isub) = D(n + 1 - i);
            D(n + 1 - i) = smin;
            for (int k = 0; k < ncvt; ++k) {
                const double t = vt[(isub - 1) + k * kLd];
                vt[(isub - 1) + k * kLd] = vt[(n - i) + k * kLd];
                vt[(n - i) + k * kLd] = t;
            }
        }
    }
}

// Whether dgesvd takes its unscaled path on this matrix: every entry finite
// and the largest magnitude inside [smlnum, bignum].
bool UnscaledPath(const double in[9]) {
    double anrm = 0.0;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(in[i])) return false;
        const double t = std::fabs(in[i]);
        if (anrm < t) anrm = t;
    }
    return anrm >= kSmallNum && anrm <= kBigNum;
}

// dgesvd('A', 'A') of a 3 x 3 matrix along its unscaled path up to the
// sweeps: dgebd2's bidiagonal (d, e) and P^T in the state.
template <typename T>
void Bidiagonalise(const T in[9], QrState<T>& st, Context& cx) {
    // dgebd2: A = Q B P^T with B upper bidiagonal (d, e).
    T a[9];
    for (int i = 0; i < 9; ++i) a[i] = in[i];
    auto A = [&](int i, int j) -> T& { return a[i + j * kLd]; };
    T* const d = st.d;
    T* const e = st.e;
    T taup[3];
    for (int i = 0; i < 3; ++i) {
        T tauq;
        Larfg(3 - i, &A(i, i), &A(i + 1 < 3 ? i + 1 : 2, i), 1, &tauq, cx);
        d[i] = A(i, i);
        A(i, i) = 1.0;
        if (i < 2) LarfLeft(3 - i, 2 - i, &A(i, i), tauq, &A(i, i + 1), kLd, cx);
        A(i, i) = d[i];
        if (i < 2) {
            Larfg(2 - i, &A(i, i + 1), &A(i, i + 2 < 3 ? i + 2 : 2), kLd, &taup[i], cx);
            e[i] = A(i, i + 1);
            A(i, i + 1) = 1.0;
            LarfRight(2 - i, 2 - i, &A(i, i + 1), kLd, taup[i], &A(i + 1, i + 1), kLd, cx);
            A(i, i + 1) = e[i];
        } else {
            taup[i] = 0.0;
        }
    }

    // dorgbr('P'): P^T from the row reflectors, shifted one row down.
    T* const vt = st.vt;
    auto V = [&](int i, int j) -> T& { return vt[i + j * kLd]; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) V(i, j) = i <= j ? A(i, j) : T(0.0);
    V(0, 0) = 1.0;
    V(1, 0) = 0.0;
    V(2, 0) = 0.0;
    for (int j = 1; j < 3; ++j) {
        for (int i = j - 1; i >= 1; --i) V(i, j) = V(i - 1, j);
        V(0, j) = 0.0;
    }
    // dorgl2(2, 2, 2) on the trailing 2 x 2 block.
    T* b = &V(1, 1);
    auto B = [&](int i, int j) -> T& { return b[i + j * kLd]; };
    for (int i = 1; i >= 0; --i) {
        if (i < 1) {
            B(i, i) = 1.0;
            LarfRight(1 - i, 2 - i, &B(i, i), kLd, taup[i], &B(i + 1, i), kLd, cx);
            Scal(1 - i, -taup[i], &B(i, i + 1), kLd, cx);
        }
        B(i, i) = T(1.0) - taup[i];
        for (int l = 0; l < i; ++l) B(i, l) = 0.0;
    }
}

// The sweeps from a state on, one matrix; false when they do not converge.
bool QrFrom(QrState<double>& st, Context& cx) {
    for (;;) {
        const int step = QrStep(st, cx);
        if (step < 0) return false;
        if (step > 0) return true;
    }
}

// dgesvd('A', 'A') of a 3 x 3 matrix along its unscaled path; false where
// the library would take another path or report a failure.
bool Svd3(const double in[9], double s[3], double vt[9]) {
    if (!UnscaledPath(in)) return false;
    Context cx;
    QrState<double> st;
    Bidiagonalise(in, st, cx);
    QrStart(st, cx);
    if (!QrFrom(st, cx)) return false;
    QrFinish(st.d, st.vt);
    std::memcpy(s, st.d, sizeof st.d);
    std::memcpy(vt, st.vt, sizeof st.vt);
    return true;
}

void TransposeInto(const double vt[9], double v[9]) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) v[i * 3 + k] = vt[k * 3 + i];
}

#if defined(__SSE2__)
// A narrower state made of one part of each wide value (pick) and the
// shared counters.
template <class To, class From, class Pick>
QrState<To> NarrowedState(const QrState<From>& w, Pick pick) {
    QrState<To> st;
    for (int i = 0; i < 3; ++i) st.d[i] = pick(w.d[i]);
    for (int i = 0; i < 2; ++i) st.e[i] = pick(w.e[i]);
    for (int i = 0; i < 9; ++i) st.vt[i] = pick(w.vt[i]);
    st.thresh = pick(w.thresh);
    st.m = w.m;
    st.iter = w.iter;
    st.iterdivn = w.iterdivn;
    st.oldll = w.oldll;
    st.oldm = w.oldm;
    st.idir = w.idir;
    return st;
}

// Lane l of a pair state as the state of one matrix.
QrState<double> LaneOf(const QrState<Lanes>& p, int l) {
    return NarrowedState<double>(p, [l](const Lanes& x) { return x.lane(l); });
}

// Half k of a quad state (its lanes 2 k and 2 k + 1) as the state of a pair.
QrState<Lanes> HalfOf(const QrState<Quad>& q, int k) {
    return NarrowedState<Lanes>(q, [k](const Quad& x) { return x.half(k); });
}
#endif

}  // namespace

bool SvdRightVectors3(const double a[9], double s[3], double v[9]) {
    double vt[9];
    if (!Svd3(a, s, vt)) return false;
    TransposeInto(vt, v);
    return true;
}

void SvdRightVectors3Pair(const double a0[9], const double a1[9], double s0[3], double v0[9],
                          double s1[3], double v1[9], bool ok[2]) {
    const double* const a[2] = {a0, a1};
    double* const s[2] = {s0, s1};
    double* const v[2] = {v0, v1};
    SvdRightVectors3Pairs(1, a, s, v, ok);
}

#if defined(__SSE2__)
namespace {

// One pair of SvdRightVectors3Pairs on its way through the sweeps.
struct PairSweeps {
    QrState<Lanes> p;
    Context cx;
    bool together;     // both lanes on the common path
    bool running;      // sweeping side by side
    bool lane1_alone;  // lane 1 parted: it is decomposed again alone
    int step;
    QrState<double> lane[2];
};

// Pair p's matrices side by side in Lanes.
void LoadPair(const double* const a[], int p, Lanes in[9]) {
    for (int i = 0; i < 9; ++i) in[i] = Lanes(_mm_set_pd(a[2 * p + 1][i], a[2 * p][i]));
}

// A pair from its matrices to the first sweep.
void StartPair(const double* const a[], int p, PairSweeps& r) {
    r.together = r.running = r.lane1_alone = false;
    r.step = 0;
    if (!UnscaledPath(a[2 * p]) || !UnscaledPath(a[2 * p + 1])) return;
    Lanes in[9];
    LoadPair(a, p, in);
    r.cx = Context();
    Bidiagonalise(in, r.p, r.cx);
    QrStart(r.p, r.cx);
    r.together = r.running = !r.cx.diverged;
}

// A pair going on from a state its lanes reached together.
void ResumePair(const QrState<Lanes>& state, int step, PairSweeps& r) {
    r.p = state;
    r.cx = Context();
    r.together = true;
    r.running = step == 0;
    r.lane1_alone = false;
    r.step = step;
}

// One sweep of a running pair.
void SweepPair(PairSweeps& r) {
    r.step = QrStep(r.p, r.cx);
    if (r.cx.diverged) {
        r.lane1_alone = true;
        r.running = false;
    } else if (r.step != 0) {
        r.running = false;
    }
}

}  // namespace
#endif

void SvdRightVectors3Pairs(int count, const double* const a[], double* const s[], double* const v[],
                           bool ok[]) {
#if defined(__SSE2__)
    constexpr int kMaxPairs = 8;
    for (int first = 0; first < count; first += kMaxPairs) {
        const int group = count - first < kMaxPairs ? count - first : kMaxPairs;
        const double* const* ga = a + 2 * first;
        PairSweeps runs[kMaxPairs];
        // Two pairs at a time as four lanes while all four take the same
        // path; where they part, both pairs start again as pairs (and part
        // in their turn as a pair does).
        struct QuadSweeps {
            QrState<Quad> p;
            Context cx;
            bool running;
        } quads[kMaxPairs / 2];
        const int quad_count = group / 2;
        for (int k = 0; k < quad_count; ++k) {
            QuadSweeps& q = quads[k];
            q.running = false;
            bool unscaled = true;
            for (int l = 0; l < 4; ++l) unscaled = unscaled && UnscaledPath(ga[4 * k + l]);
            if (unscaled) {
                Lanes lo[9], hi[9];
                LoadPair(ga, 2 * k, lo);
                LoadPair(ga, 2 * k + 1, hi);
                Quad in[9];
                for (int i = 0; i < 9; ++i) in[i] = Quad(lo[i].v, hi[i].v);
                q.cx = Context();
                Bidiagonalise(in, q.p, q.cx);
                QrStart(q.p, q.cx);
                q.running = !q.cx.diverged;
            }
            for (int h = 0; h < 2; ++h) {
                runs[2 * k + h].running = false;
                if (!q.running) StartPair(ga, 2 * k + h, runs[2 * k + h]);
            }
        }
        for (int p = 2 * quad_count; p < group; ++p) StartPair(ga, p, runs[p]);
        // One sweep of each in turn.
        for (bool any = true; any;) {
            any = false;
            for (int k = 0; k < quad_count; ++k) {
                QuadSweeps& q = quads[k];
                if (!q.running) continue;
                const int step = QrStep(q.p, q.cx);
                if (q.cx.diverged) {
                    for (int h = 0; h < 2; ++h) StartPair(ga, 2 * k + h, runs[2 * k + h]);
                    q.running = false;
                } else if (step != 0) {
                    for (int h = 0; h < 2; ++h) ResumePair(HalfOf(q.p, h), step, runs[2 * k + h]);
                    q.running = false;
                }
                any = true;
            }
            for (int p = 0; p < group; ++p) {
                if (!runs[p].running) continue;
                SweepPair(runs[p]);
                any = true;
            }
        }
        for (int q = 0; q < group; ++q) {
            PairSweeps& r = runs[q];
            const int p = first + q;
            bool* const lane_ok = ok + 2 * p;
            if (!r.together) {
                lane_ok[0] = SvdRightVectors3(a[2 * p], s[2 * p], v[2 * p]);
                lane_ok[1] = SvdRightVectors3(a[2 * p + 1], s[2 * p + 1], v[2 * p + 1]);
                continue;
            }
            r.lane[0] = LaneOf(r.p, 0);
            Context alone;
            lane_ok[0] = r.step == 0 ? QrFrom(r.lane[0], alone) : r.step > 0;
            if (r.lane1_alone) {
                lane_ok[1] = SvdRightVectors3(a[2 * p + 1], s[2 * p + 1], v[2 * p + 1]);
            } else {
                r.lane[1] = LaneOf(r.p, 1);
                lane_ok[1] = r.step > 0;
            }
            for (int l = 0; l < 2; ++l) {
                if (!lane_ok[l] || (l == 1 && r.lane1_alone)) continue;
                QrFinish(r.lane[l].d, r.lane[l].vt);
                std::memcpy(s[2 * p + l], r.lane[l].d, sizeof r.lane[l].d);
                TransposeInto(r.lane[l].vt, v[2 * p + l]);
            }
        }
    }
#else
    for (int k = 0; k < 2 * count; ++k) ok[k] = SvdRightVectors3(a[k], s[k], v[k]);
#endif
}

}  // namespace orvex
