# Suites of the triangulation share (zy/zycg): regular triangulations, flips,
# vertex removal and power diagrams, checked against CGAL's regular
# triangulations and the radical Voronoi cells of the voro++ command
# (test-only oracles).
find_package(CGAL REQUIRED)
find_program(ORVEX_VORO_EXE voro++ REQUIRED)

add_executable(zy_triangulation_tests
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/complex_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/regular_vs_cgal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/removal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/power_diagram_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/planar_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/container_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangulation/simplex_map_test.cpp)
target_compile_definitions(zy_triangulation_tests PRIVATE ORVEX_VORO_EXE="${ORVEX_VORO_EXE}")
target_link_libraries(zy_triangulation_tests PRIVATE zy CGAL::CGAL GTest::gtest_main)
# Cases of ten thousand points and the lattice cases (many exact evaluations)
# form the heavy set.
gtest_discover_tests(zy_triangulation_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-*n10000*:*Lattice*"
  PROPERTIES LABELS "fast" TIMEOUT 120)
gtest_discover_tests(zy_triangulation_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "*n10000*:*Lattice*"
  PROPERTIES LABELS "heavy" TIMEOUT 900)

# Hostile input without CGAL: removal and moves on lattices, spheres and
# planes, coincident and non-finite points, identifier recycling.
add_executable(zy_hostile_tests ${CMAKE_CURRENT_LIST_DIR}/triangulation/hostile_input_test.cpp)
target_link_libraries(zy_hostile_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_hostile_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-*Heavy*" PROPERTIES LABELS "fast" TIMEOUT 300)
gtest_discover_tests(zy_hostile_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "*Heavy*" PROPERTIES LABELS "heavy" TIMEOUT 1800)

# The position table of the triangulation (coincident points) against a map,
# and its memo of undecided orientations against the orientations it keeps.
add_executable(zy_position_table_tests ${CMAKE_CURRENT_LIST_DIR}/triangulation/position_table_test.cpp)
target_link_libraries(zy_position_table_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_position_table_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "fast" TIMEOUT 120)

# Checksums of the triangulation's and the power diagram's results on a fixed
# set of inputs, recorded before the speed work: any change of result fails.
add_executable(zy_checksum_tests ${CMAKE_CURRENT_LIST_DIR}/triangulation/result_checksum_test.cpp)
target_link_libraries(zy_checksum_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_checksum_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "fast" TIMEOUT 600)

# A flip's graph references changed once per edge against simplex by simplex.
add_executable(zy_flip_edge_tests ${CMAKE_CURRENT_LIST_DIR}/triangulation/flip_edge_counts_test.cpp)
target_link_libraries(zy_flip_edge_tests PRIVATE zy GTest::gtest_main)
# The bulk insertion counts every flip of a large set: over a minute under the
# sanitizers, where the smaller cases of the suite run the same code.
gtest_discover_tests(zy_flip_edge_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-DeferredCounts.BulkInsertion*"
  PROPERTIES LABELS "fast" TIMEOUT 300)
gtest_discover_tests(zy_flip_edge_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "DeferredCounts.BulkInsertion*"
  TEST_LIST zy_bulk_flip_counts PROPERTIES LABELS "fast" TIMEOUT 300)
orvex_release_only(zy_bulk_flip_counts fast)
