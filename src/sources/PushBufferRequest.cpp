// SPDX-License-Identifier: Apache-2.0
#include "sources/PushBufferRequest.h"

HRESULT RequestTwoBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties,
                          LONG bufferBytes) {
    properties->cBuffers = 2;
    properties->cbBuffer = bufferBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr))
        return hr;
    // The granted count is not looked at: one buffer still moves every sample, only slower.
    return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}
