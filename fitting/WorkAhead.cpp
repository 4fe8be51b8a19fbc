#include "fitting/WorkAhead.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvex {

WorkAhead::WorkAhead(int count, int chunk, int helpers, std::function<void(int, int)> work)
    : count_(std::max(count, 0)),
      chunk_(std::max(chunk, 1)),
      chunks_((count_ + chunk_ - 1) / chunk_),
      work_(std::move(work)),
      state_(new std::atomic<int>[static_cast<std::size_t>(chunks_)]) {
    for (int c = 0; c < chunks_; ++c) state_[c].store(kPending, std::memory_order_relaxed);
    // The caller does chunks too: a helper for the last chunk would idle.
    const int wanted = std::min(helpers, chunks_ - 1);
    try {
        threads_.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
        for (int h = 0; h < wanted; ++h) threads_.emplace_back([this] { runHelper(); });
    } catch (const std::system_error&) {
        // No more threads to be had: ready() does the rest.
    } catch (const std::bad_alloc&) {
    }
}

WorkAhead::~WorkAhead() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : threads_) t.join();
}

int WorkAhead::DefaultHelpers() {
    cpu_set_t set;
    int processors = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
    else
        processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(0, std::min(processors, 8) - 1);
}

void WorkAhead::finish(int c, int state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_[c].store(state, std::memory_order_release);
    }
    finished_.notify_all();
}

void WorkAhead::runHelper() {
    while (!stop_.load(std::memory_order_relaxed)) {
        const int c = next_.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks_) return;
        int state = kDone;
        try {
            work_(c * chunk_, std::min(count_, (c + 1) * chunk_));
        } catch (...) {
            state = kFailed;  // done again, and the throw seen, on the caller's thread
        }
        finish(c, state);
    }
}

void WorkAhead::ready(int i) {
    if (i < 0 || i >= count_) return;
    const int c = i / chunk_;
    if (state_[c].load(std::memory_order_acquire) == kDone) return;
    // Take every chunk up to c that nobody has taken yet.
    int n = next_.load(std::memory_order_relaxed);
    while (n <= c) {
        if (next_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
            work_(n * chunk_, std::min(count_, (n + 1) * chunk_));
            finish(n, kDone);
            n = n + 1;
        }
    }
    int state = state_[c].load(std::memory_order_acquire);
    if (state == kPending) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] {
            state = state_[c].load(std::memory_order_acquire);
            return state != kPending;
        });
    }
    if (state == kFailed) {
        work_(c * chunk_, std::min(count_, (c + 1) * chunk_));
        state_[c].store(kDone, std::memory_order_relaxed);
    }
}

}  // namespace orvex
