# Run by `cmake --install` (see NalvorPythonInstall.cmake) with _python,
# _source, _version, _libdir, _libraries (the files) and _linked (the names
# the package looks for). Honours DESTDIR and --prefix.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
get_filename_component(_prefix "${_prefix}" ABSOLUTE)
execute_process(
    COMMAND "${_python}" -c "
import os, site, sys, sysconfig
prefix = os.path.realpath(sys.argv[1])
if site.ENABLE_USER_SITE and prefix == os.path.realpath(site.getuserbase()):
    print(site.getusersitepackages())
else:
    inside = [p for p in site.getsitepackages() if os.path.realpath(p).startswith(prefix + os.sep)]
    print(inside[0] if inside else sysconfig.get_path('purelib', 'posix_prefix', vars={'base': prefix, 'platbase': prefix}))
" "${_prefix}"
    OUTPUT_VARIABLE _site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR _site STREQUAL "")
    message(WARNING "cannot ask ${_python} where packages go: the Python package is not installed")
    return()
endif()

# file(INSTALL) prefixes DESTDIR itself; the links and files below need it
# spelt out.
file(GLOB _modules "${_source}/*.py")
file(INSTALL ${_modules} DESTINATION "${_site}/nalvor")
set(_package "$ENV{DESTDIR}${_site}/nalvor")
# Links from the package to the installed libraries, relative so that the
# tree can be moved as a whole.
file(RELATIVE_PATH _up "${_site}/nalvor" "${_prefix}/${_libdir}")
string(REGEX REPLACE "/$" "" _up "${_up}")
foreach(_file _name IN ZIP_LISTS _libraries _linked)
    message(STATUS "Installing: ${_package}/${_name} -> ${_up}/${_file}")
    file(REMOVE "${_package}/${_name}")
    file(CREATE_LINK "${_up}/${_file}" "${_package}/${_name}" SYMBOLIC)
endforeach()
set(_info "$ENV{DESTDIR}${_site}/nalvor-${_version}.dist-info")
file(WRITE "${_info}/METADATA" "Metadata-Version: 2.1\nName: nalvor\nVersion: ${_version}\n")
file(WRITE "${_info}/INSTALLER" "cmake\n")
file(WRITE "${_info}/top_level.txt" "nalvor\n")
message(STATUS "Installed the Python package into ${_site}")
