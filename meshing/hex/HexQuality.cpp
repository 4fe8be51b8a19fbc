// The scaled Jacobian at the corners of a hexahedron, read from its six
// faces as it uses them.
#include "meshing/hex/HexQuality.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include "base/ParallelParts.h"
#include "meshing/hex/HexMesher.h"

namespace orvex {

namespace {

// Below this, a corner counts as flat: three collinear corners give a value
// of rounding size, not exactly zero.
constexpr double kFlat = 1e-6;

struct Corner {
    int v = 0;
    int before = 0, after = 0;  // on one face, as used
    int neighbours[3] = {0, 0, 0};
    int numNeighbours = 0;
};

// The corners of a face reference in the order the hexahedron uses it.
void usedCorners(const HexMesher& m, int cell, int ref, int q[4]) {
    const SubFace& f = m.hexCells[size_t(cell)].subFaces[size_t(ref > 0 ? ref : -ref)];
    for (int i = 0; i < 4; ++i) q[i] = ref > 0 ? f.v[i] : f.v[3 - i];
}

bool validReferences(const HexMesher& m, const Hexahedron& h) {
    if (h.cell < 1 || h.cell > m.numCells()) return false;
    const int n = m.hexCells[size_t(h.cell)].numSubFaces;
    for (int r : h.faces)
        if (r == 0 || r >= n || -r >= n) return false;
    return true;
}

// The corners with their neighbours; false when the faces do not make eight
// corners of three neighbours each. Runs for every hexahedron after every
// step: plain arrays and short loops, no search through whole records.
bool cornersOf(const HexMesher& m, const Hexahedron& h, Corner corners[8]) {
    if (!validReferences(m, h)) return false;
    const SubFace* subFaces = m.hexCells[size_t(h.cell)].subFaces.data();
    int vs[8];
    int n = 0;
    for (int r : h.faces) {
        const int* f = subFaces[r > 0 ? r : -r].v;
        int q[4];
        if (r > 0)
            q[0] = f[0], q[1] = f[1], q[2] = f[2], q[3] = f[3];
        else
            q[0] = f[3], q[1] = f[2], q[2] = f[1], q[3] = f[0];
        for (int k = 0; k < 4; ++k) {
            const int v = q[k];
            int i = 0;
            while (i < n && vs[i] != v) ++i;
            if (i == n) {
                if (n == 8) return false;
                vs[n++] = v;
                corners[i].v = v;
            }
            Corner& c = corners[i];
            const int before = q[(k + 3) & 3], after = q[(k + 1) & 3];
            c.before = before;
            c.after = after;
            for (int other : {before, after}) {
                int j = 0;
                while (j < c.numNeighbours && c.neighbours[j] != other) ++j;
                if (j < c.numNeighbours) continue;
                if (c.numNeighbours == 3) return false;
                c.neighbours[c.numNeighbours++] = other;
            }
        }
    }
    if (n != 8) return false;
    for (int i = 0; i < 8; ++i)
        if (corners[i].numNeighbours != 3) return false;
    return true;
}

}  // namespace

namespace {

// True when the corner's scaled Jacobian is not above kFlat. Most corners lie
// far from that bound: the test squared (no square roots) decides them with a
// margin that no rounding reaches; the rest take the exact expression.
bool cornerInvertedOrFlat(const double u[3], const double w[3], const double z[3]) {
    const double J = (u[1] * w[2] - u[2] * w[1]) * z[0] + (u[2] * w[0] - u[0] * w[2]) * z[1] +
                     (u[0] * w[1] - u[1] * w[0]) * z[2];
    // The partition's faces turn clockwise seen from outside their
    // hexahedron, which makes J negative at the corners of a sound one.
    if (!(J < 0)) return true;
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
    // Differences of floats squared neither overflow nor underflow a double.
    const double squares = uu * ww * zz;
    if (squares > 0 && J * J > (1 + 1e-6) * (kFlat * kFlat) * squares) return false;
    const double lengths = std::sqrt(uu) * std::sqrt(ww) * std::sqrt(zz);
    return !(lengths > 0) || !(-J / lengths > kFlat);
}

}  // namespace

bool HexInvertedOrFlat(const HexMesher& m, const Hexahedron& h) {
    Corner corners[8];
    if (!cornersOf(m, h, corners)) return true;
    auto X = [&m](int v) { return m.hexVertices[size_t(v)].coord; };
    for (const Corner& c : corners) {
        int third = 0;
        for (int x : c.neighbours)
            if (x != c.before && x != c.after) third = x;
        const float* p = X(c.v);
        double u[3], w[3], z[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = double(X(c.before)[k]) - p[k];
            w[k] = double(X(c.after)[k]) - p[k];
            z[k] = double(X(third)[k]) - p[k];
        }
        if (cornerInvertedOrFlat(u, w, z)) return true;
    }
    return false;
}

void InChunks(size_t n, size_t chunk, const std::function<void(size_t, size_t)>& body) {
    const size_t chunks = (n + chunk - 1) / chunk;
    const int workers = int(std::min<size_t>(size_t(MostThreads()), chunks));
    std::atomic<size_t> nextChunk{0};
    std::mutex failing;
    std::exception_ptr failure;
    // Each worker takes chunks until none is left; a worker that cannot get
    // a thread of its own runs here after the first, and finds none left.
    RunParts(std::max(1, workers), std::max(1, workers), [&](int, int, int) {
        try {
            for (size_t c; (c = nextChunk.fetch_add(1)) < chunks;)
                body(c * chunk, std::min(n, (c + 1) * chunk));
        } catch (...) {
            // The others stop claiming chunks; the caller sees the exception.
            nextChunk.store(chunks);
            std::lock_guard<std::mutex> lock(failing);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

namespace {

constexpr size_t kHexesPerChunk = 4096;

}  // namespace

int CountInvertedOrFlat(const HexMesher& m) {
    std::atomic<int> total{0};
    InChunks(m.hexahedra.size(), kHexesPerChunk, [&](size_t begin, size_t end) {
        int n = 0;
        for (size_t i = begin; i < end; ++i) {
            const Hexahedron& h = m.hexahedra[i];
            n += h.cell >= 1 && HexInvertedOrFlat(m, h);
        }
        total.fetch_add(n);
    });
    return total.load();
}

void MarkInvertedOrFlat(const HexMesher& m, std::vector<char>& bad) {
    bad.assign(m.hexahedra.size(), 0);
    InChunks(m.hexahedra.size(), kHexesPerChunk, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) bad[i] = HexInvertedOrFlat(m, m.hexahedra[i]) ? 1 : 0;
    });
}

int PrintInvertedOrFlat(const char* step, const HexMesher& m) {
    const int n = CountInvertedOrFlat(m);
    std::printf("%s: %d of %d hexahedra are inverted or flat\n", step, n, m.numHexes());
    return n;
}

int HexCornerVertices(const HexMesher& m, const Hexahedron& h, int out[24]) {
    if (!validReferences(m, h)) return 0;
    int n = 0;
    for (int r : h.faces) {
        int q[4];
        usedCorners(m, h.cell, r, q);
        for (int v : q)
            if (std::find(out, out + n, v) == out + n) out[n++] = v;
    }
    return n;
}

std::vector<int> HexCornerVertices(const HexMesher& m, const Hexahedron& h) {
    int corners[24];
    const int n = HexCornerVertices(m, h, corners);
    return std::vector<int>(corners, corners + n);
}

}  // namespace orvex
