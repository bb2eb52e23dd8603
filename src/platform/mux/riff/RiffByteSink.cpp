// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/riff/RiffByteSink.h"

#include "platform/file/OutputFile.h"

HRESULT RiffOutputFileSink::WriteAt(std::uint64_t position, const void* data, std::size_t size) {
    // The file is opened on the first write, so a sink that never receives bytes never opens it.
    if (!file_.IsOpen()) {
        HRESULT hr = file_.Open();
        if (FAILED(hr))
            return hr;
    }
    return file_.Write(position, data, size);
}
