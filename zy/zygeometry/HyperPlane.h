#pragma once
// Oriented hyperplane {x : normal · x + offset = 0} with a unit normal.
#include <cmath>

#include "zy/zygeometry/ZyVector.h"

template <int N>
class HyperPlane {
public:
    enum { ON_PLANE = 0, ABOVE = 1, BELOW = 2 };

    // Normal and offset are left undefined.
    HyperPlane() = default;

    // The plane through the first N points of `points` (anything indexable
    // whose elements have operator[] for coordinates; weights play no part).
    // N = 3: normal = unit((p1 - p0) × (p2 - p0)). N = 2 (the line through p0
    // and p1): normal = unit of (p1 - p0) turned clockwise. offset = -(normal · p0).
    template <class PointArray>
    void setThroughPoints(const PointArray& points) {
        static_assert(N == 2 || N == 3, "hyperplanes are defined in two and three dimensions");
        if constexpr (N == 3) {
            double rows[2][3];
            for (int c = 0; c < 3; ++c) {
                rows[0][c] = points[1][c] - points[0][c];
                rows[1][c] = points[2][c] - points[0][c];
            }
            crossProduct<3>(rows, normal_.data());
        } else {
            normal_[0] = points[1][1] - points[0][1];
            normal_[1] = -(points[1][0] - points[0][0]);
        }
        normal_.normalize();
        double s = 0.0;
        for (int i = 0; i < N; ++i) s += normal_[i] * points[0][i];
        offset_ = -s;
    }

    // The plane through p with normal n (normalised here; a zero n is not guarded).
    template <class Pt>
    void setThroughPoint(const Pt& p, const ZyVector<double, N>& n) {
        normal_ = n;
        normal_.normalize();
        double s = 0.0;
        for (int i = 0; i < N; ++i) s += p[i] * normal_[i];
        offset_ = -s;
    }

    template <class Pt>
    double signedDistance(const Pt& p) const {
        double s = 0.0;
        for (int i = 0; i < N; ++i) s += normal_[i] * p[i];
        return s + offset_;
    }

    // ON_PLANE when |signedDistance| <= tolerance, ABOVE when positive, else BELOW.
    template <class Pt>
    int classifyPoint(const Pt& p, double tolerance) const {
        const double v = signedDistance(p);
        if (std::fabs(v) <= tolerance) return ON_PLANE;
        return v > 0 ? ABOVE : BELOW;
    }

    const ZyVector<double, N>& getNormal() const { return normal_; }
    ZyVector<double, N>& getNormal() { return normal_; }
    double getOffset() const { return offset_; }
    void setOffset(double d) { offset_ = d; }

private:
    ZyVector<double, N> normal_;
    double offset_;
};
