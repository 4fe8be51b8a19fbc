// Work over many independent elements (vertices, triangles, cells) split into
// contiguous parts that run side by side on several threads. Each part
// writes only its own elements, so the results are those of one loop in
// order; text a part prints is collected per part and joined in part order.
// How many threads to use is worked out here only, for every threaded loop,
// and the threads are kept here for all of them.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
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

// Parts for a loop whose parts hold nothing but their elements' results:
// several per thread, taken up in turn, so that the threads that finish
// early run the parts left instead of all waiting for one that shares its
// processor with another program. Each of at least `min_per_part` elements;
// ForcedParts() as in PartsFor.
inline int BalancedPartsFor(long long count, int min_per_part) {
    constexpr int kPartsPerThread = 4;
    static const int threads = MostThreads();
    if (ForcedParts() > 0 || threads == 1) return PartsFor(count, min_per_part);
    const int most = kPartsPerThread * threads;
    return static_cast<int>(
        std::max(1LL, std::min<long long>(most, count / std::max(1, min_per_part))));
}

namespace detail {

// One RunParts call as the pool sees it: parts are claimed in turn from
// `next`, by the calling thread and by any worker that takes the call up.
struct PartsCall {
    void (*run)(void* body, int part) = nullptr;
    void* body = nullptr;
    int parts = 0;
    std::atomic<int> next{1};      // part 0 is the caller's
    int inside = 0;                // other threads running parts of it (under the pool's lock)
    unsigned long long order = 0;  // when it was listed (under the pool's lock)

    // Runs parts until none is left to claim.
    void claimAll() {
        for (int p; (p = next.fetch_add(1, std::memory_order_relaxed)) < parts;) run(body, p);
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= parts; }
};

// Worker threads kept for the whole process: starting fresh threads for every
// loop cost about a millisecond a loop here, several per request. A worker
// waits for calls and runs parts of the oldest; the caller runs part 0 and
// then claims the parts nobody has taken, so a call ends even when every
// worker is busy with another call (two requests at once, or a loop inside a
// part) or none could be started.
class PartsPool {
public:
    static PartsPool& instance() {
        // Never destroyed: workers may still wait when the process ends.
        static PartsPool* pool = new PartsPool(MostThreads() - 1);
        return *pool;
    }

    void run(PartsCall& call) {
        const int helpers = std::min(call.parts - 1, workers_);
        if (helpers > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                call.order = ++listed_;
                calls_.push_back(&call);
            }
            for (int i = 0; i < helpers; ++i) wake_.notify_one();
            // A caller waiting for its own call may take parts of this one.
            left_.notify_all();
        }
        call.run(call.body, 0);
        call.claimAll();
        if (helpers == 0) return;
        // Every part is claimed. While other threads are still inside it,
        // this one runs parts of the calls listed after it (the loops
        // within those threads' parts) instead of waiting idle: two parts
        // of unequal length would otherwise leave it idle for the rest of
        // the longer one.
        std::unique_lock<std::mutex> lock(mutex_);
        const auto at = std::find(calls_.begin(), calls_.end(), &call);
        if (at != calls_.end()) calls_.erase(at);
        while (call.inside != 0) {
            const auto open = std::find_if(calls_.begin(), calls_.end(), [&](PartsCall* c) {
                return c->order > call.order && !c->exhausted();
            });
            if (open == calls_.end()) {
                left_.wait(lock);
                continue;
            }
            PartsCall* other = *open;
            ++other->inside;
            lock.unlock();
            other->claimAll();
            lock.lock();
            if (--other->inside == 0) left_.notify_all();
        }
    }

private:
    explicit PartsPool(int workers) {
        for (int i = 0; i < workers; ++i) {
            try {
                std::thread(&PartsPool::work, this).detach();
                ++workers_;
            } catch (const std::exception&) {
                break;  // the callers run what the missing workers would have
            }
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !calls_.empty(); });
            PartsCall* call = calls_.front();
            if (call->exhausted()) {
                // Nothing left to take: its caller no longer needs it listed.
                calls_.pop_front();
                continue;
            }
            ++call->inside;
            lock.unlock();
            call->claimAll();
            lock.lock();
            if (--call->inside == 0) left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, left_;
    std::deque<PartsCall*> calls_;
    unsigned long long listed_ = 0;  // calls listed so far
    int workers_ = 0;
};

}  // namespace detail

// Runs body(part, begin, end) for `parts` contiguous ranges covering
// first .. first + count - 1, part 0 on the calling thread and the others on
// the process's worker threads (MostThreads() - 1 of them, started on first
// use) or, when none is free, on the calling thread too; returns once all
// have ended. Which thread runs a part changes nothing a part computes. An
// exception of a part is thrown again here (the first part's first), after
// every part has ended. Safe from several threads at once and from within a
// part.
template <class Body>
void RunParts(int parts, int first, int count, Body body) {
    parts = std::max(1, parts);
    auto begin_of = [&](int p) {
        return first + static_cast<int>(static_cast<long long>(count) * p / parts);
    };
    if (parts == 1) {
        body(0, begin_of(0), begin_of(1));
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
    auto run = [&](int p) {
        try {
            body(p, begin_of(p), begin_of(p + 1));
        } catch (...) {
            failures[static_cast<std::size_t>(p)] = std::current_exception();
        }
    };
    detail::PartsCall call;
    call.run = [](void* r, int p) { (*static_cast<decltype(run)*>(r))(p); };
    call.body = &run;
    call.parts = parts;
    detail::PartsPool::instance().run(call);
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// The same over 0 .. count - 1.
template <class Body>
void RunParts(int parts, int count, Body body) {
    RunParts(parts, 0, count, std::move(body));
}

}  // namespace orvex
