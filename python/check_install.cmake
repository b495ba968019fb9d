# Installs the package from a copy of its source with the commands README.md
# gives for Debian 12: a virtual environment that sees the system's packages
# (numpy, setuptools), and pip without build isolation, offline (no index:
# nothing may be downloaded). Then imports it from there, checks that its
# version is the header's, and makes one call.
# Variables: PYTHON, SOURCE, WORK, LIBRARY, ANALYSIS (the analysis library),
# VERSION (the header's).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# pip builds in the source tree; a copy keeps build/ and *.egg-info out of ours.
# The build reads the version from ../include/nalvor.h, as in the tree.
file(COPY ${SOURCE}/pyproject.toml ${SOURCE}/setup.py ${SOURCE}/README.md ${SOURCE}/src DESTINATION ${WORK}/source
     PATTERN __pycache__ EXCLUDE)
file(COPY ${SOURCE}/../include/nalvor.h DESTINATION ${WORK}/include)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

run(${PYTHON} -m venv --system-site-packages ${WORK}/venv)
set(venv_python ${WORK}/venv/bin/python)
run(${CMAKE_COMMAND} -E env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
    ${WORK}/venv/bin/pip install --no-build-isolation ${WORK}/source)
run(${CMAKE_COMMAND} -E env NALVOR_LIBRARY=${LIBRARY} NALVOR_ANALYSIS_LIBRARY=${ANALYSIS} ${venv_python} -c
    "import sys, nalvor, numpy as np; \
assert nalvor.__file__.startswith(sys.prefix), nalvor.__file__; \
from importlib import metadata; \
assert nalvor.__version__ == metadata.version('nalvor') == '${VERSION}', nalvor.__version__; \
x = np.exp(2j * np.pi * 0.1 * np.arange(64)); \
print(nalvor.meas_part(x, 10, 4).size, nalvor.estimate(x, x, method='refined').method)")
message(STATUS "pip install of the package works offline")
