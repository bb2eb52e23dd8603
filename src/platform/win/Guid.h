// SPDX-License-Identifier: Apache-2.0
// A GUID as 16 bytes in the platform layout: Data1 LE32, Data2 LE16, Data3 LE16, Data4[8].
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
    return !IsEqualGUID(a, b);
}

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The 16 bytes of a GUID as stored in files (Data1..3 little-endian), independent of host order.
std::array<std::uint8_t, 16> GuidToBytes(const GUID& guid);
GUID GuidFromBytes(const std::uint8_t* bytes);
