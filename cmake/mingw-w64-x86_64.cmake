# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building the Windows programs on Debian: MinGW-w64 (posix threads),
# run by Wine. Used by scripts/test-windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Qt for Windows, where scripts/build-qt-windows put it, is looked for
# beside MinGW's own libraries; its host tools (moc, rcc, uic) are the
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KORVIX_QT_WINDOWS})
if(KORVIX_QT_WINDOWS)
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVIX_QT_WINDOWS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file a program: no MinGW runtime DLLs to carry about.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(KORVIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KORVIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVIX_WINE})
endif()
