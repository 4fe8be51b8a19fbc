// Smoothing of the quadrilateral mesh: box vertices slide along the box,
// circle vertices along their circle, interior vertices towards their
// neighbourhood's average.
#include "meshing/quad/QuadSmoothing.h"

#include <cmath>
#include <cstdio>

#include "meshing/quad/QuadGeometry.h"
#include "meshing/quad/QuadGrid.h"
#include "meshing/quad/QuadMeshBuilder.h"

namespace orvex {

namespace {

// A pass costs about 2.8 us per vertex on a subdivided mesh of 10^6 vertices
// (Release, a jittered grid of 10^3 particles), as element-steps of which
// kWorkBudget take a minute. The pass holds a point grid over the vertices.
constexpr double kStepsPerVertexMove = 200.0;
constexpr double kBytesPerVertex = 64.0;

}  // namespace

// Passes multiply the work but not the memory, because one grid serves the whole run: 10 passes
// over 1000 vertices come to 2,000,000 steps and 64,000 bytes.
RequestEstimate QuadSmoothingCost(double passes, double vertices) {
    return {passes * vertices * kStepsPerVertexMove, vertices * kBytesPerVertex};
}

// Each pass first takes edge midpoints and face centres from the current positions, then moves
// vertices in place in three stages. Targets therefore rest on the positions at the start of the
// pass, while the test for a free place sees the moves made so far.
MeshOutput* SmoothQuadMesh(QuadPipeline& s, int iterations, float average, int mode) {
    if (mode != 0 && mode != 1) {
        std::printf(
            "quadSmoothing refused: mode %d is neither 0 (face centres) nor 1 (edge nodes)\n",
            mode);
        return nullptr;
    }
    if (!std::isfinite(average)) {
        std::printf("quadSmoothing refused: the average %f is not finite\n", average);
        return nullptr;
    }
    QuadMesh& m = s.mesh;
    if (iterations > 0 &&
        !fitsRequestBudget("quadSmoothing",
                           QuadSmoothingCost(iterations, double(m.vertices.size()))))
        return nullptr;
    // The grid finds vertices by position, so it must follow every move; moveTo is the one place
    // here that changes a vertex's coordinates.
    PointGrid grid(kNear);
    for (size_t i = 0; i < m.vertices.size(); ++i)
        grid.add(m.vertices[i].x, m.vertices[i].y, int(i));
    auto isFree = [&](Pt p) {
        bool free = true;
        grid.forNear(p.x, p.y, [&](int id) {
            const QuadVertex& v = m.vertices[size_t(id)];
            if (distance({v.x, v.y}, p) < kNear) free = false;
        });
        return free;
    };
    // The vertex is still in the grid while its target is tested, so a step shorter than kNear
    // meets the vertex itself and is skipped too.
    auto moveTo = [&](int i, Pt n) {
        QuadVertex& v = m.vertices[size_t(i)];
        // Finiteness is tested first because a less-than comparison with NaN is false, which would
        // make isFree accept such a place.
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !isFree(n)) return;
        grid.remove(v.x, v.y, i);
        v.x = n.x;
        v.y = n.y;
        grid.add(v.x, v.y, i);
    };
    // average is the share of the old place: with 0.25, x = 4 and a target of 8 give 0.25 * 4 +
    // 0.75 * 8 = 7, and with 1 the vertex stays.
    auto blend = [average](Pt v, Pt t) {
        return Pt{average * v.x + (1 - average) * t.x, average * v.y + (1 - average) * t.y};
    };
    auto onBox = [&s](const QuadVertex& v) {
        return std::fabs(v.x - s.boxMaxX) < kNear || std::fabs(v.x - s.boxMinX) < kNear ||
               std::fabs(v.y - s.boxMaxY) < kNear || std::fabs(v.y - s.boxMinY) < kNear;
    };
    auto hasEnd = [&m](const QuadEdge& e, int v) { return e.endA == v || e.endB == v; };
    const int numVertices = int(m.vertices.size());
    for (int pass = 0; pass < iterations; ++pass) {
        for (QuadEdge& e : m.edges) {
            const QuadVertex& a = m.vertices[size_t(e.endA)];
            const QuadVertex& b = m.vertices[size_t(e.endB)];
            e.nodeX = (a.x + b.x) / 2;
            e.nodeY = (a.y + b.y) / 2;
        }
        for (QuadFace& f : m.faces) {
            float x = 0, y = 0;
            for (int c : f.corner) x += m.vertices[size_t(c)].x, y += m.vertices[size_t(c)].y;
            f.centreX = x / 4;
            f.centreY = y / 4;
        }
        // Box vertices slide along the box, circle vertices along their
        // circle, interior vertices towards their neighbourhood's average.
        for (int stage = 0; stage < 3; ++stage) {
            for (int i = 0; i < numVertices; ++i) {
                const QuadVertex& v = m.vertices[size_t(i)];
                // Skipping vertices without faces keeps them fixed and also rules out a division
                // by zero where the sums are divided by the face count.
                if (v.faces.empty()) continue;
                const Pt V = {v.x, v.y};
                if (stage == 0) {
                    if (!onBox(v)) continue;
                    int found = 0;
                    Pt n1{0, 0}, n2{0, 0};
                    for (int f : v.faces) {
                        for (int e : m.faces[size_t(f)].edge) {
                            const QuadEdge& ed = m.edges[size_t(e)];
                            // An edge without a second face lies on the mesh's border. The break
                            // below takes one such edge per face, so a corner vertex that belongs
                            // to a single quad reaches found = 1 and is not moved.
                            if (!hasEnd(ed, i) || ed.faceB != -1) continue;
                            (found == 0 ? n1 : n2) = Pt{ed.nodeX, ed.nodeY};
                            ++found;
                            break;
                        }
                    }
                    if (found >= 2) {
                        const double ax = n1.x - V.x, ay = n1.y - V.y, bx = n2.x - V.x,
                                     by = n2.y - V.y;
                        // c is the cosine of the angle between the two border edges: -1 on a
                        // straight side, so the vertex slides, and 0 at a right-angled corner, so
                        // it stays. A zero-length edge gives NaN, which fails the test as well.
                        const double c =
                            (ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by));
                        if (std::fabs(c) > 0.5) moveTo(i, blend(V, mid(n1, n2)));
                    }
                    continue;
                }
                int found = 0, circle = -1;
                bool crossing = false;
                Pt n1{0, 0}, n2{0, 0};
                for (int f : v.faces) {
                    for (int e : m.faces[size_t(f)].edge) {
                        const QuadEdge& ed = m.edges[size_t(e)];
                        if (!hasEnd(ed, i) || ed.circle < 0) continue;
                        (found == 0 ? n1 : n2) = Pt{ed.nodeX, ed.nodeY};
                        crossing = crossing || (circle >= 0 && ed.circle != circle);
                        circle = ed.circle;
                        ++found;
                        break;
                    }
                }
                if (stage == 1) {
                    // Where two circles cross, sliding along one would leave
                    // the other: the crossing point stays.
                    if (found >= 2 && !crossing && circle < int(s.sites.size()))
                        moveTo(i, project(s.sites[size_t(circle)], blend(V, mid(n1, n2))));
                    continue;
                }
                // Box vertices belong to stage 0 and vertices with two or more circle edges to
                // stage 1. Crossing points are left out here as well, or they would drift off
                // their circles.
                if (onBox(v) || found >= 2) continue;
                float sx = 0, sy = 0;
                for (int f : v.faces) {
                    const QuadFace& face = m.faces[size_t(f)];
                    if (mode == 0) {
                        sx += face.centreX;
                        sy += face.centreY;
                    } else {
                        for (int e : face.edge) {
                            const QuadEdge& ed = m.edges[size_t(e)];
                            // A quad has two edges at each corner, so the two halves give each
                            // face the weight of one midpoint, and dividing by the face count
                            // below yields a mean in either mode.
                            if (hasEnd(ed, i)) sx += ed.nodeX / 2, sy += ed.nodeY / 2;
                        }
                    }
                }
                const float n = float(v.faces.size());
                moveTo(i, blend(V, Pt{sx / n, sy / n}));
            }
        }
    }
    s.steps = kSmoothed;
    return DrawMeshQuads(m);
}

}  // namespace orvex
