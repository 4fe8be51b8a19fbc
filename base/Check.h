#pragma once
// Our own invariants, checked in every build type (Release defines NDEBUG, so
// assert() would vanish there): a broken invariant is our bug, and going on
// would corrupt shared state. A failure flushes what was printed so far, names
// the expression and the place, and ends the process.

#include <cstdio>
#include <cstdlib>

#define ORVEX_CHECK(expr)                                                                  \
    do {                                                                                   \
        if (!(expr)) {                                                                     \
            std::fflush(stdout);                                                           \
            std::fprintf(stderr, "Check failed: %s (%s:%d)\n", #expr, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
