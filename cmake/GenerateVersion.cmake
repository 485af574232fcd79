# SPDX-License-Identifier: MIT
# Writes the version header with the build and revision numbers of this build:
# BUILD is the number of days since 1 January 2000 and REVISION the number of
# seconds since midnight divided by two, both in UTC. SOURCE_DATE_EPOCH, when
# set, stands for "now", so a rebuild from the same sources can be reproduced.
# The file is only rewritten when the numbers change; src/CMakeLists.txt runs
# this whenever a source of the libraries changes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(now $ENV{SOURCE_DATE_EPOCH})
else()
    string(TIMESTAMP now "%s" UTC)
endif()
math(EXPR epoch2000 "946684800")
math(EXPR build "(${now} - ${epoch2000}) / 86400")
math(EXPR revision "((${now} - ${epoch2000}) % 86400) / 2")
set(content "// Generated at build time by cmake/GenerateVersion.cmake; do not edit.
#pragma once

#define IOPANE_VERSION_MAJOR ${MAJOR}
#define IOPANE_VERSION_MINOR ${MINOR}
#define IOPANE_VERSION_BUILD ${build}
#define IOPANE_VERSION_REVISION ${revision}
#define IOPANE_VERSION_STRING \"${MAJOR}.${MINOR}.${build}.${revision}\"
")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
else()
    set(old "")
endif()
if(NOT old STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
