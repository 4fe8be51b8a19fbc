#include "numeric/poly_roots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orvex {

void SolveLinear(double a, double b, double roots[1], int* count) {
    if (std::fabs(a) >= 1e-9) {
        roots[0] = -b / a;
        *count = 1;
    } else {
        *count = 0;
    }
}

void SolveQuadratic(double a, double b, double c, double roots[2], int* count) {
    if (std::fabs(a) < 1e-9) {
        SolveLinear(b, c, roots, count);
        return;
    }
    double D = b * b - 4.0 * a * c;
    if (std::fabs(D) < 1e-7) D = 0.0;
    if (D < 0.0) {
        *count = 0;
        return;
    }
    double r = std::sqrt(D);
    roots[0] = (-b + r) / (a + a);
    roots[1] = (-b - r) / (a + a);
    *count = 2;
}

void SolveQuadraticVerbose(double a, double b, double c, double roots[2], int* count) {
    if (std::fabs(a) < 1e-9) {
        SolveLinear(b, c, roots, count);
        return;
    }
    double D = b * b - 4.0 * a * c;
    std::printf("det = %e \n", D);
    if (D <= -0.0001) {
        *count = 0;
        return;
    }
    if (D < 0.0) D = 0.0;
    double r = std::sqrt(D);
    roots[0] = (-b + r) / (a + a);
    roots[1] = (-b - r) / (a + a);
    *count = 2;
}

namespace {

// The decimal constant, not one third: results differ from cbrt in the last
// digits (8 gives 1.9999999999986).
constexpr double kThird = 0.333333333333;

double SignedCubeRoot(double z) {
    double sign = z >= 0.0 ? 1.0 : -1.0;
    return sign * std::pow(std::fabs(z), kThird);
}

}  // namespace

namespace {

// The cubic shifted to t^3 + p t + q with x = t - s, held as Cardano reads it:
// Q = q / 2, P = p / 3, P3 = P^3 and the discriminant D = Q^2 + P^3.
struct DepressedCubic {
    double s, Q, P, P3, D;
};

// The steps below are forced inline into both solvers: as calls they cost the
// cubic about 9 instructions of its ~400.
//
// a must be at least 1e-9 in magnitude. Each named intermediate is rounded to
// double on its own (the target is built without floating-point contraction).
__attribute__((always_inline)) inline DepressedCubic Depress(double a, double b, double c,
                                                             double d) {
    const double b2 = b * b;
    const double a2 = a * a;
    const double a27 = 27.0 * a2;
    const double b3 = b2 * b;
    const double ac = a * c;
    const double abc = a * b * c;
    const double s = b / (3.0 * a);
    const double p = (3.0 * ac - b2) / (3.0 * a2);
    const double q = (2.0 * b3 - 9.0 * abc + a27 * d) / (a27 * a);
    const double Q = 0.5 * q;
    const double P = p / 3.0;
    const double P3 = P * P * P;
    return {s, Q, P, P3, Q * Q + P3};
}

// D >= 0: the one real root, or with D exactly 0 also the double root twice
// after it. Returns the count.
__attribute__((always_inline)) inline int RealRootsCardano(const DepressedCubic& k,
                                                           double roots[3]) {
    double r = std::sqrt(k.D);
    double u = -k.Q + r;
    double v = -k.Q - r;
    roots[0] = SignedCubeRoot(u) + SignedCubeRoot(v) - k.s;
    if (k.D != 0.0) return 1;
    roots[1] = roots[2] = -SignedCubeRoot(-k.Q) - k.s;
    return 3;
}

// D < 0: the three roots are R cos(theta + k 2pi/3) - s.
struct TrigonometricForm {
    double theta, R;
};

__attribute__((always_inline)) inline TrigonometricForm Trigonometric(const DepressedCubic& k) {
    double m = std::sqrt(-k.P3);
    // Rounding can put |Q| / m a hair above 1 although D < 0.
    double cosine = std::min(1.0, std::max(-1.0, -k.Q / m));
    return {std::acos(cosine) * kThird, 2.0 * std::sqrt(-k.P)};
}

}  // namespace

void SolveCubic(double a, double b, double c, double d, double roots[3], int* count) {
    if (std::fabs(a) < 1e-9) {
        SolveQuadratic(b, c, d, roots, count);
        return;
    }
    const DepressedCubic k = Depress(a, b, c, d);
    if (k.D >= 0.0) {
        *count = RealRootsCardano(k, roots);
        return;
    }
    const TrigonometricForm t = Trigonometric(k);
    roots[0] = t.R * std::cos(t.theta) - k.s;
    roots[1] = t.R * std::cos(t.theta + 2.094395102) - k.s;
    roots[2] = t.R * std::cos(t.theta + 4.188790205) - k.s;
    *count = 3;
}

