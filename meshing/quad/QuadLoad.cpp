// Load step of the quadrilateral pipeline: the particles normalised into the
// working frame, triangulated, and the power-diagram edges kept.
#include "meshing/quad/QuadLoad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadGrid.h"
#include "meshing/quad/QuadTriangulator.h"
#include "output/GeometryOutput.h"

namespace orvex {

namespace {

void refuseLoad(const char* why) {
    std::printf("quadLoadPts refused: %s\n", why);
    std::fflush(stdout);
}

}  // namespace

// Every check runs before the first write to s, which is how a refusal keeps the previous load.
// After that the sites and box are set in the normalised frame, while the triangulator gets the
// raw points and its edges are normalised on storing.
void LoadQuadParticles(QuadPipeline& s, int n, const float* points) {
    // Refusals leave the previous load as it was.
    char why[128];
    if (n < 0) {
        std::snprintf(why, sizeof why, "numPoints = %d is negative", n);
        refuseLoad(why);
        return;
    }
    if (n > 0 && !points) {
        refuseLoad("no particle values");
        return;
    }
    // Must precede the extent computation: a NaN fails every comparison and would slip through min
    // and max unnoticed.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(points[3 * size_t(i) + size_t(j)])) {
                std::snprintf(why, sizeof why, "particle %d has a non-finite %s", i,
                              j < 2 ? "coordinate" : "radius");
                refuseLoad(why);
                return;
            }
    if (n < 3) {
        std::snprintf(why, sizeof why, "%d particles; at least three are needed", n);
        refuseLoad(why);
        return;
    }
    double minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
    for (int i = 0; i < n; ++i) {
        const double x = points[3 * size_t(i)], y = points[3 * size_t(i) + 1];
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // Refused only when both extents are zero; particles on a horizontal or vertical line still
    // have one extent to scale by.
    if (!(maxX > minX) && !(maxY > minY)) {
        refuseLoad("all particles lie at one point");
        return;
    }
    // The smaller ratio wins, so the longer side becomes 6 and the proportions stay. An extent of
    // 12 by 3 gives ratios 0.5 and 2; 0.5 is taken and the result is 6 by 1.5.
    double scale = maxX > minX ? 6.0 / (maxX - minX) : HUGE_VAL;
    if (maxY > minY) scale = std::min(scale, 6.0 / (maxY - minY));
    // Tested as a float because that is how it is stored: a finite double can still become
    // infinite or zero there.
    if (!std::isfinite(float(scale)) || float(scale) == 0.0f) {
        refuseLoad("the particles' extent cannot be normalised");
        return;
    }

    // A tiny extent scales large radii beyond the floats: every circle would
    // cover the box, and the box itself would be infinite.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(float(scale * double(points[3 * size_t(i) + 2])))) {
            std::snprintf(why, sizeof why,
                          "particle %d has a radius that is not finite once normalised", i);
            refuseLoad(why);
            return;
        }

    // An output object of its own, left empty, brackets the load.
    BeginGeometryObject();
    s.sites.clear();
    s.sites.resize(size_t(n));
    std::printf("numberpo = %d\n", n);
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    double margin = 0;
    for (int i = 0; i < n; ++i) {
        QuadSite& q = s.sites[size_t(i)];
        q.x = float(scale * (double(points[3 * size_t(i)]) - cx));
        q.y = float(scale * (double(points[3 * size_t(i) + 1]) - cy));
        q.radius = float(scale * double(points[3 * size_t(i) + 2]));
        margin = std::max(margin, double(q.radius));
    }
    // The box reaches 1.5 times the largest normalised radius beyond the particles' extent. With x
    // extent 12, scale 0.5 and largest radius 2, the margin is 1.5 and the box runs from -4.5 to
    // 4.5 in x.
    margin *= 1.5;
    s.centreX = float(cx);
    s.centreY = float(cy);
    s.scale = float(scale);
    s.margin = float(margin);
    s.boxMaxX = float(scale * (maxX - cx) + margin);
    s.boxMinX = float(scale * (minX - cx) - margin);
    s.boxMaxY = float(scale * (maxY - cy) + margin);
    s.boxMinY = float(scale * (minY - cy) - margin);
    // The old edges hold indices into the replaced sites.
    s.storedEdges.clear();
    EndGeometryObject();
    // Must be set before the edges are stored, since StorePowerDiagramEdges refuses while nothing
    // is loaded.
    s.steps = kParticlesLoaded;

