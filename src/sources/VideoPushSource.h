// SPDX-License-Identifier: Apache-2.0
// The source filter that hands salvaged VQRZ frames to the media graph as timed samples.
#pragma once

#include <cstdint>

#include "platform/com/ComPtr.h"
#include "sources/PushSource.h"

class VideoPushSource;

// The source's single output pin, "Output": offers and accepts VQRZ video, and tells the
// multiplexer the exact rate that the media type's frame time can only approximate.
class VideoPushPin final : public PushPin<VideoPushSource>, public IExactFrameRate {
  public:
    using PushPin::PushPin;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetExactFrameRate(DWORD* numerator, DWORD* denominator) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

    // Re-commits the agreed allocator with buffers of at least needed bytes (doubling), for a
    // frame larger than the samples. On failure the old buffers stay in use.
    HRESULT GrowBuffers(LONG needed);

  private:
    HRESULT MakeMediaType(CMediaType* type) override;
};

class VideoPushSource final : public PushSource<VideoPushSource, VideoPushPin> {
  public:
    // Frame size and rate (numerator / denominator frames per second); the clock restarts at 0.
    void SetVideoFormat(std::int32_t width, std::int32_t height, std::int32_t numerator,
                        std::int32_t denominator);
    // A new rate (numerator / denominator frames per second) for the frames already delivered:
    // the connected input takes it for the file it writes (IFrameRateChange), and so does the
    // pin's own type. An unconnected pin only keeps it. On failure nothing changes.
    HRESULT ChangeFrameRate(std::int32_t numerator, std::int32_t denominator);
    // A sample's buffer of at least capacity bytes, for the caller to read the next frame into
    // so that DeliverFrame need not copy it; lent until the next DeliverFrame or LendFrameBuffer.
    // Null when none can be had (the pin unconnected, no memory for so large a buffer).
    std::uint8_t* LendFrameBuffer(std::int32_t capacity);
    // A lent sample goes back to the pool first, so that the pool can be released.
    HRESULT Stop() override;
    // Hands one compressed frame to the connected pin in a sample stamped from the running clock,
    // before returning: the lent sample when data is its buffer, else a copy in a new one.
    HRESULT DeliverFrame(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint);

    // Sample-time units (ns) of the next frame's start and of one frame.
    std::int64_t GetRunningTime() const { return runningTime_; }
    std::int64_t GetFrameDuration() const { return frameDuration_; }

  private:
    friend class VideoPushPin;

    // The rate and the frame duration it gives; 0/0 for none.
    void TakeRate(std::int32_t numerator, std::int32_t denominator);
    // A sample whose buffer is at least needed bytes, growing the pool when it is smaller.
    HRESULT SampleOfAtLeast(std::int32_t needed, ComPtr<IMediaSample>& sample);

    ComPtr<IMediaSample> lent_;  // its buffer is where the caller reads the next frame
    std::int64_t runningTime_ = 0;
    // 64 bits so that rates below about 0.466 fps still stamp their true duration.
    std::int64_t frameDuration_ = 0;
    std::int32_t width_ = -1;
    std::int32_t height_ = -1;
    // The rate as given, 0/0 until a positive one is: the media type's frame time and the
    // multiplexer's exact rate both come from it.
    std::int32_t rateNumerator_ = 0;
    std::int32_t rateDenominator_ = 0;
};
