// Invariant checks of the geometry template library.
//
// ZY_ASSERT(expr) stays active in every build type (Release defines NDEBUG,
// which would silence <cassert>). On failure it prints the expression text and
// the source file to the standard error stream, flushes it and aborts, so a
// broken invariant never lets the process go on with corrupted structures.
// Write the expression exactly as the message should read it, e.g.
// ZY_ASSERT(getNum()>0) prints "getNum()>0".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zy {

// Prints "Assertion failed: <expr>, file <file>, line <line>" and aborts.
// The file is reduced to its base name so the message does not depend on
// where the tree was checked out. Kept out of line and cold, so that a check
// costs its callers one compare and branch and small checked accessors stay
// inlined.
[[noreturn, gnu::cold, gnu::noinline]] inline void assertionFailed(const char* expr,
                                                                   const char* file, int line) {
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, base, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zy

// Small accessors on the hot paths of the triangulation (checked neighbour
// and flag reads) are inlined even where a large translation unit has used up
// the compiler's inlining budget.
#define ZY_ALWAYS_INLINE __attribute__((always_inline)) inline

#define ZY_ASSERT(expr)                             \
    (static_cast<bool>(expr) ? static_cast<void>(0) \
                             : ::zy::assertionFailed(#expr, __FILE__, __LINE__))
