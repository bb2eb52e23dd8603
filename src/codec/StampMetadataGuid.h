// Gives a key frame's metadata the run's GUID, inserting a metadata block where there is none.
#pragma once

#include <cstdint>

#include "driver/GuidStampState.h"

// Size of the metadata block inserted into a frame without a metadata chunk; the caller keeps at
// least this many writable bytes after the payload.
constexpr std::int32_t kInsertedMetadataBlockSize = 40;

// Works in place on the `length`-byte frame at the start of `buffer`; returns the frame's new
// length, `length` or `length` + 40. `frameNumber` goes into the inserted block's frame counter.
std::int32_t StampMetadataGuid(std::uint8_t* buffer, std::int32_t length, GuidStampState& guidState,
                               std::int32_t frameNumber);
