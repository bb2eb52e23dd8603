# SPDX-License-Identifier: Apache-2.0
# cmake -DIN=changelog.in -DOUT=changelog -DVERSION=x.y -DMAINTAINER="Name <address>"
#       -DSOURCE_DIR=... -DGIT=/usr/bin/git -P WriteChangelog.cmake
# Writes the Debian changelog with its entry dated from the commit being built (see
# SourceDateEpoch.cmake), never from the time of the build. The file is rewritten only when
# its text changes, so an unchanged changelog is not compressed and packaged again.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
vorlin_source_date_epoch(epoch "${SOURCE_DIR}" "${GIT}")
# string(TIMESTAMP) reads the moment from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${IN}" "${OUT}" @ONLY)
