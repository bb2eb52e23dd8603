// SPDX-License-Identifier: Apache-2.0
#include "codec/FindTag.h"

#include "codec/TagCursor.h"
#include "codec/TagWord.h"

namespace {

// The high byte of a tag's magnitude is its class; two classes are handled specially when a word
// carries payload words, and every other class has its payload stepped over.
constexpr std::int16_t kClassMask = static_cast<std::int16_t>(0xFF00);
constexpr std::int16_t kClassEnteredUntested = 0x2200;
constexpr std::int16_t kClassEnteredTested = 0x2100;

}  // namespace

bool FindTag(const std::uint8_t* data, std::int32_t length, std::uint16_t wanted,
             std::uint16_t* valueOut, const std::uint8_t** positionOut) {
    // Set before the walk so that every failed search leaves *positionOut at data.
    if (positionOut != nullptr) {
        *positionOut = data;
    }
    TagCursor cursor = MakeTagCursor(data, length);
    for (;;) {
        const TagWord word = SplitTagWord(ReadTagWord(cursor));
        const std::int16_t tag = TagMagnitude(word.tag);
        const std::uint32_t count = TagPayloadCount(tag, word.value);

        // Tested before the match, so an end-marker tag is never reported as found.
        if (IsEndMarkerTag(tag)) {
            return false;
        }
        // Compared as ints so the tag field 0x8000 (magnitude -32768) matches nothing.
        if (static_cast<int>(tag) == static_cast<int>(wanted)) {
            if (valueOut != nullptr) {
                *valueOut = word.value;
            }
            if (positionOut != nullptr) {
                *positionOut = cursor.position;
            }
            return true;
        }
        if (count > 0) {
            const std::int16_t chunkClass = static_cast<std::int16_t>(tag & kClassMask);
            // Class 0x2200 words are neither bounds-checked nor stepped over; class 0x2100 words
            // are bounds-checked but not stepped over, so the walk reads on into their payload.
            if (chunkClass != kClassEnteredUntested) {
                // count is at most 24 bits, so count * 4 fits; remaining is never negative here
                // once a word has been read.
                const std::int64_t bytes = static_cast<std::int64_t>(count) * 4;
                // A count claiming more bytes than remain ends the search instead of stepping past
                // the payload, e.g. count 6 (24 bytes) with 20 bytes left.
                if (bytes > cursor.remaining) {
                    return false;
                }
                if (chunkClass != kClassEnteredTested) {
                    cursor.position += bytes;
                    cursor.remaining -= static_cast<std::int32_t>(bytes);
                }
            }
        }
        // Stop tags end the walk only after the match test, so a stop tag itself can still be
        // found.
        if (IsStopTag(tag)) {
            return false;
        }
        // Ends once the word and any skipped payload have used up the bytes.
        if (cursor.remaining <= 0) {
            return false;
        }
    }
}
