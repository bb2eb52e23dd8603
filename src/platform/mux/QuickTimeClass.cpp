/*
 * Registers the QuickTime multiplexer, pairing CLSID_QuickTimeMux with
 * QuickTimeMux::CreateInstance.
 */
#include "platform/mux/QuickTimeClass.h"

#include "platform/com/ComRuntime.h"
#include "platform/mux/QuickTimeMux.h"
#include "platform/mux/QuickTimeMuxConfig.h"

void RegisterQuickTimeClass() {
    RegisterComClass(CLSID_QuickTimeMux, &QuickTimeMux::CreateInstance);
}
