# SPDX-License-Identifier: MIT
# Every header under src/ is declared by its target, either as public (it
# installs) or as internal (it never does), so none is forgotten or installed
# by accident; and the tree says which is which: internal headers, and only
# they, sit in a folder named internal. SETS is a file that sets
# public_headers and internal_headers (and uninstalled_headers, those of a
# layer no installed target holds yet).
foreach(var SOURCE_DIR SETS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckHeaderSets.cmake needs -D${var}=...")
    endif()
endforeach()
include(${SETS})

file(GLOB_RECURSE headers ${SOURCE_DIR}/src/*.h)
set(problems "")
foreach(header ${headers})
    list(FIND public_headers ${header} in_public)
    list(FIND internal_headers ${header} in_internal)
    list(FIND uninstalled_headers ${header} in_uninstalled)
    if(NOT in_uninstalled EQUAL -1)
        # A layer built and tested in the tree that no installed target holds yet.
        continue()
    elseif(in_public EQUAL -1 AND in_internal EQUAL -1)
        string(APPEND problems "\n  ${header}: in no header set of any target")
    elseif(NOT in_public EQUAL -1 AND NOT in_internal EQUAL -1)
        string(APPEND problems "\n  ${header}: both public and internal")
    elseif(header MATCHES "/internal/" AND in_internal EQUAL -1)
        string(APPEND problems "\n  ${header}: in an internal folder but public")
    elseif(NOT header MATCHES "/internal/" AND in_public EQUAL -1)
        string(APPEND problems "\n  ${header}: internal but outside an internal folder")
    endif()
endforeach()
foreach(header ${internal_headers})
    if(NOT EXISTS ${header})
        string(APPEND problems "\n  ${header}: declared but missing")
    endif()
endforeach()
if(problems)
    message(FATAL_ERROR "header sets do not match src/:${problems}")
endif()
list(LENGTH public_headers public_count)
list(LENGTH internal_headers internal_count)
message("header sets ok: ${public_count} public, ${internal_count} internal")
