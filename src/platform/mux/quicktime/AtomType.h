// A QuickTime atom type or FourCC code as the big-endian 32-bit value the file stores.
#pragma once

#include <cstdint>
#include <string>

using AtomType = std::uint32_t;

constexpr AtomType MakeAtomType(const char (&code)[5]) {
    return (static_cast<AtomType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<AtomType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<AtomType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<AtomType>(static_cast<unsigned char>(code[3]));
}

// Media types carry FourCCs as little-endian values (first character in the low byte).
constexpr AtomType AtomTypeFromFourCC(std::uint32_t littleEndianFourCC) {
    return ((littleEndianFourCC & 0xFFu) << 24) | ((littleEndianFourCC & 0xFF00u) << 8) |
           ((littleEndianFourCC >> 8) & 0xFF00u) | (littleEndianFourCC >> 24);
}

inline std::string AtomTypeName(AtomType type) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i)
        name[static_cast<std::size_t>(i)] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    return name;
}
