// The parts runner: every element in exactly one part, the ranges every
// caller relies on, part 0 on the calling thread, exceptions handed back once
// every part has ended, worker threads that are kept between loops and
// shared safely by loops started at once or from within a part, and a
// caller that takes up the loops inside the parts it waits for.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ParallelParts.h"

namespace {

using orvex::RunParts;

struct Range {
    int begin = -1, end = -1;
};

TEST(ParallelParts, PartsCoverTheirRangesOnceOnThreadsOfAnyKind) {
    struct Case {
        int parts, first, count;
    };
    // More parts than workers, more parts than elements, empty and offset ranges.
    const Case cases[] = {{1, 0, 10}, {2, 0, 7},     {3, 5, 100}, {7, 1, 1000},
                          {16, 0, 9}, {40, -3, 500}, {5, 0, 0},   {0, 2, 4}};
    const std::thread::id caller = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE("parts " + std::to_string(c.parts) + ", " + std::to_string(c.first) + " + " +
                     std::to_string(c.count));
        const int parts = std::max(1, c.parts);
        std::vector<Range> ranges(static_cast<size_t>(parts));
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        std::atomic<int> calls{0};
        std::thread::id part0;
        RunParts(c.parts, c.first, c.count, [&](int p, int begin, int end) {
            ++calls;
            ranges[static_cast<size_t>(p)] = {begin, end};
            if (p == 0) part0 = std::this_thread::get_id();
            for (int i = begin; i < end; ++i) ++seen[static_cast<size_t>(i - c.first)];
        });
        EXPECT_EQ(calls.load(), parts);
        EXPECT_EQ(part0, caller);
        for (int p = 0; p < parts; ++p) {
            // The split callers size their per-part arrays by.
            const int begin = c.first + static_cast<int>(1LL * c.count * p / parts);
            const int end = c.first + static_cast<int>(1LL * c.count * (p + 1) / parts);
            EXPECT_EQ(ranges[static_cast<size_t>(p)].begin, begin) << p;
            EXPECT_EQ(ranges[static_cast<size_t>(p)].end, end) << p;
        }
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
    }
}

TEST(ParallelParts, FirstPartsExceptionComesBackAfterEveryPartEnded) {
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> ended{0};
        try {
            RunParts(6, 60, [&](int p, int, int) {
                if (p == 4 || p == 2) {
                    // A later part fails first in time; the earlier part's wins.
                    if (p == 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    ++ended;
                    throw std::runtime_error("part " + std::to_string(p));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ended;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 2");
        }
        EXPECT_EQ(ended.load(), 6);
    }
    // The workers are still there for the next loop.
    std::atomic<int> sum{0};
    RunParts(4, 100, [&](int, int begin, int end) { sum += end - begin; });
    EXPECT_EQ(sum.load(), 100);
}

TEST(ParallelParts, LoopsStartedAtOnceAndInsidePartsAllEnd) {
    // Several callers at once, each of whose parts runs a loop of its own:
    // more parts than workers at every level, so callers must take up parts
    // nobody else is free for.
    constexpr int kCallers = 4, kRounds = 30;
    std::vector<long long> totals(kCallers, 0);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&totals, c] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<long long> outer(5, 0);
                RunParts(5, 1000, [&](int p, int begin, int end) {
                    std::vector<long long> inner(3, 0);
                    RunParts(3, begin, end - begin, [&](int q, int b, int e) {
                        for (int i = b; i < e; ++i) inner[static_cast<size_t>(q)] += i;
                    });
                    outer[static_cast<size_t>(p)] = inner[0] + inner[1] + inner[2];
                });
                for (long long o : outer) totals[static_cast<size_t>(c)] += o;
            }
        });
    for (std::thread& t : callers) t.join();
    for (long long t : totals) EXPECT_EQ(t, kRounds * 999LL * 1000 / 2);
}

TEST(ParallelParts, CallerWaitingForAPartTakesUpTheLoopsInsideIt) {
    if (orvex::MostThreads() < 2) GTEST_SKIP() << "one processor: every part runs on the caller";
    // Part 0 ends once part 1 has started (or after a while); part 1, on a
    // worker, runs a loop of many short parts. The caller, left waiting for
    // part 1, runs some of them, and every element of the inner loop is
    // still taken once.
    const std::thread::id caller = std::this_thread::get_id();
    constexpr int kInner = 64;
    bool offCaller = false, helped = false;
    for (int round = 0; round < 20 && !(offCaller && helped); ++round) {
        std::vector<std::atomic<int>> seen(kInner);
        std::atomic<int> byCaller{0};
        bool outerOff = false;
        std::atomic<bool> started{false};
        RunParts(2, 2, [&](int p, int, int) {
            if (p == 0) {
                // Leaves part 1 to a worker, even on a busy machine.
                for (int wait = 0; wait < 2000 && !started; ++wait)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                return;
            }
            started = true;
            outerOff = std::this_thread::get_id() != caller;
            RunParts(kInner, kInner, [&](int, int begin, int end) {
                if (std::this_thread::get_id() == caller) ++byCaller;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                for (int i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
            });
        });
        for (int i = 0; i < kInner; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
        if (!outerOff) continue;
        offCaller = true;
        helped = helped || byCaller.load() > 0;
    }
    ASSERT_TRUE(offCaller) << "part 1 never left the calling thread";
    EXPECT_TRUE(helped);
}

// Each thread counts the parts it has run.
thread_local int t_partsRunHere = 0;

TEST(ParallelParts, WorkerThreadsAreKeptBetweenLoops) {
    if (orvex::MostThreads() < 2) GTEST_SKIP() << "one processor: every part runs on the caller";
    // A part off the calling thread that finds parts run on its thread
    // before ran on a thread kept from an earlier loop (a fresh one counts 0).
    bool kept = false;
    for (int round = 0; round < 50 && !kept; ++round)
        RunParts(2, 2, [&](int p, int, int) {
            if (p == 0) {
                // Leaves part 1 to a worker.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (t_partsRunHere > 0) {
                kept = true;
            }
            ++t_partsRunHere;
        });
    EXPECT_TRUE(kept);
}

}  // namespace
