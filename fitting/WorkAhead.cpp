#include "fitting/WorkAhead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ParallelParts.h"

namespace orvex {

WorkAhead::WorkAhead(int count, int chunk, int helpers, std::function<void(int)> work)
    : count_(std::max(count, 0)),
      chunk_(std::max(chunk, 1)),
      chunks_((count_ + chunk_ - 1) / chunk_),
      work_(std::move(work)),
      claim_(new std::atomic<Holder>[static_cast<std::size_t>(chunks_)]),
      state_(new std::atomic<Step>[static_cast<std::size_t>(count_)]) {
    // The first chunk is the loop's own at once: it asks for it first.
    for (int c = 0; c < chunks_; ++c)
        claim_[c].store(c == 0 ? Holder::kLoop : Holder::kFree, std::memory_order_relaxed);
    for (int i = 0; i < count_; ++i) state_[i].store(Step::kPending, std::memory_order_relaxed);
    const int wanted = std::min(helpers, chunks_ - 1);
    try {
        threads_.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
        for (int h = 0; h < wanted; ++h) threads_.emplace_back([this] { runHelper(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the loop does the rest.
    } catch (const std::bad_alloc&) {
    }
}

WorkAhead::~WorkAhead() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : threads_) t.join();
}

int WorkAhead::DefaultHelpers() { return MostThreads() - 1; }

void WorkAhead::runHelper() {
    while (!stop_.load(std::memory_order_relaxed)) {
        const int c = next_.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks_) return;
        Holder free = Holder::kFree;
        // The loop got there first: the chunk is its own.
        if (!claim_[c].compare_exchange_strong(free, Holder::kHelper, std::memory_order_relaxed))
            continue;
        const int end = std::min(count_, (c + 1) * chunk_);
        for (int i = c * chunk_; i < end; ++i) {
            if (stop_.load(std::memory_order_relaxed)) return;
            Step pending = Step::kPending;
            // The loop has caught up and took i: the rest of the chunk is its
            // own as it gets there; further chunks are worth more.
            if (!state_[i].compare_exchange_strong(pending, Step::kWorking,
                                                   std::memory_order_relaxed))
                break;
            Step result = Step::kFinished;
            try {
                work_(i);
            } catch (...) {
                result = Step::kLeftToLoop;  // the loop sees the throw itself
            }
            state_[i].store(result, std::memory_order_release);
        }
    }
}

bool WorkAhead::done(int i) {
    if (i < 0 || i >= count_) return false;
    const int c = i / chunk_;
    // Chunks up to i's that no helper has tried are the loop's from now on.
    int n = next_.load(std::memory_order_relaxed);
    while (n <= c && !next_.compare_exchange_weak(n, c + 1, std::memory_order_relaxed)) {
    }
    Holder holder = Holder::kFree;
    if (claim_[c].compare_exchange_strong(holder, Holder::kLoop, std::memory_order_relaxed) ||
        holder == Holder::kLoop)
        return false;
    // A helper holds the chunk: the loop takes i unless the helper has begun
    // it, and then waits for that one element.
    Step state = Step::kPending;
    if (state_[i].compare_exchange_strong(state, Step::kTaken, std::memory_order_acquire))
        return false;
    for (int spins = 0; state == Step::kWorking; ++spins) {
        if (spins >= 64) std::this_thread::yield();
        state = state_[i].load(std::memory_order_acquire);
    }
    return state == Step::kFinished;
}

}  // namespace orvex
