# Native 32-bit Linux build with the host's multilib GCC (Debian g++-multilib),
# to check the code where pointers, size_t and long are 32 bits wide:
#   cmake -S . -B build/m32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i686.cmake
# Not a cross build: the programs run on the host. The host's GoogleTest is
# 64-bit, so the tests build their own from its sources.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# SSE2 doubles, rounded as on the 64-bit builds (see mingw-w64-i686.cmake).
string(APPEND CMAKE_C_FLAGS_INIT " -m32 -msse2 -mfpmath=sse")
string(APPEND CMAKE_CXX_FLAGS_INIT " -m32 -msse2 -mfpmath=sse")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -m32")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -m32")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -m32")

# The kernel headers of -m32 code are found through /usr/include/asm, a link
# that Debian's gcc-multilib provides. That package conflicts with the cross
# compilers (g++-aarch64-linux-gnu), so where the link is missing the build
# makes the same one in its own tree, searched after the system's headers.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
    set(_nalvor_asm_root ${CMAKE_BINARY_DIR}/m32-kernel-headers)
    file(MAKE_DIRECTORY ${_nalvor_asm_root})
    if(NOT EXISTS ${_nalvor_asm_root}/asm)
        file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${_nalvor_asm_root}/asm SYMBOLIC)
    endif()
    string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${_nalvor_asm_root}")
    string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${_nalvor_asm_root}")
endif()

set(NALVOR_BUILD_GTEST ON CACHE BOOL "Build GoogleTest from source")
