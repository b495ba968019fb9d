# What `cmake --install` puts in place: the headers, the shared libraries
# (libnalvor and libnalvor_analysis), a CMake package (find_package(Nalvor)
# -> Nalvor::nalvor and Nalvor::analysis) and a pkg-config file for each
# library. The nalvor tool installs itself from tools/cli.
include(CMakePackageConfigHelpers)

set(NALVOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Nalvor)

install(TARGETS nalvor nalvor_analysis EXPORT NalvorTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/nalvor.h ${PROJECT_SOURCE_DIR}/include/nalvor_analysis.h
              ${PROJECT_SOURCE_DIR}/include/nalvor_status.h ${PROJECT_SOURCE_DIR}/include/nalvor_pi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT NalvorTargets NAMESPACE Nalvor:: DESTINATION ${NALVOR_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/NalvorConfig.cmake.in
    ${PROJECT_BINARY_DIR}/NalvorConfig.cmake INSTALL_DESTINATION ${NALVOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NalvorConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NalvorConfig.cmake ${PROJECT_BINARY_DIR}/NalvorConfigVersion.cmake
    DESTINATION ${NALVOR_CMAKE_DIR})

# The prefix is found relative to the .pc file, so that an installation moved
# or installed with `cmake --install --prefix` elsewhere stays correct.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(NALVOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    file(RELATIVE_PATH _pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
    set(NALVOR_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
foreach(_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
        set(NALVOR_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
    else()
        set(NALVOR_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
    endif()
endforeach()
foreach(_pc nalvor nalvor-analysis)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
