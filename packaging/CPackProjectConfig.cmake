# SPDX-License-Identifier: Apache-2.0
# Read by cpack for each generator, after the settings of packaging/CMakeLists.txt.

# Every file in a package carries the time of the commit (the changelog's date), not the time
# of packaging: two packages of one commit are the same bytes. CPack reads SOURCE_DATE_EPOCH.
include(${CPACK_VORLIN_SOURCE_DIR}/packaging/SourceDateEpoch.cmake)
vorlin_source_date_epoch(epoch "${CPACK_VORLIN_SOURCE_DIR}" "${CPACK_VORLIN_GIT}")
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

if(CPACK_GENERATOR STREQUAL "TGZ")
  if(NOT CPACK_VORLIN_STATIC)
    message(FATAL_ERROR "The archive for any Linux holds static programs: "
                        "cmake --preset release-static, then cpack --preset release-static")
  endif()
  # The programs, man pages and completion, and the archive's own README, licences and notices;
  # not the Debian copyright and changelog.
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_VORLIN_ARCHIVE_NAME})
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_VORLIN_BINARY_DIR};vorlin;Unspecified;/"
      "${CPACK_VORLIN_BINARY_DIR};vorlin;archive;/")
endif()
