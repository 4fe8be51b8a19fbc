#pragma once
// Per-vertex loops of a step split over threads. Each part covers a
// contiguous range of vertices and writes only what belongs to its own
// vertices (their rows, blocks and right sides), reading nothing another
// part writes: every value is computed as by one loop in order. The rare
// lines they print (diffusionLine) are held per part and printed in part
// order once the loop ends: the log of one loop in order.
#include <string>
#include <vector>

#include "diffusion/DiffusionLines.h"

#include "base/ParallelParts.h"

namespace orvex {

// The parts of a loop over `count` vertices or triangles: as many as
// PartsFor gives for at least 8192 a part (ForcedParts() overrides, for
// tests), and one inside a part of another such loop.
inline int vertexParts(long long count) { return PartLines::active() ? 1 : PartsFor(count, 8192); }

// body(begin, end) over 0 .. count - 1, in vertexParts(count) parts; a part
// whose thread cannot start runs on the calling thread. A loop inside a part
// runs in that part, in one piece.
template <class Body>
void forVertexRanges(int count, Body body) {
    const int parts = vertexParts(count);
    if (parts == 1) {
        body(0, count);
        return;
    }
    std::vector<std::string> held(parts);
    auto print = [&] { printPartLines(held.data(), parts); };
    try {
        RunParts(parts, count, [&](int p, int begin, int end) {
            const PartLines into(held[p]);
            body(begin, end);
        });
    } catch (...) {
        print();
        throw;
    }
    print();
}

}  // namespace orvex
