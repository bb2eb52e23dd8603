// SPDX-License-Identifier: Apache-2.0
#include "platform/win/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

RPC_STATUS UuidCreate(GUID* uuid) {
    if (uuid == nullptr)
        return RPC_S_INVALID_ARG;
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *uuid = GUID_NULL;
            return RPC_S_UUID_NO_ADDRESS;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Byte 7 holds the top of Data3 (the version), byte 8 the variant (10xx).
    bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    *uuid = GuidFromBytes(bytes);
    return RPC_S_OK;
}
