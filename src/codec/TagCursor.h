// SPDX-License-Identifier: Apache-2.0
// The reader's position over one compressed frame, and the read of its next tag word.
#pragma once

#include <cstdint>

#include "codec/TagWord.h"

struct TagCursor {
    std::int32_t error = 0;                  // -1 once a read found fewer than 4 bytes left
    const std::uint8_t* position = nullptr;  // next byte to read
    std::int32_t remaining = 0;              // bytes left from position; may start negative
};

// A fresh cursor at the first byte of a payload of `length` bytes.
TagCursor MakeTagCursor(const std::uint8_t* data, std::int32_t length);

// Reads the next big-endian word and advances; with fewer than 4 bytes left it sets the error
// flag, leaves the cursor where it is and returns kEndOfDataWord.
std::uint32_t ReadTagWord(TagCursor& cursor);
