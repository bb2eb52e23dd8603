// SPDX-License-Identifier: Apache-2.0
// One scan pass over files in /tmp: a zero-filled region, random bytes, and a healthy
// capture in counting and delivery passes. Reports bytes per second of file scanned.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/ByteWriter.h"
#include "driver/RunScanPass.h"

namespace {

// 256 MiB, 268,435,456 bytes: both the size a reused file must reach and the size the writers aim
// for.
constexpr std::uint64_t kRegionSize = 256ull << 20;

// Every operation succeeds without doing anything, so a delivery pass times only the scan and the
// hand-off.
class NullOutput final : public OutputOperations {
  public:
    HRESULT SetOutputFile(const char*, std::int32_t) override { return S_OK; }
    HRESULT AddVideoSource(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return S_OK;
    }
    HRESULT AddAudioSource(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT RetimeVideo(std::int32_t, std::int32_t) override { return S_OK; }
    // Reading the last byte keeps the delivered buffer from being optimized away.
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount, bool) override {
        benchmark::DoNotOptimize(data[byteCount - 1]);
        return S_OK;
    }
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override {
        benchmark::DoNotOptimize(data[byteCount - 1]);
        return S_OK;
    }
    HRESULT StopGraph() override { return S_OK; }
    HRESULT DiscardOutput() override { return S_OK; }
    // Reports zero bytes written.
    HRESULT FinishOutput(std::uint64_t* bytes) override {
        *bytes = 0;
        return S_OK;
    }
    HRESULT CommitOutput() override { return S_OK; }
};

void Put(std::ofstream& file, const capture::ByteWriter& bytes) {
    file.write(reinterpret_cast<const char*>(bytes.Data().data()),
               static_cast<std::streamsize>(bytes.Size()));
}

// Builds the file once per machine; later runs reuse it when its size matches.
template <typename Writer>
std::string EnsureFile(const std::string& name, Writer write) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::error_code error;
    // The error_code overload returns the all-ones value on error, which would pass the size test;
    // the !error check keeps a missing file from counting as present.
    if (std::filesystem::file_size(path, error) >= kRegionSize && !error)
        return path;
    {
        // Scoped so the stream is flushed and closed before the path is returned; trunc rewrites a
        // file that was too small.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        write(file);
    }
    return path;
}

std::string ZerosFile() {
    return EnsureFile("vorlin-bench-zeros.avi", [](std::ofstream& file) {
        // 256 writes of 1 MiB make exactly kRegionSize.
        const std::vector<char> block(1 << 20, 0);
        for (std::uint64_t done = 0; done < kRegionSize; done += block.size())
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
    });
}

std::string RandomFile() {
    return EnsureFile("vorlin-bench-random.avi", [](std::ofstream& file) {
        std::vector<char> block(1 << 20);
        // A fixed seed, so every machine builds the same random file; each byte is the top 8 bits
        // of the next 64-bit LCG state.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::uint64_t done = 0; done < kRegionSize; done += block.size()) {
            for (auto& b : block) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                b = static_cast<char>(state >> 56);
            }
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    });
}

// A healthy capture: 1080p-sized frames (a key frame every 15) with audio after each.
std::string CaptureFile() {
    return EnsureFile("vorlin-bench-capture.avi", [](std::ofstream& file) {
        // The RIFF header and its id take 12 bytes and the 2,036 filler bytes bring the total to
        // 2,048, where the tally starts.
        Put(file, capture::ByteWriter().ChunkHeader("RIFF", 0).Id("AVI "));
        file.write(std::string(2036, '\x55').data(), 2036);
        std::vector<char> frame(180000, '\x5A');
        const std::vector<char> audio(6400, '\x11');
        std::uint64_t written = 2048;
        // Each pair adds 16 + 180,000 + 6,400 = 186,416 bytes; 1,440 pairs end at 268,441,088,
        // just past kRegionSize, so the size check accepts the file on later runs.
        for (int i = 0; written < kRegionSize; ++i) {
            const bool key = i % 15 == 0;
            const char tag1 = key ? '\x02' : '\x01';
            const char tag2 = key ? '\x02' : '\x13';
            const char head[8] = {0, 1, 0, tag1, 0, tag2, 0, 0};
            // Only the first 8 bytes change per frame; the rest of the vector stays 0x5A.
            std::copy(head, head + 8, frame.begin());
            Put(file, capture::ByteWriter().ChunkHeader("00dc",
                                                        static_cast<std::uint32_t>(frame.size())));
            file.write(frame.data(), static_cast<std::streamsize>(frame.size()));
            Put(file, capture::ByteWriter().ChunkHeader("01wb",
                                                        static_cast<std::uint32_t>(audio.size())));
            file.write(audio.data(), static_cast<std::streamsize>(audio.size()));
            written += 16 + frame.size() + audio.size();
        }
    });
}

void ScanOnce(benchmark::State& state, const std::string& path, bool delivery) {
    NullOutput output;
    // Any text the pass writes to run.out goes to /dev/null.
    std::FILE* sink = std::fopen("/dev/null", "w");
    RunState run;
    run.windowBuffer.reset(new std::uint8_t[kWindowSize]);
    run.bufferCapacity = kWindowSize;
    run.inputIsAvi = true;
    run.formatProbed = true;
    run.outputReady = delivery;
    run.output = &output;
    run.out = sink;
    run.input = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (run.input == INVALID_HANDLE_VALUE) {
        state.SkipWithError("cannot open the bench file");
        std::fclose(sink);
        return;
    }
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    // Seeking 0 bytes from the end returns the file's size in end.
    SetFilePointerEx(run.input, zero, &end, FILE_END);
    run.fileSize = static_cast<std::uint64_t>(end.QuadPart);
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Each pass starts from byte 0 of the file.
        SetFilePointerEx(run.input, zero, nullptr, FILE_BEGIN);
        RunScanPass(run, delivery ? Pass::Deliver : Pass::Count);
        // Kept from the last pass for the counter below.
        frames = run.frameCount;
    }
    // The whole file counts as scanned each pass, including the bytes past kRegionSize in the
    // capture file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(run.fileSize));
    state.counters["frames"] = static_cast<double>(frames);
    CloseHandle(run.input);
    std::fclose(sink);
}

void BM_ScanZeros(benchmark::State& state) {
    ScanOnce(state, ZerosFile(), false);
}
void BM_ScanRandomBytes(benchmark::State& state) {
    ScanOnce(state, RandomFile(), false);
}
void BM_ScanCaptureCounting(benchmark::State& state) {
    ScanOnce(state, CaptureFile(), false);
}
void BM_ScanCaptureDelivery(benchmark::State& state) {
    ScanOnce(state, CaptureFile(), true);
}

// CPU time, not wall clock, with at least 2 s of measurement per benchmark.
BENCHMARK(BM_ScanZeros)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanRandomBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanCaptureCounting)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanCaptureDelivery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
