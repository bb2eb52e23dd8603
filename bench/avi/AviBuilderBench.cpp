// SPDX-License-Identifier: Apache-2.0
// 1 GiB of frames and audio through the AVI builder into a real file, against a plain
// write of the same payload bytes through the same buffered file.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/file/OutputFile.h"
#include "platform/mux/avi/AviFileBuilder.h"
#include "platform/mux/riff/RiffByteSink.h"

namespace {

// Odd size: 250 × 1024 + 1 = 256,001 bytes, so each frame plus one audio block is 262,401 payload
// bytes.
constexpr std::size_t kFrameBytes = 250 * 1024 + 1;  // odd: every frame needs a pad byte
constexpr std::size_t kAudioBytes = 6400;            // 1/30 s of 48 kHz stereo 16-bit
// The write loops stop at the first pair that reaches this total: 4,091 pairs give 1,073,482,491
// bytes and 4,092 give 1,073,744,892, so each run carries 4,092 pairs, a little over 1 GiB.
constexpr std::uint64_t kTotalBytes = 1ull << 30;

// VORLIN_BENCH_DIR, when set, replaces the system temp directory as the folder for the output
// file.
std::string BenchPath(const char* name) {
    const char* dir = std::getenv("VORLIN_BENCH_DIR");
    return (std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().c_str()) /
            name)
        .string();
}

// Byte i is seed + 31·i truncated to 8 bits (seed 1 gives 1, 32, 63, …), so the frame and the
// audio block differ by their seeds.
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

std::array<std::uint8_t, 40> BitmapHeader() {
    std::array<std::uint8_t, 40> h{};
    h[0] = 40;
    h[5] = 0x07;  // 1920
    h[4] = 0x80;
    h[8] = 0x38;  // 1080
    h[9] = 0x04;
    h[12] = 1;
    h[14] = 32;
    h[16] = 'V', h[17] = 'Q', h[18] = 'R', h[19] = 'Z';
    return h;
}

std::array<std::uint8_t, 18> WaveFormat() {
    return {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 0, 0};
}

// Each iteration makes the file from scratch: both streams are added, Begin, the interleaved
// chunks, then Finish, and only after that the file's Commit.
void BM_AviBuilderToFile(benchmark::State& state) {
    const auto frame = Bytes(kFrameBytes, 1);
    const auto audio = Bytes(kAudioBytes, 2);
    const std::string path = BenchPath("vorlin-bench-avi.avi");
    std::uint64_t payload = 0;
    for (auto _ : state) {
        OutputFile file(path);
        RiffOutputFileSink sink(file);
        AviFileBuilder builder(sink);
        const auto bih = BitmapHeader();
        const auto wfx = WaveFormat();
        builder.AddVideoStream(bih.data(), bih.size(), 333667, nullptr);
        builder.AddAudioStream(wfx.data(), wfx.size(), nullptr);
        if (FAILED(builder.Begin())) {
            state.SkipWithError("begin failed");
            break;
        }
        // Reset per iteration so that, after the loop, payload holds one run's total for
        // SetBytesProcessed to multiply.
        payload = 0;
        for (int i = 0; payload < kTotalBytes; ++i) {
            // Frames 0, 12, 24, … are flagged as key frames.
            builder.WriteChunk(0, frame.data(), frame.size(), i % 12 == 0);
            builder.WriteChunk(1, audio.data(), audio.size(), true);
            payload += frame.size() + audio.size();
        }
        // The || stops early, so Commit is never reached when Finish fails.
        if (FAILED(builder.Finish()) || FAILED(file.Commit())) {
            state.SkipWithError("write failed");
            break;
        }
        // Overwritten each iteration, so the counter shows the last run's RIFF count.
        state.counters["riffs"] = builder.RiffCount();
    }
    // Only payload bytes are counted, not headers, pad bytes or indexes, so both benchmarks report
    // the same bytes per run.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
    std::filesystem::remove(path);
}

void BM_PlainWriteToFile(benchmark::State& state) {
    const auto frame = Bytes(kFrameBytes, 1);
    const auto audio = Bytes(kAudioBytes, 2);
    const std::string path = BenchPath("vorlin-bench-plain.bin");
    std::uint64_t payload = 0;
    for (auto _ : state) {
        OutputFile file(path);
        if (FAILED(file.Open())) {
            state.SkipWithError("open failed");
            break;
        }
        payload = 0;
        while (payload < kTotalBytes) {
            file.Append(frame.data(), frame.size());
            file.Append(audio.data(), audio.size());
            payload += frame.size() + audio.size();
        }
        if (FAILED(file.Commit())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
    std::filesystem::remove(path);
}

// A fixed three runs each, timed by wall clock because file writes dominate.
BENCHMARK(BM_AviBuilderToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainWriteToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
