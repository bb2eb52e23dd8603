// SPDX-License-Identifier: Apache-2.0
#include "codec/TagCursor.h"

#include "platform/win/ByteOrder.h"

// Error starts at 0, and a negative length makes the very first read fail.
TagCursor MakeTagCursor(const std::uint8_t* data, std::int32_t length) {
    TagCursor cursor;
    cursor.position = data;
    cursor.remaining = length;
    return cursor;
}

std::uint32_t ReadTagWord(TagCursor& cursor) {
    // Compared rather than subtracted: remaining may be near INT32_MIN.
    if (cursor.remaining < 4) {
        // The cursor is not advanced, so every later read fails the same way and a walk ends on
        // the end-marker tag 0x0C0C.
        cursor.error = -1;
        return kEndOfDataWord;
    }
    const std::uint32_t word = ReadBE32(cursor.position);
    cursor.position += 4;
    cursor.remaining -= 4;
    return word;
}
