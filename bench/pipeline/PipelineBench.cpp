// SPDX-License-Identifier: Apache-2.0
// Sample delivery into the multiplexers: 1080p frames of about 560 KB and 1/30 s audio
// blocks pushed through the run's own OutputGraph (push sources, negotiated allocators,
// multiplexer), into a writer that drops the bytes, into a real AVI file and into a real MOV
// file. A plain copy of the same bytes is the floor the delivery is measured against.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "graph/OutputClasses.h"
#include "graph/OutputGraph.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"

namespace {

// 480 frames × (573,440 + 6,400) bytes = 278,323,200 payload bytes per run.
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kFrameBytes = 560 * 1024;
constexpr std::int32_t kAudioBytes = 6400;  // 1/30 s of 48 kHz stereo 16-bit
// With 15, frames 0, 15, …, 465 are key frames: 32 of the 480.
constexpr int kKeyInterval = 15;
constexpr int kFramesPerRun = 480;  // about 270 MB per run

// The file writer's stand-in: takes the multiplexer's byte stream and drops it, so that
// only the delivery and the multiplexer are timed.
class NullWriter;

// The pin doubles as the IStream: Write only advances the position and the byte tally, and Seek
// only moves the position, so nothing is stored.
class NullWriterPin final : public CBasePin, public IStream {
  public:
    NullWriterPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBasePin("Null writer input", filter, lock, phr, u"Input", PINDIR_INPUT) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        // IStream is answered by the pin itself; every other interface goes to the base pin.
        if (riid == IID_IStream)
            return GetInterface(static_cast<IStream*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* mt) override {
        // Only the stream major type is accepted; anything else, or a null type, gets S_FALSE.
        return mt != nullptr && *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }

    HRESULT Read(void*, ULONG, ULONG* read) override {
        if (read != nullptr)
            *read = 0;
        return E_NOTIMPL;
    }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        benchmark::DoNotOptimize(data);
        position_ += size;
        bytes_ += size;
        // The whole request is reported as written.
        if (written != nullptr)
            *written = size;
        return S_OK;
    }
    // STREAM_SEEK_SET sets the position; every other origin, STREAM_SEEK_END included, moves it
    // relative to the current position.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        if (origin == STREAM_SEEK_SET)
            position_ = static_cast<std::uint64_t>(move.QuadPart);
        else
            position_ += static_cast<std::uint64_t>(move.QuadPart);
        if (newPosition != nullptr)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }

    static std::uint64_t BytesForReport() { return bytes_; }
    static void ResetBytes() { bytes_ = 0; }

  private:
    // Position of this pin only; Seek and Write both move it.
    std::uint64_t position_ = 0;
    // Shared by every pin across all runs; Write adds to it even for bytes rewritten after a seek
    // back.
    static inline std::uint64_t bytes_ = 0;
};

