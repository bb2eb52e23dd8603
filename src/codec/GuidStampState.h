// SPDX-License-Identifier: Apache-2.0
// The GUID the run writes into the key frames' metadata.
#pragma once

#include "platform/win/Guid.h"

struct GuidStampState {
    GUID newGuid = GUID_NULL;    // fresh for this run; goes into every inserted block
    GUID stampGuid = GUID_NULL;  // written into existing "GUID" items
    bool stampGuidSet = false;   // stampGuid holds a GUID (adopted, or from -n)
};
