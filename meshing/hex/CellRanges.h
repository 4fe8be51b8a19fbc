#pragma once
// Loops over the cells (or vertices) of a load split into contiguous ranges
// that run on threads of their own. Each range writes only its own elements,
// so the result is that of one loop in order.

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace orvex {

// For tests: above 0, the number of ranges every loop is split into (at most
// one per element), whatever the processors and the sizes.
inline int& ForcedRanges() {
    static int forced = 0;
    return forced;
}

// How many ranges `count` elements are split into: one per processor (at
// most eight), each of at least `minPerRange` elements.
inline int RangesFor(long long count, int minPerRange) {
    if (ForcedRanges() > 0) return int(std::max(1LL, std::min<long long>(ForcedRanges(), count)));
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const long long most = std::min(8u, processors);
    return int(std::max(1LL, std::min(most, count / std::max(1, minPerRange))));
}

// Runs body(range, begin, end) for `ranges` contiguous ranges covering
// first .. first + count - 1, range 0 on the calling thread; returns once all
// have ended. A thread that cannot be started leaves its range to the calling
// thread. The first range's exception, if any, is thrown again here.
template <class Body>
void RunRanges(int ranges, int first, int count, Body body) {
    auto beginOf = [&](int r) { return first + int((long long)count * r / ranges); };
    std::vector<std::exception_ptr> failures(size_t(std::max(1, ranges)));
    auto run = [&](int r) {
        try {
            body(r, beginOf(r), beginOf(r + 1));
        } catch (...) {
            failures[size_t(r)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    int started = 1;
    try {
        threads.reserve(size_t(std::max(0, ranges - 1)));
        for (; started < ranges; ++started) threads.emplace_back(run, started);
    } catch (const std::exception&) {
        // Fewer threads: the ranges left run here.
    }
    run(0);
    for (int r = started; r < ranges; ++r) run(r);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

}  // namespace orvex
