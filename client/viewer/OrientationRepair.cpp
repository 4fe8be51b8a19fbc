// Orientation repair: spreads the orientation of a seed triangle over
// edge-sharing triangles, pass by pass.
//
// A pass processes the triangles reached so far in ascending order; a triangle
// reaches all its unreached neighbours the first time it is processed, so on
// later passes it does nothing. Only the triangles reached by the previous
// pass (the front) are therefore walked, which gives the same reversals and
// the same progress lines as walking every reached triangle, in linear time:
// a mesh of many small pieces (a triangle soup) does not cost quadratic time.
#include "client/viewer/OrientationRepair.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvex {

namespace {

constexpr int kRowSlots = 30;  // triangles recorded per vertex

struct FireworksState {
    CORBA::Long* faces = nullptr;  // corner triples of the mesh
    std::vector<int> vertexTriangleCount;
    std::vector<short> triangleState;  // -1 unreached, else 0/1 (stored, never read)
    std::vector<int> vertexTriangles;  // kRowSlots per vertex, -1 in free slots
    std::vector<int> nextFront;        // reached during the current pass
    int reachedCount = 0;              // triangles reached (size of the reached set)
    int skipped = 0;                   // faces with a bad index, never processed

    int corner(int t, int k) const { return faces[3 * t + k]; }

    void buildVertexTriangleTable(int nverts, int nfaces) {
        vertexTriangleCount.assign(nverts, 0);
        triangleState.assign(nfaces, -1);
        vertexTriangles.assign(static_cast<size_t>(kRowSlots) * nverts, -1);
        for (int t = 0; t < nfaces; ++t) {
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                const int v = corner(t, k);
                if (v < 0 || v >= nverts) {
                    std::printf("error index %d %d....\n", t, v);
                    ok = false;
                }
            }
            if (!ok) {
                triangleState[t] = 1;  // never seeded, never reached
                ++skipped;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const int v = corner(t, k);
                int& count = vertexTriangleCount[v];
                if (count == kRowSlots) {
                    std::printf("more than %d triangles share this vertex... %d for vert=%d\n",
                                kRowSlots, count, v);
                    continue;
                }
                vertexTriangles[static_cast<size_t>(v) * kRowSlots + count] = t;
                ++count;
            }
        }
    }

    // 1 when corner position j (1..3) follows i in the cycle 1 -> 2 -> 3 -> 1.
    static int isNextCorner(int i, int j) {
        if (i < 1 || i > 3) return -1;
        return j == i % 3 + 1 ? 1 : 0;
    }

    // Position 1..3 of v among t's corners; the later one for a repeated corner.
    int position(int t, int v) const {
        int p = 0;
        for (int k = 0; k < 3; ++k)
            if (corner(t, k) == v) p = k + 1;
        return p;
    }

    void swapTriangleCorners(int t, int a, int b) {
        int pa = -1;
        for (int k = 0; k < 3 && pa < 0; ++k)
            if (corner(t, k) == a) pa = k;
        if (pa < 0) return;
        int pb = -1;
        for (int k = 0; k < 3 && pb < 0; ++k)
            if (k != pa && corner(t, k) == b) pb = k;
        faces[3 * t + pa] = b;
        if (pb >= 0) faces[3 * t + pb] = a;
    }

    // Reverses n when the edge v-w runs the same way in t and n: 0 when it did.
    int triangle_angles(int t, int n, int v, int w) {
        if (isNextCorner(position(t, v), position(t, w)) ==
            isNextCorner(position(n, v), position(n, w))) {
            swapTriangleCorners(n, v, w);
            return 0;
        }
        return 1;
    }

    void pushFront(int t) {
        ++reachedCount;
        nextFront.push_back(t);
    }

    void orientNeighbor(int t, int n, int v) {
        if (triangleState[n] != -1) return;
        int w = -1;
        for (int i = 0; i < 3; ++i) {
            const int ti = corner(t, i);
            if (ti == v) continue;
            for (int j = 0; j < 3; ++j)
                if (corner(n, j) != v && corner(n, j) == ti) w = ti;
        }
        if (w < 0) return;  // t and n share only v
        const int r = triangle_angles(t, n, v, w);
        triangleState[n] = (r == 1) ? triangleState[t] : (triangleState[t] == 0 ? 1 : 0);
        pushFront(n);
    }

    void orientAroundVertex(int t, int v) {
        const int* row = &vertexTriangles[static_cast<size_t>(v) * kRowSlots];
        for (int s = 0; s < vertexTriangleCount[v]; ++s)
            if (row[s] != t) orientNeighbor(t, row[s], v);
    }

    void orientNeighbors(int t) {
        for (int k = 0; k < 3; ++k) orientAroundVertex(t, corner(t, k));
    }
};

}  // namespace

void start_fireworks(GeometryObj* g) {
    if (!g) return;
    const int nverts = std::max<CORBA::Long>(g->nverts, 0);
    const int nfaces = std::clamp<long>(g->nfaces, 0, g->faceArray.length() / 3);
    if (nfaces == 0 || nverts == 0) return;

    FireworksState st;
    st.faces = g->faceArray.get_buffer();
    st.buildVertexTriangleTable(nverts, nfaces);
    std::printf("\n<start_fireworks> started...\n");

    int last = 0;
    int nextSeed = 0;  // every triangle below it has been reached
    std::vector<int> front;
    for (;;) {
        const int passLength = st.reachedCount;
        std::printf("still processing with %d Triangles\n", passLength);
        if (passLength == last) {
            // The previous pass reached nothing new: seed the lowest unreached one.
            while (nextSeed < nfaces && st.triangleState[nextSeed] != -1) ++nextSeed;
            if (nextSeed < nfaces) {
                st.triangleState[nextSeed] = 1;
                ++st.reachedCount;
                front.push_back(nextSeed);
            }
        } else {
            last = passLength;
        }
        st.nextFront.clear();
        for (int t : front) st.orientNeighbors(t);
        if (st.reachedCount + st.skipped == nfaces) {
            std::printf("The reqd normal flipping is done.\n");
            break;
        }
        front.swap(st.nextFront);
        std::sort(front.begin(), front.end());
    }
    std::printf("<start_fireworks> over...\n");
    std::fflush(stdout);
}

}  // namespace orvex
