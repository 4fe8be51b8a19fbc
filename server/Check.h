#pragma once
// Our own invariants: checked in every build type (Release defines NDEBUG, so
// assert() would vanish there). A failure names the expression and the file.

#include <cstdio>
#include <cstdlib>

#define ORVEX_CHECK(expr)                                                                  \
    do {                                                                                   \
        if (!(expr)) {                                                                     \
            std::fprintf(stderr, "Check failed: %s (%s:%d)\n", #expr, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
