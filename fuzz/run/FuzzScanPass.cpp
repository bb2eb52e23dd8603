// SPDX-License-Identifier: Apache-2.0
// Fuzzes the chunk scanner: the input bytes are the file; its size picks the skip count and
// the GUID switch. Runs a probe pass, a counting pass and a delivery pass into an output that
// reads every byte it is handed, and checks what the passes must agree on; then a probe and
// one delivery that also counts, as a run without a typed rate makes them, which must hand on
// the same.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "FuzzInputFile.h"
#include "driver/RunScanPass.h"
#include "driver/RunState.h"
#include "graph/OutputOperations.h"
#include "platform/win/FileApi.h"

namespace {

// Reads every delivered byte (so the sanitizer sees any overrun) and counts the calls.
class CheckingOutput final : public OutputOperations {
  public:
    HRESULT SetOutputFile(const char*, std::int32_t) override { return S_OK; }
    HRESULT AddVideoSource(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return S_OK;
    }
    HRESULT AddAudioSource(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT RetimeVideo(std::int32_t, std::int32_t) override { return S_OK; }
    // Lends a buffer of exactly capacity bytes, so that the sanitizer sees a frame read or
    // stamped past it.
    std::uint8_t* LendVideoBuffer(std::int32_t capacity) override {
        if (!lends)
            return nullptr;
        FUZZ_CHECK(capacity > 0);
        lent.reset(new std::uint8_t[static_cast<std::size_t>(capacity)]);
        lentCapacity = capacity;
        return lent.get();
    }
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount,
                         bool syncPoint) override {
        FUZZ_CHECK(data != nullptr && byteCount > 0);
        if (data == lent.get())
            FUZZ_CHECK(byteCount <= lentCapacity);
        Touch(data, byteCount);
        ++videoCount;
        if (syncPoint)
            ++keyCount;
        return S_OK;
    }
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override {
        FUZZ_CHECK(data != nullptr && byteCount > 0);
        Touch(data, byteCount);
        audioFrames += static_cast<double>(byteCount / 4);
        return S_OK;
    }
    HRESULT StopGraph() override { return S_OK; }
    HRESULT DiscardOutput() override { return S_OK; }
    HRESULT FinishOutput(std::uint64_t* bytes) override {
        *bytes = 0;
        return S_OK;
    }
    HRESULT CommitOutput() override { return S_OK; }

    bool lends = false;
    std::unique_ptr<std::uint8_t[]> lent;
    std::int32_t lentCapacity = 0;
    std::int64_t videoCount = 0;
    std::int64_t keyCount = 0;
    double audioFrames = 0.0;
    std::uint32_t sum = 0;

  private:
    void Touch(const std::uint8_t* data, std::int32_t byteCount) {
        for (std::int32_t i = 0; i < byteCount; i += 97)
            sum += data[i];
        sum += data[byteCount - 1];
    }
};

std::uint64_t Position(HANDLE input) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER here{};
    FUZZ_CHECK(SetFilePointerEx(input, zero, &here, FILE_CURRENT));
    return static_cast<std::uint64_t>(here.QuadPart);
}

void Rewind(HANDLE input) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(input, zero, nullptr, FILE_BEGIN);
}

// What one course of passes handed on, and what its last pass counted.
struct Delivered {
    std::int64_t videoCount = 0;
    std::int64_t keyCount = 0;
    double audioFrames = 0.0;
    std::uint32_t sum = 0;
    std::int32_t frameCount = 0;
    double audioSampleFrames = 0.0;
    bool countAgain = false;  // the run would drop a delivery that counted
};

