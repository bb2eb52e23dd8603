# SPDX-License-Identifier: Apache-2.0
# vorlin_source_date_epoch(<var> <source dir> <git program or empty>)
# The one moment a build of the project is dated by, so that two builds of one commit give the
# same bytes: SOURCE_DATE_EPOCH when the builder sets it (as reproducible builds do), else the
# time of the commit being built, else the day 1.15 was finished (a tree without git history).
function(vorlin_source_date_epoch var sourceDir git)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$" AND git)
    # Only the project's own history: a source tree unpacked inside another repository must not
    # take that repository's last commit.
    execute_process(
      COMMAND "${git}" -C "${sourceDir}" rev-parse --show-toplevel
      OUTPUT_VARIABLE top
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    file(REAL_PATH "${sourceDir}" source)
    if(top AND IS_DIRECTORY "${top}")
      file(REAL_PATH "${top}" top)
    endif()
    if(top STREQUAL source)
      execute_process(
        COMMAND "${git}" -C "${sourceDir}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch 1797465600)  # 2026-12-17 00:00 UTC
  endif()
  set(${var} ${epoch} PARENT_SCOPE)
endfunction()
