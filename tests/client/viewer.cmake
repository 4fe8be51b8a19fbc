# Viewer suites. The orientation repair needs no display; everything that
# builds a widget runs under a virtual X server (the offscreen platform cannot
# host an OpenGL widget).
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets Test)

add_executable(viewer_fireworks_test viewer_fireworks_test.cpp)
target_link_libraries(viewer_fireworks_test PRIVATE viewer GTest::gtest_main)
gtest_discover_tests(viewer_fireworks_test DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "fast" TIMEOUT 60)

find_program(XVFB_RUN xvfb-run REQUIRED)
set(viewer_image_dir ${CMAKE_CURRENT_BINARY_DIR}/viewer_images)
file(MAKE_DIRECTORY ${viewer_image_dir})

add_executable(viewer_widget_test
  viewer_widget_main.cpp
  viewer_intake_test.cpp
  viewer_cut_test.cpp
  viewer_render_test.cpp
  viewer_legacy_test.cpp)
target_link_libraries(viewer_widget_test PRIVATE viewer Qt6::Test GTest::gtest)
target_compile_definitions(viewer_widget_test PRIVATE
  VIEWER_IMAGE_DIR="${viewer_image_dir}")

# One virtual display per suite (xvfb_test.sh wraps xvfb-run -a).
foreach(suite ViewerIntake ViewerCut ViewerRender ViewerLegacy)
  add_test(NAME ${suite}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_test.sh
                   $<TARGET_FILE:viewer_widget_test> --gtest_filter=${suite}.*:${suite}/*)
  set_tests_properties(${suite} PROPERTIES LABELS "fast" TIMEOUT 120 COST 60
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QTEST_FUNCTION_TIMEOUT=60000")
endforeach()
