/*
 * Free functions for small vector, matrix, triangle, curve and one-variable search problems. They
 * keep no data between calls: results go into arrays or pointers owned by the caller, and 3x3
 * matrices are stored row by row in nine doubles. Larger routines build on smaller ones, so the
 * cutoff in Solve2x2f also decides when line intersection and barycentric weights are solvable,
 * and ProjectOntoPlane and TriangleFrame take their axes from DirectionFrame and UnitCross3d.
 * Degenerate input is reported in different ways, by a zero return, a printed message or a
 * fallback value, so check the function in question before relying on its output.
 */
#include "numeric/vector_geometry.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/poly_roots.h"

namespace orvex {

// Thresholds are the decimal constants as doubles: a float value is compared
// after promotion, so "below 1e-6" means below the real 1e-6, not below the
// float nearest to it.

void Normalize3f(float v[3]) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Only an exact zero length is caught; the vector then keeps its value, so callers can still
    // receive a non-unit vector.
    if (len == 0.0f) {
        std::printf("the length of the vector is zero\n");
        return;
    }
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void Normalize3d(double v[3]) {
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0.0) {
        std::printf("the length of the vector is zero\n");
        return;
    }
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

double Det3d(const double a[3], const double b[3], const double c[3]) {
    return a[0] * b[1] * c[2] + a[1] * b[2] * c[0] + a[2] * b[0] * c[1] - c[0] * b[1] * a[2] -
           c[2] * a[1] * b[0] - c[1] * a[0] * b[2];
}

double Det3x3(const double m[9]) { return Det3d(m, m + 3, m + 6); }

// The normal comes from (a - c) x (b - c), so swapping two vertices flips its sign. When the
// length is zero, n keeps the undivided cross product.
void TriangleNormal(const float a[3], const float b[3], const float c[3], float n[3]) {
    const float u[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    const float v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    Cross3(u, v, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len == 0.0f) {
        std::printf("normal = %f , %f, %f\n", n[0], n[1], n[2]);
        return;
    }
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
}

static float Distance3(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

float MeanEdgeLength(const float a[3], const float b[3], const float c[3]) {
    return (Distance3(a, b) + Distance3(a, c) + Distance3(b, c)) / 3.0f;
}

float VertexAngle(const float a[3], const float b[3], const float c[3]) {
    const float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float uu = Dot3(u, u);
    // The cutoff applies to the squared length, so edges shorter than about 3.2e-4 give angle 0.
    if (uu < 1e-7) return 0.0f;
    float vv = Dot3(v, v);
    if (vv < 1e-7) return 0.0f;
    float cosine = Dot3(u, v) / (std::sqrt(uu) * std::sqrt(vv));
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    return std::acos(cosine);
}

// Solves a*x + b*y = e and c*x + d*y = f by Cramer's rule. For 2, 1, 1, 3, 5, 10 the determinant
// is 5, giving x = 1 and y = 3. On a 0 return, x and y are not written.
int Solve2x2f(float a, float b, float c, float d, float e, float f, float* x, float* y) {
    float det = a * d - b * c;
    if (std::fabs(det) < 1e-6) return 0;
    *x = (d * e - b * f) / det;
    *y = (a * f - c * e) / det;
    return 1;
}

int Solve2x2d(double a, double b, double c, double d, double e, double f, double* x, double* y) {
    double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return 0;
    *x = (d * e - b * f) / det;
    *y = (a * f - c * e) / det;
    return 1;
}

// Solves p0 + s*(p1 - p0) = q0 + t*(q1 - q0), with the t column negated to bring it to the left
// side. s and t are not limited to 0..1, so a return of 1 means the infinite lines meet; test both
// ranges to know whether the segments do. Parallel lines leave s, t and r unwritten.
int SegmentIntersection2D(const float p0[2], const float p1[2], const float q0[2],
                          const float q1[2], float* s, float* t, float r[2]) {
    int solved = Solve2x2f(p1[0] - p0[0], q0[0] - q1[0], p1[1] - p0[1], q0[1] - q1[1],
                           q0[0] - p0[0], q0[1] - p0[1], s, t);
    if (solved == 1) {
        r[0] = (1.0f - *s) * p0[0] + *s * p1[0];
        r[1] = (1.0f - *s) * p0[1] + *s * p1[1];
    }
    return solved;
}

float PointDistance(const float p[2], const float q[2]) {
    float dx = p[0] - q[0];
    float dy = p[1] - q[1];
    return std::sqrt(dx * dx + dy * dy);
}

// Rewrites n + 1 Bernstein coefficients as n + 2 coefficients of the same polynomial. For n = 2,
// {0, 3, 3} becomes {0, 2, 3, 3}. The arrays must not overlap, because e[k] is written before c[k]
// is read for the next entry.
void ElevateDegreeOnce(int n, const float* c, float* e) {
    e[0] = c[0];
    e[n + 1] = c[n];
    for (int k = 1; k <= n; ++k) e[k] = (k * c[k - 1] + (n + 1 - k) * c[k]) / (n + 1);
}

void ElevateDegree(int n, const float* c, int m, float* out) {
    // With no elevation to do, all n + 1 coefficients are copied, so out needs room for n + 1
    // values even if m is smaller.
    if (m <= n) {
        for (int k = 0; k <= n; ++k) out[k] = c[k];
        return;
    }
    std::vector<float> work(m + 1);
    for (int k = 0; k <= n; ++k) work[k] = c[k];
    for (int k = n; k < m; ++k) {
        ElevateDegreeOnce(k, work.data(), out);
        // The result becomes the input of the next pass; after the last pass it is already in out.
        if (k < m - 1)
            for (int j = 0; j < k + 2; ++j) work[j] = out[j];
    }
}

void MaxOfOneVarFuncRefine(const OneVarFunc& f, float x0, float x1, float x2, float f0, float f1,
                           float f2, float tol, float* x, float* fx) {
    *fx = RefineMaxOfOneVar(f, x0, x1, x2, f0, f1, f2, tol, x);
}

void MaxOfOneVarFunc(const OneVarFunc& f, float a, float b, int n, float tol, float* xmax,
                     float* fmax) {
    // xmax and fmax stay unwritten on this path.
    if (a > b) {
        std::printf("Invalid interval [a,b] in MaxOfOneVarFunc: a, b = %f,%f\n", a, b);
        return;
    }
    float h = b - a;
    if (h < tol) {
        *xmax = (a + b) * 0.5f;
        *fmax = f(*xmax);
        return;
    }
    // A bracket takes three samples, so at least two steps are needed.
    if (n < 2) n = 2;
    h = h / n;
    float x0 = a, x1 = a + h;
    float f0 = f(a), f1 = f(a + h);
    float bestX = a, bestF = f0;
    float f2 = f1;
    for (int i = 2; i <= n; ++i) {
        float x2 = a + i * h;
        f2 = f(x2);
        // A middle sample at least as high as both neighbours brackets a local maximum. With a =
        // 0, b = 1 and n = 4, a peak sample at 0.5 is refined between 0.25 and 0.75. Ties count,
        // so plateaus are refined too.
        if (f1 >= f0 && f1 >= f2) {
            float rx = 0.0f, rf = 0.0f;
            MaxOfOneVarFuncRefine(f, x0, x1, x2, f0, f1, f2, tol, &rx, &rf);
            if (rf > bestF) {
                bestX = rx;
                bestF = rf;
            }
        }
        x0 = x1;
        f0 = f1;
        x1 = x2;
        f1 = f2;
    }
    // The ends are never the middle of a bracket: a was the starting best, and f2 still holds the
    // last sample, taken at b.
    if (f2 > bestF) {
        bestF = f2;
        bestX = b;
    }
    *xmax = bestX;
    *fmax = bestF;
}

// a and b must not be parallel, since the length is used as a divisor without a test.
void UnitCross3d(const double a[3], const double b[3], double out[3]) {
    Cross3d(a, b, out);
    double len = std::sqrt(Dot3d(out, out));
    out[0] /= len;
    out[1] /= len;
    out[2] /= len;
}

void OrientedUnitNormal(const double a[3], const double b[3], const double ref[3], double out[3]) {
    Cross3d(a, b, out);
    double len = std::sqrt(Dot3d(out, out));
    // Dividing by a negative length normalizes and flips in one step, which keeps out on the same
    // side as ref.
    if (Dot3d(out, ref) < 0.0) len = -len;
    out[0] /= len;
    out[1] /= len;
    out[2] /= len;
}

// Builds a right-handed orthonormal frame whose third column is the unit direction and whose first
// column is horizontal. For (3, 4, 0) the columns are (-0.8, 0.6, 0), (0, 0, 1) and (0.6, 0.8, 0).
void DirectionFrame(double x, double y, double z, double M[9]) {
    double r = std::sqrt(x * x + y * y + z * z);
    double rho = std::sqrt(x * x + y * y);
    // Near the z axis the horizontal heading is undefined and rho would be a tiny divisor, so the
    // identity is used, whichever way z points.
    if (rho < 0.001) {
        for (int i = 0; i < 9; ++i) M[i] = (i % 4 == 0) ? 1.0 : 0.0;
        return;
    }
    double u = x / rho, w = y / rho, cz = z / r, sz = rho / r;
    M[0] = -w;
    M[1] = -cz * u;
    M[2] = sz * u;
    M[3] = u;
    M[4] = -cz * w;
    M[5] = sz * w;
    M[6] = 0.0;
    M[7] = sz;
    M[8] = cz;
}

// Keeps only the components of v along the first two frame columns, which drops the part along d.
// d need not have unit length.
void ProjectOntoPlane(const float v[3], const float d[3], const float* /*unused*/, float out[3]) {
    double M[9];
    DirectionFrame(d[0], d[1], d[2], M);
    const double c0[3] = {M[0], M[3], M[6]};
    const double c1[3] = {M[1], M[4], M[7]};
    double p0 = v[0] * c0[0] + v[1] * c0[1] + v[2] * c0[2];
    double p1 = v[0] * c1[0] + v[1] * c1[1] + v[2] * c1[2];
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(p0 * c0[i] + p1 * c1[i]);
}

// R is the product of a matrix with columns B, BxC, C and one with rows A, AxC, C. When A and B
// are unit vectors perpendicular to a unit C, this is the rotation about C that takes A to B.
void TriangleFrame(const double A[3], const double B[3], const double C[3], double R[9]) {
    double bc[3], ac[3];
    UnitCross3d(B, C, bc);
    UnitCross3d(A, C, ac);
    const double P[9] = {B[0], bc[0], C[0], B[1], bc[1], C[1], B[2], bc[2], C[2]};
    const double Q[9] = {A[0], A[1], A[2], ac[0], ac[1], ac[2], C[0], C[1], C[2]};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += P[3 * i + k] * Q[3 * k + j];
            R[3 * i + j] = sum;
        }
}

void PerpendicularDirection(const float a[3], const float b[3], const float c[3], float out[3]) {
    const float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float uu = Dot3(u, u);
    if (uu < 1e-7) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // Subtracting the projection on u leaves the part of v at right angles to it. With b at the
    // origin, a = (2, 0, 0) and c = (3, 4, 0), k is 1.5 and the result is (0, 1, 0).
    float k = Dot3(u, v) / uu;
    for (int i = 0; i < 3; ++i) out[i] = v[i] - k * u[i];
    float len = std::sqrt(Dot3(out, out));
    if (len < 1e-7) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] /= len;
    out[1] /= len;
    out[2] /= len;
}

// Sorts indices, not keys: keys[p[0]], keys[p[1]] and so on ascend. Keys {3, 1, 2} give p = {1, 2,
// 0}. The final pass with gap 1 is a plain insertion sort, which guarantees the order; equal keys
// may not keep their original order.
void ShellSortIndices(const double* keys, int* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = i;
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && keys[p[j]] > keys[p[j + gap]]; j -= gap) {
                int tmp = p[j];
                p[j] = p[j + gap];
                p[j + gap] = tmp;
            }
}

