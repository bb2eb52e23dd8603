// SPDX-License-Identifier: Apache-2.0
// Four-character codes. RIFF files and media types store them as little-endian 32-bit values
// (first character in the low byte); QuickTime atoms store the same four bytes big-endian.
#pragma once

#include <cstdint>
#include <string>

using FourCC = std::uint32_t;

constexpr FourCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<FourCC>(static_cast<std::uint8_t>(a)) |
           static_cast<FourCC>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<FourCC>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<FourCC>(static_cast<std::uint8_t>(d)) << 24;
}

constexpr FourCC FourCCOf(const char (&text)[5]) {
    return MakeFourCC(text[0], text[1], text[2], text[3]);
}

// The same four characters read in the other byte order: the FourCC of a media type as an
// atom type, and back.
constexpr std::uint32_t SwapFourCCOrder(std::uint32_t code) {
    return (code & 0xFFu) << 24 | (code & 0xFF00u) << 8 | (code >> 8 & 0xFF00u) | code >> 24;
}

inline std::string FourCCText(FourCC code) {
    std::string text(4, ' ');
    for (std::size_t i = 0; i < 4; ++i)
        text[i] = static_cast<char>(code >> (8 * i) & 0xFF);
    return text;
}
