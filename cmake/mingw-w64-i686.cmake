# Cross-builds kestrova.exe for 32-bit Windows (x86) with Debian's MinGW-w64
# (package g++-mingw-w64-i686): the same build as cmake/mingw-w64-x86_64.cmake
# with the i686 tools. Programs built here run on Linux through wine, which
# CTest puts in front of them; they need wine's 32-bit half (wine32) and a
# machine that runs 32-bit x86 code (scripts/i386.sh tells).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model is named outright, not left to the alternatives
# system, whose default (win32) has no std::mutex in GCC 12, which GoogleTest
# needs. Its pthread layer is linked in statically like the rest.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes go into the program itself, so that it needs no DLL
# beyond those that come with Windows. The link time would make every build
# differ; the header's time stamp stays zero.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
