#pragma once
// Planar points and the tolerances every step of the quadrilateral pipeline
// compares them with (normalised frame).

#include <cmath>

#include "meshing/quad/QuadPipeline.h"
#include "numeric/vector_geometry.h"

namespace orvex {

// Close enough to be one point of the Voronoi edges.
constexpr float kNear = 0.0001f;
// On a box side, and site matching.
constexpr float kOnSide = 0.00001f;
// One mesh vertex per point: positions within this distance are the same vertex.
constexpr float kSameVertex = 0.00001f;

struct Pt {
    float x, y;
};

inline Pt lerp(Pt u, Pt v, float t) { return {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)}; }
inline Pt mid(Pt u, Pt v) { return {(u.x + v.x) / 2, (u.y + v.y) / 2}; }
inline float distance(Pt a, Pt b) {
    const float p[2] = {a.x, a.y}, q[2] = {b.x, b.y};
    return PointDistance(p, q);
}
inline float distance(float ax, float ay, float bx, float by) {
    return distance({ax, ay}, {bx, by});
}

// The point of the site's circle in the direction of x (x itself at the centre).
inline Pt project(const QuadSite& s, Pt x) {
    const float d = distance({s.x, s.y}, x);
    if (!(d > 0)) return x;
    return {s.x + (x.x - s.x) * s.radius / d, s.y + (x.y - s.y) * s.radius / d};
}

// True when (x, y) lies within tol of a side of the pipeline's box.
inline bool onBox(const QuadPipeline& s, float x, float y, float tol) {
    return std::fabs(x - s.boxMaxX) < tol || std::fabs(x - s.boxMinX) < tol ||
           std::fabs(y - s.boxMaxY) < tol || std::fabs(y - s.boxMinY) < tol;
}

}  // namespace orvex