// A probe, then either the count (made again when the run would) and a delivery, or, as a run
// without a typed rate makes it, one delivery that also counts.
Delivered MakePasses(const std::string& path, std::size_t size, bool countWhileDelivering) {
    static std::FILE* devNull = std::fopen("/dev/null", "w");
    HANDLE input = CreateFileA(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FUZZ_CHECK(input != INVALID_HANDLE_VALUE);

    CheckingOutput output;
    output.lends = size % 3 != 0;
    RunState state;
    state.out = devNull;
    state.windowBuffer.reset(new std::uint8_t[kWindowSize]);
    state.bufferCapacity = kWindowSize;
    state.inputIsAvi = true;
    state.input = input;
    state.fileSize = size;
    state.output = &output;
    state.skipCount = static_cast<std::int32_t>(size % 5) - 1;  // -1 to 3
    std::memset(&state.guidState.newGuid, 0x5A, sizeof state.guidState.newGuid);
    if (size % 2 != 0) {
        state.guidState.stampGuid = state.guidState.newGuid;
        state.guidState.stampGuidSet = true;
    }

    // Probe pass; a found format leaves the input at offset 0 for the next pass.
    if (RunScanPass(state, Pass::Probe) == PassOutcome::FormatFound) {
        FUZZ_CHECK(state.formatProbed);
        FUZZ_CHECK(Position(input) == 0);
    }
    FUZZ_CHECK(output.videoCount == 0 && output.audioFrames == 0.0);
    state.formatProbed = true;
    Delivered delivered;

    if (countWhileDelivering) {
        state.outputReady = true;
        Rewind(input);
        FUZZ_CHECK(RunScanPass(state, Pass::Deliver) == PassOutcome::EndOfFile);
        bool recounted = false;
        delivered.countAgain = CountToMakeAgain(state, Pass::Count, recounted);
    } else {
        // Counting pass, made again when the run would make it again: nothing delivered.
        bool recounted = false;
        do {
            Rewind(input);
            FUZZ_CHECK(RunScanPass(state, Pass::Count) == PassOutcome::EndOfFile);
        } while (CountToMakeAgain(state, Pass::Count, recounted));
        FUZZ_CHECK(output.videoCount == 0 && output.audioFrames == 0.0);
        const std::int32_t frames = state.frameCount;
        const double audioFrames = state.audioSampleFrames;
        FUZZ_CHECK(frames >= 0 && audioFrames >= 0.0);

        // Delivery pass: the same chunks, now read and handed on.
        state.outputReady = true;
        state.skipCounter = 0;
        Rewind(input);
        FUZZ_CHECK(RunScanPass(state, Pass::Deliver) == PassOutcome::EndOfFile);
        FUZZ_CHECK(state.frameCount == frames);
        FUZZ_CHECK(state.audioSampleFrames == audioFrames);
    }
    FUZZ_CHECK(output.videoCount <= state.frameCount);
    if (state.skipCount < 0)
        FUZZ_CHECK(output.videoCount == 0);
    FUZZ_CHECK(output.audioFrames <= state.audioSampleFrames);
    FUZZ_CHECK(state.bufferCapacity >= kWindowSize);

    delivered.videoCount = output.videoCount;
    delivered.keyCount = output.keyCount;
    delivered.audioFrames = output.audioFrames;
    delivered.sum = output.sum;
    delivered.frameCount = state.frameCount;
    delivered.audioSampleFrames = state.audioSampleFrames;
    CloseHandle(input);
    return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("in.avi");
    file.Write(data, size);
    const Delivered apart = MakePasses(file.Path(), size, false);
    const Delivered together = MakePasses(file.Path(), size, true);
    // A delivery that counted, when the run keeps it, hands on what a count and a delivery of
    // its own would: the same frames, key frames and sound, byte for byte as far as sampled.
    if (!together.countAgain) {
        FUZZ_CHECK(together.frameCount == apart.frameCount);
        FUZZ_CHECK(together.audioSampleFrames == apart.audioSampleFrames);
        FUZZ_CHECK(together.videoCount == apart.videoCount);
        FUZZ_CHECK(together.keyCount == apart.keyCount);
        FUZZ_CHECK(together.audioFrames == apart.audioFrames);
        FUZZ_CHECK(together.sum == apart.sum);
    }
    return 0;
}
