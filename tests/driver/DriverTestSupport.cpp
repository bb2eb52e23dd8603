#include "DriverTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace drivertest {

std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

RecordingOutput::~RecordingOutput() {
    log_->push_back({"Destroyed", {}});
}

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
    if (script_.throwOnAddVideo)
        throw std::runtime_error("graph exploded");
    return script_.addVideo;
}

HRESULT RecordingOutput::AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                                        std::int32_t bitsPerSample) {
    log_->push_back({"AddAudioSource(" + std::to_string(sampleRate) + "," +
                         std::to_string(channels) + "," + std::to_string(bitsPerSample) + ")",
                     {}});
    return script_.addAudio;
}

HRESULT RecordingOutput::DeliverVideo(const std::uint8_t* data, std::int32_t byteCount,
                                      bool syncPoint) {
    log_->push_back(
        {"DeliverVideo(" + std::to_string(byteCount) + (syncPoint ? ",key)" : ",other)"),
         std::vector<std::uint8_t>(data, data + byteCount)});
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

std::vector<std::string> CallTexts(const std::vector<OutputCall>& log) {
    std::vector<std::string> texts;
    for (const auto& call : log)
        texts.push_back(call.text);
    return texts;
}

RiffBytes& RiffBytes::Fill(std::size_t count, std::uint8_t value) {
    data_.insert(data_.end(), count, value);
    return *this;
}

RiffBytes& RiffBytes::FillTo(std::size_t offset, std::uint8_t value) {
    if (offset < data_.size())
        throw std::logic_error("FillTo goes backwards");
    return Fill(offset - data_.size(), value);
}

RiffBytes& RiffBytes::Raw(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

RiffBytes& RiffBytes::Id(const char* id) {
    data_.insert(data_.end(), id, id + 4);
    return *this;
}

RiffBytes& RiffBytes::Le32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
}

RiffBytes& RiffBytes::Chunk(const char* id, const std::vector<std::uint8_t>& payload) {
    return Chunk(id, static_cast<std::uint32_t>(payload.size()), payload);
}

RiffBytes& RiffBytes::Chunk(const char* id, std::uint32_t declaredSize,
                            const std::vector<std::uint8_t>& payload) {
    Id(id).Le32(declaredSize).Raw(payload);
    if (payload.size() % 2 != 0)
        data_.push_back(0);
    return *this;
}

namespace {
std::vector<std::uint8_t> Signed(std::size_t size, std::initializer_list<std::uint8_t> head,
                                 std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(head);
    if (bytes.size() < size)
        bytes.resize(size, fill);
    return bytes;
}
}  // namespace

std::vector<std::uint8_t> KeyPayload(std::size_t size, std::uint8_t byte7, std::uint8_t fill) {
    return Signed(size, {0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, byte7}, fill);
}

std::vector<std::uint8_t> OtherPayload(std::size_t size, std::uint8_t byte7, std::uint8_t fill) {
    return Signed(size, {0x00, 0x01, 0x00, 0x01, 0x00, 0x13, 0x00, byte7}, fill);
}

Scratch::Scratch() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vorlin-driver-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string Scratch::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = (path_ / name).string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
    return path;
}

CapturedStream::CapturedStream() : file_(std::tmpfile()) {
    if (file_ == nullptr)
        throw std::runtime_error("no temporary stream");
}

CapturedStream::~CapturedStream() {
    std::fclose(file_);
}

std::string CapturedStream::Text() const {
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string text(static_cast<std::size_t>(end), '\0');
    std::rewind(file_);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file_);
    text.resize(got);
    std::fseek(file_, 0, SEEK_END);
    return text;
}

}  // namespace drivertest
