# Container share of the template library: growth and allocation costs next
# to the standard library doing the same work in the same run.
add_executable(zy_containers_bench ${CMAKE_CURRENT_LIST_DIR}/containers_bench.cpp)
target_link_libraries(zy_containers_bench PRIVATE zy benchmark::benchmark_main)
