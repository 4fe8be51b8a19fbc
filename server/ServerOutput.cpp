#include "server/ServerOutput.h"

#include <cstdio>

void UseFullyBufferedStdout() { std::setvbuf(stdout, nullptr, _IOFBF, kServerStdoutBuffer); }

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
