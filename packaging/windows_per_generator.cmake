# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack once for each package it makes. The ZIP unpacks into a folder
# of its own; the installer picks its folder itself.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
