#pragma once
// Per-vertex loops of a step split over threads. Each part covers a
// contiguous range of vertices and writes only what belongs to its own
// vertices (their rows, blocks and right sides), reading nothing another
// part writes: every value is computed as by one loop in order. What they
// print is only the rare line of a degenerate ring or a singular block, in
// the order the parts meet them.

#include "surface/ParallelParts.h"

namespace orvex {

// body(begin, end) over 0 .. count - 1, in as many parts as PartsFor gives
// for at least 8192 vertices a part (ForcedParts() overrides, for tests); a
// part whose thread cannot start runs on the calling thread.
template <class Body>
void forVertexRanges(int count, Body body) {
    const int parts = PartsFor(count, 8192);
    if (parts == 1) {
        body(0, count);
        return;
    }
    RunParts(parts, count, [&](int, int begin, int end) { body(begin, end); });
}

}  // namespace orvex
