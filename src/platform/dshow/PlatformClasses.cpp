// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/PlatformClasses.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MemAllocator.h"

// Puts the filter graph manager's and the memory allocator's factories in the class registry under
// their class ids.
void RegisterMediaGraphClasses() {
    RegisterComClass(CLSID_FilterGraph, &CFilterGraph::CreateInstance);
    RegisterComClass(CLSID_MemoryAllocator, &CMemAllocator::CreateInstance);
}
