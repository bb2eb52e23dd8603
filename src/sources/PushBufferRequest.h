// SPDX-License-Identifier: Apache-2.0
// The buffer request both push pins make of the agreed allocator.
#pragma once

#include "platform/dshow/MediaInterfaces.h"

// Asks for two buffers of bufferBytes each, alignment and prefix as the kit passed them in
// properties; fails when the allocator fails or grants smaller buffers than asked.
HRESULT RequestTwoBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties,
                          LONG bufferBytes);
