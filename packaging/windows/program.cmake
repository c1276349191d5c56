# SPDX-License-Identifier: GPL-3.0-or-later
# Quintaro.exe for Windows, included by ui/ for a Windows build: a GUI program
# (no console window) that still answers --help and --version in the console
# it is started from, with the program's icon and a version resource, and that
# marks itself running for the installer.
enable_language(RC)
set_target_properties(quintaro PROPERTIES OUTPUT_NAME Quintaro)
target_sources(quintaro PRIVATE ${PROJECT_SOURCE_DIR}/ui/console_windows.cpp
  ${PROJECT_SOURCE_DIR}/packaging/windows/running_windows.cpp)

# The .ico is painted by the icon code of the Linux icons, run on the build
# machine: a cross build cannot run its own programs.
set(QUINTARO_ICON_RENDERER "" CACHE FILEPATH "The build machine's quintaro-render-icons, which paints the .ico")
if(NOT QUINTARO_ICON_RENDERER)
  message(FATAL_ERROR "A Windows build needs QUINTARO_ICON_RENDERER: a native build's quintaro-render-icons "
    "(scripts/windows builds it)")
endif()
set(QUINTARO_ICO ${CMAKE_CURRENT_BINARY_DIR}/Quintaro.ico)
add_custom_command(OUTPUT ${QUINTARO_ICO}
  COMMAND ${QUINTARO_ICON_RENDERER} --ico ${QUINTARO_ICO} 16 20 24 32 40 48 64 128 256
  DEPENDS ${QUINTARO_ICON_RENDERER}
  COMMENT "Painting the Windows icon"
  VERBATIM)
add_custom_target(quintaro-ico DEPENDS ${QUINTARO_ICO})

set(QUINTARO_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0)
set(QUINTARO_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0)
set(QUINTARO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/Quintaro.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/quintaro.manifest.in ${QUINTARO_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/quintaro.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Quintaro.rc @ONLY)
target_sources(quintaro PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/Quintaro.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Quintaro.rc PROPERTIES
  OBJECT_DEPENDS "${QUINTARO_ICO};${QUINTARO_MANIFEST}")
add_dependencies(quintaro quintaro-ico)
