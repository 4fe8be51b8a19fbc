#include "poly_roots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

void SolveLinear(double a, double b, double roots[1], int* count)
{
    if (std::fabs(a) >= 1e-9) {
        roots[0] = -b / a;
        *count = 1;
    } else {
        *count = 0;
    }
}

void SolveQuadratic(double a, double b, double c, double roots[2], int* count)
{
    if (std::fabs(a) < 1e-9) {
        SolveLinear(b, c, roots, count);
        return;
    }
    double D = b * b - 4.0 * a * c;
    if (std::fabs(D) < 1e-7)
        D = 0.0;
    if (D < 0.0) {
        *count = 0;
        return;
    }
    double r = std::sqrt(D);
    roots[0] = (-b + r) / (a + a);
    roots[1] = (-b - r) / (a + a);
    *count = 2;
}

void SolveQuadraticVerbose(double a, double b, double c, double roots[2], int* count)
{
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
    if (D < 0.0)
        D = 0.0;
    double r = std::sqrt(D);
    roots[0] = (-b + r) / (a + a);
    roots[1] = (-b - r) / (a + a);
    *count = 2;
}

namespace {

// The decimal constant, not one third: results differ from cbrt in the last
// digits (8 gives 1.9999999999986).
constexpr double kThird = 0.333333333333;

double SignedCubeRoot(double z)
{
    double sign = z >= 0.0 ? 1.0 : -1.0;
    return sign * std::pow(std::fabs(z), kThird);
}

} // namespace

void SolveCubic(double a, double b, double c, double d, double roots[3], int* count)
{
    if (std::fabs(a) < 1e-9) {
        SolveQuadratic(b, c, d, roots, count);
        return;
    }
    *count = 0;
    // Each named intermediate is rounded to double on its own (the target is
    // built without floating-point contraction).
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
    const double D = Q * Q + P3;
    if (D >= 0.0) {
        double r = std::sqrt(D);
        double u = -Q + r;
        double v = -Q - r;
        roots[0] = SignedCubeRoot(u) + SignedCubeRoot(v) - s;
        *count = 1;
        if (D == 0.0) {
            roots[1] = roots[2] = -SignedCubeRoot(-Q) - s;
            *count = 3;
        }
        return;
    }
    double m = std::sqrt(-P3);
    // Rounding can put |Q| / m a hair above 1 although D < 0.
    double cosine = std::min(1.0, std::max(-1.0, -Q / m));
    double theta = std::acos(cosine) * kThird;
    double R = 2.0 * std::sqrt(-P);
    roots[0] = R * std::cos(theta) - s;
    roots[1] = R * std::cos(theta + 2.094395102) - s;
    roots[2] = R * std::cos(theta + 4.188790205) - s;
    *count = 3;
}

void SolveQuartic(double a, double b, double c, double d, double e, double roots[4],
                  int* count)
{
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
    double y = res[0];
    double R = std::sqrt(std::fabs(8.0 * y + T));
    double W = B * y - D;
    double Z = R > 0.0 ? W / R : 0.0;
    *count = 0;
    int n1 = 0;
    SolveQuadraticVerbose(1.0, (B + R) * 0.5, y + Z, roots, &n1);
    if (n1 > 0)
        *count = 2;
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

void AppendUnit(double t, double roots[4], int* count)
{
    if (t >= 0.0 && t <= 1.0)
        roots[(*count)++] = t;
}

// Appends t = s / (s + 1) for every root s of a power-form solve that maps
// into [0, 1].
void AppendFromS(const double* s, int n, double roots[4], int* count)
{
    for (int i = 0; i < n; ++i)
        AppendUnit(s[i] / (s[i] + 1.0), roots, count);
}

} // namespace

void BernsteinRootsUnit(const double* b, double roots[4], int* count, int n)
{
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
    default:
        return;
    }
}
