add_executable(bench_fireworks bench_fireworks.cpp)
# The pass-by-pass reference lives with the tests (tests/client), which use it as
# their oracle.
target_link_libraries(bench_fireworks PRIVATE viewer benchmark::benchmark_main)
