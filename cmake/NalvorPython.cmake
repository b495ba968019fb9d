# The Python interpreter for the tests of the command-line tool and of the
# Python package. Debian's /usr/bin/python3 comes first: python3-numpy and
# python3-pytest install into it, while another python3 found earlier on PATH
# (a pyenv one, say) may lack them. Set NALVOR_PYTHON to choose another.
find_program(NALVOR_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT NALVOR_PYTHON)
    find_program(NALVOR_PYTHON NAMES python3 python)
endif()

set(NALVOR_PYTHON_TESTS OFF)
if(NALVOR_BUILD_TESTS)
    if(NALVOR_PYTHON)
        execute_process(COMMAND ${NALVOR_PYTHON} -c "import numpy, pytest"
            RESULT_VARIABLE _nalvor_py_rc OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NALVOR_PYTHON AND _nalvor_py_rc EQUAL 0)
        set(NALVOR_PYTHON_TESTS ON)
    else()
        message(WARNING "No Python with numpy and pytest (NALVOR_PYTHON='${NALVOR_PYTHON}'): the tests of the "
                        "tool and the Python package are not registered (scripts/install-deps.sh python)")
    endif()
endif()
