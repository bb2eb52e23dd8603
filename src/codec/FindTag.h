// SPDX-License-Identifier: Apache-2.0
// The one walk over a frame's tag words that every search uses.
#pragma once

#include <cstdint>

// Looks for `wanted` (or its negated form) from the payload's first byte. On a match stores the
// word's value in *valueOut (when not null) and, when asked, the address just past the word in
// *positionOut; after a failed search *positionOut is data. Reads only [data, data + length).
bool FindTag(const std::uint8_t* data, std::int32_t length, std::uint16_t wanted,
             std::uint16_t* valueOut, const std::uint8_t** positionOut = nullptr);
