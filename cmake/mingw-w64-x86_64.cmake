# Cross build for 64-bit Windows with Debian's MinGW-w64. The posix thread
# model gives std::thread and std::mutex; everything is linked statically so
# that the .exe files run on a Windows without the MinGW runtime DLLs.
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

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets ctest and custom commands run the Windows programs here.
find_program(QUINTARO_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUINTARO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUINTARO_WINE})
endif()
