#pragma once
// Plain n-dimensional routines over arrays of doubles. The value types
// (ZyVector, ZyPoint, ZyWPoint) forward to them; n is always an argument.
#include <cmath>
#include <iomanip>
#include <ios>
#include <istream>
#include <ostream>

// Tolerance of the library's geometric classifications (a float constant).
constexpr float FLOAT_PRECISION = 5e-6f;
// Magnitude above which a floating orientation or power value was once taken
// as decided. Kept as the threshold of the near-flat tests of the simplex
// geometry; the predicates' filter uses a proven error bound instead.
constexpr double EXACT_FILTER_THRESHOLD = 0.0005;

inline double square(double x) { return x * x; }
inline float square(float x) { return x * x; }
inline double sqr(double x) { return x * x; }

// a[0]·b[0] + ... + a[n-1]·b[n-1], summed from index 0 upwards.
inline double dot(int n, const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// a[i] := a[i] / |a|. A zero vector is not guarded (it becomes NaN).
inline void normalize(int n, double* a) {
    const double len = std::sqrt(dot(n, a, a));
    for (int i = 0; i < n; ++i) a[i] = a[i] / len;
}

inline void subtract(int n, const double* a, const double* b, double* out) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

inline void scale(int n, double s, const double* a, double* out) {
    for (int i = 0; i < n; ++i) out[i] = s * a[i];
}

// out[i] := s·b[i] + a[i]
inline void axpy(int n, double s, const double* a, const double* b, double* out) {
    for (int i = 0; i < n; ++i) out[i] = s * b[i] + a[i];
}

inline double distance(int n, const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Angle between a and b in radians.
inline double angle(int n, const double* a, const double* b) {
    return std::acos(dot(n, a, b) / std::sqrt(dot(n, a, a) * dot(n, b, b)));
}

inline void zero(int n, double* v) {
    for (int i = 0; i < n; ++i) v[i] = 0.0;
}

inline void add(int n, const double* a, const double* b, double* c) {
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

inline void negate(int n, const double* a, double* b) {
    for (int i = 0; i < n; ++i) b[i] = -a[i];
}

// c[i] = a[i] - s·b[i]
inline void subtractScaled(int n, const double* a, double s, const double* b, double* c) {
    for (int i = 0; i < n; ++i) c[i] = a[i] - s * b[i];
}

inline double norm(int n, const double* v) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

inline int isOdd(int k) { return k & 1; }

// Reads up to n values; stops early when the stream reports end of file.
inline std::istream& readDoubles(int n, std::istream& in, double* v) {
    for (int i = 0; i < n; ++i) {
        if (in.eof()) break;
        in >> v[i];
    }
    return in;
}

// "{", the values right-aligned in width 8 with 4 decimals separated by three
// blanks, " }". The stream's precision and float format are restored.
inline void printVector(std::ostream& out, int n, const double* v) {
    const std::streamsize oldPrecision = out.precision();
    const std::ios_base::fmtflags oldFlags = out.flags();
    out.setf(std::ios_base::fixed, std::ios_base::floatfield);
    out.precision(4);
    out << "{";
    for (int i = 0; i < n; ++i) {
        if (i > 0) out << "   ";
        out << std::setw(8) << v[i];
    }
    out << " }";
    out.precision(oldPrecision);
    out.flags(oldFlags);
    out.flush();
}

// Normal of the two rows of a 2 × N array: component r is the 2 × 2
// determinant of the rows without column r, negated for odd r (for N = 3 the
// usual cross product). For N = 2 the "normal" is the row-0 × row-1 minor
// pattern of the two remaining columns; callers only use N = 3.
template <int N>
inline void crossProduct(const double rows[2][N], double* out) {
    for (int r = 0; r < N; ++r) {
        int c0 = -1, c1 = -1;
        for (int c = 0; c < N; ++c) {
            if (c == r) continue;
            if (c0 < 0)
                c0 = c;
            else if (c1 < 0)
                c1 = c;
        }
        double v = 0.0;
        if (c1 >= 0) v = rows[0][c0] * rows[1][c1] - rows[0][c1] * rows[1][c0];
        out[r] = (r & 1) ? -v : v;
    }
}
