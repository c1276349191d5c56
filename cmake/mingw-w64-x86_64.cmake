# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's MinGW-w64, without Qt: every
# .exe is linked statically, so that it runs on a Windows without the MinGW
# runtime DLLs.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-dll.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
