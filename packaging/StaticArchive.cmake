# SPDX-License-Identifier: Apache-2.0
# The archive for any Linux (cpack --preset release-static): vorlin and vorlin-sample linked
# statically, their man pages and completion, README, LICENSE and NOTICE, and the notices of the
# libraries linked into the programs. Unpacked, it is a prefix: bin/, share/man, share/bash-completion.

# The GNU C Library comes with the programs, so its licence and notices go with them; this
# build takes them from where Debian keeps them.
find_file(VORLIN_LGPL_TEXT LGPL-2.1 PATHS /usr/share/common-licenses NO_DEFAULT_PATH)
find_file(VORLIN_GLIBC_NOTICES copyright PATHS /usr/share/doc/libc6 NO_DEFAULT_PATH)
if(NOT VORLIN_LGPL_TEXT OR NOT VORLIN_GLIBC_NOTICES)
  message(FATAL_ERROR "The static build ships the C library's licence and notices: "
                      "/usr/share/common-licenses/LGPL-2.1 and /usr/share/doc/libc6/copyright "
                      "(Debian's base-files and libc6) are missing")
endif()
execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE VORLIN_GLIBC
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REPLACE "glibc " "" VORLIN_GLIBC_VERSION "${VORLIN_GLIBC}")
execute_process(COMMAND dpkg-query -W -f=\${Version} libc6-dev OUTPUT_VARIABLE VORLIN_GLIBC_DEBIAN
                ERROR_QUIET)
set(VORLIN_GCC_VERSION ${CMAKE_CXX_COMPILER_VERSION})
configure_file(THIRD-PARTY.in ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY @ONLY)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/NOTICE ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY
        DESTINATION .
        COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${VORLIN_LGPL_TEXT} DESTINATION licenses COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${VORLIN_GLIBC_NOTICES} DESTINATION licenses RENAME glibc
        COMPONENT archive EXCLUDE_FROM_ALL)

string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
set(CPACK_VORLIN_ARCHIVE_NAME vorlin-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
