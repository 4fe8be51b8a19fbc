# Drawing widget with its plane cut and orientation repair, and the standalone
# viewer classes. Fixed-function OpenGL: the application must request a
# compatibility-profile context (MyGLDrawer::requestCompatibilityContext).
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets Test)
find_package(OpenGL REQUIRED)

set(viewer_dir ${CMAKE_CURRENT_SOURCE_DIR}/viewer)
add_library(viewer STATIC
  ${viewer_dir}/MyGLDrawer.h
  ${viewer_dir}/MyGLDrawer.cpp
  ${viewer_dir}/ClipMesh.h
  ${viewer_dir}/another_clipping.cpp
  ${viewer_dir}/OrientationRepair.h
  ${viewer_dir}/OrientationRepair.cpp
  ${viewer_dir}/Geometry.h
  ${viewer_dir}/Geometry.cpp
  ${viewer_dir}/View.h
  ${viewer_dir}/View.cpp
  ${viewer_dir}/OpenGLViewer.h
  ${viewer_dir}/OpenGLViewer.cpp)
set_target_properties(viewer PROPERTIES AUTOMOC ON)
target_include_directories(viewer PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(viewer PUBLIC cxx_std_17)
target_link_libraries(viewer PUBLIC orvex_idl Qt6::Widgets Qt6::OpenGL Qt6::OpenGLWidgets
                      OpenGL::GL OpenGL::GLU)
target_link_libraries(viewer PRIVATE base)