float LineLineClosestApproach(const float p0[3], const float p1[3], const float q0[3],
                              const float q1[3], float* s, float* t) {
    const float d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    // Taken from q1 to q0 so that the gap between the two points is the plain sum w + s*d1 + t*d2,
    // which the equations below minimize.
    const float d2[3] = {q0[0] - q1[0], q0[1] - q1[1], q0[2] - q1[2]};
    const float w[3] = {p0[0] - q0[0], p0[1] - q0[1], p0[2] - q0[2]};
    float A = Dot3(d1, d1), B = Dot3(d1, d2), C = Dot3(d2, d2);
    float D = -Dot3(w, d1), E = -Dot3(w, d2);
    float det = A * C - B * B;
    *t = det;
    // Parallel lines have no unique closest pair, so t is pinned to q0 and s is the projection of
    // q0 on the first line.
    if (std::fabs(det) >= 1e-6) {
        *s = (D * C - E * B) / det;
        *t = (E * A - D * B) / det;
    } else {
        *t = 0.0f;
        *s = D / A;
    }
    float dist2 =
        Dot3(w, w) + *s * *s * A + *t * *t * C - 2.0f * *s * D - 2.0f * *t * E + 2.0f * *s * *t * B;
    // Cancellation can leave a tiny negative square for crossing lines.
    if (dist2 < 0.0f) dist2 = 0.0f;
    return std::sqrt(dist2);
}

