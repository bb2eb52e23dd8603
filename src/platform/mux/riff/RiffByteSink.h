// SPDX-License-Identifier: Apache-2.0
// Where a RIFF writer's bytes go: positioned writes that report the first failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/HResult.h"

class OutputFile;

class RiffByteSink {
  public:
    virtual ~RiffByteSink() = default;
    // Writes size bytes at an absolute position. Appends and patches of earlier bytes both
    // come through here; a failure is returned and the caller stops writing.
    virtual HRESULT WriteAt(std::uint64_t position, const void* data, std::size_t size) = 0;
};

// Writes straight into an OutputFile (builder tests and benchmarks; the mux goes through
// the file writer's stream instead).
class RiffOutputFileSink final : public RiffByteSink {
  public:
    explicit RiffOutputFileSink(OutputFile& file) : file_(file) {}
    HRESULT WriteAt(std::uint64_t position, const void* data, std::size_t size) override;

  private:
    OutputFile& file_;
};
