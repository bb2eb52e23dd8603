// SPDX-License-Identifier: Apache-2.0
// The source filter that hands salvaged PCM audio blocks to the media graph as timed samples.
#pragma once

#include <cstdint>

#include "sources/PushSource.h"

class AudioPushSource;

// The source's single output pin, "Output": offers and accepts PCM audio.
class AudioPushPin final : public PushPin<AudioPushSource> {
  public:
    using PushPin::PushPin;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  private:
    HRESULT MakeMediaType(CMediaType* type) override;
};

class AudioPushSource final : public PushSource<AudioPushSource, AudioPushPin> {
  public:
    // Records the one format the system writes, 48000 Hz stereo 16-bit; the clock restarts at 0.
    HRESULT SetAudioFormat(std::int32_t sampleRate, std::int32_t channels,
                           std::int32_t bitsPerSample);
    // Copies the whole sample frames of one PCM block into samples (as many as it needs; a
    // partial frame at the block's end is left out), stamps each from the running clock and
    // hands them to the connected pin before returning.
    HRESULT DeliverSamples(std::int32_t byteCount, const std::uint8_t* data);

    // Sample-time units (ns) of the next block's start.
    std::int64_t GetRunningTime() const { return runningTime_; }

  private:
    friend class AudioPushPin;

    std::int32_t sampleRate_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t bitsPerSample_ = 0;
    std::int32_t bytesPerSecond_ = 0;
    std::int64_t runningTime_ = 0;
    std::int32_t timePerByte_ = 0;
};