// Finds t where b(t) = b0 + t*(b1 - b0) satisfies (p.b)^2 = k^2 * |b|^2, then interpolates both
// segments at that t. Squaring admits p.b of either sign.
void SegmentConeCrossing(const float a0[3], const float a1[3], const float b0[3], const float b1[3],
                         const float p[3], float k, float ra[3], float rb[3]) {
    const float db[3] = {b1[0] - b0[0], b1[1] - b0[1], b1[2] - b0[2]};
    float pb0 = Dot3(p, b0);
    float pb1 = Dot3(p, b1);
    float k2 = k * k;
    float A = (pb1 - pb0) * (pb1 - pb0) - k2 * Dot3(db, db);
    float B = 2.0f * (pb0 * (pb1 - pb0) - k2 * Dot3(b0, db));
    float C = pb0 * pb0 - k2 * Dot3(b0, b0);
    double roots[2];
    int count = 0;
    SolveQuadratic(A, B, C, roots, &count);
    for (int i = 0; i < count; ++i) {
        double t = roots[i];
        // The small margin accepts roots that rounding moved just past an end. The first root in
        // range wins; if none qualifies, ra and rb are not written.
        if (t >= -1e-6 && t <= 1.000001) {
            float tf = static_cast<float>(t);
            for (int j = 0; j < 3; ++j) {
                ra[j] = (1.0f - tf) * a0[j] + tf * a1[j];
                rb[j] = (1.0f - tf) * b0[j] + tf * b1[j];
            }
            return;
        }
    }
}

