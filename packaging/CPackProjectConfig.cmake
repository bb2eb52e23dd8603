# SPDX-License-Identifier: Apache-2.0
# Read by cpack for each generator, after the settings of packaging/CMakeLists.txt.

# Every file in a package carries the time of the commit (the changelog's date), not the time
# of packaging: two packages of one commit are the same bytes. CPack reads SOURCE_DATE_EPOCH.
include(${CPACK_VORLIN_SOURCE_DIR}/packaging/SourceDateEpoch.cmake)
vorlin_source_date_epoch(epoch "${CPACK_VORLIN_SOURCE_DIR}" "${CPACK_VORLIN_GIT}")
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
