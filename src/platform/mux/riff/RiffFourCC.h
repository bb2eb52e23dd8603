// Four-character codes as the little-endian 32-bit values stored in RIFF files.
#pragma once

#include <cstdint>
#include <string>

using FourCC = std::uint32_t;

constexpr FourCC RiffFourCCOf(char a, char b, char c, char d) {
    return static_cast<FourCC>(static_cast<std::uint8_t>(a)) |
           static_cast<FourCC>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<FourCC>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<FourCC>(static_cast<std::uint8_t>(d)) << 24;
}

constexpr FourCC FourCCOf(const char (&text)[5]) {
    return RiffFourCCOf(text[0], text[1], text[2], text[3]);
}

inline std::string FourCCText(FourCC code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

constexpr FourCC kFourCC_RIFF = FourCCOf("RIFF");
constexpr FourCC kFourCC_LIST = FourCCOf("LIST");
constexpr FourCC kFourCC_JUNK = FourCCOf("JUNK");
