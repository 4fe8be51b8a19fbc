# Suites of the geometry share: value types and simplices, exact numbers
# (checked against GMP, a test-only oracle), exact and filtered predicates.
add_executable(zy_geometry_tests
  ${CMAKE_CURRENT_LIST_DIR}/geometry/ValueTypesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/SimplexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/TimerRandomTest.cpp)
target_link_libraries(zy_geometry_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_geometry_tests PROPERTIES LABELS "fast" TIMEOUT 60)
