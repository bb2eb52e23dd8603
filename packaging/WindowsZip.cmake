# SPDX-License-Identifier: Apache-2.0
# The Windows release: cpack -G ZIP (or cpack --preset windows) in build/windows makes
# vorlin-<version>-win64.zip, one folder with vorlin.exe, vorlin-sample.exe, the README, the
# licence's LICENSE and NOTICE, and the notices of the run-time linked into the programs. Man
# pages and the bash completion have no use there.

# The MinGW-w64 run-time is linked into the programs, so its notices go with them; this build
# takes them from where Debian keeps them on the build machine (not under the cross-compiler's
# root).
find_file(VORLIN_MINGW_NOTICES copyright PATHS /usr/share/doc/mingw-w64-x86-64-dev NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT VORLIN_MINGW_NOTICES)
  message(FATAL_ERROR "The Windows zip ships the MinGW-w64 run-time's notices: "
                      "/usr/share/doc/mingw-w64-x86-64-dev/copyright is missing")
endif()
execute_process(COMMAND dpkg-query -W -f=\${Version} mingw-w64-x86-64-dev
                OUTPUT_VARIABLE VORLIN_MINGW_VERSION ERROR_QUIET)
# Debian's cross-compiler names itself by its major version only; its package tells the rest.
execute_process(COMMAND dpkg-query -W -f=\${Version} g++-mingw-w64-x86-64-posix
                OUTPUT_VARIABLE VORLIN_GCC_VERSION ERROR_QUIET)
string(REGEX REPLACE "^([0-9.]+).*" "\\1" VORLIN_GCC_VERSION "${VORLIN_GCC_VERSION}")
configure_file(THIRD-PARTY-windows.in ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY @ONLY)

# The licence's own texts go wherever the programs go.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/NOTICE ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY
        DESTINATION .)
install(FILES ${VORLIN_MINGW_NOTICES} DESTINATION licenses RENAME mingw-w64)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vorlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorlin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "salvage damaged VQRZ AVI captures into a new AVI or MOV file")
set(CPACK_PACKAGE_FILE_NAME vorlin-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
include(CPack)
