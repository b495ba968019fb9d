# Shared part of the MinGW-w64 cross toolchains; the files beside it set
# NALVOR_MINGW_TRIPLE and include it. Needs the posix thread variant of the
# cross compilers: the win32 variant of GCC 12 has no std::thread or
# std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${NALVOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NALVOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NALVOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NALVOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A 32-bit Windows caller guarantees a stack aligned to 4 bytes only (GCC
# realigns the 32-bit functions that need more, by default), and on
# 64-bit Windows GCC cannot always realign the stack for 32-byte AVX data (its
# bug 54412): an aligned vector move to the stack could then fault. Assembling
# every aligned move as its unaligned twin (as fast on aligned data) keeps
# SIMD code paths chosen at run time (target attributes with
# __builtin_cpu_supports) safe; no -march here, so the baseline stays SSE2.
string(APPEND CMAKE_C_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wa,-muse-unaligned-vector-move")

# The C and C++ runtimes of GCC and winpthread go into each binary, so that
# Nalvor.dll and the test programs need no DLLs beyond those of the system.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -static")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh)
