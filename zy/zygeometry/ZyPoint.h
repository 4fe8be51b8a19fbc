#pragma once
// A point: one vector of coordinates. Differences of points are vectors.
#include <istream>

#include "zy/zygeometry/ZyVector.h"

template <class V>
class ZyPoint {
public:
    using Vector = V;
    static constexpr int Dim = V::getDimension();

    // Coordinates are left undefined.
    ZyPoint() = default;
    explicit ZyPoint(const V& v) : x_(v) {}

    double& operator[](int i) { return x_[i]; }
    const double& operator[](int i) const { return x_[i]; }
    static constexpr int getDimension() { return Dim; }
    const V& coordinates() const { return x_; }
    V& coordinates() { return x_; }

    V operator-(const ZyPoint& o) const { return x_ - o.x_; }

    // p + s·v
    ZyPoint addScaled(double s, const V& v) const {
        ZyPoint r;
        ::axpy(Dim, s, x_.data(), v.data(), r.x_.data());
        return r;
    }
    ZyPoint& operator*=(double s) {
        x_ *= s;
        return *this;
    }
    void setZero() { ::zero(Dim, x_.data()); }

protected:
    V x_;
};

// Reads up to N doubles, stopping early at the end of the stream.
template <class V>
inline std::istream& operator>>(std::istream& in, ZyPoint<V>& p) {
    double v[ZyPoint<V>::Dim];
    for (int i = 0; i < ZyPoint<V>::Dim; ++i) v[i] = p[i];
    readDoubles(ZyPoint<V>::Dim, in, v);
    for (int i = 0; i < ZyPoint<V>::Dim; ++i) p[i] = v[i];
    return in;
}

using ZyPoint3d = ZyPoint<ZyVector3d>;
using ZyPoint2d = ZyPoint<ZyVector2d>;
