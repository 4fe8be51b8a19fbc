add_executable(bench_fireworks bench_fireworks.cpp)
# The pass-by-pass reference lives with the tests (tests/client), which use it as
# their oracle.
target_link_libraries(bench_fireworks PRIVATE viewer benchmark::benchmark_main)

# One frame of 2 * 10^6 triangles through arrays beside corner by corner; needs a
# display (run it under xvfb-run).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(bench_frame bench_frame.cpp)
target_link_libraries(bench_frame PRIVATE viewer Qt6::Widgets Qt6::Test benchmark::benchmark)
