// SPDX-License-Identifier: Apache-2.0
#include "graph/OutputClasses.h"

#include "platform/dshow/PlatformClasses.h"
#include "platform/mux/avi/AviClasses.h"
#include "platform/mux/quicktime/QuickTimeClass.h"

// Must run before these classes are created; until then CoCreateInstance answers
// REGDB_E_CLASSNOTREG.
void RegisterOutputClasses() {
    RegisterMediaGraphClasses();
    RegisterAviClasses();
    RegisterQuickTimeClass();
}
