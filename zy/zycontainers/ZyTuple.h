// A pair of two values copied as a plain value. The graphs keep their
// half-edges, edge handles and vertex pairs in it: vertex numbers, list
// positions and half-edge identifiers, each below 2^31, so the pair is kept
// in two 32-bit halves and an adjacency list entry takes 8 bytes (a vertex's
// list of about 15 entries two cache lines instead of four).
#pragma once

#include <cstdint>

class ZyTuple {
public:
    // (0, 0): a default pair never holds an undefined value.
    ZyTuple() : first(0), second(0) {}
    ZyTuple(long a, long b) : first(static_cast<int32_t>(a)), second(static_cast<int32_t>(b)) {}

    long car() const { return first; }
    long cdr() const { return second; }

    bool operator==(const ZyTuple& o) const { return first == o.first && second == o.second; }
    bool operator!=(const ZyTuple& o) const { return !(*this == o); }

private:
    int32_t first;
    int32_t second;
};
