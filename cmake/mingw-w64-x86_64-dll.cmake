# Cross build for 64-bit Windows with Debian's MinGW-w64, the posix thread
# model (std::thread, std::mutex). The runtime stays in its DLLs
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1), so that Qt's DLLs and the
# program share one C++ runtime; Qt is built with this file, and the copy kept
# beside the built Qt is what its qt.toolchain.cmake loads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUINTARO_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QUINTARO_MINGW}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUINTARO_MINGW}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUINTARO_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUINTARO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest and custom commands run the Windows programs here.
find_program(QUINTARO_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUINTARO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUINTARO_WINE})
endif()
