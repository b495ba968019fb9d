# The layer check catches what it is for: run on a small tree whose siglib
# header includes an export header and whose platform source climbs with
# "../", it must fail and name both; on the same tree without them it passes.
# Usage: cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch dir> -P layer_rule_test.cmake
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/platform/ok.h "#include <cstddef>\n#include \"nalvor.h\"\n")
file(WRITE ${WORK}/siglib/ok.h "#include \"platform/ok.h\"\n")
file(WRITE ${WORK}/dll_project/ok.cpp "#include \"siglib/ok.h\"\n#include \"platform/ok.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CHECK} RESULT_VARIABLE _clean ERROR_VARIABLE _err)
if(NOT _clean EQUAL 0)
    message(FATAL_ERROR "a tree that keeps the rule was refused:\n${_err}")
endif()

file(WRITE ${WORK}/siglib/bad.h "#include \"dll_project/export_frame.h\"\n")
file(WRITE ${WORK}/platform/bad.cpp "  #  include \"../siglib/ok.h\"\n")
file(WRITE ${WORK}/tools/cli/bad.cpp "#include <siglib/ok.h>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -P ${CHECK} RESULT_VARIABLE _broken ERROR_VARIABLE _err)
if(_broken EQUAL 0)
    message(FATAL_ERROR "upward includes were not caught")
endif()
foreach(_want "siglib/bad.h: includes \"dll_project/export_frame.h\"" "platform/bad.cpp: includes \"../siglib/ok.h\""
              "tools/cli/bad.cpp: includes \"siglib/ok.h\"")
    string(FIND "${_err}" "${_want}" _at)
    if(_at LESS 0)
        message(FATAL_ERROR "the report does not name '${_want}':\n${_err}")
    endif()
endforeach()

# The tool and the recording library: the tool includes the library's face,
# never a header behind it, and the library nothing of the tool.
set(_tools ${WORK}/tools_tree)
file(REMOVE_RECURSE ${_tools})
file(WRITE ${_tools}/tools/recording/reader.h "#include <string>\n")
file(WRITE ${_tools}/tools/recording/face/nalvor_recording.hpp "#include \"../reader.h\"\n")
file(WRITE ${_tools}/tools/recording/reader.cpp "#include \"reader.h\"\n#include \"nalvor_status.h\"\n")
file(WRITE ${_tools}/tools/cli/command.h "#include \"nalvor_recording.hpp\"\n")
file(WRITE ${_tools}/tools/cli/command.cpp "#include \"command.h\"\n#include \"nalvor_analysis.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_tools} -P ${CHECK} RESULT_VARIABLE _clean ERROR_VARIABLE _err)
if(NOT _clean EQUAL 0)
    message(FATAL_ERROR "a tool that includes only the recording library's face was refused:\n${_err}")
endif()
file(WRITE ${_tools}/tools/cli/sneaky.cpp "#include \"command.h\"\n  # include <reader.h>\n")
file(WRITE ${_tools}/tools/cli/climbing.cpp "#include \"../recording/reader.h\"\n")
file(WRITE ${_tools}/tools/recording/upward.cpp "#include \"command.h\"\n")
file(WRITE ${_tools}/tools/web/server.cpp "#include \"command.h\"\n#include \"reader.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_tools} -P ${CHECK} RESULT_VARIABLE _broken ERROR_VARIABLE _err)
if(_broken EQUAL 0)
    message(FATAL_ERROR "includes across the tool and the recording library were not caught")
endif()
foreach(_want "tools/cli/sneaky.cpp: includes \"reader.h\", a private header of tools/recording"
              "tools/cli/climbing.cpp: includes \"../recording/reader.h\" through ../"
              "tools/recording/upward.cpp: includes \"command.h\", a header of tools/cli"
              "tools/web/server.cpp: includes \"command.h\", a header of tools/cli"
              "tools/web/server.cpp: includes \"reader.h\", a private header of tools/recording")
    string(FIND "${_err}" "${_want}" _at)
    if(_at LESS 0)
        message(FATAL_ERROR "the report does not name '${_want}':\n${_err}")
    endif()
endforeach()
