# Cross build for Linux on 64-bit ARM (Raspberry-Pi-class boards) with
# Debian's g++-aarch64-linux-gnu; the tests run under qemu-user:
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-aarch64.cmake
# NEON is part of every AArch64 processor, so the baseline needs no -march.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under user-mode QEMU, which finds the target's dynamic
# loader and libraries under -L.
find_program(NALVOR_QEMU_AARCH64 qemu-aarch64)
if(NALVOR_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NALVOR_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()
