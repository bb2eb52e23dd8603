// SPDX-License-Identifier: Apache-2.0
// A RIFF byte sink in memory, for reading back what a writer or builder wrote; it can be told
// to fail every write from a given byte on, as a full disk does.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mux/riff/RiffByteSink.h"

namespace rifftest {

class MemorySink final : public RiffByteSink {
  public:
    HRESULT WriteAt(std::uint64_t position, const void* data, std::size_t size) override {
        if (position + size > failFrom)
            return failure;
        if (bytes.size() < position + size)
            bytes.resize(position + size);
        std::memcpy(bytes.data() + position, data, size);
        return S_OK;
    }

    std::vector<std::uint8_t> bytes;
    std::uint64_t failFrom = UINT64_MAX;  // a write reaching past this byte fails
    HRESULT failure = E_FAIL;
};

}  // namespace rifftest
