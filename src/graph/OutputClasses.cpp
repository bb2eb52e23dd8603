#include "graph/OutputClasses.h"

#include "platform/dshow/PlatformClasses.h"
#include "platform/mux/AviClasses.h"
#include "platform/mux/QuickTimeClass.h"

void RegisterOutputClasses() {
    RegisterMediaGraphClasses();
    RegisterAviClasses();
    RegisterQuickTimeClass();
}
