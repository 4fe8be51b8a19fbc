// Work over many independent elements (vertices, triangles) split into
// contiguous parts that run on threads of their own. Each part writes only
// its own elements, so the results are those of one loop in order; text a
// part prints is collected per part and joined in part order.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace orvex {

// For tests: above 0, the number of parts every loop is split into (at most
// one per element), whatever the processors and the sizes.
inline int& ForcedParts() {
    static int forced = 0;
    return forced;
}

// Processors this process may run on (its affinity mask, which a pinned
// server has narrower than the machine), at least 1.
inline int UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// How many parts `count` elements are split into: one per usable processor
// (at most eight), each of at least `min_per_part` elements.
inline int PartsFor(int count, int min_per_part) {
    if (ForcedParts() > 0) return std::max(1, std::min(ForcedParts(), count));
    static const int most = std::min(8, UsableProcessors());
    return std::max(1, std::min(most, count / std::max(1, min_per_part)));
}

// Runs body(part, begin, end) for `parts` contiguous ranges covering
// 0 .. count - 1, part 0 on the calling thread and the others on threads of
// their own; returns once all have ended. An exception of a part is thrown
// again here (the first part's first).
template <class Body>
void RunParts(int parts, int count, Body body) {
    auto begin_of = [&](int p) {
        return static_cast<int>(static_cast<long long>(count) * p / parts);
    };
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    auto run = [&](int p) {
        try {
            body(p, begin_of(p), begin_of(p + 1));
        } catch (...) {
            failures[static_cast<std::size_t>(p)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    int started = 1;
    try {
        threads.reserve(static_cast<std::size_t>(parts > 1 ? parts - 1 : 0));
        for (; started < parts; ++started) threads.emplace_back(run, started);
    } catch (const std::exception&) {
        // No thread to be had: the parts left run here.
    }
    run(0);
    for (int p = started; p < parts; ++p) run(p);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

}  // namespace orvex
