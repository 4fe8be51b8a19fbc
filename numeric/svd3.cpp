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

inline double Sign(double a, double b) { return std::copysign(std::fabs(a), b); }
inline double Max(double a, double b) { return a > b ? a : b; }
inline double Min(double a, double b) { return a < b ? a : b; }

// dnrm2 (Blue's scaled sums) of n elements with stride inc > 0.
double Nrm2(int n, const double* x, int inc) {
    if (n <= 0) return 0.0;
    constexpr double tsml = 0x1p-511;
    constexpr double tbig = 0x1p486;
    constexpr double ssml = 0x1p537;
    constexpr double sbig = 0x1p-538;
    constexpr double maxn = DBL_MAX;
    double scl = 1.0, sumsq = 0.0;
    bool notbig = true;
    double asml = 0.0, amed = 0.0, abig = 0.0;
    for (int i = 0; i < n; ++i) {
        const double ax = std::fabs(x[i * inc]);
        if (ax > tbig) {
            const double t = ax * sbig;
            abig = abig + t * t;
            notbig = false;
        } else if (ax < tsml) {
            if (notbig) {
                const double t = ax * ssml;
                asml = asml + t * t;
            }
        } else {
            amed = amed + ax * ax;
        }
    }
    if (abig > 0.0) {
        if (amed > 0.0 || amed > maxn || amed != amed) abig = abig + (amed * sbig) * sbig;
        scl = 1.0 / sbig;
        sumsq = abig;
    } else if (asml > 0.0) {
        if (amed > 0.0 || amed > maxn || amed != amed) {
            amed = std::sqrt(amed);
            asml = std::sqrt(asml) / ssml;
            double ymin, ymax;
            if (asml > amed) {
                ymin = amed;
                ymax = asml;
            } else {
                ymin = asml;
                ymax = amed;
            }
            scl = 1.0;
            const double r = ymin / ymax;
            sumsq = (ymax * ymax) * (1.0 + r * r);
        } else {
            scl = 1.0 / ssml;
            sumsq = asml;
        }
    } else {
        scl = 1.0;
        sumsq = amed;
    }
    return scl * std::sqrt(sumsq);
}

// dlapy2 for finite x, y.
double Lapy2(double x, double y) {
    const double xabs = std::fabs(x), yabs = std::fabs(y);
    const double w = Max(xabs, yabs);
    const double z = Min(xabs, yabs);
    if (z == 0.0 || w > DBL_MAX) return w;
    const double r = z / w;
    return w * std::sqrt(1.0 + r * r);
}

// dscal, stride inc > 0.
void Scal(int n, double da, double* x, int inc) {
    if (n <= 0 || da == 1.0) return;
    for (int i = 0; i < n; ++i) x[i * inc] = da * x[i * inc];
}

// dlarfg: the reflector H (I - tau v v^T) with H (alpha, x) = (beta, 0).
void Larfg(int n, double* alpha, double* x, int incx, double* tau) {
    if (n <= 1) {
        *tau = 0.0;
        return;
    }
    double xnorm = Nrm2(n - 1, x, incx);
    if (xnorm == 0.0) {
        *tau = 0.0;
        return;
    }
    double beta = -Sign(Lapy2(*alpha, xnorm), *alpha);
    constexpr double safmin = kSafeMin / kEps;
    int knt = 0;
    if (std::fabs(beta) < safmin) {
        constexpr double rsafmn = 1.0 / safmin;
        do {
            ++knt;
            Scal(n - 1, rsafmn, x, incx);
            beta = beta * rsafmn;
            *alpha = *alpha * rsafmn;
        } while (std::fabs(beta) < safmin && knt < 20);
        xnorm = Nrm2(n - 1, x, incx);
        beta = -Sign(Lapy2(*alpha, xnorm), *alpha);
    }
    *tau = (beta - *alpha) / beta;
    Scal(n - 1, 1.0 / (*alpha - beta), x, incx);
    for (int j = 0; j < knt; ++j) beta = beta * safmin;
    *alpha = beta;
}

