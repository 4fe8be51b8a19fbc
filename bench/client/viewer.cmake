add_executable(bench_fireworks bench_fireworks.cpp)
# The pass-by-pass reference lives with the tests, which use it as their oracle.
target_include_directories(bench_fireworks PRIVATE ${PROJECT_SOURCE_DIR}/tests/client)
target_link_libraries(bench_fireworks PRIVATE viewer benchmark::benchmark_main)