int CubicRootNearestZero(double a, double b, double c, double d, double bound, double* root) {
    const auto nearest = [&](const double* r, int n) {
        double best = bound;
        for (int i = 0; i < n; ++i)
            if (std::fabs(r[i]) < std::fabs(best)) best = r[i];
        *root = best;
    };
    double roots[3];
    int count = 0;
    if (std::fabs(a) < 1e-9) {
        SolveQuadratic(b, c, d, roots, &count);
        nearest(roots, count);
        return count;
    }
    const DepressedCubic k = Depress(a, b, c, d);
    if (k.D >= 0.0) {
        count = RealRootsCardano(k, roots);
        nearest(roots, count);
        return count;
    }
    const TrigonometricForm t = Trigonometric(k);
    const double theta = t.theta;
    const double R = t.R;
    const double s = k.s;
    // The roots R cos(theta + k 2pi/3) - s, theta in [0, pi/3], come in the
    // order roots[0] >= roots[2] >= roots[1]: cos(theta) - cos(theta + 4pi/3)
    // is sqrt(3) sin(theta + 2pi/3) and cos(theta + 4pi/3) - cos(theta + 2pi/3)
    // is sqrt(3) sin(theta). At least 1e-6 from either end of the range these
    // differences exceed 1.7e-6, far beyond the rounding of the cosines and of
    // the constants (under 1e-9), and rounding R c - s keeps the order. So
    // when the middle root is above 0 the largest is no nearer to 0, and when
    // it is below 0 the smallest is not: the one left out could at most tie
    // with the middle one, which then has its value.
    const double middle = R * std::cos(theta + 4.188790205) - s;
    if (R > 0.0 && middle > 0.0 && theta <= 1.0471965) {
        roots[0] = R * std::cos(theta + 2.094395102) - s;
        roots[1] = middle;
        nearest(roots, 2);
        return 3;
    }
    if (R > 0.0 && middle < 0.0 && theta >= 1e-6) {
        roots[0] = R * std::cos(theta) - s;
        roots[1] = middle;
        nearest(roots, 2);
        return 3;
    }
    roots[0] = R * std::cos(theta) - s;
    roots[1] = R * std::cos(theta + 2.094395102) - s;
    roots[2] = middle;
    nearest(roots, 3);
    return 3;
}

void SolveQuartic(double a, double b, double c, double d, double e, double roots[4], int* count) {
    double M = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d), std::fabs(e)});
    if (M == 0.0) {
        *count = 0;
        return;
    }
    a /= M;
    b /= M;
    c /= M;
    d /= M;
    e /= M;
    if (std::fabs(a) < 1e-6) {
        SolveCubic(b, c, d, e, roots, count);
        return;
    }
    double B = b / a, C = c / a, D = d / a, E = e / a;
    if (std::fabs(E) < 1e-6) {
        SolveCubic(1.0, B, C, D, roots, count);
        roots[*count] = 0.0;
        *count += 1;
        return;
    }
    double T = B * B - 4.0 * C;
    double res[3];
    int resCount = 0;
    SolveCubic(8.0, -4.0 * C, 2.0 * B * D - 8.0 * E, -E * T - D * D, res, &resCount);
    // The factorisation below needs 8y + T >= 0. The first root usually has
    // it; when it does not (a double root of the resolvent listed after the
    // simple one), the absolute value would factor a different quartic.
    double y = res[0];
    for (int i = 0; i < resCount; ++i)
        if (8.0 * res[i] + T >= 0.0) {
            y = res[i];
            break;
        }
    double R = std::sqrt(std::fabs(8.0 * y + T));
    double W = B * y - D;
    double Z = R > 0.0 ? W / R : 0.0;
    *count = 0;
    int n1 = 0;
    SolveQuadraticVerbose(1.0, (B + R) * 0.5, y + Z, roots, &n1);
    if (n1 > 0) *count = 2;
    double pair[2];
    int n2 = 0;
    SolveQuadraticVerbose(1.0, (B - R) * 0.5, y - Z, pair, &n2);
    if (n2 > 0) {
        roots[*count] = pair[0];
        roots[*count + 1] = pair[1];
        *count += 2;
    }
}

