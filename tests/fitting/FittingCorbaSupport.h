#pragma once
// Helpers shared by the fitting suites that talk to a server over CORBA
// (FittingTestSupport.h holds those of the in-process suites).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "tests/support/SurfaceOverCorba.h"

// The PatchFitInfo the client's dialog sends by default; `nurb` picks the
// NURBS fit.
inline PatchFitInfo PatchFitDialogDefaults(bool nurb) {
    PatchFitInfo info{};
    info.nurb = nurb;
    info.resolution = 4;
    info.power = 2;
    info.bgnIsoCurveValue = -5.0f;
    info.endIsoCurveValue = 5.0f;
    info.numOfIsoCurve = 10;
    info.projectMethod = 0;
    info.projectRadius = 2.0f;
    info.coloring = 1;
    info.bgnIsoSurfValue = -1.0f;
    info.endIsoSurfValue = 1.0f;
    info.numOfIsoSurf = 1;
    info.inFittingErr = 0.01f;
    info.inFittingDegree = 1;
    info.fitWay = 1;
    info.outFitDegree = 5;
    return info;
}

struct Jumps {
    double off = 0.0;  // largest jump between corners that are not on a crease
    double on = 0.0;   // largest jump between corners on a crease
};

// Largest angles in degrees between the normals of output corners closer
// than 1e-4 to each other, apart for the corners onCrease picks.
inline Jumps LargestJumps(const GeometryObj& g, const std::function<bool(int)>& onCrease) {
    std::map<std::tuple<long, long, long>, std::vector<int>> cells;
    const int n = static_cast<int>(g.vertArray.length() / 3);
    auto key = [&](int v, int dx, int dy, int dz) {
        return std::make_tuple(long(std::floor(g.vertArray[3 * v] / 1e-3)) + dx,
                               long(std::floor(g.vertArray[3 * v + 1] / 1e-3)) + dy,
                               long(std::floor(g.vertArray[3 * v + 2] / 1e-3)) + dz);
    };
    for (int v = 0; v < n; ++v) cells[key(v, 0, 0, 0)].push_back(v);
    Jumps worst;
    for (int v = 0; v < n; ++v)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(key(v, dx, dy, dz));
                    if (it == cells.end()) continue;
                    for (int w : it->second) {
                        double d = 0.0, dot = 0.0, la = 0.0, lb = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            d += std::fabs(g.vertArray[3 * v + k] - g.vertArray[3 * w + k]);
                            dot += double(g.normalArray[3 * v + k]) * g.normalArray[3 * w + k];
                            la += double(g.normalArray[3 * v + k]) * g.normalArray[3 * v + k];
                            lb += double(g.normalArray[3 * w + k]) * g.normalArray[3 * w + k];
                        }
                        if (d >= 1e-4) continue;
                        const double c = dot / std::sqrt(la * lb);
                        double& slot = onCrease && onCrease(v) ? worst.on : worst.off;
                        slot = std::max(slot,
                                        std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / M_PI);
                    }
                }
    return worst;
}

inline double LargestJump(const GeometryObj& g) { return LargestJumps(g, nullptr).off; }

// Largest distance of the output's vertices from the sphere of radius 3
// about the origin.
inline double LargestDistanceFromSphere3(const GeometryObj& g) {
    double worst = 0.0;
    for (CORBA::ULong i = 0; i < g.vertArray.length(); i += 3) {
        const double r = std::sqrt(double(g.vertArray[i]) * g.vertArray[i] +
                                   double(g.vertArray[i + 1]) * g.vertArray[i + 1] +
                                   double(g.vertArray[i + 2]) * g.vertArray[i + 2]);
        worst = std::max(worst, std::fabs(r - 3.0));
    }
    return worst;
}

// How far inside the sphere of radius 3 the centroids of the facets of a
// decimated sphere lie, at the most: the scale a fit must beat.
inline double DeepestFacetCentroid3(const GeometryObj& decimated) {
    double flatWorst = 0.0;
    const FloatSeq& d = decimated.vertArray;
    for (CORBA::ULong t = 0; t + 8 < d.length(); t += 9) {
        double c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) c[k] = (d[t + k] + d[t + 3 + k] + d[t + 6 + k]) / 3.0;
        flatWorst = std::max(flatWorst, 3.0 - std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    }
    return flatWorst;
}

// A fit of the cube [-3, 3]^3 measured: the largest distance of a vertex from
// the cube's surface, how far (degrees) each normal is from that of a face
// the point lies on (within `faceTol` of it), and the normal jumps off and on
// the cube's edges (two coordinates within faceTol of +-3). `finite` is false
// when a position or normal is not finite (nothing else is then measured).
struct CubeFit {
    bool finite = true;
    double worst = 0.0, normalOff = 0.0;
    Jumps jumps;
};

inline CubeFit MeasureCubeFit(const GeometryObj& g, float faceTol) {
    CubeFit fit;
    const int n = static_cast<int>(g.vertArray.length() / 3);
    for (int v = 0; v < n; ++v) {
        const float* p = &g.vertArray[3 * v];
        const float* nv = &g.normalArray[3 * v];
        double inside = 3.0, outside = 0.0, best = 180.0;
        for (int k = 0; k < 3; ++k) {
            if (!(std::isfinite(p[k]) && std::isfinite(nv[k]))) {
                fit.finite = false;
                return fit;
            }
            inside = std::min(inside, 3.0 - std::fabs(p[k]));
            outside += std::pow(std::max(0.0, std::fabs(p[k]) - 3.0), 2);
        }
        fit.worst = std::max(fit.worst, outside > 0 ? std::sqrt(outside) : inside);
        const double len =
            std::sqrt(double(nv[0]) * nv[0] + double(nv[1]) * nv[1] + double(nv[2]) * nv[2]);
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(std::fabs(p[k]) - 3.0f) > faceTol) continue;
            const double c = std::copysign(1.0, p[k]) * nv[k] / len;
            best = std::min(best, std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / M_PI);
        }
        fit.normalOff = std::max(fit.normalOff, best);
    }
    fit.jumps = LargestJumps(g, [&](int v) {
        int atFace = 0;
        for (int k = 0; k < 3; ++k)
            atFace += std::fabs(std::fabs(g.vertArray[3 * v + k]) - 3.0f) < faceTol;
        return atFace >= 2;
    });
    return fit;
}
