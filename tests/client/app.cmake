# Tests of the client application. The GUI programs run under a virtual X server
# (the OpenGL view needs a real GL context); each program is one CTest entry.
if(NOT TARGET client_app)
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Test)
find_program(XVFB_RUN xvfb-run REQUIRED)  # used by xvfb_test.sh

set(app_test_dir ${CMAKE_CURRENT_LIST_DIR}/app)

add_executable(client_app_files_test ${app_test_dir}/app_files_test.cpp)
target_link_libraries(client_app_files_test PRIVATE client_app GTest::gtest_main)
target_compile_definitions(client_app_files_test PRIVATE
  ORVEX_REFUSED_FILES_DIR="${CMAKE_CURRENT_LIST_DIR}/refused_files"
  ORVEX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
gtest_discover_tests(client_app_files_test DISCOVERY_TIMEOUT 120 TEST_PREFIX "client." PROPERTIES LABELS "fast" TIMEOUT 60)

function(client_app_gui_test name label timeout)
  add_executable(${name} ${app_test_dir}/GuiTestMain.cpp ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE client_app GTest::gtest Qt6::Test)
  # xvfb_test.sh: a virtual display of its own, starting at a random number so that
  # parallel GUI tests do not race for the same one.
  add_test(NAME client.${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_test.sh $<TARGET_FILE:${name}>)
  # The window suites are the longest tests and come last in the list: a cost
  # (their time-out, which is in their order) has a parallel run start them
  # first, so that no core idles at the end while one of them runs alone.
  set_tests_properties(client.${name} PROPERTIES
    LABELS "${label}" TIMEOUT ${timeout} COST ${timeout}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QTEST_FUNCTION_TIMEOUT=120000")
endfunction()

client_app_gui_test(client_app_form_test fast 120 ${app_test_dir}/app_form_test.cpp)
client_app_gui_test(client_app_window_test fast 120 ${app_test_dir}/app_window_test.cpp)

# End to end with a private naming service and the real server.
if(TARGET orvex_test_server)
  client_app_gui_test(client_app_e2e_test heavy 300 ${app_test_dir}/app_end_to_end_test.cpp)
  target_link_libraries(client_app_e2e_test PRIVATE orvex_test_server)
  target_compile_definitions(client_app_e2e_test PRIVATE
    ORVEX_TEST_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/test-artifacts")
endif()

# Slot arguments and result display against a recording stand-in for the server.
if(TARGET orvex_test_server)
  client_app_gui_test(client_app_slots_test fast 240 ${app_test_dir}/app_slot_arguments_test.cpp)
  target_link_libraries(client_app_slots_test PRIVATE orvex_test_server)
endif()

# Hermite subdivision and the fits from the menu, judged on the picture on the screen.
if(TARGET orvex_test_server)
  client_app_gui_test(client_app_fit_test heavy 300 ${app_test_dir}/app_surface_fit_test.cpp)
  target_link_libraries(client_app_fit_test PRIVATE orvex_test_server surface_fixtures)
  target_compile_definitions(client_app_fit_test PRIVATE
    ORVEX_TEST_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/test-artifacts")
endif()

# The A-patch file round trip: a NURBS fit's "myp.patch" read by the client's reader and
# re-fitted by the server through readAPatch.
if(TARGET orvex_test_server)
  add_executable(client_app_apatch_round_trip_test ${app_test_dir}/app_apatch_round_trip_test.cpp)
  target_link_libraries(client_app_apatch_round_trip_test PRIVATE client_app orvex_test_server
                        surface_fixtures GTest::gtest_main)
  gtest_discover_tests(client_app_apatch_round_trip_test TEST_PREFIX "client."
                       PROPERTIES LABELS "fast" TIMEOUT 300)
endif()
