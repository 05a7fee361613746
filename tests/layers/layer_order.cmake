# SPDX-License-Identifier: GPL-3.0-or-later
# The layers, from the bottom up, and the check that no folder includes one
# above it or beside it:
#     cmake -DSOURCE_DIR=<the source tree> -P layer_order.cmake
# A folder may include its own headers and those of any row below its own;
# folders on one row know nothing of each other. docs/architecture.md draws
# the same order.
cmake_minimum_required(VERSION 3.25)

set(korvix_layers
  "model"                  # what every layer shares: geometry, recorded frame, level image, quoting
  "portio files"           # the port's registers; the safe writer and the file formats
  "sensor simsensor"       # the sensor's protocol; the simulated chip
  "imaging replay"         # frame readout, canvas, the wiring report; a recording as a chip
  "acquisition stitching"  # the session, its sinks and statistics; the re-stitcher
  "app"                    # what both front ends share: the sensor source, the command line, the formats, the words
  "probe ui"               # the two front ends
)
# The sensor board's own program: it includes nothing of the host's, and
# nothing of the host's includes it.
set(korvix_apart firmware)
# Above every layer, so not checked.
set(korvix_unchecked tests bench)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layer_order.cmake: give -DSOURCE_DIR=<the source tree>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(row 0)
foreach(line IN LISTS korvix_layers)
  string(REPLACE " " ";" folders "${line}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${row})
  endforeach()
  math(EXPR row "${row} + 1")
endforeach()
foreach(folder IN LISTS korvix_apart)
  set(rank_${folder} apart)
endforeach()

set(faults "")
set(checked 0)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^([^/]+)/")
    continue()  # a source at the top of the tree: no folder to place
  endif()
  set(folder "${CMAKE_MATCH_1}")
  if(folder IN_LIST korvix_unchecked OR folder MATCHES "^build" OR folder MATCHES "^\\.")
    continue()
  endif()
  if(NOT DEFINED rank_${folder})
    list(APPEND faults "${source}: the folder ${folder}/ has no place in the layer order (tests/layers/layer_order.cmake)")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" named "${include}")
    string(REGEX REPLACE "/.*$" "" used "${named}")
    if(used STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_${used})
      list(APPEND faults "${source} includes \"${named}\": the folder ${used}/ has no place in the layer order")
    elseif(rank_${folder} STREQUAL "apart" OR rank_${used} STREQUAL "apart")
      list(APPEND faults "${source} includes \"${named}\": the firmware and the host's folders know nothing of each other")
    elseif(NOT rank_${used} LESS rank_${folder})
      list(APPEND faults "${source} includes \"${named}\": ${used}/ is not below ${folder}/")
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} include(s) against the layer order")
endif()
message(STATUS "layer order kept by ${checked} files")
