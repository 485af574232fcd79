# SPDX-License-Identifier: MIT
# Install rules: the libraries, their headers under include/iopane/, a CMake
# package (find_package(IoPane CONFIG)) and a pkg-config file; and the CMake
# package of the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers install with their targets (FILE_SET HEADERS in src/CMakeLists.txt).
# Components: runtime (what a program needs to run: the shared libraries) and
# dev (what building one needs); a plain install installs both, and the
# Debian packages (cmake/Package.cmake) take one each.
install(TARGETS iopane_core iopane ${IOPANE_RESOURCE_TARGETS} EXPORT IoPaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/iopane-objects COMPONENT dev
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iopane COMPONENT dev)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/IoPane)
# A static build hands its private dependencies on to the host's link.
if(IOPANE_SHARED)
    set(IOPANE_CONFIG_STATIC_DEPENDENCIES "# Shared libraries: their private dependencies stay inside them.")
else()
    set(IOPANE_CONFIG_STATIC_DEPENDENCIES "# Static libraries: the host links their private dependencies too.
find_dependency(simdjson)
find_dependency(Qt6 COMPONENTS Network)
find_dependency(PkgConfig)
pkg_check_modules(RE2 REQUIRED QUIET IMPORTED_TARGET re2)")
endif()
install(EXPORT IoPaneTargets NAMESPACE IoPane:: DESTINATION ${config_dir} COMPONENT dev)
# The same package straight from the build tree: find_package(IoPane) with
# IoPane_DIR set to the build folder, no install needed.
export(EXPORT IoPaneTargets NAMESPACE IoPane:: FILE ${PROJECT_BINARY_DIR}/IoPaneTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/IoPaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/IoPaneConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/IoPaneConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/IoPaneConfig.cmake
              ${PROJECT_BINARY_DIR}/IoPaneConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT dev)

set(IOPANE_PC_REQUIRES_PRIVATE "")
if(NOT IOPANE_SHARED)
    set(IOPANE_PC_REQUIRES_PRIVATE "simdjson Qt6Network re2")
endif()
# The prefix is found from where the file lies, so the tree works wherever it
# is installed (cmake --install --prefix) or moved to; only absolute install
# folders are written as they are.
function(iopane_pc_dir out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(IOPANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    set(IOPANE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
iopane_pc_dir(IOPANE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
iopane_pc_dir(IOPANE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/iopane.pc.in ${PROJECT_BINARY_DIR}/iopane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/iopane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
# The Debian packages carry the licence in their own form instead.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# iopane-run and its manual page; the Debian package iopane-tools takes them.
# Installed elsewhere than /usr, it finds the libraries beside it through its
# run path; the Debian package's lie where the loader looks.
if(TARGET iopane-run)
    if(NOT IOPANE_DEB_PACKAGES)
        set_target_properties(iopane-run PROPERTIES
                              INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS iopane-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    set(man_page ${PROJECT_SOURCE_DIR}/tools/iopane-run/iopane-run.1)
    if(IOPANE_DEB_PACKAGES)
        # Debian's manual pages are compressed, without a time stamp.
        find_program(IOPANE_GZIP gzip REQUIRED)
        set(man_page ${PROJECT_BINARY_DIR}/debian/iopane-run.1.gz)
        add_custom_command(OUTPUT ${man_page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
            COMMAND ${IOPANE_GZIP} -9nc ${PROJECT_SOURCE_DIR}/tools/iopane-run/iopane-run.1 > ${man_page}
            DEPENDS ${PROJECT_SOURCE_DIR}/tools/iopane-run/iopane-run.1
            COMMENT "Compressing the manual page of iopane-run")
        add_custom_target(iopane_run_man_page ALL DEPENDS ${man_page})
    endif()
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
