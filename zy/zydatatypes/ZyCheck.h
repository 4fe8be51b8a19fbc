#pragma once
// Invariant checks of the geometry and exact-number templates. They name the
// checked expression and the source module and stay on in every build type,
// because a broken invariant here means a wrong triangulation later.
#include <cstdio>
#include <cstdlib>

#define ZY_CHECK(cond, text, module)                                              \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", (text),    \
                   (module), __LINE__);                                           \
      std::fflush(stderr);                                                        \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
