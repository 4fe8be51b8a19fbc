#pragma once
// The small 3-D vector helpers every folder may use, header-only and without
// dependencies.
//
// Two forms of the same operations:
//  - Vec3, a double-precision point or direction with value semantics;
//  - templates over plain arrays of three (float[3] or double[3]), the form
//    the surfaces, the decimation engine and the viewer keep coordinates in.
// Every routine computes in its element type, in the order written, with the
// same operations a hand-written copy would use, so replacing such a copy
// changes no bit of a result. Outputs come last and must not alias an input of
// the same call. Nothing keeps state, throws or prints.

#include <cmath>

namespace orvex {

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }

inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// a x b (right-handed).
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

template <typename T>
inline T dot3(const T a[3], const T b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out = a - b.
template <typename T>
inline void sub3(const T a[3], const T b[3], T out[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// out = a x b (right-handed).
template <typename T>
inline void cross3(const T a[3], const T b[3], T out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// |a|, the square root taken in T.
template <typename T>
inline T length3(const T a[3]) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Divides v by its length; a length of exactly 0 leaves v as it is.
template <typename T>
inline void normalize3(T v[3]) {
    const T l = length3(v);
    if (l != T(0))
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

}  // namespace orvex
