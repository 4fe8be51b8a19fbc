// Polygons handed to the server's current output geometry.
#pragma once

namespace orvex {

// Appends the polygon (n points and n normals, three floats each) to the
// output geometry unchanged (AddOutputPolygon).
void OutputPolygon(int n, const float* points, const float* normals);

// Appends the polygon, then its outline twice as line segments, offset by
// +0.005 and by -0.005 times each vertex's normal; segment i runs from vertex
// i to vertex (i + 1) mod n.
void OutputPolygonOutline(int n, const float* points, const float* normals);

}  // namespace orvex
