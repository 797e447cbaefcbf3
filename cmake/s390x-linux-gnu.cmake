# Cross-builds kestrova for IBM Z (s390x), a big-endian Linux, with Debian's
# g++-s390x-linux-gnu. Its programs run here through qemu-user, which CTest
# puts in front of them; on a little-endian host they are the only ones that
# can tell a float assembled from its bytes from one copied in host order.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program static, the tests too: then the emulator needs no s390x
# dynamic loader and libraries of its own to start them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Package qemu-user installs qemu-s390x, qemu-user-static qemu-s390x-static.
# Building needs neither; without one, running a test says what is missing.
find_program(KESTROVA_QEMU_S390X NAMES qemu-s390x qemu-s390x-static NO_CACHE)
if(NOT KESTROVA_QEMU_S390X)
  set(KESTROVA_QEMU_S390X qemu-s390x)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROVA_QEMU_S390X})