namespace {

void AppendUnit(double t, double roots[4], int* count) {
    if (t >= 0.0 && t <= 1.0) roots[(*count)++] = t;
}

// Appends t = s / (s + 1) for every root s of a power-form solve that maps
// into [0, 1].
void AppendFromS(const double* s, int n, double roots[4], int* count) {
    for (int i = 0; i < n; ++i) AppendUnit(s[i] / (s[i] + 1.0), roots, count);
}

}  // namespace

void BernsteinRootsUnit(const double* b, double roots[4], int* count, int n) {
    *count = 0;
    double s[4];
    int ns = 0;
    switch (n) {
        case 1:
            if (b[0] == 0.0 && b[1] == 0.0)
                *count = 1000;
            else if (b[0] != b[1])
                AppendUnit(b[0] / (b[0] - b[1]), roots, count);
            return;
        case 2:
            if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0) {
                *count = 1000;
            } else if (b[0] == 0.0 && b[2] == 0.0) {
                roots[(*count)++] = 0.0;
                roots[(*count)++] = 1.0;
            } else if (b[0] == 0.0 && b[1] == 0.0) {
                roots[(*count)++] = 0.0;
            } else if (b[0] == 0.0) {
                roots[(*count)++] = 0.0;
                AppendUnit(2.0 * b[1] / (2.0 * b[1] - b[2]), roots, count);
            } else if (b[2] == 0.0 && b[1] == 0.0) {
                roots[(*count)++] = 1.0;
            } else if (b[2] == 0.0) {
                roots[(*count)++] = 1.0;
                AppendUnit(b[0] / (b[0] - 2.0 * b[1]), roots, count);
            } else {
                SolveQuadratic(b[2], 2.0 * b[1], b[0], s, &ns);
                AppendFromS(s, ns, roots, count);
            }
            return;
        case 3:
            if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0 && b[3] == 0.0) {
                *count = 1000;
            } else if (b[0] == 0.0 && b[3] == 0.0) {
                roots[(*count)++] = 0.0;
                roots[(*count)++] = 1.0;
                AppendUnit(b[1] / (b[1] - b[2]), roots, count);
            } else if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0) {
                roots[(*count)++] = 0.0;
            } else if (b[0] == 0.0 && b[1] == 0.0) {
                roots[(*count)++] = 0.0;
                AppendUnit(3.0 * b[2] / (3.0 * b[2] - b[3]), roots, count);
            } else if (b[0] == 0.0) {
                roots[(*count)++] = 0.0;
                SolveQuadratic(b[3], 3.0 * b[2], 3.0 * b[1], s, &ns);
                AppendFromS(s, ns, roots, count);
            } else if (b[3] == 0.0 && b[2] == 0.0 && b[1] == 0.0) {
                roots[(*count)++] = 1.0;
            } else if (b[3] == 0.0 && b[2] == 0.0) {
                roots[(*count)++] = 1.0;
                AppendUnit(b[0] / (b[0] - 3.0 * b[1]), roots, count);
            } else if (b[3] == 0.0) {
                roots[(*count)++] = 1.0;
                SolveQuadratic(3.0 * b[2], 3.0 * b[1], b[0], s, &ns);
                AppendFromS(s, ns, roots, count);
            } else {
                SolveCubic(b[3], 3.0 * b[2], 3.0 * b[1], b[0], s, &ns);
                AppendFromS(s, ns, roots, count);
            }
            return;
        case 4:
            SolveQuartic(b[4], 4.0 * b[3], 6.0 * b[2], 4.0 * b[1], b[0], s, &ns);
            AppendFromS(s, ns, roots, count);
            return;
        default: return;
    }
}

namespace {

// Coefficients of magnitude up to this count as zero in the Sturm machinery.
constexpr double kSturmEps = 2.56e-13;
// Bounds the recursion on the common factor of a polynomial and its
// derivative; rounding could otherwise keep presenting a "multiple" factor.
constexpr int kSturmMaxDepth = 8;

using Poly = std::vector<double>;  // highest power first

double Evaluate(const Poly& c, double x) {
    double v = 0.0;
    for (double coef : c) v = v * x + coef;
    return v;
}

// Scales to a largest magnitude of 1 (keeps signs) and drops leading
// coefficients that then count as zero. Returns false for the zero polynomial.
bool Normalise(Poly& c) {
    double big = 0.0;
    for (double v : c) big = std::max(big, std::fabs(v));
    if (big == 0.0) {
        c.clear();
        return false;
    }
    for (double& v : c) v /= big;
    size_t lead = 0;
    while (lead < c.size() && std::fabs(c[lead]) <= kSturmEps) ++lead;
    c.erase(c.begin(), c.begin() + lead);
    return !c.empty();
}

// Divides by (x - r): returns the quotient and stores the remainder.
Poly DivideLinear(const Poly& c, double r, double* remainder) {
    Poly q(c.size() - 1);
    double acc = 0.0;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        acc = acc * r + c[i];
        q[i] = acc;
    }
    *remainder = acc * r + c.back();
    return q;
}

