# `cmake --install` also puts the Python package where the interpreter of
# NALVOR_PYTHON finds it: for the prefix ~/.local, the user's site-packages;
# for a prefix that is one of the interpreter's site directories' (Debian's
# /usr/local: dist-packages), that one; otherwise PREFIX/lib/pythonX.Y/
# site-packages, which then goes on PYTHONPATH. The package's three libraries
# are linked beside it, where the package looks for them first, so that it
# needs no variable. A minimal dist-info records the version for
# importlib.metadata and pip.
if(NOT NALVOR_PYTHON OR WIN32 OR CMAKE_CROSSCOMPILING OR NOT TARGET nalvor_recording_shared)
    return()
endif()

install(CODE "
set(_python \"${NALVOR_PYTHON}\")
set(_source \"${PROJECT_SOURCE_DIR}/python/src/nalvor\")
set(_version \"${PROJECT_VERSION}\")
set(_libdir \"${CMAKE_INSTALL_LIBDIR}\")
set(_libraries \"$<TARGET_FILE_NAME:nalvor>;$<TARGET_FILE_NAME:nalvor_analysis>;$<TARGET_FILE_NAME:nalvor_recording_shared>\")
set(_linked \"$<TARGET_LINKER_FILE_NAME:nalvor>;$<TARGET_LINKER_FILE_NAME:nalvor_analysis>;$<TARGET_LINKER_FILE_NAME:nalvor_recording_shared>\")
include(\"${PROJECT_SOURCE_DIR}/cmake/install_python_package.cmake\")
")