// iladlc / iladlr: the last non-zero column / row of the m x n block c.
int LastColumn(int m, int n, const double* c, int ldc) {
    if (n == 0) return n;
    if (c[(n - 1) * ldc] != 0.0 || c[(m - 1) + (n - 1) * ldc] != 0.0) return n;
    for (int j = n; j >= 1; --j)
        for (int i = 0; i < m; ++i)
            if (c[i + (j - 1) * ldc] != 0.0) return j;
    return 0;
}

int LastRow(int m, int n, const double* c, int ldc) {
    if (m == 0) return m;
    if (c[m - 1] != 0.0 || c[(m - 1) + (n - 1) * ldc] != 0.0) return m;
    int last = 0;
    for (int j = 0; j < n; ++j) {
        int i = m;
        while (i >= 1 && c[(i - 1) + j * ldc] == 0.0) --i;
        if (i > last) last = i;
    }
    return last;
}

// dger: c += alpha x y^T (m x n), x with stride incx, y with stride incy.
void Ger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy,
         double* c, int ldc) {
    if (m == 0 || n == 0 || alpha == 0.0) return;
    for (int j = 0; j < n; ++j) {
        if (y[j * incy] != 0.0) {
            const double temp = alpha * y[j * incy];
            for (int i = 0; i < m; ++i) c[i + j * ldc] = c[i + j * ldc] + x[i * incx] * temp;
        }
    }
}

// dlarf from the left: C := (I - tau v v^T) C, C m x n, v with stride 1.
void LarfLeft(int m, int n, const double* v, double tau, double* c, int ldc) {
    int lastv = 0, lastc = 0;
    if (tau != 0.0) {
        lastv = m;
        while (lastv > 0 && v[lastv - 1] == 0.0) --lastv;
        if (lastv > 0) lastc = LastColumn(lastv, n, c, ldc);
    }
    if (lastv <= 0 || lastc == 0) return;
    double work[kLd];
    // dgemv('T', lastv, lastc, 1, C, ldc, v, 1, 0, work, 1)
    for (int j = 0; j < lastc; ++j) work[j] = 0.0;
    for (int j = 0; j < lastc; ++j) {
        double temp = 0.0;
        for (int i = 0; i < lastv; ++i) temp = temp + c[i + j * ldc] * v[i];
        work[j] = work[j] + 1.0 * temp;
    }
    Ger(lastv, lastc, -tau, v, 1, work, 1, c, ldc);
}

// dlarf from the right: C := C (I - tau v v^T), C m x n, v with stride incv.
void LarfRight(int m, int n, const double* v, int incv, double tau, double* c, int ldc) {
    int lastv = 0, lastc = 0;
    if (tau != 0.0) {
        lastv = n;
        while (lastv > 0 && v[(lastv - 1) * incv] == 0.0) --lastv;
        if (lastv > 0) lastc = LastRow(m, lastv, c, ldc);
    }
    if (lastv <= 0 || lastc == 0) return;
    double work[kLd];
    // dgemv('N', lastc, lastv, 1, C, ldc, v, incv, 0, work, 1)
    for (int i = 0; i < lastc; ++i) work[i] = 0.0;
    for (int j = 0; j < lastv; ++j) {
        const double temp = 1.0 * v[j * incv];
        for (int i = 0; i < lastc; ++i) work[i] = work[i] + temp * c[i + j * ldc];
    }
    Ger(lastc, lastv, -tau, work, 1, v, incv, c, ldc);
}

// dlartg (3.10 and later).
void Lartg(double f, double g, double* c, double* s, double* r) {
    const double rtmin = std::sqrt(kSafeMin);
    const double rtmax = std::sqrt(kSafeMax / 2);
    const double f1 = std::fabs(f);
    const double g1 = std::fabs(g);
    if (g == 0.0) {
        *c = 1.0;
        *s = 0.0;
        *r = f;
    } else if (f == 0.0) {
        *c = 0.0;
        *s = Sign(1.0, g);
        *r = g1;
    } else if (f1 > rtmin && f1 < rtmax && g1 > rtmin && g1 < rtmax) {
        const double d = std::sqrt(f * f + g * g);
        *c = f1 / d;
        *r = Sign(d, f);
        *s = g / *r;
    } else {
        const double u = Min(kSafeMax, Max(Max(kSafeMin, f1), g1));
        const double fs = f / u;
        const double gs = g / u;
        const double d = std::sqrt(fs * fs + gs * gs);
        *c = std::fabs(fs) / d;
        *r = Sign(d, f);
        *s = gs / *r;
        *r = *r * u;
    }
}

