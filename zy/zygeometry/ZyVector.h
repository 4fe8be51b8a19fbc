#pragma once
// Fixed-size vector of N scalars (double in this system): nothing but the
// coordinates, so arrays of vectors and points stay plain memory.
#include "zy/zygeometry/ZyVectorOps.h"

template <class T, int N>
class ZyVector {
public:
    // Coordinates are left undefined, as for a plain array.
    ZyVector() = default;

    T& operator[](int i) { return c_[i]; }
    const T& operator[](int i) const { return c_[i]; }
    static constexpr int getDimension() { return N; }
    T* data() { return c_; }
    const T* data() const { return c_; }

    // Divides every coordinate by the Euclidean length; a zero vector is not guarded.
    void normalize() { ::normalize(N, c_); }

    ZyVector operator-(const ZyVector& o) const {
        ZyVector r;
        ::subtract(N, c_, o.c_, r.c_);
        return r;
    }
    ZyVector& operator-=(const ZyVector& o) {
        ::subtract(N, c_, o.c_, c_);
        return *this;
    }
    ZyVector& operator+=(const ZyVector& o) {
        ::add(N, c_, o.c_, c_);
        return *this;
    }
    ZyVector operator-() const {
        ZyVector r;
        ::negate(N, c_, r.c_);
        return r;
    }
    ZyVector& operator*=(T s) {
        for (int i = 0; i < N; ++i) c_[i] *= s;
        return *this;
    }
    // Division by a scalar is multiplication by its reciprocal.
    ZyVector& operator/=(T s) { return *this *= (T(1) / s); }

    T dot(const ZyVector& o) const { return ::dot(N, c_, o.c_); }
    T squaredLength() const { return ::dot(N, c_, c_); }
    T length() const { return ::norm(N, c_); }
    T squaredDistance(const ZyVector& o) const {
        T s = 0;
        for (int i = 0; i < N; ++i) s += (c_[i] - o.c_[i]) * (c_[i] - o.c_[i]);
        return s;
    }
    T distance(const ZyVector& o) const { return ::distance(N, c_, o.c_); }

private:
    T c_[N];
};

// Dot product of two vectors.
template <class T, int N>
inline T dot(const ZyVector<T, N>& a, const ZyVector<T, N>& b) {
    return a.dot(b);
}

// Angle between two vectors, in radians.
template <class T, int N>
inline T angle(const ZyVector<T, N>& a, const ZyVector<T, N>& b) {
    return ::angle(N, a.data(), b.data());
}

// Cross product of two 3-vectors (component r: the 2 × 2 minor without column
// r, negated for odd r).
template <class T>
inline ZyVector<T, 3> crossProduct(const ZyVector<T, 3>& a, const ZyVector<T, 3>& b) {
    double rows[2][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    double out[3];
    crossProduct<3>(rows, out);
    ZyVector<T, 3> r;
    for (int i = 0; i < 3; ++i) r[i] = out[i];
    return r;
}

using ZyVector3d = ZyVector<double, 3>;
using ZyVector2d = ZyVector<double, 2>;
