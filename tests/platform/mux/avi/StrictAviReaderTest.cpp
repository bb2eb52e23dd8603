// SPDX-License-Identifier: Apache-2.0
// The strict reader must notice each kind of damage, or the round trips prove nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/mux/avi/AviFileBuilder.h"
#include "platform/mux/avi/AviTestStreams.h"
#include "platform/mux/riff/MemorySink.h"
#include "support/common/RowName.h"
#include "support/riff/StrictAviReader.h"

namespace {

using rifftest::MemorySink;

// Two RIFFs, odd frames, key and non-key frames; payload bytes never spell a chunk id.
std::vector<std::uint8_t> GoodFile() {
    // Builds the reference file in memory with a 64 KiB RIFF threshold. 40 frames of about 2 KB
    // plus 40 audio blocks of 7680 bytes come to about 389 KB, so the file spans several RIFFs.
    MemorySink sink;
    AviFileBuilder builder(sink, 64 * 1024);
    const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
    const auto wfx = avitest::MakeWaveFormat();
    // 400000 hundred-nanosecond units is 25 frames a second. Each 7680-byte audio block is 1920
    // stereo 16-bit samples, 40 ms at 48 kHz, one frame's worth.
    EXPECT_EQ(builder.AddVideoStream(bih.data(), bih.size(), 400000, nullptr), S_OK);
    EXPECT_EQ(builder.AddAudioStream(wfx.data(), wfx.size(), nullptr), S_OK);
    EXPECT_EQ(builder.Begin(), S_OK);
    for (int i = 0; i < 40; ++i) {
        // Sizes 2001, 2003 and on are all odd, so every video chunk carries a pad byte.
        const std::vector<std::uint8_t> frame(2001 + 2 * i, 0x11);
        const std::vector<std::uint8_t> audio(7680, 0x22);
        // Every fourth frame is key: 0, 4, 8 and so on.
        EXPECT_EQ(builder.WriteChunk(0, frame.data(), frame.size(), i % 4 == 0), S_OK);
        EXPECT_EQ(builder.WriteChunk(1, audio.data(), audio.size(), true), S_OK);
    }
    EXPECT_EQ(builder.Finish(), S_OK);
    return sink.bytes;
}

// Returns the offset of the nth match (0 is the first) of the 4-byte id at or after from. Returns
// f.size() when there are fewer matches.
std::size_t Find(const std::vector<std::uint8_t>& f, const char* id, int nth = 0,
                 std::size_t from = 0) {
    for (;;) {
        auto it = std::search(f.begin() + static_cast<std::ptrdiff_t>(from), f.end(), id, id + 4);
        if (it == f.end())
            return f.size();
        const auto at = static_cast<std::size_t>(it - f.begin());
        if (nth-- == 0)
            return at;
        from = at + 1;
    }
}

// The first chunk with this id inside the movie list (the headers name the ids too).
std::size_t InMovie(const std::vector<std::uint8_t>& f, const char* id) {
    return Find(f, id, 0, Find(f, "movi"));
}

// Adds delta to the 32-bit field at at, in host byte order with unsigned wraparound, so ~0u takes
// 1 away and ~1u takes 2 away. On a little-endian host this edits the file's little-endian field
// directly.
void Add32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t delta) {
    std::uint32_t v;
    std::memcpy(&v, &f[at], 4);
    v += delta;
    std::memcpy(&f[at], &v, 4);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

class StrictAviReaderDamage : public testing::TestWithParam<Damage> {};

TEST(StrictAviReader, AcceptsTheBuildersFile) {
    const auto file = GoodFile();
    const riffcheck::AviReport report = riffcheck::ReadAviStrict(file);
    ASSERT_TRUE(report.Ok()) << report.ErrorText();
    EXPECT_GT(report.riffSizes.size(), 1u);
    ASSERT_EQ(report.streams.size(), 2u);
    EXPECT_EQ(report.streams[0].packets.size(), 40u);
    EXPECT_EQ(report.streams[0].superIndexCapacity, 256u);
    // Each RIFF adds one entry to the stream's super index.
    EXPECT_EQ(report.streams[0].superIndexInUse, report.riffSizes.size());
    EXPECT_TRUE(report.streams[0].packets[4].key);
    EXPECT_FALSE(report.streams[0].packets[5].key);
    EXPECT_EQ(report.openDmlTotalFrames, 40u);
}

// Each case damages one field of a freshly built good file and expects the whole read to fail.
TEST_P(StrictAviReaderDamage, IsReported) {
    auto file = GoodFile();
    GetParam().apply(file);
    EXPECT_FALSE(riffcheck::ReadAviStrict(file).Ok());
}

// Offsets count from the chunk id: +4 is the size and +8 the payload. In indx the reserved words
// start at payload 12 and the first entry at 24, with size at 32 and duration at 36. idx1 entries
// are 16 bytes of id, flags, offset and size, so +16 + 4 is the second entry's flags. ix## entries
// follow a 24-byte header as offset then size, and the size's top bit marks a non-key frame. avih
// total frames sits at payload 16 and strh length at 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictAviReaderDamage,
    testing::Values(
        Damage{"chunk-size-past-parent",
               [](auto& f) { Add32(f, InMovie(f, "00dc") + 4, 1u << 30); }},
        Damage{"chunk-size-one-short", [](auto& f) { Add32(f, InMovie(f, "01wb") + 4, ~0u); }},
        Damage{"nonzero-pad-byte", [](auto& f) { f[InMovie(f, "00dc") + 8 + 2001] = 1; }},
        Damage{"super-index-reserved-not-zero", [](auto& f) { f[Find(f, "indx") + 8 + 12] = 1; }},
        Damage{"riff-size-one-short", [](auto& f) { Add32(f, 4, ~1u); }},
        Damage{"trailing-bytes", [](auto& f) { f.insert(f.end(), 4, 0); }},
        Damage{"truncated-file", [](auto& f) { f.resize(f.size() > 10 ? f.size() - 10 : 0); }},
        Damage{"idx1-offset-off-by-two", [](auto& f) { Add32(f, Find(f, "idx1") + 8 + 8, 2); }},
        Damage{"idx1-size-wrong", [](auto& f) { Add32(f, Find(f, "idx1") + 8 + 12, 1); }},
        Damage{"idx1-audio-not-key", [](auto& f) { f[Find(f, "idx1") + 8 + 16 + 4] = 0; }},
        Damage{"std-index-size-wrong", [](auto& f) { Add32(f, Find(f, "ix00") + 8 + 24 + 4, 2); }},
        Damage{"std-index-key-flag-flipped",
               [](auto& f) { f[Find(f, "ix00") + 8 + 24 + 7] ^= 0x80; }},
        Damage{"std-index-wrong-stream", [](auto& f) { f[Find(f, "ix01") + 8 + 9] = '0'; }},
        Damage{"super-index-offset-wrong", [](auto& f) { Add32(f, Find(f, "indx") + 8 + 24, 8); }},
        Damage{"super-index-size-wrong", [](auto& f) { Add32(f, Find(f, "indx") + 8 + 32, 8); }},
        Damage{"super-index-duration-wrong",
               [](auto& f) { Add32(f, Find(f, "indx", 1) + 8 + 36, 1); }},
        Damage{"avih-total-frames-wrong", [](auto& f) { Add32(f, Find(f, "avih") + 8 + 16, 1); }},
        Damage{"strh-length-wrong", [](auto& f) { Add32(f, Find(f, "strh") + 8 + 32, 1); }},
        Damage{"audio-strh-length-wrong",
               [](auto& f) { Add32(f, Find(f, "strh", 1) + 8 + 32, 1); }},
        Damage{"dmlh-total-wrong", [](auto& f) { Add32(f, Find(f, "dmlh") + 8, 1); }},
        Damage{"second-riff-not-avix", [](auto& f) { f[Find(f, "AVIX") + 3] = 'Y'; }},
        Damage{"super-index-left-as-junk",
               [](auto& f) { std::memcpy(&f[Find(f, "indx")], "JUNK", 4); }}),
    testsupport::RowName{});

}  // namespace