// dlas2: singular values of [f g; 0 h].
void Las2(double f, double g, double h, double* ssmin, double* ssmax) {
    const double fa = std::fabs(f), ga = std::fabs(g), ha = std::fabs(h);
    const double fhmn = Min(fa, ha);
    const double fhmx = Max(fa, ha);
    if (fhmn == 0.0) {
        *ssmin = 0.0;
        if (fhmx == 0.0) {
            *ssmax = ga;
        } else {
            const double r = Min(fhmx, ga) / Max(fhmx, ga);
            *ssmax = Max(fhmx, ga) * std::sqrt(1.0 + r * r);
        }
    } else if (ga < fhmx) {
        const double as = 1.0 + fhmn / fhmx;
        const double at = (fhmx - fhmn) / fhmx;
        const double q = ga / fhmx;
        const double au = q * q;
        const double c = 2.0 / (std::sqrt(as * as + au) + std::sqrt(at * at + au));
        *ssmin = fhmn * c;
        *ssmax = fhmx / c;
    } else {
        const double au = fhmx / ga;
        if (au == 0.0) {
            *ssmin = (fhmn * fhmx) / ga;
            *ssmax = ga;
        } else {
            const double as = 1.0 + fhmn / fhmx;
            const double at = (fhmx - fhmn) / fhmx;
            const double p = as * au, q = at * au;
            const double c = 1.0 / (std::sqrt(1.0 + p * p) + std::sqrt(1.0 + q * q));
            double smin = (fhmn * c) * au;
            smin = smin + smin;
            *ssmin = smin;
            *ssmax = ga / (c + c);
        }
    }
}

