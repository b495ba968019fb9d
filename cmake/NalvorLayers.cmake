# The library is built in layers, each a target that links the one below it:
#
#   platform      vector primitives (storage, arithmetic, FFT, tone)
#   siglib        signal vectors, matrix, FFT object, interpolator
#   dll_project   the seven exports and their error frame
#
# A layer may include its own headers and those of the layers below it, never
# one above: platform includes nothing of ours, siglib only platform, the
# exports both; the analysis library (analysis/) the primitives and the
# public headers. Programs around the library (tools/, python/, examples/)
# use only the public headers in include/; within tools/, the tool (cli/)
# uses the recording library (recording/) only through its faces in
# recording/face/, the only folder of it on the tool's include path, and the
# recording library nothing of the tool (docs/layout.md). Headers are included through their
# layer's folder ("platform/primitives.h"); "../" paths are not used.
#
# Two things enforce the rule. Each layer's target exposes an include root that
# holds only its own folder (a link to it in the build tree), so a file cannot
# reach a header of a layer its target does not link; and the configure step
# scans every source for includes that break the rule (cmake/check_layers.cmake,
# also a test).

set(NALVOR_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layer_roots)

# Gives a_target the include root of a_layer: a directory with one entry, the
# layer's source folder. Where links cannot be made (some Windows file
# systems), the folder is copied at configure time instead: the rule holds,
# only edits to headers then need a fresh configure.
function(nalvor_layer_include_root a_target a_layer)
    set(_root ${NALVOR_LAYER_ROOTS}/${a_layer})
    if(NOT EXISTS ${_root}/${a_layer})
        file(MAKE_DIRECTORY ${_root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${a_layer} ${_root}/${a_layer} RESULT _result SYMBOLIC)
        if(NOT _result EQUAL 0)
            file(COPY ${PROJECT_SOURCE_DIR}/${a_layer} DESTINATION ${_root} FILES_MATCHING PATTERN "*.h")
        endif()
    endif()
    target_include_directories(${a_target} PUBLIC $<BUILD_INTERFACE:${_root}>)
endfunction()

set(NALVOR_CHECK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${NALVOR_CHECK_LAYERS_SCRIPT}
    RESULT_VARIABLE _nalvor_layers_result
    OUTPUT_VARIABLE _nalvor_layers_output
    ERROR_VARIABLE _nalvor_layers_output)
if(NOT _nalvor_layers_result EQUAL 0)
    message(FATAL_ERROR "${_nalvor_layers_output}")
endif()
