# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows user downloads: a ZIP that runs where it is unpacked, and an
# installer with a Start-menu entry and an uninstaller. Both hold the two
# programs, the Qt DLLs and plugins the window needs (ui/CMakeLists.txt),
# the README with the documents it links to (docs), the licence, and the
# sensor board's firmware in the folder firmware (firmware/CMakeLists.txt);
# the MinGW runtime is linked in.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/COPYING DESTINATION . RENAME COPYING.txt)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Korvix)
set(CPACK_PACKAGE_VENDOR Korvix)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "See live what an optical mouse sensor on the parallel port sees")
set(CPACK_PACKAGE_FILE_NAME korvix-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Korvix)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows_per_generator.cmake)
# Start menu: Korvix, and the uninstaller NSIS makes.
set(CPACK_PACKAGE_EXECUTABLES korvix Korvix)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_DISPLAY_NAME Korvix)
set(CPACK_NSIS_PACKAGE_NAME Korvix)
set(CPACK_NSIS_INSTALLED_ICON_NAME korvix.exe)
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer for a 64-bit program: it runs where korvix.exe runs
# (Wine's wine64 too) and installs into the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