// dlasv2: singular value decomposition of [f g; 0 h].
void Lasv2(double f, double g, double h, double* ssmin, double* ssmax, double* snr, double* csr,
           double* snl, double* csl) {
    double ft = f, fa = std::fabs(ft), ht = h, ha = std::fabs(h);
    int pmax = 1;
    const bool swap = ha > fa;
    if (swap) {
        pmax = 3;
        double temp = ft;
        ft = ht;
        ht = temp;
        temp = fa;
        fa = ha;
        ha = temp;
    }
    const double gt = g, ga = std::fabs(gt);
    double clt, crt, slt, srt, smin, smax;
    if (ga == 0.0) {
        smin = ha;
        smax = fa;
        clt = 1.0;
        crt = 1.0;
        slt = 0.0;
        srt = 0.0;
    } else {
        bool gasmal = true;
        if (ga > fa) {
            pmax = 2;
            if ((fa / ga) < kEps) {
                gasmal = false;
                smax = ga;
                if (ha > 1.0)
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
            const double d = fa - ha;
            double l = d == fa ? 1.0 : d / fa;
            const double m = gt / ft;
            double t = 2.0 - l;
            const double mm = m * m;
            const double tt = t * t;
            const double s = std::sqrt(tt + mm);
            const double r = l == 0.0 ? std::fabs(m) : std::sqrt(l * l + mm);
            const double a = 0.5 * (s + r);
            smin = ha / a;
            smax = fa * a;
            if (mm == 0.0) {
                if (l == 0.0)
                    t = Sign(2.0, ft) * Sign(1.0, gt);
                else
                    t = gt / Sign(d, ft) + m / t;
            } else {
                t = (m / (s + t) + m / (r + l)) * (1.0 + a);
            }
            l = std::sqrt(t * t + 4.0);
            crt = 2.0 / l;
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
    double tsign = 0.0;
    if (pmax == 1) tsign = Sign(1.0, *csr) * Sign(1.0, *csl) * Sign(1.0, f);
    if (pmax == 2) tsign = Sign(1.0, *snr) * Sign(1.0, *csl) * Sign(1.0, g);
    if (pmax == 3) tsign = Sign(1.0, *snr) * Sign(1.0, *snl) * Sign(1.0, h);
    *ssmax = Sign(smax, tsign);
    *ssmin = Sign(smin, tsign * Sign(1.0, f) * Sign(1.0, h));
}

// dlasr('L', 'V', 'F' or 'B') on rows [0, m) of the m x n block a.
void RotateRows(bool forward, int m, int n, const double* c, const double* s, double* a, int lda) {
    for (int step = 0; step < m - 1; ++step) {
        const int j = forward ? step : m - 2 - step;
        const double ctemp = c[j], stemp = s[j];
        if (ctemp != 1.0 || stemp != 0.0) {
            for (int i = 0; i < n; ++i) {
                const double temp = a[(j + 1) + i * lda];
                a[(j + 1) + i * lda] = ctemp * temp - stemp * a[j + i * lda];
                a[j + i * lda] = stemp * temp + ctemp * a[j + i * lda];
            }
        }
    }
}

// dbdsqr('U', 3, ncvt = 3, 0, 0) on d, e and the rows of vt (left vectors not
// kept). False when the sweeps do not converge.
bool BidiagonalQr(double d[3], double e[2], double* vt) {
    constexpr int n = 3;
    constexpr int ncvt = 3;
    constexpr int maxitr = 6;
    int idir = 0;
    const double eps = kEps;
    const double unfl = kSafeMin;
    static const double tolmul = Max(10.0, Min(100.0, std::pow(eps, -0.125)));
    const double tol = tolmul * eps;
    double smax = 0.0;
    for (int i = 0; i < n; ++i) smax = Max(smax, std::fabs(d[i]));
    for (int i = 0; i < n - 1; ++i) smax = Max(smax, std::fabs(e[i]));
    double sminl = 0.0;
    double sminoa = std::fabs(d[0]);
    if (sminoa != 0.0) {
        double mu = sminoa;
        for (int i = 1; i < n; ++i) {
            mu = std::fabs(d[i]) * (mu / (mu + std::fabs(e[i - 1])));
            sminoa = Min(sminoa, mu);
            if (sminoa == 0.0) break;
        }
    }
    sminoa = sminoa / std::sqrt(static_cast<double>(n));
    const double thresh =
        Max(tol * sminoa, static_cast<double>(maxitr) *
                              (static_cast<double>(n) * (static_cast<double>(n) * unfl)));
    const int maxitdivn = maxitr * n;
    int iterdivn = 0;
    int iter = -1;
    int oldll = -1, oldm = -1;
    // 1-based indices below, as in the library: D(i) = d[i - 1].
    auto D = [&](int i) -> double& { return d[i - 1]; };
    auto E = [&](int i) -> double& { return e[i - 1]; };
    double w1[n], w2[n], w3[n], w4[n];
    int m = n;
    for (;;) {
        if (m <= 1) break;
        if (iter >= n) {
            iter = iter - n;
            ++iterdivn;
            if (iterdivn >= maxitdivn) return false;
        }
        smax = std::fabs(D(m));
        double smin = smax;
        int ll = 0;
        bool split = false;
        for (int lll = 1; lll <= m - 1; ++lll) {
            ll = m - lll;
            const double abss = std::fabs(D(ll));
            const double abse = std::fabs(E(ll));
            if (abse <= thresh) {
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
                continue;
            }
        } else {
            ll = 0;
        }
        ll = ll + 1;
        if (ll == m - 1) {
            double sigmn, sigmx, sinr, cosr, sinl, cosl;
            Lasv2(D(m - 1), E(m - 1), D(m), &sigmn, &sigmx, &sinr, &cosr, &sinl, &cosl);
            D(m - 1) = sigmx;
            E(m - 1) = 0.0;
            D(m) = sigmn;
            // drot of rows m-1 and m of vt
            double* x = vt + (m - 2);
            double* y = vt + (m - 1);
            for (int i = 0; i < ncvt; ++i) {
                const double dtemp = cosr * x[i * kLd] + sinr * y[i * kLd];
                y[i * kLd] = cosr * y[i * kLd] - sinr * x[i * kLd];
                x[i * kLd] = dtemp;
            }
            m = m - 2;
            continue;
        }
        if (ll > oldm || m < oldll) {
            if (std::fabs(D(ll)) >= std::fabs(D(m)))
                idir = 1;
            else
                idir = 2;
        }
        bool restart = false;
        if (idir == 1) {
            if (std::fabs(E(m - 1)) <= std::fabs(tol) * std::fabs(D(m))) {
                E(m - 1) = 0.0;
                continue;
            }
            double mu = std::fabs(D(ll));
            sminl = mu;
            for (int lll = ll; lll <= m - 1; ++lll) {
                if (std::fabs(E(lll)) <= tol * mu) {
                    E(lll) = 0.0;
                    restart = true;
                    break;
                }
                mu = std::fabs(D(lll + 1)) * (mu / (mu + std::fabs(E(lll))));
                sminl = Min(sminl, mu);
            }
        } else {
            if (std::fabs(E(ll)) <= std::fabs(tol) * std::fabs(D(ll))) {
                E(ll) = 0.0;
                continue;
            }
            double mu = std::fabs(D(m));
            sminl = mu;
            for (int lll = m - 1; lll >= ll; --lll) {
                if (std::fabs(E(lll)) <= tol * mu) {
                    E(lll) = 0.0;
                    restart = true;
                    break;
                }
                mu = std::fabs(D(lll)) * (mu / (mu + std::fabs(E(lll))));
                sminl = Min(sminl, mu);
            }
        }
        if (restart) continue;
        oldll = ll;
        oldm = m;
        double shift;
        if (static_cast<double>(n) * tol * (sminl / smax) <= Max(eps, 0.01 * tol)) {
            shift = 0.0;
        } else {
            double sll, r;
            if (idir == 1) {
                sll = std::fabs(D(ll));
                Las2(D(m - 1), E(m - 1), D(m), &shift, &r);
            } else {
                sll = std::fabs(D(m));
                Las2(D(ll), E(ll), D(ll + 1), &shift, &r);
            }
            if (sll > 0.0) {
                const double q = shift / sll;
                if (q * q < eps) shift = 0.0;
            }
        }
        iter = iter + m - ll;
        double* vrows = vt + (ll - 1);
        const int rows = m - ll + 1;
        if (shift == 0.0) {
            if (idir == 1) {
                double cs = 1.0, oldcs = 1.0, sn = 0.0, oldsn = 0.0, r;
                for (int i = ll; i <= m - 1; ++i) {
                    Lartg(D(i) * cs, E(i), &cs, &sn, &r);
                    if (i > ll) E(i - 1) = oldsn * r;
                    Lartg(oldcs * r, D(i + 1) * sn, &oldcs, &oldsn, &D(i));
                    w1[i - ll] = cs;
                    w2[i - ll] = sn;
                    w3[i - ll] = oldcs;
                    w4[i - ll] = oldsn;
                }
                const double h = D(m) * cs;
                D(m) = h * oldcs;
                E(m - 1) = h * oldsn;
                RotateRows(true, rows, ncvt, w1, w2, vrows, kLd);
                if (std::fabs(E(m - 1)) <= thresh) E(m - 1) = 0.0;
            } else {
                double cs = 1.0, oldcs = 1.0, sn = 0.0, oldsn = 0.0, r;
                for (int i = m; i >= ll + 1; --i) {
                    Lartg(D(i) * cs, E(i - 1), &cs, &sn, &r);
                    if (i < m) E(i) = oldsn * r;
                    Lartg(oldcs * r, D(i - 1) * sn, &oldcs, &oldsn, &D(i));
                    w1[i - ll - 1] = cs;
                    w2[i - ll - 1] = -sn;
                    w3[i - ll - 1] = oldcs;
                    w4[i - ll - 1] = -oldsn;
                }
                const double h = D(ll) * cs;
                D(ll) = h * oldcs;
                E(ll) = h * oldsn;
                RotateRows(false, rows, ncvt, w3, w4, vrows, kLd);
                if (std::fabs(E(ll)) <= thresh) E(ll) = 0.0;
            }
        } else {
            if (idir == 1) {
                double f = (std::fabs(D(ll)) - shift) * (Sign(1.0, D(ll)) + shift / D(ll));
                double g = E(ll);
                for (int i = ll; i <= m - 1; ++i) {
                    double cosr, sinr, cosl, sinl, r;
                    Lartg(f, g, &cosr, &sinr, &r);
                    if (i > ll) E(i - 1) = r;
                    f = cosr * D(i) + sinr * E(i);
                    E(i) = cosr * E(i) - sinr * D(i);
                    g = sinr * D(i + 1);
                    D(i + 1) = cosr * D(i + 1);
                    Lartg(f, g, &cosl, &sinl, &r);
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
                RotateRows(true, rows, ncvt, w1, w2, vrows, kLd);
                if (std::fabs(E(m - 1)) <= thresh) E(m - 1) = 0.0;
            } else {
                double f = (std::fabs(D(m)) - shift) * (Sign(1.0, D(m)) + shift / D(m));
                double g = E(m - 1);
                for (int i = m; i >= ll + 1; --i) {
                    double cosr, sinr, cosl, sinl, r;
                    Lartg(f, g, &cosr, &sinr, &r);
                    if (i < m) E(i) = r;
                    f = cosr * D(i) + sinr * E(i - 1);
                    E(i - 1) = cosr * E(i - 1) - sinr * D(i);
                    g = sinr * D(i - 1);
                    D(i - 1) = cosr * D(i - 1);
                    Lartg(f, g, &cosl, &sinl, &r);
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
                if (std::fabs(E(ll)) <= thresh) E(ll) = 0.0;
                RotateRows(false, rows, ncvt, w3, w4, vrows, kLd);
            }
        }
    }
    // Positive singular values, then sorted into decreasing order.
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
    return true;
}

// dgesvd('A', 'A') of a 3 x 3 matrix along its unscaled path; false where
// the library would take another path or report a failure.
bool Svd3(const double in[9], double s[3], double vt[9]) {
    double anrm = 0.0;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(in[i])) return false;
        const double t = std::fabs(in[i]);
        if (anrm < t) anrm = t;
    }
    if (!(anrm >= kSmallNum && anrm <= kBigNum)) return false;

    // dgebd2: A = Q B P^T with B upper bidiagonal (d, e).
    double a[9];
    std::memcpy(a, in, sizeof a);
    auto A = [&](int i, int j) -> double& { return a[i + j * kLd]; };
    double d[3], e[2], taup[3];
    for (int i = 0; i < 3; ++i) {
        double tauq;
        Larfg(3 - i, &A(i, i), &A(i + 1 < 3 ? i + 1 : 2, i), 1, &tauq);
        d[i] = A(i, i);
        A(i, i) = 1.0;
        if (i < 2) LarfLeft(3 - i, 2 - i, &A(i, i), tauq, &A(i, i + 1), kLd);
        A(i, i) = d[i];
        if (i < 2) {
            Larfg(2 - i, &A(i, i + 1), &A(i, i + 2 < 3 ? i + 2 : 2), kLd, &taup[i]);
            e[i] = A(i, i + 1);
            A(i, i + 1) = 1.0;
            LarfRight(2 - i, 2 - i, &A(i, i + 1), kLd, taup[i], &A(i + 1, i + 1), kLd);
            A(i, i + 1) = e[i];
        } else {
            taup[i] = 0.0;
        }
    }

    // dorgbr('P'): P^T from the row reflectors, shifted one row down.
    auto V = [&](int i, int j) -> double& { return vt[i + j * kLd]; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) V(i, j) = i <= j ? A(i, j) : 0.0;
    V(0, 0) = 1.0;
    V(1, 0) = 0.0;
    V(2, 0) = 0.0;
    for (int j = 1; j < 3; ++j) {
        for (int i = j - 1; i >= 1; --i) V(i, j) = V(i - 1, j);
        V(0, j) = 0.0;
    }
    // dorgl2(2, 2, 2) on the trailing 2 x 2 block.
    double* b = &V(1, 1);
    auto B = [&](int i, int j) -> double& { return b[i + j * kLd]; };
    for (int i = 1; i >= 0; --i) {
        if (i < 1) {
            B(i, i) = 1.0;
            LarfRight(1 - i, 2 - i, &B(i, i), kLd, taup[i], &B(i + 1, i), kLd);
            Scal(1 - i, -taup[i], &B(i, i + 1), kLd);
        }
        B(i, i) = 1.0 - taup[i];
        for (int l = 0; l < i; ++l) B(i, l) = 0.0;
    }

    std::memcpy(s, d, sizeof d);
    return BidiagonalQr(s, e, vt);
}

}  // namespace

bool SvdRightVectors3(const double a[9], double s[3], double v[9]) {
    double vt[9];
    if (!Svd3(a, s, vt)) return false;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) v[i * 3 + k] = vt[k * 3 + i];
    return true;
}
