# SPDX-License-Identifier: MIT
# The "docs" target: an API reference from the public headers' comments, with
# Doxygen (build/<preset>/docs/html/index.html). The headers are the targets'
# public header sets, so a header moved into an internal/ folder (a private
# set) leaves the reference with it. Doxygen's warnings are errors, except that
# public names without a comment fail the build only with
# IOPANE_DOCS_UNDOCUMENTED_ARE_ERRORS (otherwise they are listed).
find_package(Doxygen REQUIRED)
find_program(IOPANE_AWK NAMES awk mawk gawk REQUIRED)
option(IOPANE_DOCS_UNDOCUMENTED_ARE_ERRORS "Fail the docs target on undocumented public names" OFF)

set(IOPANE_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
# The generated version header is left out: its macros are described in version/Version.h.
set(public_headers "$<TARGET_PROPERTY:iopane_core,HEADER_SET>")
if(TARGET iopane)
    list(APPEND public_headers "$<TARGET_PROPERTY:iopane,HEADER_SET>")
endif()
set(IOPANE_DOCS_INPUT
    "$<JOIN:$<FILTER:${public_headers},EXCLUDE,^${PROJECT_BINARY_DIR}/>, \\\n    >")
configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/Doxyfile INPUT ${PROJECT_BINARY_DIR}/Doxyfile.in)

add_custom_command(
    OUTPUT ${IOPANE_DOCS_OUTPUT}/html/index.html
    COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${PROJECT_BINARY_DIR}/Doxyfile
            -DOUTPUT=${IOPANE_DOCS_OUTPUT}
            -DUNDOCUMENTED_ARE_ERRORS=${IOPANE_DOCS_UNDOCUMENTED_ARE_ERRORS}
            -P ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/cmake/doxygen-filter.awk
            ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
            "$<FILTER:${public_headers},EXCLUDE,^${PROJECT_BINARY_DIR}/>"
    COMMAND_EXPAND_LISTS
    COMMENT "Writing the API reference with Doxygen")
add_custom_target(docs ALL DEPENDS ${IOPANE_DOCS_OUTPUT}/html/index.html)
