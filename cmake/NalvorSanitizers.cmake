# NALVOR_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (including out-of-range float-to-int conversions,
# which GCC leaves out of 'undefined'); =thread with ThreadSanitizer. Any
# report aborts.
#
# NALVOR_BUILD_FUZZERS (clang only) instruments everything for libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets link the
# fuzzer's driver themselves (tests/fuzz).
set(_nalvor_ub -fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all)
if(NALVOR_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "NALVOR_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
    endif()
    if(NOT NALVOR_SANITIZE STREQUAL "")
        message(FATAL_ERROR "NALVOR_BUILD_FUZZERS brings its own sanitizers; leave NALVOR_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address ${_nalvor_ub} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address ${_nalvor_ub})
elseif(NALVOR_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address ${_nalvor_ub} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address ${_nalvor_ub})
elseif(NALVOR_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT NALVOR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "NALVOR_SANITIZE must be empty, 'address' or 'thread'")
endif()