// Remainder of a divided by b (deg b >= 1).
Poly Remainder(Poly a, const Poly& b) {
    while (a.size() >= b.size()) {
        double f = a[0] / b[0];
        for (size_t i = 0; i < b.size(); ++i) a[i] -= f * b[i];
        a.erase(a.begin());
    }
    return a;
}

int SignChanges(const std::vector<Poly>& seq, double x) {
    int changes = 0;
    double last = 0.0;
    for (const Poly& p : seq) {
        double v = Evaluate(p, x);
        if (v == 0.0) continue;
        if (last != 0.0 && (v > 0.0) != (last > 0.0)) ++changes;
        last = v;
    }
    return changes;
}

struct RootList {
    std::vector<double> roots;
    std::vector<int> multiplicities;
    void Add(double r, int m) {
        roots.push_back(r);
        multiplicities.push_back(m);
    }
};

int PolyRootsInIntervalImpl(const Poly& coeffs, double lo, double hi, double tol, int depth,
                            RootList& out);

// Roots of one bracket with a single sign change of p, by bisection.
double BisectSimpleRoot(const Poly& p, double a, double b, double tol) {
    double pa = Evaluate(p, a);
    for (;;) {
        double mid = 0.5 * (a + b);
        if (b - a <= tol * (std::fabs(a) + std::fabs(b)) || mid <= a || mid >= b) return mid;
        double pm = Evaluate(p, mid);
        if (pm == 0.0) return mid;
        if ((pm > 0.0) == (pa > 0.0)) {
            a = mid;
            pa = pm;
        } else {
            b = mid;
        }
    }
}

void Isolate(const std::vector<Poly>& seq, double a, double b, int va, int vb, double tol,
             RootList& out) {
    int n = va - vb;
    if (n <= 0) return;
    const Poly& p = seq[0];
    double mid = 0.5 * (a + b);
    if (n == 1) {
        double pa = Evaluate(p, a), pb = Evaluate(p, b);
        if (pa * pb < 0.0) {
            out.Add(BisectSimpleRoot(p, a, b, tol), 1);
            return;
        }
    }
    if (b - a <= tol * (std::fabs(a) + std::fabs(b)) || mid <= a || mid >= b) {
        // A cluster that bisection cannot separate: one root standing for all.
        out.Add(mid, n);
        return;
    }
    int vm = SignChanges(seq, mid);
    Isolate(seq, a, mid, va, vm, tol, out);
    Isolate(seq, mid, b, vm, vb, tol, out);
}

