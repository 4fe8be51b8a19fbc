#pragma once
// The server's standard output: fully buffered, so that an operation printing
// hundreds of megabytes of progress lines does not pay one write per line,
// and still seen promptly: every operation flushes it when it ends
// (Orvex_impl), and a flusher thread flushes it at least once a second while
// one runs. All text goes through the one stdout FILE (DiagnosticBuffer
// included), so the order of lines is whatever order they were printed in.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvex {

// Gives stdout a full buffer of kServerStdoutBuffer bytes. Call before
// anything is printed on stdout.
constexpr std::size_t kServerStdoutBuffer = 1 << 16;
void UseFullyBufferedStdout();

// Flushes stdout every `period` from its own thread until destroyed (the
// destructor flushes once more and joins the thread).
class PeriodicStdoutFlush {
public:
    explicit PeriodicStdoutFlush(std::chrono::milliseconds period = std::chrono::seconds(1));
    ~PeriodicStdoutFlush();
    PeriodicStdoutFlush(const PeriodicStdoutFlush&) = delete;
    PeriodicStdoutFlush& operator=(const PeriodicStdoutFlush&) = delete;

private:
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything above is set
};

}  // namespace orvex
