#include "output/FixedText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvex {

void AppendFixed6(std::string& text, double v) {
    const double a = std::fabs(v);
    if (a < 9.0e12) {
        // With at most 50 significant bits, a times 10^6 = 2^6 * 15625 fits a
        // long double's 64 exactly, and its rounding to an integer (half to
        // even, the default mode) is printf's.
        std::uint64_t bits;
        std::memcpy(&bits, &a, sizeof bits);
        const std::uint64_t mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) |
                                       ((bits >> 52) != 0 ? std::uint64_t(1) << 52 : 0);
        const int significant = mantissa == 0 ? 0 : 53 - __builtin_ctzll(mantissa);
        if (significant <= 50) {
            const long double scaled = static_cast<long double>(a) * 1.0e6L;
            const unsigned long long n = static_cast<unsigned long long>(std::llrintl(scaled));
            char buf[40];
            char* const end = buf + sizeof buf;
            char* at = end;
            unsigned long long whole = n / 1000000, part = n % 1000000;
            for (int k = 0; k < 6; ++k, part /= 10) *--at = static_cast<char>('0' + part % 10);
            *--at = '.';
            do {
                *--at = static_cast<char>('0' + whole % 10);
                whole /= 10;
            } while (whole != 0);
            if (std::signbit(v)) *--at = '-';
            text.append(at, end);
            return;
        }
    }
    // Large, finely fractional, infinite or not a number: printf itself.
    char line[400];
    std::snprintf(line, sizeof line, "%lf", v);
    text += line;
}

void AppendInt(std::string& text, int n) {
    char buf[16];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
    text.append(buf, r.ptr);
}

}  // namespace orvex