// Finds weights with p = out[0]*a + out[1]*b + out[2]*c through least squares, so a point off the
// plane gets the weights of its projection.
void Barycentric_Coord_3D_Triangle(const float p[3], const float a[3], const float b[3],
                                   const float c[3], float out[3]) {
    const float e1[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    const float e2[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    const float q[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    float c1 = Dot3(e1, e1), c2 = Dot3(e2, e1), c3 = c2, c4 = Dot3(e2, e2);
    float y1 = Dot3(q, e1), y2 = Dot3(q, e2);
    // Dividing both equations by the larger diagonal term keeps the solution but makes the
    // solver's fixed cutoff independent of triangle size. Perpendicular edges of 0.01 would give a
    // determinant of 1e-8 and be rejected; scaled, it is 1.
    if (c1 > c4) {
        c2 /= c1;
        c3 /= c1;
        c4 /= c1;
        y1 /= c1;
        y2 /= c1;
        c1 = 1.0f;
    } else {
        c1 /= c4;
        c2 /= c4;
        c3 /= c4;
        y1 /= c4;
        y2 /= c4;
        c4 = 1.0f;
    }
    if (Solve2x2f(c1, c2, c3, c4, y1, y2, &out[0], &out[1]) == 1) {
        out[2] = 1.0f - out[0] - out[1];
        return;
    }
    std::printf("The triangle is degenerate, in Barycentric_Coord_3D_Triangle\n");
    out[0] = out[1] = out[2] = 0.3333333f;
    std::printf("c1,c2,c3,c4,y1,y2 = %f,%f, %f, %f,%f, %f\n", c1, c2, c3, c4, y1, y2);
    std::printf("b123 = %f,%f, %f\n", out[0], out[1], out[2]);
    std::printf("p = %f,%f,%f\n", p[0], p[1], p[2]);
}

// Returns how many leading numbers the second line holds, at most 12. A file that cannot be opened
// gives 0, while a blank or absent second line gives EOF, which is negative.
int CountVertexColumns(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    char line[256];
    int counts[2];
    // The first line is read to move past it; its counts do not affect the result.
    if (std::fgets(line, sizeof line, file)) std::sscanf(line, "%d %d", &counts[0], &counts[1]);
    // A missing vertex line scans like an empty one.
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
    float v[12];
    int converted = std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f\n", &v[0], &v[1], &v[2],
                                &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
    std::fclose(file);
    return converted;
}

}  // namespace orvex
