// Work over many independent elements (vertices, triangles, cells) split into
// contiguous parts that run on threads of their own. Each part writes only
// its own elements, so the results are those of one loop in order; text a
// part prints is collected per part and joined in part order. How many
// threads to use is worked out here only, for every threaded loop.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace orvex {

// For tests: above 0, the number of parts every loop is split into (at most
// one per element), whatever the processors and the sizes.
inline int& ForcedParts() {
    static int forced = 0;
    return forced;
}

// Processors this process may run on now (its affinity mask, which a pinned
// server has narrower than the machine), at least 1.
inline int UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Threads a loop runs on at most, the calling one included: one per usable
// processor, at most eight (more gain little on the memory-bound loops).
inline int MostThreads() { return std::min(8, UsableProcessors()); }

// How many parts `count` elements are split into: one per usable processor
// (at most eight, counted once), each of at least `min_per_part` elements.
inline int PartsFor(long long count, int min_per_part) {
    if (ForcedParts() > 0)
        return static_cast<int>(std::max(1LL, std::min<long long>(ForcedParts(), count)));
    static const int most = MostThreads();
    return static_cast<int>(
        std::max(1LL, std::min<long long>(most, count / std::max(1, min_per_part))));
}

// Runs body(part, begin, end) for `parts` contiguous ranges covering
// first .. first + count - 1, part 0 on the calling thread and the others on
// threads of their own; returns once all have ended. A thread that cannot be
// started leaves its part to the calling thread. An exception of a part is
// thrown again here (the first part's first).
template <class Body>
void RunParts(int parts, int first, int count, Body body) {
    parts = std::max(1, parts);
    auto begin_of = [&](int p) {
        return first + static_cast<int>(static_cast<long long>(count) * p / parts);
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
        threads.reserve(static_cast<std::size_t>(parts - 1));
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

// The same over 0 .. count - 1.
template <class Body>
void RunParts(int parts, int count, Body body) {
    RunParts(parts, 0, count, std::move(body));
}

}  // namespace orvex
