// SPDX-License-Identifier: Apache-2.0
// Positioned writes through a byte stream (the file writer's IStream): seeks only when the
// position jumps, so appends go out as plain writes.
#pragma once

#include "platform/dshow/MediaInterfaces.h"
#include "platform/mux/riff/RiffByteSink.h"

class RiffStreamSink final : public RiffByteSink {
  public:
    explicit RiffStreamSink(IStream* stream) : stream_(stream) {}  // not counted: the pin holds it
    HRESULT WriteAt(std::uint64_t position, const void* data, std::size_t size) override;

  private:
    IStream* stream_;
    std::uint64_t position_ = 0;
    bool positionKnown_ = false;
};
