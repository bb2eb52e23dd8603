// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemUuid.h"

#include <rpc.h>
#include <windows.h>

namespace sys {

// The platform's RPC run time makes it (version 4, from the system's random source).
bool NewUuidBytes(std::uint8_t (&bytes)[16]) {
    UUID uuid{};
    if (UuidCreate(&uuid) != RPC_S_OK)
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(uuid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(uuid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<std::uint8_t>(uuid.Data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = uuid.Data4[i];
    return true;
}

}  // namespace sys
