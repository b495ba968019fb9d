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

set(NALVOR_BUILD_GTEST ON CACHE BOOL "Build GoogleTest from source")
