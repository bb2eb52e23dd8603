# SPDX-License-Identifier: Apache-2.0
# The Windows release: cpack -G ZIP (or cpack --preset windows) in build/windows makes
# vorlin-<version>-win64.zip, one folder with vorlin.exe, vorlin-sample.exe and the documents a
# user needs beside them. Man pages and the bash completion have no use there.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The licence texts come with the licence itself; each is packed as soon as it is in the tree.
foreach(document LICENSE NOTICE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${document})
    install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION .)
  endif()
endforeach()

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
