# Cross-compiles mbxorder.exe for 64-bit Windows on Linux with mingw-w64 (Debian: the
# g++-mingw-w64-x86-64-posix package), linked statically so that the .exe needs no DLL beside it:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The tests then run under Wine, which CTest starts for each test executable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MBX_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix variant: its libstdc++ has std::mutex and std::thread (through winpthreads).
find_program(CMAKE_CXX_COMPILER NAMES ${MBX_MINGW_PREFIX}-g++-posix ${MBX_MINGW_PREFIX}-g++)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "no ${MBX_MINGW_PREFIX}-g++: install g++-mingw-w64-x86-64-posix (scripts/install-deps --windows)")
endif()
find_program(CMAKE_C_COMPILER NAMES ${MBX_MINGW_PREFIX}-gcc-posix ${MBX_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${MBX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MBX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(MBX_WINE NAMES wine64 wine)
  if(MBX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MBX_WINE})
  endif()
endif()
