// SPDX-License-Identifier: Apache-2.0
// Doubles and fixtures for the run driver's tests: a recording output, frame payloads with
// their signatures, and a stream to read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/OutputOperations.h"
#include "support/common/ProgressText.h"
#include "support/common/TempDir.h"

namespace drivertest {

std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size);

// One recorded call with what it carried.
struct OutputCall {
    std::string text;                 // e.g. "DeliverVideo(4096,key)"
    std::vector<std::uint8_t> bytes;  // payload of a delivery
};

// Logs every call; the log outlives the object so tests see its destruction too.
class RecordingOutput final : public OutputOperations {
  public:
    struct Script {
        HRESULT setOutputFile = S_OK;
        HRESULT addVideo = S_OK;
        HRESULT addAudio = S_OK;
        HRESULT deliverVideo = S_OK;
        HRESULT deliverAudio = S_OK;
        HRESULT commitOutput = S_OK;
        HRESULT retimeVideo = S_OK;
        int refusedFrame = -1;  // the 0-based frame answered with refusedFrameStatus instead
        HRESULT refusedFrameStatus = S_OK;
        // Called as the video source is added (between passes) and as each frame arrives
        // (during the delivery pass): to change the input under the run.
        std::function<void()> onAddVideo = {};
        std::function<void(int frame)> onDeliverVideo = {};
        std::size_t maxPathBytes = 259;  // longer paths are refused, as the output graph does
        bool throwOnAddVideo = false;
    };
    using Log = std::shared_ptr<std::vector<OutputCall>>;

    RecordingOutput(Log log, Script script) : log_(std::move(log)), script_(script) {}
    ~RecordingOutput() override;

    HRESULT SetOutputFile(const char* path, std::int32_t interleaveMs) override;
    HRESULT AddVideoSource(std::int32_t width, std::int32_t height, std::int32_t denominator,
                           std::int32_t numerator) override;
    HRESULT AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                           std::int32_t bitsPerSample) override;
    HRESULT RetimeVideo(std::int32_t denominator, std::int32_t numerator) override;
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint) override;
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override;
    HRESULT StopGraph() override;
    HRESULT DiscardOutput() override;
    HRESULT FinishOutput(std::uint64_t* bytes) override;
    HRESULT CommitOutput() override;

  private:
    Log log_;
    Script script_;
    int framesSeen_ = 0;
};

// The log's texts in order, deliveries with their byte counts only.
std::vector<std::string> CallTexts(const std::vector<OutputCall>& log);

// Payloads that begin with the key-frame or other-frame signature, then filler.
std::vector<std::uint8_t> KeyPayload(std::size_t size, std::uint8_t byte7 = 0,
                                     std::uint8_t fill = 0xAB);
std::vector<std::uint8_t> OtherPayload(std::size_t size, std::uint8_t byte7 = 0,
                                       std::uint8_t fill = 0xAB);

// A temporary stream whose text can be read back.
class CapturedStream {
  public:
    CapturedStream();
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::FILE* get() const { return file_; }
    std::string Text() const;

  private:
    std::FILE* file_;
};

using testsupport::WithoutProgress;

}  // namespace drivertest
