#include "fitting/WorkAhead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "base/ParallelParts.h"

namespace orvex {

WorkAhead::WorkAhead(int count, int chunk, int helpers, std::function<void(int)> work)
    : count_(std::max(count, 0)),
      chunk_(std::max(chunk, 1)),
      chunks_((count_ + chunk_ - 1) / chunk_),
      work_(std::move(work)),
      done_(new std::atomic<bool>[static_cast<std::size_t>(count_)]) {
    for (int i = 0; i < count_; ++i) done_[i].store(false, std::memory_order_relaxed);
    // The first chunk is the loop's own at once: a helper for it would race it.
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
        const int end = std::min(count_, (c + 1) * chunk_);
        for (int i = c * chunk_; i < end; ++i) {
            if (stop_.load(std::memory_order_relaxed)) return;
            // The loop has gone past: it did this element itself.
            if (i < passed_.load(std::memory_order_relaxed)) continue;
            try {
                work_(i);
            } catch (...) {
                continue;  // left to the loop, which sees the throw itself
            }
            done_[i].store(true, std::memory_order_release);
        }
    }
}

bool WorkAhead::done(int i) {
    if (i < 0 || i >= count_) return false;
    if (done_[i].load(std::memory_order_acquire)) return true;
    passed_.store(i + 1, std::memory_order_relaxed);
    // Chunks up to i's that no helper has taken are the loop's from now on.
    const int c = i / chunk_;
    int n = next_.load(std::memory_order_relaxed);
    while (n <= c && !next_.compare_exchange_weak(n, c + 1, std::memory_order_relaxed)) {
    }
    return done_[i].load(std::memory_order_acquire);
}

}  // namespace orvex
