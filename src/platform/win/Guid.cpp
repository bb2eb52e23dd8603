// SPDX-License-Identifier: Apache-2.0
#include "platform/win/Guid.h"

std::array<std::uint8_t, 16> GuidToBytes(const GUID& guid) {
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        out[4 + i] = static_cast<std::uint8_t>(guid.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        out[6 + i] = static_cast<std::uint8_t>(guid.Data3 >> (8 * i));
    std::memcpy(out.data() + 8, guid.Data4, 8);
    return out;
}

GUID GuidFromBytes(const std::uint8_t* bytes) {
    GUID guid{};
    for (int i = 0; i < 4; ++i)
        guid.Data1 |= std::uint32_t{bytes[i]} << (8 * i);
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}
