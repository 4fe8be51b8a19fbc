#include "surface/SharpEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/vector_geometry.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/SurfaceBudget.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"

namespace orvex {

namespace {

bool HasCorner(const TriangleRecord& t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

// The corner of t that is neither a nor b.
int ThirdCorner(const TriangleRecord& t, int a, int b) {
    int third = -1;
    for (int w : t.v)
        if (w != a && w != b) third = w;
    return third;
}

// One walk around v from `current` (the walk ends on reaching `start`), adding
// the triangles met to `fan`, at most n of them and n passes.
void WalkFan(const std::vector<TriangleRecord>& tris, VertexLists::List incident, int v, int start,
             int current, int previous, int n, std::vector<int>& fan) {
    for (int passes = 0; current != start && static_cast<int>(fan.size()) < n && passes < n;
         ++passes) {
        for (int t : incident) {
            if (t == previous) continue;
            if (!HasCorner(tris[t], current)) continue;
            current = ThirdCorner(tris[t], current, v);
            previous = t;
            if (static_cast<int>(fan.size()) < n) fan.push_back(t);
        }
    }
}

}  // namespace

void MarkSharpEdges(float degrees) {
    SurfaceStateRecord& s = SurfaceState;
    std::fflush(stdout);
    if (s.MeshState == kMeshNothing) {
        std::printf("No data is loaded, exit\n");
        std::fflush(stdout);
        return;
    }
    if (s.MeshState == kMeshUploaded) {
        std::printf("Normals are not computed, exit\n");
        std::fflush(stdout);
        return;
    }
    if (!orvex::SurfaceRequestFitsBudget(orvex::SurfaceRequest::SharpEdges, 1, s.origin_vertex,
                                         s.origin_tri))
        return;
    // The fans below are those of the uploaded triangles: built here when no
    // request has built them yet, or rebuilt after a decimation, whose
    // adjacency describes the decimated surface.
    UseUploadedAdjacency();

    const float threshold = static_cast<float>(std::cos((1.0f - degrees / 180.0f) * 3.1415926f));
    std::vector<TriangleRecord>& tris = s.triangle_records;
    auto crease = [&](int t1, int t2) {
        const float* n1 = tris[t1].normal;
        const float* n2 = tris[t2].normal;
        return std::sqrt(Dot3(n1, n1) * Dot3(n2, n2)) * threshold > Dot3(n1, n2);
    };

    // Every corner on its vertex normal until a fan below is split; the table
    // is given back at the end when none is.
    CornerNormalTable& corner_normals = s.corner_normals;
    corner_normals.reset(static_cast<std::size_t>(s.origin_tri));
    bool any_split = false;

    DiagnosticBuffer out;
    std::vector<int> fan, ordered, sector;
    std::vector<float> split;  // the sector normals of vertex v, three floats each
    // Splits the fan of v at its creases into `split`; false when v keeps the
    // split normals it had.
    auto split_fan = [&](int v) {
        const int n = s.facevalence[v];
        if (n < 2 || n > kMaxSharpEdgeFan) {
            out.print("facevalence[%d]  = %d, edgevalence[%d] = %d\n", v, n, v, s.edgevalence[v]);
            return false;
        }
        const VertexLists::List incident = s.vertex_triangles[v];
        const TriangleRecord& t0 = tris[incident[0]];
        int start, current;
        if (t0.v[0] == v) {
            start = t0.v[1], current = t0.v[2];
        } else if (t0.v[1] == v) {
            start = t0.v[0], current = t0.v[2];
        } else {
            start = t0.v[0], current = t0.v[1];
        }
        fan.assign(1, incident[0]);
        WalkFan(tris, incident, v, start, current, incident[0], n, fan);
        const bool closed = static_cast<int>(fan.size()) == n;
        if (!closed) {
            const std::size_t first_walk = fan.size();
            WalkFan(tris, incident, v, current, start, incident[0], n, fan);
            std::reverse(fan.begin(), fan.begin() + static_cast<std::ptrdiff_t>(first_walk));
        }

        const int m = static_cast<int>(fan.size());
        int found = -1;
        for (int i = 0; i < m && found < 0; ++i)
            if (crease(fan[i], fan[(i + 1) % m])) found = i;
        if (found < 0) return false;

        if (closed) {
            ordered.clear();
            for (int i = 0; i < m; ++i) ordered.push_back(fan[(found + 1 + i) % m]);
        } else {
            ordered = fan;
        }

        VertexRecord& vr = s.vertex_records[v];
        int sectors = 0;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        sector.clear();
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < 3; ++k) sum[k] += tris[ordered[i]].normal[k];
            sector.push_back(ordered[i]);
            if (!crease(ordered[i], ordered[(i + 1) % m]) && i != m - 1) continue;
            const float length = std::sqrt(Dot3(sum, sum));
            if (length > 0.0f)
                for (float& c : sum) c /= length;
            if (sectors == 0) split.clear();
            split.insert(split.end(), sum, sum + 3);
            for (int t : sector)
                for (int k = 0; k < 3; ++k)
                    if (tris[t].v[k] == v) corner_normals.of(t)[k] = sectors;
            any_split = true;
            ++sectors;
            out.print("ii = %d             \n", static_cast<int>(sector.size()));
            sector.clear();
            sum[0] = sum[1] = sum[2] = 0.0f;
        }
        out.print("numbsapnml = %d\n", sectors);

        if (sectors < 2) {
            std::copy(vr.normal, vr.normal + 3, split.begin());
            return true;
        }
        float total[3] = {0.0f, 0.0f, 0.0f};
        for (int d = 0; d < sectors; ++d)
            for (int k = 0; k < 3; ++k) total[k] += split[3 * d + k];
        const float length = std::sqrt(Dot3(total, total));
        // Sectors whose normals cancel give no direction; the vertex keeps its normal.
        if (!(length > 0.0f)) return true;
        for (int k = 0; k < 3; ++k) vr.normal[k] = total[k] / length;
        for (int d = 0; d < sectors; ++d) {
            float* normal = &split[3 * static_cast<std::size_t>(d)];
            const float along = Dot3(vr.normal, normal);
            // A sector normal perpendicular to the new vertex normal cannot be scaled
            // to reach it; it stays a unit normal.
            if (along == 0.0f) continue;
            const float f = length / along;
            for (int k = 0; k < 3; ++k) normal[k] *= f;
            out.print("Adjust = %f\n", static_cast<double>(f));
        }
        return true;
    };
    // The table is built afresh, vertex by vertex, from the new sector normals
    // and those the other vertices had.
    SplitNormalTable next;
    for (int v = 0; v < s.origin_vertex; ++v) {
        if (split_fan(v))
            next.append(split.data(), static_cast<int>(split.size() / 3));
        else
            next.append(s.split_normals.of(v), s.split_normals.count(v));
    }
    next.finish(s.origin_vertex);
    std::swap(s.split_normals, next);
    if (!any_split) corner_normals.clear();
    out.flush();
}

}  // namespace orvex