class NullWriter final : public CBaseFilter, public IFileSinkFilter2 {
  public:
    // The AddRef before the query keeps the object alive while it is queried; the Release
    // afterwards drops that temporary reference, so if the query fails the count falls back to
    // zero.
    static HRESULT CreateInstance(REFIID iid, void** ppv) {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        auto* writer = new (std::nothrow) NullWriter();
        if (writer == nullptr)
            return E_OUTOFMEMORY;
        writer->NonDelegatingAddRef();
        const HRESULT hr = writer->NonDelegatingQueryInterface(iid, ppv);
        writer->NonDelegatingRelease();
        return hr;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        // Both file sink interfaces get the IFileSinkFilter2 pointer, which also serves as an
        // IFileSinkFilter.
        if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
            return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    // The file name is accepted and ignored, so the graph's output path is never opened.
    HRESULT SetFileName(LPCOLESTR, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT SetMode(DWORD) override { return S_OK; }
    HRESULT GetMode(DWORD* flags) override {
        if (flags == nullptr)
            return E_POINTER;
        *flags = 0;
        return S_OK;
    }

  private:
    NullWriter()
        : CBaseFilter("Null writer", nullptr, &filterLock_, CLSID_FileWriter),
          pin_(this, &pinLock_, &status_) {}

    // Declaration order matters: pin_ comes last, so the lock and status whose addresses its
    // constructor receives are built before it.
    CCritSec filterLock_;
    CCritSec pinLock_;
    HRESULT status_ = S_OK;
    NullWriterPin pin_;
};

// Byte i starts as seed + 131·i; the first 8 bytes are then replaced by a head that differs
// between key and other frames.
std::vector<std::uint8_t> FramePayload(bool key, std::uint8_t seed) {
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(seed + i * 131);
    const std::uint8_t start[8] = {0, 1,
                                   0, static_cast<std::uint8_t>(key ? 2 : 1),
                                   0, static_cast<std::uint8_t>(key ? 2 : 0x13),
                                   0, 0};
    std::memcpy(frame.data(), start, sizeof start);
    return frame;
}

std::string OutputPath(const char* name) {
    const char* dir = std::getenv("VORLIN_BENCH_DIR");
    std::filesystem::path base;
    if (dir != nullptr)
        base = dir;
    else if (access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";  // memory-backed: the delivery is timed, not the disk
    else
        base = std::filesystem::temp_directory_path();
    return (base / name).string();
}

// One whole output run: register, deliver every frame with its audio, stop.
void DeliverRun(const char* path, const std::vector<std::uint8_t>& key,
                const std::vector<std::uint8_t>& other, const std::vector<std::uint8_t>& audio,
                benchmark::State& state) {
    // The graph is local, so each iteration's timing includes setting it up and tearing it down.
    OutputGraph graph;
    // The | runs both source calls and fails on any non-zero result from either: S_OK | S_FALSE is
    // 1, which is not S_OK.
    if (graph.SetOutputFile(path, 1000) != S_OK ||
        (graph.AddVideoSource(kWidth, kHeight, 1001, 30000) | graph.AddAudioSource(48000, 2, 16)) !=
            S_OK) {
        state.SkipWithError("output graph set-up failed");
        return;
    }
    for (int f = 0; f < kFramesPerRun; ++f) {
        const bool isKey = f % kKeyInterval == 0;
        const auto& frame = isKey ? key : other;
        // Per frame, video goes first, then one audio block; FAILED lets S_FALSE through here,
        // unlike the set-up check.
        if (FAILED(graph.DeliverVideo(frame.data(), kFrameBytes, isKey)) ||
            FAILED(graph.DeliverAudio(kAudioBytes, audio.data()))) {
            state.SkipWithError("delivery failed");
            break;
        }
    }
    // StopGraph runs even after a delivery failure has ended the loop.
    if (FAILED(graph.StopGraph()))
        state.SkipWithError("stop failed");
}

void RunDelivery(benchmark::State& state, const char* fileName, bool nullWriter) {
    RegisterOutputClasses();
    // Registered after RegisterOutputClasses, so it replaces the file writer class that call set
    // up.
    if (nullWriter)
        RegisterComClass(CLSID_FileWriter, &NullWriter::CreateInstance);
    const auto key = FramePayload(true, 1);
    const auto other = FramePayload(false, 2);
    const std::vector<std::uint8_t> audio(kAudioBytes, 0x5A);
    const std::string path = OutputPath(fileName);
    // Reset before the loop, so the tally covers every iteration and the report below divides it
    // back to one run.
    NullWriterPin::ResetBytes();
    for (auto _ : state)
        DeliverRun(path.c_str(), key, other, audio, state);
    std::filesystem::remove(path);
    RegisterOutputClasses();  // the real file writer for whatever runs next
    // Counts the payload handed in per run, not the container bytes the multiplexer adds.
    state.SetBytesProcessed(state.iterations() * kFramesPerRun *
                            std::int64_t{kFrameBytes + kAudioBytes});
    if (nullWriter)
        state.counters["bytes_written_per_run"] = static_cast<double>(
            NullWriterPin::BytesForReport() / static_cast<std::uint64_t>(state.iterations()));
}

void BM_DeliverAviNullWriter(benchmark::State& state) {
    RunDelivery(state, "vorlin-bench-pipeline-null.avi", true);
}

void BM_DeliverAviFile(benchmark::State& state) {
    RunDelivery(state, "vorlin-bench-pipeline.avi", false);
}

// Differs from BM_DeliverAviFile only in the file name's extension.
void BM_DeliverMovFile(benchmark::State& state) {
    RunDelivery(state, "vorlin-bench-pipeline.mov", false);
}

// The floor: each byte copied once, as the push sources copy into their samples.
void BM_CopyFloor(benchmark::State& state) {
    const auto key = FramePayload(true, 1);
    std::vector<std::uint8_t> sample(kFrameBytes);
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerRun; ++f) {
            std::memcpy(sample.data(), key.data(), key.size());
            benchmark::DoNotOptimize(sample.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * kFramesPerRun * std::int64_t{kFrameBytes});
}

BENCHMARK(BM_DeliverAviNullWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
// The real-file runs get at least 2 s of measurement.
BENCHMARK(BM_DeliverAviFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DeliverMovFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
