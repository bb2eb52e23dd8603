// SPDX-License-Identifier: Apache-2.0
// Everything a filter or a graph client needs from the media graph layer, in one include.
#pragma once

#include "platform/com/CUnknown.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/PlatformClasses.h"
#include "platform/dshow/VfwErrors.h"
