#include "server/ServerOutput.h"

#include <cstdio>

namespace orvex {

// glibc ignores the size when it allocates the buffer itself (it takes the
// stream's block size, 4 KiB on a pipe or file), so the buffer is ours.
void UseFullyBufferedStdout() {
    static char buffer[kServerStdoutBuffer];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

PeriodicStdoutFlush::PeriodicStdoutFlush(std::chrono::milliseconds period)
    : period_(period), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!wake_.wait_for(lock, period_, [this] { return stop_; })) std::fflush(stdout);
      }) {}

PeriodicStdoutFlush::~PeriodicStdoutFlush() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    std::fflush(stdout);
}

}  // namespace orvex
