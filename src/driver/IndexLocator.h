// SPDX-License-Identifier: Apache-2.0
// Where the file's own headers say its idx1 lies, before any pass reads the file: behind the
// movi list of each RIFF, found by walking their top-level chunks. A few header reads; a file
// whose headers are damaged gives nothing here, and the passes meet its indexes as they come.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/IndexRuns.h"
#include "platform/win/FileApi.h"

struct LocatedIndexes {
    std::vector<IndexRun> indexes;
    // Where the type of each movi list ("movi") lies: what idx1 offsets count from.
    std::vector<std::uint64_t> moviTypes;
};

LocatedIndexes LocateIndexes(HANDLE input, std::uint64_t fileSize);
