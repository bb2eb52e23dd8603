// SPDX-License-Identifier: Apache-2.0
// Configuration: the class identifier under which the QuickTime multiplexer is registered and
// created. The component registry and the output chain both read it from here.
#pragma once

#include "platform/win/Guid.h"

// {6C3F2A51-9E47-4B8D-A1C2-5D0E7B93F416}
constexpr CLSID CLSID_QuickTimeMux = {
    0x6C3F2A51, 0x9E47, 0x4B8D, {0xA1, 0xC2, 0x5D, 0x0E, 0x7B, 0x93, 0xF4, 0x16}};
