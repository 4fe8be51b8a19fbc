# Checks the include rules of the tree (run by CTest as `cmake -P`):
#  1. every quoted include names a file from the repository root
#     ("surface/SurfaceState.h"); the one exception is the generated "Orvex.hh";
#  2. a subsystem's private headers (those in a subfolder of its folder, such as
#     surface/decimation/) are included only by the subsystem itself and by its
#     own tests and benchmarks (tests/<subsystem>/, bench/<subsystem>/).
# The template library zy keeps all its headers in subfolders; all are public.
# Prints every offending line and fails when there is one.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository root> -P include_rules.cmake")
endif()

# Subsystem folders, longest first so that client/viewer wins over client.
set(subsystems client/viewer client/app base idl numeric zy output surface fitting meshing diffusion
               server)

function(subsystem_of path out)
  string(REGEX REPLACE "^(tests|bench)/" "" rest "${path}")
  foreach(s ${subsystems})
    string(LENGTH "${s}/" n)
    string(SUBSTRING "${rest}/" 0 ${n} head)
    if(head STREQUAL "${s}/")
      set(${out} ${s} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # tests/client/... belongs to the viewer and the application alike.
  if(rest MATCHES "^client/")
    set(${out} client PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.hh ${ROOT}/*.cc)
set(failures 0)
foreach(file ${sources})
  if(file MATCHES "^(build|\\.)")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  subsystem_of(${file} own)
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    if(name STREQUAL "Orvex.hh")
      continue()
    endif()
    if(NOT EXISTS ${ROOT}/${name})
      message("${file}: \"${name}\" is not named from the repository root")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    subsystem_of(${name} target)
    if(target STREQUAL "" OR target STREQUAL "zy" OR name MATCHES "^(tests|bench)/")
      continue()
    endif()
    string(REGEX REPLACE "^${target}/" "" inner "${name}")
    if(inner MATCHES "/" AND NOT own STREQUAL target
       AND NOT (own STREQUAL "client" AND target MATCHES "^client/"))
      message("${file}: \"${name}\" is private to ${target}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the rules")
endif()
list(LENGTH sources count)
message("include rules hold in ${count} files")
