/*
 * Gathers text in one string and writes it to stdout in blocks. Appends other than number end in
 * spill, which writes once 65536 bytes are reached. A held buffer just grows until appendTo moves
 * its text into another buffer, whose own spill then decides.
 */
#include "surface/DiagnosticBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Check.h"

namespace orvex {

namespace {
constexpr std::size_t kSpillSize = 1 << 16;
}

void DiagnosticBuffer::print(const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        text_.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        const std::size_t old = text_.size();
        // The extra byte takes the terminating null and is then cut off: 300 characters grow the
        // string by 301, then leave 300.
        text_.resize(old + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&text_[old], static_cast<std::size_t>(n) + 1, fmt, again);
        text_.resize(old + static_cast<std::size_t>(n));
    }
    va_end(again);
    spill();
}

void DiagnosticBuffer::text(const char* s) {
    text_.append(s, std::strlen(s));
    spill();
}

void DiagnosticBuffer::append(const char* s, std::size_t len) {
    text_.append(s, len);
    spill();
}

void DiagnosticBuffer::number(long long value) {
    char digits[24];
    int len = 0;
    // Negating as unsigned also handles the smallest long long, whose magnitude no long long can
    // hold.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Runs at least once, so zero gives "0"; digits come out lowest first.
    do {
        digits[len++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[len++] = '-';
    while (len > 0) text_.push_back(digits[--len]);
}

void DiagnosticBuffer::reserve() { text_.reserve(kSpillSize + 256); }

void DiagnosticBuffer::appendTo(DiagnosticBuffer& other) {
    other.text_.append(text_);
    text_.clear();
    other.spill();
}

void DiagnosticBuffer::spill() {
    if (held_ || text_.size() < kSpillSize) return;
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
}

void DiagnosticBuffer::release() {
    ORVEX_CHECK(!held_);
    if (text_.empty()) return;
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
}

void DiagnosticBuffer::flush() {
    ORVEX_CHECK(!held_);
    if (!text_.empty()) {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        text_.clear();
    }
    std::fflush(stdout);
}

}  // namespace orvex
