# A library's include directory is a folder of the build tree holding one link, to the library's
# own source folder (build/layers/opl/opl -> opl/). So a library sees its own headers and those of
# the libraries it links, whose folders come with them, and nothing of a layer above it:
# `#include "host/..."` in opl/ does not compile. The tools, tests and benchmarks, above every
# layer, include from the source root.
get_filename_component(TUNEBLK_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# tuneblk_layer_include(TARGET): TARGET and its users include from the current source folder.
function(tuneblk_layer_include target)
  file(RELATIVE_PATH folder "${TUNEBLK_SOURCE_ROOT}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(stage "${CMAKE_BINARY_DIR}/layers/${folder}")
  set(link_target "")
  if(IS_SYMLINK "${stage}/${folder}")
    file(READ_SYMLINK "${stage}/${folder}" link_target)
  endif()
  if(NOT link_target STREQUAL CMAKE_CURRENT_SOURCE_DIR)  # new, or a build tree of a moved checkout
    file(MAKE_DIRECTORY "${stage}")
    file(REMOVE "${stage}/${folder}")  # the link alone, never what it points to
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${stage}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${stage}")
  else()
    target_include_directories(${target} PUBLIC "${stage}")
  endif()
endfunction()
