# libFuzzer targets of the client's four file readers (ORVEX_FUZZ, clang only).
# They need only the readers, QtCore and the generated interface types.
if(NOT ORVEX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVEX_FUZZ needs clang (libFuzzer): configure with CXX=clang++ CC=clang")
endif()

find_package(Qt6 REQUIRED COMPONENTS Core)
set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
               -fno-omit-frame-pointer)
foreach(reader mesh:1 particles3d:2 particles2d:3 apatch:4)
  string(REPLACE ":" ";" parts ${reader})
  list(GET parts 0 name)
  list(GET parts 1 number)
  add_executable(fuzz_${name}_reader
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/client_files_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/client/app/ClientFiles.cpp)
  # Includes are written from the repository root, as everywhere else.
  target_include_directories(fuzz_${name}_reader PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(fuzz_${name}_reader PRIVATE ORVEX_FUZZ_READER=${number})
  target_compile_options(fuzz_${name}_reader PRIVATE ${fuzz_flags})
  target_link_options(fuzz_${name}_reader PRIVATE ${fuzz_flags})
  target_link_libraries(fuzz_${name}_reader PRIVATE orvex_idl Qt6::Core)
endforeach()
# One goal for all four: the build tool builds several named goals one after
# another, so only one goal lets their compiles share the cores.
add_custom_target(fuzz_readers)
add_dependencies(fuzz_readers fuzz_mesh_reader fuzz_particles3d_reader fuzz_particles2d_reader
                 fuzz_apatch_reader)
