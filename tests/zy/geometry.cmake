# Suites of the geometry share: value types and simplices, exact numbers
# (checked against GMP, a test-only oracle), exact and filtered predicates.
add_executable(zy_geometry_tests
  ${CMAKE_CURRENT_LIST_DIR}/geometry/value_types_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/simplex_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/timer_random_test.cpp)
target_link_libraries(zy_geometry_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_geometry_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "fast" TIMEOUT 60)

# GMP is the oracle of the exact-arithmetic tests only; the library has its own.
find_path(GMP_INCLUDE_DIR gmpxx.h REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
find_library(GMPXX_LIBRARY gmpxx REQUIRED)
add_executable(zy_exact_tests
  ${CMAKE_CURRENT_LIST_DIR}/geometry/exact_numbers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/predicates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/integer_predicates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/perturbed_filter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry/orthosphere_tests_test.cpp)
target_include_directories(zy_exact_tests PRIVATE ${GMP_INCLUDE_DIR})
target_link_libraries(zy_exact_tests PRIVATE zy GTest::gtest_main ${GMPXX_LIBRARY} ${GMP_LIBRARY})
# These suites compile the predicates' stages themselves, as the library does.
target_compile_options(zy_exact_tests PRIVATE -ffp-contract=off)
# The comparison of the integer stage with the rational one spends a minute in
# the rational reference: heavy.
gtest_discover_tests(zy_exact_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "-*SameSignsAsRational*"
  PROPERTIES LABELS "fast" TIMEOUT 120)
# Started first (COST): on two cores the longest test would otherwise end the run alone.
gtest_discover_tests(zy_exact_tests DISCOVERY_TIMEOUT 120 TEST_FILTER "*SameSignsAsRational*"
  PROPERTIES LABELS "heavy" TIMEOUT 900 COST 1000)
