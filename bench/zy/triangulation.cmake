# Regular triangulation of random weighted points in 3-D beside CGAL's
# Regular_triangulation_3 on the same points (CGAL is a bench-only reference).
find_package(CGAL REQUIRED)
add_executable(zy_triangulation_bench ${CMAKE_CURRENT_LIST_DIR}/triangulation_bench.cpp)
target_link_libraries(zy_triangulation_bench PRIVATE zy CGAL::CGAL benchmark::benchmark)

# Degenerate and badly scaled point sets (lattices, parallel planes, a sphere,
# a tiny box) and one hard exact power test, beside CGAL in the same run.
add_executable(zy_degenerate_bench ${CMAKE_CURRENT_LIST_DIR}/degenerate_bench.cpp)
target_link_libraries(zy_degenerate_bench PRIVATE zy CGAL::CGAL benchmark::benchmark)

# 10^6 random points: cold (fresh child processes, with peak memory) and warm
# beside CGAL, and the power diagram beside the plain triangulation.
add_executable(zy_million_bench ${CMAKE_CURRENT_LIST_DIR}/million_bench.cpp)
target_link_libraries(zy_million_bench PRIVATE zy CGAL::CGAL benchmark::benchmark)
