// SPDX-License-Identifier: Apache-2.0
// The source filter that hands salvaged PCM audio blocks to the media graph as timed samples.
#pragma once

#include <cstdint>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"
#include "sources/PushSourceLocks.h"

class AudioPushSource;

// The source's single output pin, "Output": offers and accepts PCM audio.
class AudioPushPin final : public CBaseOutputPin {
  public:
    AudioPushPin(AudioPushSource* owner, CCritSec* lock, HRESULT* status);
    ~AudioPushPin() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Notify(IBaseFilter* sender, Quality quality) override;

  private:
    AudioPushSource* owner;
};

class AudioPushSource final : private PushSourceLocks, public CBaseFilter {
  public:
    AudioPushSource();
    ~AudioPushSource() override;

    // Records the one format the system writes, 48000 Hz stereo 16-bit; the clock restarts at 0.
    HRESULT SetAudioFormat(std::int32_t sampleRate, std::int32_t channels,
                           std::int32_t bitsPerSample);
    // Copies the whole sample frames of one PCM block into samples (as many as it needs; a
    // partial frame at the block's end is left out), stamps each from the running clock and
    // hands them to the connected pin before returning.
    HRESULT DeliverSamples(std::int32_t byteCount, const std::uint8_t* data);
    HRESULT SignalEndOfStream();

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Sample-time units (ns) of the next block's start.
    std::int64_t GetRunningTime() const { return runningTime; }

  private:
    friend class AudioPushPin;

    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t bitsPerSample = 0;
    std::int32_t bytesPerSecond = 0;
    std::int64_t runningTime = 0;
    std::int32_t timePerByte = 0;
    AudioPushPin* pin = nullptr;
};
