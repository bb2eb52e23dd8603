// SPDX-License-Identifier: Apache-2.0
// A QuickTime atom type or codec code: four characters as the big-endian 32-bit value the file
// stores.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/FourCC.h"

using AtomType = std::uint32_t;

constexpr AtomType MakeAtomType(const char (&code)[5]) {
    return SwapFourCCOrder(FourCCOf(code));
}

// Media types carry FourCCs as little-endian values.
constexpr AtomType AtomTypeFromFourCC(FourCC littleEndianFourCC) {
    return SwapFourCCOrder(littleEndianFourCC);
}

inline std::string AtomTypeName(AtomType type) {
    return FourCCText(SwapFourCCOrder(type));
}
