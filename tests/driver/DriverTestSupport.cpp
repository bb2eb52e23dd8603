// SPDX-License-Identifier: Apache-2.0
#include "DriverTestSupport.h"

#include <cstring>
#include <stdexcept>

namespace drivertest {

// This is 64-bit FNV-1a with its standard offset basis and prime. Each byte is XORed in before the
// multiply, and the multiply wraps modulo 2^64. An empty input returns the offset basis unchanged.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Logging destruction lets a test see when, and whether, the driver released its output.
RecordingOutput::~RecordingOutput() {
    log_->push_back({"Destroyed", {}});
}

// The call is logged before any check, so a refused path still shows in the log. Any path longer
// than maxPathBytes gets E_INVALIDARG, whatever status the script set.
HRESULT RecordingOutput::SetOutputFile(const char* path, std::int32_t interleaveMs) {
    log_->push_back(
        {"SetOutputFile(" + std::string(path) + "," + std::to_string(interleaveMs) + ")", {}});
    if (std::strlen(path) > script_.maxPathBytes)
        return E_INVALIDARG;
    return script_.setOutputFile;
}

HRESULT RecordingOutput::AddVideoSource(std::int32_t width, std::int32_t height,
                                        std::int32_t denominator, std::int32_t numerator) {
    log_->push_back({"AddVideoSource(" + std::to_string(width) + "," + std::to_string(height) +
                         "," + std::to_string(denominator) + "," + std::to_string(numerator) + ")",
                     {}});
    // The throw comes after the call is logged and before the onAddVideo hook runs.
    if (script_.throwOnAddVideo)
        throw std::runtime_error("graph exploded");
    if (script_.onAddVideo)
        script_.onAddVideo();
    return script_.addVideo;
}

HRESULT RecordingOutput::RetimeVideo(std::int32_t denominator, std::int32_t numerator) {
    log_->push_back(
        {"RetimeVideo(" + std::to_string(denominator) + "," + std::to_string(numerator) + ")", {}});
    return script_.retimeVideo;
}

HRESULT RecordingOutput::AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                                        std::int32_t bitsPerSample) {
    log_->push_back({"AddAudioSource(" + std::to_string(sampleRate) + "," +
                         std::to_string(channels) + "," + std::to_string(bitsPerSample) + ")",
                     {}});
    return script_.addAudio;
}

// Copies byteCount bytes from data, so data must hold that many and byteCount must not be
// negative. The ",key)" and ",other)" endings are what the scan tests match on.
HRESULT RecordingOutput::DeliverVideo(const std::uint8_t* data, std::int32_t byteCount,
                                      bool syncPoint) {
    log_->push_back(
        {"DeliverVideo(" + std::to_string(byteCount) + (syncPoint ? ",key)" : ",other)"),
         std::vector<std::uint8_t>(data, data + byteCount)});
    // The hook gets the zero-based index of this call, read before the counter moves.
    if (script_.onDeliverVideo)
        script_.onDeliverVideo(framesSeen_);
    // Every call advances the counter, refused or not. Only the call whose index equals
    // refusedFrame gets the refused status: refusedFrame 2 refuses the third frame.
    if (framesSeen_++ == script_.refusedFrame)
        return script_.refusedFrameStatus;
    return script_.deliverVideo;
}

HRESULT RecordingOutput::DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) {
    log_->push_back({"DeliverAudio(" + std::to_string(byteCount) + ")",
                     std::vector<std::uint8_t>(data, data + byteCount)});
    return script_.deliverAudio;
}

HRESULT RecordingOutput::StopGraph() {
    log_->push_back({"StopGraph", {}});
    return S_OK;
}

HRESULT RecordingOutput::DiscardOutput() {
    log_->push_back({"DiscardOutput", {}});
    return S_OK;
}

// Always reports zero bytes written, and writes through bytes without checking it for null.
HRESULT RecordingOutput::FinishOutput(std::uint64_t* bytes) {
    log_->push_back({"FinishOutput", {}});
    *bytes = 0;
    return S_OK;
}

HRESULT RecordingOutput::CommitOutput() {
    log_->push_back({"CommitOutput", {}});
    return script_.commitOutput;
}

std::vector<std::string> CallTexts(const std::vector<OutputCall>& log) {
    std::vector<std::string> texts;
    for (const auto& call : log)
        texts.push_back(call.text);
    return texts;
}

namespace {
// Fills with the fill byte up to size. A head longer than size is kept whole, so a size of 4 still
// gives all 8 head bytes.
std::vector<std::uint8_t> Signed(std::size_t size, std::initializer_list<std::uint8_t> head,
                                 std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(head);
    if (bytes.size() < size)
        bytes.resize(size, fill);
    return bytes;
}
}  // namespace

// KeyPayload and OtherPayload differ only in head bytes 3 and 5, and byte7 sets the last head byte
// of each.
std::vector<std::uint8_t> KeyPayload(std::size_t size, std::uint8_t byte7, std::uint8_t fill) {
    return Signed(size, {0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, byte7}, fill);
}

std::vector<std::uint8_t> OtherPayload(std::size_t size, std::uint8_t byte7, std::uint8_t fill) {
    return Signed(size, {0x00, 0x01, 0x00, 0x01, 0x00, 0x13, 0x00, byte7}, fill);
}

// A temporary stdio stream stands in for the console; construction fails with an exception rather
// than leave a null stream.
CapturedStream::CapturedStream() : file_(std::tmpfile()) {
    if (file_ == nullptr)
        throw std::runtime_error("no temporary stream");
}

CapturedStream::~CapturedStream() {
    std::fclose(file_);
}

// Flushing first makes ftell count everything written so far. This relies on the position being at
// the end, which the final seek restores after every read.
std::string CapturedStream::Text() const {
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string text(static_cast<std::size_t>(end), '\0');
    std::rewind(file_);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file_);
    // Shrinks to what fread actually returned, in case it read less than the position promised.
    text.resize(got);
    // Returning to the end lets later writes append after the text instead of overwriting it.
    std::fseek(file_, 0, SEEK_END);
    return text;
}

}  // namespace drivertest
