// Invariant checks of the viewer that stay on in Release builds.
#ifndef ORVEX_CLIENT_VIEWERCHECK_H
#define ORVEX_CLIENT_VIEWERCHECK_H

#include <cstdio>
#include <cstdlib>

// Tests a condition whether or not NDEBUG is defined; on failure it prints the condition's text
// and place to stderr and aborts. The do/while (0) makes it one statement, usable in an unbraced
// if/else. The condition is evaluated exactly once.
#define VIEWER_CHECK(expr)                                                                    \
    do {                                                                                      \
        if (!(expr)) {                                                                        \
            std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", #expr, __FILE__, \
                         __LINE__);                                                           \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

#endif
