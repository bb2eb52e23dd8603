// SPDX-License-Identifier: Apache-2.0
// Fresh random GUIDs, as the platform's RPC run time makes them.
#pragma once

#include "platform/win/Guid.h"

using RPC_STATUS = long;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_UUID_NO_ADDRESS = 1739;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;

// A version-4 GUID from the system's random source. On the rare failure of that source the
// GUID is all zero and the status not RPC_S_OK: a guessable value is never handed out.
RPC_STATUS UuidCreate(GUID* uuid);
