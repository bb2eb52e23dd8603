// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/MediaGuids.h"

// The pattern is rebuilt from guid's own Data1, so only the remaining fields decide the result.
bool IsFourCCSubtype(REFGUID guid) {
    const GUID pattern = FourCCSubtype(guid.Data1);
    return IsEqualGUID(guid, pattern);
}
