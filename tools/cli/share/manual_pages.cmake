# Writes a manual page for nalvor and for each subcommand its --help lists,
# with help2man, into OUT (man1/). Run at build time with TOOL, HELP2MAN,
# VERSION and OUT.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} --help failed")
endif()
string(REGEX REPLACE ".*\nSubcommands:\n" "" _list "${_help}")
string(REGEX MATCHALL "\n?  [a-z][a-z0-9-]* +[^\n]*" _rows "${_list}")

# help2man's include files: where to read on, for each page.
set(_includes "${OUT}/../includes")
file(MAKE_DIRECTORY "${_includes}")
set(_see_all "")
foreach(_row ${_rows})
    string(REGEX REPLACE "^\n?  ([a-z][a-z0-9-]*) +.*$" "\\1" _sub "${_row}")
    string(APPEND _see_all ".BR nalvor-${_sub} (1),\n")
endforeach()
file(WRITE "${_includes}/nalvor.h2m" "[SEE ALSO]\n${_see_all}and the documentation in the source tree: README.md and docs/.\n")
file(WRITE "${_includes}/subcommand.h2m" "[SEE ALSO]\n.BR nalvor (1),\nand docs/cli.md in the source tree.\n")

function(page _program _name _summary _include)
    execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --version-string=${VERSION}
                            --name=${_summary} --include=${_include} --output=${OUT}/${_name}.1 "${_program}"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "help2man failed for ${_name}")
    endif()
endfunction()

page("${TOOL}" nalvor "measure and correct delay, phase and gain between IQ recordings" "${_includes}/nalvor.h2m")
set(_wrappers "${OUT}/../wrappers")
file(MAKE_DIRECTORY "${_wrappers}")
foreach(_row ${_rows})
    string(REGEX REPLACE "^\n?  ([a-z][a-z0-9-]*) +(.*)$" "\\1;\\2" _parts "${_row}")
    list(GET _parts 0 _sub)
    list(GET _parts 1 _summary)
    # help2man runs a program; this one is the tool with the subcommand given.
    set(_wrapper "${_wrappers}/nalvor-${_sub}")
    file(WRITE "${_wrapper}" "#!/bin/sh\nexec \"${TOOL}\" ${_sub} \"$@\"\n")
    file(CHMOD "${_wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
    page("${_wrapper}" nalvor-${_sub} "${_summary}" "${_includes}/subcommand.h2m")
endforeach()
