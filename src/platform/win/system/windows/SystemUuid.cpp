// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemUuid.h"

#include <rpc.h>
#include <windows.h>

#include "platform/win/ByteOrder.h"

namespace sys {

// The platform's RPC run time makes it (version 4, from the system's random source).
bool NewUuidBytes(std::uint8_t (&bytes)[16]) {
    UUID uuid{};
    if (UuidCreate(&uuid) != RPC_S_OK)
        return false;
    WriteLE32(bytes, uuid.Data1);
    WriteLE16(bytes + 4, uuid.Data2);
    WriteLE16(bytes + 6, uuid.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = uuid.Data4[i];
    return true;
}

}  // namespace sys
