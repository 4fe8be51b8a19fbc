# The client application: main window form, its slots, the parameter dialogs and
# the file readers (library client_app), and the `client` program.
if(NOT TARGET viewer)
  message(STATUS "client application skipped: the viewer target is not built")
  return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGLWidgets Concurrent)

add_library(client_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app/ClientFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/ClientFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/app/Dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/Dialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/app/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/MainWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/app/MainWindowDerived.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/MainWindowDerived.h
  ${CMAKE_CURRENT_LIST_DIR}/app/OrvexMainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/OrvexMainWindow.h)
set_target_properties(client_app PROPERTIES AUTOMOC ON)
target_include_directories(client_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(client_app PUBLIC viewer orvex_idl orvex_corba Qt6::Widgets Qt6::OpenGLWidgets
                      Qt6::Concurrent PRIVATE base)

add_executable(client ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp)
target_link_libraries(client PRIVATE client_app)
