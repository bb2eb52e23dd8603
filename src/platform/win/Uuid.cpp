// SPDX-License-Identifier: Apache-2.0
#include "platform/win/Uuid.h"

#include <cstdint>

#include "platform/win/system/SystemUuid.h"

// A failed random source leaves *uuid all zero with a non-OK status, so a caller that ignores the
// status still gets no stale or partial bytes.
RPC_STATUS UuidCreate(GUID* uuid) {
    if (uuid == nullptr)
        return RPC_S_INVALID_ARG;
    std::uint8_t bytes[16];
    if (!sys::NewUuidBytes(bytes)) {
        *uuid = GUID_NULL;
        return RPC_S_UUID_NO_ADDRESS;
    }
    *uuid = GuidFromBytes(bytes);
    return RPC_S_OK;
}
