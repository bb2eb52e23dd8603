// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeClass.h"

#include "platform/com/ComRuntime.h"
#include "platform/mux/quicktime/QuickTimeMux.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"

void RegisterQuickTimeClass() {
    // Maps CLSID_QuickTimeMux to QuickTimeMux::CreateInstance, so the class id creates the
    // multiplexer.
    RegisterComClass(CLSID_QuickTimeMux, &QuickTimeMux::CreateInstance);
}