void Sturm(Poly p, double a, double b, double tol, int depth, RootList& out) {
    if (!Normalise(p)) return;
    const int n = static_cast<int>(p.size()) - 1;
    auto inside = [&](double r) { return r >= a && r <= b; };
    if (n == 0) return;
    if (n == 1) {
        double r = -p[1] / p[0];
        if (inside(r)) out.Add(r, 1);
        return;
    }
    if (n == 2) {
        double disc = p[1] * p[1] - 4.0 * p[0] * p[2];
        if (disc < -kSturmEps) return;
        if (disc > kSturmEps) {
            double r = std::sqrt(disc);
            double r1 = (-p[1] + r) / (2.0 * p[0]), r2 = (-p[1] - r) / (2.0 * p[0]);
            if (inside(r1)) out.Add(r1, 1);
            if (inside(r2)) out.Add(r2, 1);
        } else {
            double r = -p[1] / (2.0 * p[0]);
            if (inside(r)) out.Add(r, 2);
        }
        return;
    }

    std::vector<Poly> seq;
    seq.push_back(p);
    Poly d(n);
    for (int i = 0; i < n; ++i) d[i] = p[i] * (n - i);
    Normalise(d);
    seq.push_back(d);
    while (seq.back().size() > 1) {
        // Members are scaled to a largest magnitude of 1, so the remainder is
        // judged against that scale before it is scaled up itself.
        Poly r = Remainder(seq[seq.size() - 2], seq.back());
        double big = 0.0;
        for (double& v : r) {
            v = -v;
            big = std::max(big, std::fabs(v));
        }
        if (big <= kSturmEps) break;
        size_t lead = 0;
        while (lead < r.size() && std::fabs(r[lead]) <= kSturmEps) ++lead;
        r.erase(r.begin(), r.begin() + lead);
        Normalise(r);
        seq.push_back(r);
    }

    if (seq.size() == 2) {
        // p' divides p: p is a power of one linear factor c0 (x - r)^n, and
        // r = -c1 / (n c0) (the constant term alone loses the sign of r for
        // even n).
        double r = -p[1] / (n * p[0]);
        if (!std::isfinite(r)) {
            std::printf("Unknown error in sturm()!\n");
            return;
        }
        if (inside(r)) out.Add(r, n);
        return;
    }

    const Poly& last = seq.back();
    if (last.size() > 1 && depth < kSturmMaxDepth) {
        // The common factor of p and p' carries the multiple roots.
        double sumRest = 0.0, maxRest = 0.0;
        for (size_t i = 1; i < last.size(); ++i) {
            sumRest += std::fabs(last[i]);
            maxRest = std::max(maxRest, std::fabs(last[i]));
        }
        double lead = std::fabs(last[0]);
        double R = std::min(1.0 + maxRest / lead, std::max(1.0, sumRest / lead)) + 0.0001;
        RootList common;
        PolyRootsInIntervalImpl(last, -R, R, kSturmEps, depth + 1, common);
        Poly rest = p;
        for (size_t i = 0; i < common.roots.size(); ++i) {
            double r = common.roots[i];
            int m = common.multiplicities[i] + 1;
            for (int k = 0; k < m && rest.size() > 1; ++k) {
                double rem = 0.0;
                rest = DivideLinear(rest, r, &rem);
            }
            if (inside(r)) out.Add(r, m);
        }
        if (rest.size() > 1) Sturm(rest, a, b, tol, depth + 1, out);
        return;
    }

    Isolate(seq, a, b, SignChanges(seq, a), SignChanges(seq, b), tol, out);
}

int PolyRootsInIntervalImpl(const Poly& coeffs, double lo, double hi, double tol, int depth,
                            RootList& out) {
    if (tol < kSturmEps) tol = kSturmEps;
    if (lo > hi) std::swap(lo, hi);
    Poly c = coeffs;
    if (!Normalise(c)) return 0;
    const size_t before = out.roots.size();
    // Roots at the interval ends are divided out exactly.
    const double ends[2] = {lo, hi};
    for (int e = 0; e < (lo == hi ? 1 : 2); ++e) {
        int mult = 0;
        while (c.size() > 1) {
            double rem = 0.0;
            Poly q = DivideLinear(c, ends[e], &rem);
            double big = 0.0;
            for (double v : q) big = std::max(big, std::fabs(v));
            if (std::fabs(rem) > kSturmEps * big) break;
            c = q;
            ++mult;
        }
        if (mult > 0) out.Add(ends[e], mult);
    }
    if (c.size() > 1) Sturm(c, lo - kSturmEps, hi + kSturmEps, tol, depth, out);
    for (size_t i = before; i < out.roots.size(); ++i) {
        double& r = out.roots[i];
        if (r < lo && r >= lo - kSturmEps) r = lo;
        if (r > hi && r <= hi + kSturmEps) r = hi;
    }
    return static_cast<int>(out.roots.size() - before);
}

}  // namespace

int PolyRootsInInterval(const double* coeffs, int degree, double lo, double hi, double tol,
                        double* roots, int* multiplicities) {
    if (degree < 1) return 0;
    RootList found;
    PolyRootsInIntervalImpl(Poly(coeffs, coeffs + degree + 1), lo, hi, tol, 0, found);
    // Distinct roots cannot outnumber the degree; a rounding cluster could.
    int count = std::min(static_cast<int>(found.roots.size()), degree);
    for (int i = 0; i < count; ++i) {
        roots[i] = found.roots[i];
        multiplicities[i] = found.multiplicities[i];
    }
    return count;
}

void BernsteinRootsSturm(const double* b, double* roots, int* count, int n) {
    *count = 0;
    if (n < 1 || n > 5) return;
    static const double kBinomial[6][6] = {{1},          {1, 1},          {1, 2, 1},
                                           {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}};
    double power[6];
    for (int i = 0; i <= n; ++i) power[n - i] = kBinomial[n][i] * b[i];
    double s[5];
    int mult[5];
    int found = PolyRootsInInterval(power, n, 0.0, 1000.0, 0.0001, s, mult);
    for (int i = 0; i < found; ++i) roots[i] = s[i] / (s[i] + 1.0);
    *count = found;
}

}  // namespace orvex
