# Suites of the container share of the template library (zy/zycontainers).
add_executable(zy_containers_tests
  ${CMAKE_CURRENT_LIST_DIR}/containers/assert_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containers/array_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containers/list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containers/bits_pool_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containers/graph_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/containers/address_space_test.cpp
)
target_link_libraries(zy_containers_tests PRIVATE zy GTest::gtest_main)
gtest_discover_tests(zy_containers_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "fast" TIMEOUT 60)
