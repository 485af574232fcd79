# SPDX-License-Identifier: MIT
# Debian packages of the shared libraries, made by CPack's DEB generator
# (scripts/package runs it; the deb preset configures for it):
#   libiopane1     the two shared libraries; shlibs and symbols files, and its
#                  dependencies on Qt 6 and simdjson worked out by dpkg-shlibdeps
#   libiopane-dev  the headers, the .so links, the CMake package and iopane.pc
#   iopane-tools   iopane-run, a command run in a window of its own, and its
#                  manual page
# The libraries lie where Debian's loader looks (/usr/lib/<multiarch>), so they
# carry no run path of their own, which Debian forbids in system libraries.
if(NOT IOPANE_SHARED)
    message(FATAL_ERROR "IOPANE_DEB_PACKAGES packages shared libraries; set IOPANE_SHARED=ON")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "IOPANE_DEB_PACKAGES needs CMAKE_INSTALL_PREFIX=/usr (the deb preset)")
endif()
set_target_properties(iopane_core iopane PROPERTIES INSTALL_RPATH "")

set(IOPANE_DEB_MAINTAINER "The IoPane developers <iopane@example.org>" CACHE STRING
    "Who the Debian packages name as their maintainer")
set(IOPANE_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages")
set(deb_version ${PROJECT_VERSION}-${IOPANE_DEB_REVISION})

# What Debian wants in each package's documentation folder: the licence in its
# machine-readable form, and a changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\([cC]\\) ([^\n]*)" line "${licence}")
set(IOPANE_DEB_COPYRIGHT "${CMAKE_MATCH_1}")
# The licence's own text, from its first sentence on, indented as DEP-5 asks,
# with " ." for an empty line.
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0 OR NOT IOPANE_DEB_COPYRIGHT)
    message(FATAL_ERROR "LICENSE is not the MIT licence text this file expects")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(IOPANE_DEB_LICENCE "\n ${licence}")
# SOURCE_DATE_EPOCH, when set, stands for now, as for the version stamp.
string(TIMESTAMP IOPANE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(IOPANE_DEB_VERSION ${deb_version})
set(deb_doc ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${deb_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${deb_doc}/changelog.Debian @ONLY)
find_program(IOPANE_GZIP gzip REQUIRED)
execute_process(COMMAND ${IOPANE_GZIP} -9nf ${deb_doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
set(components runtime dev)
set(packages libiopane1 libiopane-dev)
if(TARGET iopane-run)
    list(APPEND components tools)
    list(APPEND packages iopane-tools)
endif()
foreach(component package IN ZIP_LISTS components packages)
    install(FILES ${deb_doc}/copyright ${deb_doc}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
# Qt 6 is built with -reduce-relocations: a program that includes its headers
# must be compiled with -fPIC (-fPIE is not enough, qglobal.h says), and Qt's own
# pkg-config files do not say so, which is why iopane.pc does.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/libiopane-dev.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libiopane-dev
        COMPONENT dev)

set(CPACK_GENERATOR DEB)
# Each description below begins with its own summary line; CPack would put the
# project's summary before it unless the summary is CPack's own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_NAME iopane)
set(CPACK_PACKAGE_VENDOR "The IoPane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${IOPANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${IOPANE_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE iopane)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libiopane1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "console pane for Qt desktop programs (shared libraries)
IoPane gives a C++ desktop program a window that stands in for a text
console: a read-only pane shows the lines the program writes, and a one-line
box takes the lines the user types, through in-memory byte pipes.

This package holds the shared libraries: libiopane-core (streams, text
adapters, threads and the pipe, without Qt) and libiopane (the window, over
Qt 6 Widgets).")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# libiopane needs libiopane-core from the same package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/iopane-${PROJECT_VERSION}-Linux/runtime/usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Any later 1.x serves a program built against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Written by cmake/DebianSymbols.cmake once the files are staged.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/symbols
                                               ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianSymbols.cmake)
set(IOPANE_DEB_SYMBOLS ${PROJECT_BINARY_DIR}/debian/symbols)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libiopane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "console pane for Qt desktop programs (development files)
IoPane gives a C++ desktop program a window that stands in for a text
console: a read-only pane shows the lines the program writes, and a one-line
box takes the lines the user types, through in-memory byte pipes.

This package holds the headers, the CMake package (find_package(IoPane))
and the pkg-config file (iopane).")
# The headers include Qt's; the CMake package and iopane.pc ask for Qt6Widgets.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libiopane1 (= ${deb_version}), qt6-base-dev")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME iopane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "console pane for Qt desktop programs (iopane-run)
IoPane gives a C++ desktop program a window that stands in for a text
console: a read-only pane shows the lines the program writes, and a one-line
box takes the lines the user types, through in-memory byte pipes.

This package holds iopane-run, which runs a command in a window of its own,
under a pseudo-terminal or with pipes: its output as it comes, what is typed
to its input, Stop, Run Again, find and save, and its exit status.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# The libraries it links come from the same build, and in exactly this version.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libiopane1 (= ${deb_version})")

# The pre-build script sees only CPACK_ variables.
set(CPACK_IOPANE_SYMBOLS ${IOPANE_DEB_SYMBOLS})
set(CPACK_IOPANE_VERSION ${PROJECT_VERSION})
set(CPACK_IOPANE_LIBDIR ${CMAKE_INSTALL_LIBDIR})
include(CPack)
