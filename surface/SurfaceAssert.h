// Invariant checks of the surface code. They stay on in every build type:
// a broken invariant is our bug, and going on would corrupt the shared state.
#pragma once

#include <cstdio>
#include <cstdlib>

#define SURFACE_ASSERT(expr)                                                                  \
    do {                                                                                      \
        if (!(expr)) {                                                                        \
            std::fflush(stdout);                                                              \
            std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", #expr, __FILE__, \
                         __LINE__);                                                           \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)
