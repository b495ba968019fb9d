# Fails unless the PE image LIBRARY exports exactly the seven names, undecorated,
# at ordinals 1 to 7 in alphabetical order, imports only from the DLLs in
# IMPORTS (a ;-list, compared without case), that 32-bit exports leave their
# arguments to the caller (cdecl) and, unless stripped, that it has our own
# DllMain, not the runtime library's default one. Reads `objdump -p` and `objdump -t`.
# Usage: cmake -DOBJDUMP=... -DLIBRARY=Nalvor.dll -DIMPORTS="kernel32.dll;msvcrt.dll" -P check_pe_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
string(REPLACE ";" "," _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")

set(_imports)
set(_exports)
set(_rvas 0)
set(_export_rvas)
set(_base "")
set(_section "")
foreach(_line IN LISTS _lines)
    if(_line MATCHES "DLL Name: (.+)$")
        string(TOLOWER "${CMAKE_MATCH_1}" _dll)
        list(APPEND _imports "${_dll}")
    elseif(_line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
        set(_base ${CMAKE_MATCH_1})
    elseif(_line MATCHES "^Export Address Table --")
        set(_section address)
    elseif(_line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(_section names)
    elseif(_line MATCHES "^[^\t ]")
        set(_section "")
    elseif(_section STREQUAL "address" AND _line MATCHES "^\t\\[ *[0-9]+\\]")
        # A forwarder would send callers to another DLL.
        if(NOT _line MATCHES "Export RVA$")
            message(FATAL_ERROR "unexpected export table entry: ${_line}")
        endif()
        math(EXPR _rvas "${_rvas} + 1")
        if(_line MATCHES "\\] ([0-9a-fA-F]+) Export RVA$")
            list(APPEND _export_rvas ${CMAKE_MATCH_1})
        endif()
    elseif(_section STREQUAL "names" AND _line MATCHES "^\t\\[ *([0-9]+)\\] (\\+base\\[ *([0-9]+)\\] [0-9a-fA-F]+ )?([^ ]+)$")
        # Older objdump prints the index into the address table, newer ones
        # also the ordinal itself.
        if(CMAKE_MATCH_3)
            set(_ordinal ${CMAKE_MATCH_3})
        else()
            math(EXPR _ordinal "${CMAKE_MATCH_1} + ${_base}")
        endif()
        list(APPEND _exports "${CMAKE_MATCH_4}@${_ordinal}")
    endif()
endforeach()

list(SORT _exports)
set(_expected Calibrate@1 Compensate@2 EstTimePhaseGain@3 Estimate_ml_freq@4 GetMeasPart@5 Measure@6
              ShiftTimePhaseGain@7)
if(NOT _exports STREQUAL _expected)
    message(FATAL_ERROR "exports (name@ordinal) are '${_exports}', expected '${_expected}'")
endif()
if(NOT _rvas EQUAL 7)
    message(FATAL_ERROR "the export address table has ${_rvas} entries, expected 7")
endif()

# On 32-bit Windows the C calling convention leaves the arguments to the
# caller: an export that returns with `ret N` removes them itself (stdcall),
# and a host calling it as cdecl would lose its stack. Each export's code,
# found through the export table, is read up to the next symbol.
if(_out MATCHES "file format pei?-i386" AND _out MATCHES "\nImageBase[ \t]+([0-9a-fA-F]+)")
    set(_image_base ${CMAKE_MATCH_1})
    foreach(_rva IN LISTS _export_rvas)
        math(EXPR _from "0x${_image_base} + 0x${_rva}" OUTPUT_FORMAT HEXADECIMAL)
        math(EXPR _to "${_from} + 0x2000" OUTPUT_FORMAT HEXADECIMAL)
        execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --start-address=${_from} --stop-address=${_to}
            ${LIBRARY} OUTPUT_VARIABLE _asm RESULT_VARIABLE _rc)
        # From the function's own symbol line to the next one.
        if(_rc EQUAL 0 AND _asm MATCHES "\n[0-9a-f]+ <([^>]+)>:\n(.*)")
            set(_function ${CMAKE_MATCH_1})
            string(REGEX REPLACE "\n[0-9a-f]+ <[^>]+>:\n.*" "" _body "${CMAKE_MATCH_2}")
            if(_body MATCHES "\tret[wl]? +\\$")
                message(FATAL_ERROR "${_function} removes its own arguments (ret N): not cdecl")
            endif()
        endif()
    endforeach()
endif()

list(REMOVE_DUPLICATES _imports)
list(SORT _imports)
string(TOLOWER "${IMPORTS}" _allowed)
list(SORT _allowed)
if(NOT _imports STREQUAL _allowed)
    message(FATAL_ERROR "imported DLLs are '${_imports}', expected '${_allowed}'")
endif()
# The runtime's entry point calls DllMain; without ours the linker would
# silently take the runtime library's (from its dllmain.c).
execute_process(COMMAND ${OBJDUMP} -t ${LIBRARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(_rc EQUAL 0 AND _symbols MATCHES "\\(sec")
    if(NOT _symbols MATCHES " _?DllMain(@12)?\n")
        message(FATAL_ERROR "DllMain is missing from ${LIBRARY}")
    endif()
    if(_symbols MATCHES " dllmain\\.c\n")
        message(FATAL_ERROR "${LIBRARY} has the runtime's default DllMain")
    endif()
endif()
message(STATUS "exports: ${_exports}; imports: ${_imports}")
