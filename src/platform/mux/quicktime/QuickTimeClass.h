// SPDX-License-Identifier: Apache-2.0
// Makes the QuickTime multiplexer creatable under CLSID_QuickTimeMux.
#pragma once

void RegisterQuickTimeClass();
