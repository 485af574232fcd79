# SPDX-License-Identifier: MIT
# Builds and runs the consumer project, in one of these modes:
#   MODE=installed  installs IoPane from BUILD_DIR into a fresh prefix first
#   MODE=buildtree  uses the package that BUILD_DIR exports, without installing
#   MODE=subdirectory  builds IoPane from SOURCE_DIR inside the consumer
#   MODE=package    uses the Debian packages installed under PREFIX (/usr, or
#                   the usr/ of a throw-away dpkg root; scripts/package)
#   (installed and package also build a window-only host with pkg-config, the
#   former from the installed tree moved elsewhere; CXX is the compiler for it)
# SETS names the file with the targets' public and internal headers.
if(MODE STREQUAL "package")
    set(needed MODE SOURCE_DIR WORK_DIR CXX PREFIX)
else()
    set(needed MODE SOURCE_DIR BUILD_DIR WORK_DIR CXX SETS)
endif()
foreach(var ${needed})
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunConsumer.cmake needs -D${var}=...")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

# The installed tree says under which licence it comes, in the text and in
# the package metadata.
function(expect_licence prefix)
    file(GLOB licence ${prefix}/share/doc/*/LICENSE)
    if(NOT licence)
        message(FATAL_ERROR "no LICENSE installed under ${prefix}/share/doc")
    endif()
    file(STRINGS ${licence} first LIMIT_COUNT 1)
    if(NOT first STREQUAL "MIT License")
        message(FATAL_ERROR "${licence} begins with '${first}', not 'MIT License'")
    endif()
    file(GLOB pc ${prefix}/lib*/pkgconfig/iopane.pc ${prefix}/lib/*/pkgconfig/iopane.pc)
    file(STRINGS ${pc} licence_line REGEX "^License:")
    if(NOT licence_line STREQUAL "License: MIT")
        message(FATAL_ERROR "${pc} says '${licence_line}', not 'License: MIT'")
    endif()
endfunction()

# The package file decides from how IoPane was built, not from a constant,
# and a shared build asks the host for none of its private dependencies.
function(expect_package_config prefix)
    file(GLOB_RECURSE config ${prefix}/IoPaneConfig.cmake)
    file(STRINGS ${config} constant REGEX "if\\((NOT +)?(ON|OFF|TRUE|FALSE|YES|NO|Y|N|[0-9]+)\\)")
    if(constant)
        message(FATAL_ERROR "${config} tests a constant: ${constant}")
    endif()
    file(STRINGS ${config} simdjson REGEX "find_dependency\\(simdjson")
    if(SHARED AND simdjson)
        message(FATAL_ERROR "${config} of shared libraries asks for simdjson: ${simdjson}")
    endif()
endfunction()

# Builds WindowOnlyHost.cpp with nothing but what pkg-config says, and runs it
# with no library path: the libraries must find each other from anywhere.
function(run_pkg_config_host prefix)
    file(GLOB pc_dir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    # A static tree's libraries bring their private dependencies along.
    set(static "")
    if(NOT SHARED)
        set(static --static)
    endif()
    execute_process(COMMAND pkg-config ${static} --cflags --libs iopane
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    execute_process(COMMAND pkg-config --variable=libdir iopane
                    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config does not know iopane in ${pc_dir}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(DEFINED SETS)
        expect_public_headers(${prefix} "${flags}")
    endif()
    set(host ${WORK_DIR}/window-only-host)
    run(${CXX} ${SOURCE_DIR}/tests/consumer/WindowOnlyHost.cpp -Wl,--as-needed ${flags}
        -Wl,-rpath,${libdir} -o ${host})
    # Otherwise the host's own search path would find the core and prove nothing.
    execute_process(COMMAND readelf -d ${host} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
    if(SHARED AND (NOT result EQUAL 0 OR NOT dynamic MATCHES "libiopane\\.so\\.1"
                   OR dynamic MATCHES "libiopane-core"))
        message(FATAL_ERROR "the window-only host should need libiopane.so.1 alone:\n${dynamic}")
    endif()
    # Unless the tree is one the loader must be told of (host_library_path).
    set(ENV{LD_LIBRARY_PATH} "${host_library_path}")
    execute_process(COMMAND ${host} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0 OR NOT out MATCHES "window-only host ok")
        message(FATAL_ERROR "the pkg-config host failed (${result}): ${out}${err}")
    endif()
endfunction()

# Exactly the targets' public headers install, and each compiles on its own
# with the installed tree's flags, so none leans on an internal header.
function(expect_public_headers prefix flags)
    include(${SETS})
    set(expected "")
    foreach(header ${public_headers})
        foreach(base ${SOURCE_DIR}/src/ ${BUILD_DIR}/generated/)
            string(LENGTH ${base} length)
            string(SUBSTRING ${header} 0 ${length} start)
            if(start STREQUAL base)
                string(SUBSTRING ${header} ${length} -1 header)
            endif()
        endforeach()
        list(APPEND expected ${header})
    endforeach()
    file(GLOB_RECURSE installed RELATIVE ${prefix}/include/iopane ${prefix}/include/iopane/*)
    list(SORT expected)
    list(SORT installed)
    if(NOT installed STREQUAL expected)
        message(FATAL_ERROR "installed headers differ from the public ones:\n"
                            "installed: ${installed}\nexpected:  ${expected}")
    endif()
    foreach(header ${installed})
        run(${CXX} -fsyntax-only -x c++ ${flags} ${prefix}/include/iopane/${header})
    endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(consumer_build ${WORK_DIR}/build)
if(MODE STREQUAL "installed")
    set(prefix ${WORK_DIR}/prefix)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
    expect_licence(${prefix})
    expect_package_config(${prefix})
    # Wherever the tree ends up, it works from there.
    set(moved ${WORK_DIR}/moved/elsewhere)
    file(MAKE_DIRECTORY ${WORK_DIR}/moved)
    file(RENAME ${prefix} ${moved})
    set(prefix ${moved})
    set(ENV{QT_QPA_PLATFORM} offscreen)
    run_pkg_config_host(${prefix})
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer_build} -G Ninja
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
elseif(MODE STREQUAL "buildtree")
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer_build} -G Ninja
        -DIoPane_DIR=${BUILD_DIR} -DCMAKE_BUILD_TYPE=Release)
elseif(MODE STREQUAL "package")
    # Debian's copyright file in place of LICENSE, and iopane.pc's licence.
    file(STRINGS ${PREFIX}/share/doc/libiopane1/copyright licence REGEX "^License:")
    if(NOT licence STREQUAL "License: Expat")
        message(FATAL_ERROR "libiopane1's copyright file names '${licence}', not Expat (MIT)")
    endif()
    set(ENV{QT_QPA_PLATFORM} offscreen)
    # The system's loader finds the packaged libraries in /usr; under a
    # throw-away root it has to be told where they are.
    set(SHARED ON)
    if(NOT PREFIX STREQUAL "/usr")
        file(GLOB host_library_path ${PREFIX}/lib/*/libiopane.so.1)
        cmake_path(GET host_library_path PARENT_PATH host_library_path)
        set(ENV{LD_LIBRARY_PATH} ${host_library_path})
    endif()
    run_pkg_config_host(${PREFIX})
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer_build} -G Ninja
        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
    file(STRINGS ${consumer_build}/CMakeCache.txt found REGEX "^IoPane_DIR:")
    if(NOT found MATCHES "=${PREFIX}/lib/")
        message(FATAL_ERROR "the consumer found IoPane elsewhere than in ${PREFIX}: ${found}")
    endif()
elseif(MODE STREQUAL "subdirectory")
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer_build} -G Ninja
        -DIOPANE_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release)
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
run(${CMAKE_COMMAND} --build ${consumer_build})
set(ENV{QT_QPA_PLATFORM} offscreen)
run(${consumer_build}/consumer)