    std::vector<float> list;
    {
        // The inner scope destroys the triangulator before the edges are stored; only the list
        // outlives it.
        WeightedTriangulator2D triangulator;
        triangulator.loadPoints(n, points);
        list = triangulator.powerDiagramEdges();
    }
    if (list.empty()) {
        // Collinear particles have no triangle: a diagram without edges.
        std::printf("The particles have no triangle: no power-diagram edges\n");
        list.push_back(0.0f);
    }
    StorePowerDiagramEdges(s, list);
    std::fflush(stdout);
}

// Edges name their sites by position, so each is matched back to a site index through a grid.
// Earlier stored edges are replaced, not added to.
void StorePowerDiagramEdges(QuadPipeline& s, const std::vector<float>& list) {
    if (s.steps == kNothingLoaded) {
        std::printf("The file of center points is not loaded, steps = %d\n", s.steps);
        return;
    }
    BeginGeometryObject();
    const long long declared = list.empty() ? 0 : (long long)list[0];
    // Bounds the declared count by the complete records present: 17 floats declaring 5 edges give
    // (17 - 1) / 8 = 2. A negative count becomes 0, and so does an empty list, whose declared
    // count is 0.
    const long long count = std::max(0LL, std::min(declared, (long long)(list.size() - 1) / 8));
    s.storedEdges.clear();
    s.storedEdges.reserve(size_t(count));
    std::printf("numberedges = %lld\n", count);

    // The cell size equals the matching tolerance, so the 3 x 3 cells searched cover every site
    // within reach.
    PointGrid sites(kOnSide);
    for (size_t i = 0; i < s.sites.size(); ++i) sites.add(s.sites[i].x, s.sites[i].y, int(i));
    // Among several sites within the tolerance the lowest index wins, whatever order the grid
    // visits them in; -1 means no match.
    auto matchSite = [&](float px, float py) {
        int best = -1;
        sites.forNear(px, py, [&](int id) {
            if ((best < 0 || id < best) &&
                distance(s.sites[size_t(id)].x, s.sites[size_t(id)].y, px, py) < kOnSide)
                best = id;
        });
        return best;
    };
    auto nx = [&](float x) { return float(double(s.scale) * (double(x) - double(s.centreX))); };
    auto ny = [&](float y) { return float(double(s.scale) * (double(y) - double(s.centreY))); };

    std::string dropped;
    char line[64];
    for (long long i = 0; i < count; ++i) {
        const float* r = &list[1 + 8 * size_t(i)];
        QuadVoronoiEdge e;
        e.x0 = nx(r[0]);
        e.y0 = ny(r[1]);
        e.x1 = nx(r[2]);
        e.y1 = ny(r[3]);
        // Has to come before the box test, whose comparisons are false for NaN and would let such
        // an edge through.
        if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) ||
            !std::isfinite(e.y1)) {
            std::snprintf(line, sizeof line, "Edge %lld is out \n", i);
            dropped += line;
            continue;
        }
        e.siteA = matchSite(nx(r[4]), ny(r[5]));
        e.siteB = matchSite(nx(r[6]), ny(r[7]));
        // Drops an edge only when both ends are on or beyond the same side. With a box of [-4, 4]
        // squared, an edge from (-9, 0) to (0, 9) misses it yet is kept.
        const bool out =
            (e.x0 <= s.boxMinX && e.x1 <= s.boxMinX) || (e.x0 >= s.boxMaxX && e.x1 >= s.boxMaxX) ||
            (e.y0 <= s.boxMinY && e.y1 <= s.boxMinY) || (e.y0 >= s.boxMaxY && e.y1 >= s.boxMaxY);
        if (out) {
            // The number is the position in the incoming list, not in storedEdges.
            std::snprintf(line, sizeof line, "Edge %lld is out \n", i);
            dropped += line;
            continue;
        }
        s.storedEdges.push_back(e);
    }
    std::fwrite(dropped.data(), 1, dropped.size(), stdout);
    std::printf("numberedges = %d\n", int(s.storedEdges.size()));
    EndGeometryObject();
    s.steps = kEdgesStored;
}

}  // namespace orvex
