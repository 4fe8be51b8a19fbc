// Filling the hole that the removal of a vertex leaves in a closed fan.
//
// The hole is bounded by the ring of the removed vertex: m >= 3 vertex numbers
// (indices into SurfaceState.vertex_records) in polygon order, counter-clockwise
// seen from the side of the fan's normal. Every routine appends exactly k - 2
// triangles for a k-gon to `triangles` (three vertex numbers each; fewer when a
// FillTest stops it), each a
// sub-polygon of the ring taken in ring order, so the fill keeps the ring's
// orientation. Positions and vertex normals are read from
// SurfaceState.vertex_records; nothing is kept between calls and nothing is
// printed. Any ring length is accepted (the work arrays are sized by it).
//
// A corner is reflex when (next x prev) . N < 0, prev and next being the edge
// vectors to its two polygon neighbours and N the corner's vertex normal.
#pragma once

#include <vector>

namespace orvex {

// A test every triangle of a fill must pass, asked as each is appended: the
// first that fails stops the fill (it stays appended, the rest are never
// worked out) and the routine returns false. The default passes everything;
// the triangles a fill appends do not depend on the test.
struct FillTest {
    bool (*passes)(const void* context, int a, int b, int c) = nullptr;
    const void* context = nullptr;
    bool operator()(int a, int b, int c) const { return !passes || passes(context, a, b, c); }
};

// Method 1: ear cutting at the corner of smallest interior angle (for the last
// quadrilateral: next to a corner of at least 3.141 radians, when there is
// one). Removes the corners from `ring` as it cuts them.
bool RetriangulateByAngle(std::vector<int>& ring, std::vector<int>& triangles,
                          const FillTest& test = {});

// Method 2: recursive split along the shortest diagonal (squared 3-D length)
// between two reflex corners, else from a reflex corner to any corner; a
// polygon without a reflex corner among its first k - 2 corners goes to
// RetriangulateByAngle.
bool RetriangulateByShortestDiagonal(const std::vector<int>& ring, std::vector<int>& triangles,
                                     const FillTest& test = {});

// Method 3: unfolds the fan of the removed vertex `v` into the plane of its
// first triangle and splits recursively along the diagonal whose ends are
// nearest within the unfolded fan (RetriangulateByDevelopedDistance). A ring
// without reflex corner is cut by RetriangulateByAngle.
bool RetriangulateByProjection(int v, const std::vector<int>& ring, std::vector<int>& triangles,
                               const FillTest& test = {});

// The developed distance of ring positions i < j within the unfolded fan of
// `v`, shortest of the two ways around v: an m x m table, entry i * m + j for
// i + 2 <= j <= m - 1 (other entries are 0).
std::vector<float> DevelopedDistanceTable(int v, const std::vector<int>& ring);

// The recursive split of method 3 on the sub-polygon `poly` of the ring, whose
// corners have the ring positions `positions`; `table` and m as above.
void RetriangulateByDevelopedDistance(const std::vector<int>& poly,
                                      const std::vector<int>& positions,
                                      const std::vector<float>& table, int m,
                                      std::vector<int>& triangles);

}  // namespace orvex
