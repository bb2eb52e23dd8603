// SPDX-License-Identifier: Apache-2.0
// Gives a key frame's metadata the run's GUID, inserting a metadata block where there is none.
#pragma once

#include <cstdint>

#include "codec/GuidStampState.h"

// Size of the metadata block inserted into a frame without a metadata chunk; the caller keeps at
// least this many writable bytes after the payload.
constexpr std::int32_t kInsertedMetadataBlockSize = 40;

// What the stamp did to one frame.
enum class StampOutcome {
    Unchanged,      // no metadata chunk and no tag 69, or no usable GUID item
    GuidAdopted,    // its GUID item became the run's GUID; the frame is unchanged
    GuidWritten,    // its GUID item now holds the run's GUID (overwritten or already equal)
    BlockInserted,  // it gained the 40-byte metadata block
};

// Works in place on the `length`-byte frame at the start of `buffer`; returns the frame's new
// length, `length` or `length` + 40. `frameNumber` goes into the inserted block's frame counter.
// When `outcome` is given it receives what was done.
std::int32_t StampMetadataGuid(std::uint8_t* buffer, std::int32_t length, GuidStampState& guidState,
                               std::int32_t frameNumber, StampOutcome* outcome = nullptr);
