// Buffered progress and diagnostic lines of the surface operations.
//
// The operations print a line per vertex (valences, fit results). Written one
// printf at a time to a terminal that is a system call per line; collected
// here and handed to stdout in large blocks it costs next to nothing. Text goes
// through the process's stdout FILE, so its order with other printf output is
// kept as long as the buffer is flushed before foreign code that may print runs.
#pragma once

#include <string>

namespace orvex {

class DiagnosticBuffer {
public:
    DiagnosticBuffer() = default;
    // A buffer that keeps everything until it is handed on (appendTo): the
    // text of one part of a parallel loop, which must not reach stdout before
    // the parts ahead of it.
    struct Held {};
    explicit DiagnosticBuffer(Held) : held_(true) {}
    DiagnosticBuffer(const DiagnosticBuffer&) = delete;
    DiagnosticBuffer& operator=(const DiagnosticBuffer&) = delete;
    ~DiagnosticBuffer() {
        if (!held_) flush();
    }

    // printf-style line (or part of one).
    void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Fast appends for the per-vertex lines.
    void text(const char* s);
    void number(long long value);
    // `len` bytes of text, as they are.
    void append(const char* s, std::size_t len);

    // Makes room for as much text as is collected before it goes to stdout,
    // so that the buffer is not grown (and moved) later.
    void reserve();

    // Moves everything collected to the end of `other`.
    void appendTo(DiagnosticBuffer& other);

    // Hands everything collected to stdout and flushes stdout.
    void flush();

    // Hands everything collected to the stdout FILE without flushing it; call
    // before code that prints with printf, to keep the order of the lines.
    void release();

private:
    void spill();  // writes to stdout once the buffer is large
    std::string text_;
    bool held_ = false;
};

}  // namespace orvex
