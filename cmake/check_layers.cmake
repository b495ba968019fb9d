# Fails when a source includes from a layer above its own, or through "../".
# Usage: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# The layers and what each may include (besides the public headers in
# include/ and the standard library); see cmake/NalvorLayers.cmake.
cmake_minimum_required(VERSION 3.16)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(_layers platform siglib dll_project analysis)
set(_allowed_platform platform)
set(_allowed_siglib platform siglib)
set(_allowed_dll_project platform siglib dll_project)
# The analysis library stands beside the core: it calls the exports through
# the public header and uses the primitives, never the core's internals.
set(_allowed_analysis platform analysis)
# Programs around the library see only the public headers.
set(_outside tools python examples gr-nalvor)

set(_problems "")
function(_check_folder a_folder a_allowed)
    file(GLOB_RECURSE _files ${SOURCE_DIR}/${a_folder}/*.h ${SOURCE_DIR}/${a_folder}/*.hpp
         ${SOURCE_DIR}/${a_folder}/*.cpp ${SOURCE_DIR}/${a_folder}/*.c)
    foreach(_file ${_files})
        file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(_line ${_lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" _path "${_line}")
            file(RELATIVE_PATH _shown ${SOURCE_DIR} ${_file})
            # The recording library's faces alone reach the headers behind them.
            if(_shown MATCHES "^tools/recording/face/[^/]+$" AND _path MATCHES "^\\.\\./[^/]+$")
                continue()
            endif()
            if(_path MATCHES "(^|/)\\.\\./")
                list(APPEND _problems "${_shown}: includes \"${_path}\" through ../ (include it through its layer's folder)")
                continue()
            endif()
            string(REGEX MATCH "^[^/]+" _top "${_path}")
            set(_allowed_list ${a_allowed})
            if(_top IN_LIST _layers AND NOT _top IN_LIST _allowed_list)
                list(APPEND _problems "${_shown}: includes \"${_path}\" from layer ${_top}, which ${a_folder} may not use")
            endif()
        endforeach()
    endforeach()
    set(_problems ${_problems} PARENT_SCOPE)
endfunction()

foreach(_layer ${_layers})
    _check_folder(${_layer} "${_allowed_${_layer}}")
endforeach()
foreach(_folder ${_outside})
    _check_folder(${_folder} "")
endforeach()

# Above the library, the tool is built on the recording library: tools/cli
# includes from tools/recording only its faces in tools/recording/face/ (the
# C++ one for the tool and the C one), the only folder of the library on the
# tool's include path, never a header behind them; tools/recording includes
# nothing of the tool. Both include their own headers by bare name, so the
# rule is also kept by name: a header of the other folder named in an
# include breaks it.
function(_header_names a_folder a_out)
    file(GLOB _headers ${SOURCE_DIR}/${a_folder}/*.h ${SOURCE_DIR}/${a_folder}/*.hpp)
    set(_names "")
    foreach(_header ${_headers})
        get_filename_component(_name ${_header} NAME)
        list(APPEND _names ${_name})
    endforeach()
    set(${a_out} ${_names} PARENT_SCOPE)
endfunction()
function(_check_names a_folder a_forbidden a_what)
    file(GLOB_RECURSE _files ${SOURCE_DIR}/${a_folder}/*.h ${SOURCE_DIR}/${a_folder}/*.hpp
         ${SOURCE_DIR}/${a_folder}/*.cpp ${SOURCE_DIR}/${a_folder}/*.c)
    foreach(_file ${_files})
        file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(_line ${_lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" _path "${_line}")
            get_filename_component(_name "${_path}" NAME)
            if(_name IN_LIST a_forbidden)
                file(RELATIVE_PATH _shown ${SOURCE_DIR} ${_file})
                list(APPEND _problems "${_shown}: includes \"${_path}\", ${a_what}")
            endif()
        endforeach()
    endforeach()
    set(_problems ${_problems} PARENT_SCOPE)
endfunction()
_header_names(tools/recording _recording_headers)
_header_names(tools/cli _cli_headers)
_check_names(tools/cli "${_recording_headers}"
             "a private header of tools/recording (the tool includes nalvor_recording.hpp)")
_check_names(tools/recording "${_cli_headers}" "a header of tools/cli, the layer above tools/recording")
# The page server (tools/web) stands beside the recording library, under the
# tool: nothing of the tool, nothing behind the recording library's faces.
_check_names(tools/web "${_cli_headers}" "a header of tools/cli, the layer above tools/web")
_check_names(tools/web "${_recording_headers}" "a private header of tools/recording")

if(_problems)
    string(REPLACE ";" "\n  " _text "${_problems}")
    message(FATAL_ERROR "layer rule broken (see cmake/NalvorLayers.cmake):\n  ${_text}")
endif()
