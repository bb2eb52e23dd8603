// SPDX-License-Identifier: Apache-2.0
// One big-endian 32-bit tag/value word of a compressed frame, and how a walk classifies it.
#pragma once

#include <cstdint>

struct TagWord {
    std::int16_t tag;     // signed: a negative tag is the negated form of the same tag
    std::uint16_t value;  // the tag's value, or a count of payload words
};

// Returned by the reader when fewer than 4 bytes remain; its tag 0x0C0C is an end marker.
constexpr std::uint32_t kEndOfDataWord = 0x0C0C0C0Cu;

constexpr TagWord SplitTagWord(std::uint32_t word) {
    return TagWord{static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 16)),
                   static_cast<std::uint16_t>(word & 0xFFFFu)};
}

// The magnitude stays 16 bits wide, so the tag field 0x8000 keeps its negative value.
constexpr std::int16_t TagMagnitude(std::int16_t tag) {
    return tag < 0 ? static_cast<std::int16_t>(-static_cast<std::uint16_t>(tag)) : tag;
}

// Number of 32-bit payload words that belong to a word with this tag magnitude.
constexpr std::uint32_t TagPayloadCount(std::int16_t magnitude, std::uint16_t value) {
    if ((magnitude & 0x2000) != 0) {
        // The tag's low byte is the high byte of a 24-bit count.
        return (static_cast<std::uint32_t>(magnitude & 0xFF) << 16) | value;
    }
    if ((magnitude & 0x4000) != 0 || magnitude == 2) {
        return value;
    }
    return 0;
}

constexpr bool IsChunkHeaderTag(std::int16_t magnitude) {
    return (magnitude & 0x6000) != 0;
}

// Tags above 255 that head no chunk end every walk.
constexpr bool IsEndMarkerTag(std::int16_t magnitude) {
    return magnitude > 255 && !IsChunkHeaderTag(magnitude);
}

constexpr bool IsStopTag(std::int16_t magnitude) {
    return magnitude == 18 || magnitude == 24;
}
