/*
 * Passes a polygon on to AddOutputPolygon and, in the outline variant, adds its closed edge loop
 * twice through AddOutputLine, displaced to either side along the normals.
 */
#include "output/OutputPolygon.h"

#include <initializer_list>

#include "output/GeometryOutput.h"

namespace orvex {

void OutputPolygon(int n, const float* points, const float* normals) {
    AddOutputPolygon(n, points, normals);
}

void OutputPolygonOutline(int n, const float* points, const float* normals) {
    AddOutputPolygon(n, points, normals);
    for (float offset : {0.005f, -0.005f})
        for (int i = 0; i < n; ++i) {
            // The modulo closes the loop: with n = 4, i = 3 gives j = 0.
            const int j = (i + 1) % n;
            const float* p = points + 3 * i;
            const float* q = points + 3 * j;
            const float* np = normals + 3 * i;
            const float* nq = normals + 3 * j;
            AddOutputLine(p[0] + offset * np[0], p[1] + offset * np[1], p[2] + offset * np[2],
                          q[0] + offset * nq[0], q[1] + offset * nq[1], q[2] + offset * nq[2]);
        }
}

}  // namespace orvex
