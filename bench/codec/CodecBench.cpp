// SPDX-License-Identifier: Apache-2.0
// Throughput of the tag walk, the format probe and the GUID stamp on a 1080p-size key frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/TagFrame.h"
#include "codec/FindTag.h"
#include "codec/ProbeFrameFormat.h"
#include "codec/StampMetadataGuid.h"

namespace {

constexpr std::size_t kFrameBytes = 560 * 1024;

// Key frame head and size tags, then plain filler words; `tail` goes last.
std::vector<std::uint8_t> KeyFrame(bool tag69Early, const std::vector<std::uint8_t>& tail) {
    capture::TagFrame frame;
    frame.Word(1, 2).Word(2, 0).Word(20, 960).Word(21, 544).Word(71, 102);
    if (tag69Early) {
        frame.Word(69, 0).Word(0x31, 0);
    }
    std::uint32_t x = 12345;
    while (frame.Data().size() + tail.size() < kFrameBytes) {
        x = x * 1664525u + 1013904223u;
        frame.Word(0x30 + static_cast<int>(x >> 28), static_cast<std::uint16_t>(x));
    }
    return frame.Bytes(tail).Data();
}

// A metadata chunk with a GUID item and a frame counter, as the last words of the frame.
std::vector<std::uint8_t> MetadataTail() {
    std::array<std::uint8_t, 16> guid{};
    for (int i = 0; i < 16; ++i) {
        guid[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return capture::TagFrame()
        .Metadata({capture::GuidItem(guid), capture::FrameCounterItem(7)})
        .Data();
}

void SetBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(perIteration));
}

void BM_FindTagWholeFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = KeyFrame(false, {});
    const auto length = static_cast<std::int32_t>(frame.size());
    for (auto _ : state) {
        std::uint16_t value = 0;
        // Tag 69 is absent, so the walk visits every word.
        benchmark::DoNotOptimize(FindTag(frame.data(), length, 69, &value));
    }
    SetBytes(state, frame.size());
}
BENCHMARK(BM_FindTagWholeFrame);

void BM_ProbeFrameFormat(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = KeyFrame(false, {});
    const auto length = static_cast<std::int32_t>(frame.size());
    for (auto _ : state) {
        // Tag 85 is absent: one of the four searches walks the whole frame.
        FrameFormat format;
        benchmark::DoNotOptimize(ProbeFrameFormat(frame.data(), length, 0, format));
        benchmark::DoNotOptimize(format);
    }
    SetBytes(state, frame.size());
}
BENCHMARK(BM_ProbeFrameFormat);

void BM_StampExistingGuidAtEnd(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = KeyFrame(false, MetadataTail());
    std::vector<std::uint8_t> buffer(frame.size() + 1024);
    std::memcpy(buffer.data(), frame.data(), frame.size());
    const auto length = static_cast<std::int32_t>(frame.size());
    GuidStampState guids;
    guids.stampGuidSet = true;  // the first pass overwrites, later ones compare equal
    for (auto _ : state) {
        benchmark::DoNotOptimize(StampMetadataGuid(buffer.data(), length, guids, 1));
    }
    SetBytes(state, frame.size());
}
BENCHMARK(BM_StampExistingGuidAtEnd);

// Copy of the frame into the run's buffer, the baseline of the insert below.
void BM_CopyFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = KeyFrame(true, {});
    std::vector<std::uint8_t> buffer(frame.size() + 1024);
    for (auto _ : state) {
        std::memcpy(buffer.data(), frame.data(), frame.size());
        benchmark::ClobberMemory();
    }
    SetBytes(state, frame.size());
}
BENCHMARK(BM_CopyFrame);

// Copy plus the stamp that inserts a block near the start and moves the whole tail.
void BM_CopyAndStampInsertBlock(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = KeyFrame(true, {});
    std::vector<std::uint8_t> buffer(frame.size() + 1024);
    const auto length = static_cast<std::int32_t>(frame.size());
    GuidStampState guids;
    for (auto _ : state) {
        std::memcpy(buffer.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(StampMetadataGuid(buffer.data(), length, guids, 1));
        benchmark::ClobberMemory();
    }
    SetBytes(state, frame.size());
}
BENCHMARK(BM_CopyAndStampInsertBlock);

}  // namespace

BENCHMARK_MAIN();
