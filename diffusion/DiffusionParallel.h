#pragma once
// Per-vertex loops of a step split over threads. Each part covers a
// contiguous range of vertices and writes only what belongs to its own
// vertices (their rows, blocks and right sides), reading nothing another
// part writes: every value is computed as by one loop in order. What they
// print is only the rare line of a degenerate ring or a singular block, in
// the order the parts meet them.

#include <algorithm>
#include <thread>

#include "surface/ParallelParts.h"

namespace orvex {

// body(begin, end) over 0 .. count - 1, in up to eight parts of at least
// kMinVerticesPerPart vertices (ForcedParts() overrides, for tests); a part
// whose thread cannot start runs on the calling thread.
template <class Body>
void forVertexRanges(int count, Body body) {
    constexpr int kMinVerticesPerPart = 8192;
    int parts = 1;
    if (ForcedParts() > 0) {
        parts = std::max(1, std::min(ForcedParts(), count));
    } else {
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        const int most = static_cast<int>(std::min(8u, processors));
        parts = std::max(1, std::min(most, count / kMinVerticesPerPart));
    }
    if (parts == 1) {
        body(0, count);
        return;
    }
    RunParts(parts, count, [&](int, int begin, int end) { body(begin, end); });
}

}  // namespace orvex
