// SPDX-License-Identifier: Apache-2.0
// Integers read from and written to bytes in a stated order, whatever the host's: RIFF sizes,
// AVI headers, GUIDs and a frame's metadata items are little-endian; the codec's tag words and
// QuickTime atoms are big-endian. The one place for byte order in the tree.
#pragma once

#include <cstdint>

// Little-endian: the least significant byte first.
constexpr std::uint16_t ReadLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The 24-bit sizes of a frame's metadata items.
constexpr std::uint32_t ReadLE24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
constexpr std::uint32_t ReadLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
constexpr std::uint64_t ReadLE64(const std::uint8_t* p) {
    return std::uint64_t{ReadLE32(p)} | std::uint64_t{ReadLE32(p + 4)} << 32;
}

constexpr void WriteLE16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void WriteLE24(std::uint8_t* p, std::uint32_t value) {
    WriteLE16(p, static_cast<std::uint16_t>(value));
    p[2] = static_cast<std::uint8_t>(value >> 16);
}
constexpr void WriteLE32(std::uint8_t* p, std::uint32_t value) {
    WriteLE16(p, static_cast<std::uint16_t>(value));
    WriteLE16(p + 2, static_cast<std::uint16_t>(value >> 16));
}
constexpr void WriteLE64(std::uint8_t* p, std::uint64_t value) {
    WriteLE32(p, static_cast<std::uint32_t>(value));
    WriteLE32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

// Big-endian: the most significant byte first.
constexpr std::uint16_t ReadBE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
constexpr std::uint32_t ReadBE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}
constexpr std::uint64_t ReadBE64(const std::uint8_t* p) {
    return std::uint64_t{ReadBE32(p)} << 32 | std::uint64_t{ReadBE32(p + 4)};
}

constexpr void WriteBE16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}
constexpr void WriteBE32(std::uint8_t* p, std::uint32_t value) {
    WriteBE16(p, static_cast<std::uint16_t>(value >> 16));
    WriteBE16(p + 2, static_cast<std::uint16_t>(value));
}
constexpr void WriteBE64(std::uint8_t* p, std::uint64_t value) {
    WriteBE32(p, static_cast<std::uint32_t>(value >> 32));
    WriteBE32(p + 4, static_cast<std::uint32_t>(value));
}
