// SPDX-License-Identifier: Apache-2.0
#include "platform/win/Guid.h"

#include "platform/win/ByteOrder.h"

// Data1, Data2 and Data3 go through WriteLE32 and WriteLE16, so their bytes come out little-endian
// on any host. Data4 is already bytes and is copied as it is.
std::array<std::uint8_t, 16> GuidToBytes(const GUID& guid) {
    std::array<std::uint8_t, 16> out{};
    WriteLE32(out.data(), guid.Data1);
    WriteLE16(out.data() + 4, guid.Data2);
    WriteLE16(out.data() + 6, guid.Data3);
    std::memcpy(out.data() + 8, guid.Data4, 8);
    return out;
}

// The inverse of GuidToBytes. bytes must point at 16 readable bytes.
GUID GuidFromBytes(const std::uint8_t* bytes) {
    GUID guid{};
    guid.Data1 = ReadLE32(bytes);
    guid.Data2 = ReadLE16(bytes + 4);
    guid.Data3 = ReadLE16(bytes + 6);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}
