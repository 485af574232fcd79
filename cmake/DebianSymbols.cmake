# SPDX-License-Identifier: MIT
# Run by CPack once the files are staged: writes the symbols file of libiopane1,
# every symbol the two libraries export, each at this version.
file(GLOB libraries ${CPACK_TEMPORARY_DIRECTORY}/runtime/usr/${CPACK_IOPANE_LIBDIR}/*.so.*.*)
if(NOT libraries)
    message(FATAL_ERROR "no shared libraries staged under ${CPACK_TEMPORARY_DIRECTORY}/runtime")
endif()
set(explicit "")
foreach(library IN LISTS libraries)
    list(APPEND explicit -e${library})
endforeach()
execute_process(COMMAND dpkg-gensymbols -q -plibiopane1 -v${CPACK_IOPANE_VERSION}
                        -P${CPACK_TEMPORARY_DIRECTORY}/runtime -O${CPACK_IOPANE_SYMBOLS} ${explicit}
                COMMAND_ERROR_IS_FATAL ANY)
# Which package a program builds against, for tools that check its version.
file(READ ${CPACK_IOPANE_SYMBOLS} symbols)
string(REGEX REPLACE "(\n|^)(lib[^\n]* #MINVER#)" "\\1\\2\n* Build-Depends-Package: libiopane-dev"
       symbols "${symbols}")
file(WRITE ${CPACK_IOPANE_SYMBOLS} "${symbols}")
