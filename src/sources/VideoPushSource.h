// SPDX-License-Identifier: Apache-2.0
// The source filter that hands salvaged VQRZ frames to the media graph as timed samples.
#pragma once

#include <cstdint>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"
#include "sources/PushSourceLocks.h"

class VideoPushSource;

// The source's single output pin, "Output": offers and accepts VQRZ video, and tells the
// multiplexer the exact rate that the media type's frame time can only approximate.
class VideoPushPin final : public CBaseOutputPin, public IExactFrameRate {
  public:
    VideoPushPin(VideoPushSource* owner, CCritSec* lock, HRESULT* status);
    ~VideoPushPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetExactFrameRate(DWORD* numerator, DWORD* denominator) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Notify(IBaseFilter* sender, Quality quality) override;

    // Re-commits the agreed allocator with buffers of at least needed bytes (doubling), for a
    // frame larger than the samples. On failure the old buffers stay in use.
    HRESULT GrowBuffers(LONG needed);

  private:
    VideoPushSource* owner;
};

class VideoPushSource final : private PushSourceLocks, public CBaseFilter {
  public:
    VideoPushSource();
    ~VideoPushSource() override;

    // Frame size and rate (numerator / denominator frames per second); the clock restarts at 0.
    void SetVideoFormat(std::int32_t width, std::int32_t height, std::int32_t numerator,
                        std::int32_t denominator);
    // Copies one compressed frame into a sample, stamps it from the running clock and hands it
    // to the connected pin before returning.
    HRESULT DeliverFrame(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint);
    HRESULT SignalEndOfStream();

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Sample-time units (ns) of the next frame's start and of one frame.
    std::int64_t GetRunningTime() const { return runningTime; }
    std::int64_t GetFrameDuration() const { return frameDuration; }

  private:
    friend class VideoPushPin;

    std::int64_t runningTime = 0;
    // 64 bits so that rates below about 0.466 fps still stamp their true duration.
    std::int64_t frameDuration = 0;
    VideoPushPin* pin = nullptr;
    std::int32_t width = -1;
    std::int32_t height = -1;
    float rate = 0.0f;
    // The rate as given; the frame time and the multiplexer's rate come from it exactly.
    std::int32_t rateNumerator = 0;
    std::int32_t rateDenominator = 0;
};
