# SPDX-License-Identifier: GPL-3.0-or-later
# The layer check run on a small tree with a fault of each kind: each must
# be named, and the includes that point down must not be.
#     cmake -DCHECK=layer_order.cmake -DFIXTURE=fixture -P layer_order_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree whose includes point up:\n${said}")
endif()
set(expected
  "imaging/canvas.h includes \"stitching/restitcher.h\": stitching/ is not below imaging/"
  "model/geometry.h includes \"portio/port_io.h\": portio/ is not below model/"
  "acquisition/session.h includes \"stitching/restitcher.h\": stitching/ is not below acquisition/"
  "firmware/bridge.c includes \"model/frame_geometry.h\": the firmware and the host's folders know nothing of each other"
  "sensor/link.cpp includes \"firmware/protocol.h\": the firmware and the host's folders know nothing of each other"
  "gadgets/thing.h: the folder gadgets/ has no place in the layer order"
  "app/choice.cpp includes \"gizmo/widget.h\": the folder gizmo/ has no place in the layer order"
  "7 include(s) against the layer order"
)
foreach(line IN LISTS expected)
  string(FIND "${said}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say: ${line}\nIt said:\n${said}")
  endif()
endforeach()
foreach(quiet "ui/window.cpp" "pixel_rect" "model/quoted.h" "bridge.h\"")
  string(FIND "${said}" "${quiet}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check found fault with an include that is allowed (${quiet}):\n${said}")
  endif()
endforeach()
