// Doubles and byte builders for the run driver's tests: a recording output, a RIFF byte
// writer with exact placement, and a scratch folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graph/OutputOperations.h"
#include "support/capture/ProgressText.h"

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
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint) override;
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override;
    HRESULT StopGraph() override;
    HRESULT DiscardOutput() override;

  private:
    Log log_;
    Script script_;
};

// The log's texts in order, deliveries with their byte counts only.
std::vector<std::string> CallTexts(const std::vector<OutputCall>& log);

// File bytes built piece by piece, so a chunk can be put at an exact offset.
class RiffBytes {
  public:
    // Filler that holds no byte a chunk id can start with.
    RiffBytes& Fill(std::size_t count, std::uint8_t value = 0xAA);
    RiffBytes& FillTo(std::size_t offset, std::uint8_t value = 0xAA);
    RiffBytes& Raw(const std::vector<std::uint8_t>& bytes);
    RiffBytes& Id(const char* id);
    RiffBytes& Le32(std::uint32_t value);
    // Header with the payload's size (or a declared one), then the payload, then a pad byte
    // for an odd size.
    RiffBytes& Chunk(const char* id, const std::vector<std::uint8_t>& payload);
    RiffBytes& Chunk(const char* id, std::uint32_t declaredSize,
                     const std::vector<std::uint8_t>& payload);
    std::size_t Size() const { return data_.size(); }
    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    std::vector<std::uint8_t> data_;
};

// Payloads that begin with the key-frame or other-frame signature, then filler.
std::vector<std::uint8_t> KeyPayload(std::size_t size, std::uint8_t byte7 = 0,
                                     std::uint8_t fill = 0xAB);
std::vector<std::uint8_t> OtherPayload(std::size_t size, std::uint8_t byte7 = 0,
                                       std::uint8_t fill = 0xAB);

// A fresh folder removed with its contents at the end of the test.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path path_;
};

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
