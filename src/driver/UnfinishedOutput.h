// A stand-in output graph for builds without one: takes the path, refuses the sources.
#pragma once

#include "driver/OutputOperations.h"

// Each override ignores its arguments: the output path and interleave are accepted and dropped,
// and no source or sample is ever taken.
class UnfinishedOutput final : public OutputOperations {
  public:
    HRESULT SetOutputFile(const char* path, std::int32_t interleaveMs) override;
    HRESULT AddVideoSource(std::int32_t width, std::int32_t height, std::int32_t denominator,
                           std::int32_t numerator) override;
    HRESULT AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                           std::int32_t bitsPerSample) override;
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint) override;
    // Takes its byte count before the data, the reverse of DeliverVideo's order.
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override;
    HRESULT StopGraph() override;
};
