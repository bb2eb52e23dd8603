// SPDX-License-Identifier: Apache-2.0
#include "capture/CaptureBuilder.h"

#include <gtest/gtest.h>

#include <utility>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "capture/HeaderDamage.h"
#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/common/Process.h"
#include "support/common/TempDir.h"

namespace capture {
namespace {

using testsupport::AudioStreamHash;
using testsupport::CommandOutput;
using testsupport::Ffprobe;
using testsupport::Md5;
using testsupport::ProbePacket;
using testsupport::ProbeResult;
using testsupport::ProbeStream;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;

using Bytes = std::vector<std::uint8_t>;

// Opens in binary mode so the bytes come back unchanged, and reads to end of stream through
// stream-buffer iterators; a path that cannot be opened gives an empty vector rather than an
// exception.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AllAudioMd5(CaptureBuilder& builder) {
    Md5 md5;
    for (int b = 0; b < builder.AudioBlockCount(); ++b) {
        md5.Update(builder.AudioPayload(b));
    }
    return md5.HexDigest();
}

struct HealthyCase {
    const char* name;
    void (*tweak)(CaptureOptions&);
};

class HealthyCapture : public ::testing::TestWithParam<HealthyCase> {};

// A capture without damage must read back, packet for packet, as the payloads recorded.
TEST_P(HealthyCapture, FfprobeSeesEveryRecordedPayload) {
    // Base settings for every variant; the size bounds are odd, so odd payload sizes, and with
    // them pad bytes, fall within range.
    CaptureOptions options;
    options.frameCount = 40;
    options.keyInterval = 10;
    options.minFrameBytes = 1001;
    options.maxFrameBytes = 3001;
    // The tweak must run before the builder is constructed, since the builder takes its options
    // then; the checks below read the same tweaked options, so a variant's width or frame rate is
    // what they expect.
    GetParam().tweak(options);
    CaptureBuilder builder(options);
    TempDir dir;
    const auto path = dir / "healthy.avi";
    builder.WriteTo(path);
    // The written file must be exactly the size the builder planned, or every offset the later
    // checks rely on would be off.
    ASSERT_EQ(std::filesystem::file_size(path), builder.FileSize());

    const ProbeResult probe = Ffprobe(path);
    // An exit code of zero is not enough: the empty error text below also requires ffprobe to
    // print no warnings at all.
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(probe.errors, "");
    const ProbeStream* video = probe.StreamOfType("video");
    ASSERT_NE(video, nullptr);
    // The codec tag is the same for every variant; no tweak changes it.
    EXPECT_EQ(video->codecTagString, "VQRZ");
    EXPECT_EQ(video->width, options.width);
    EXPECT_EQ(video->height, options.height);
    // The frame rate is compared as the text "num/den"; for NoAudio25Fps, with 25 and 1, that is
    // "25/1".
    EXPECT_EQ(video->rFrameRate,
              std::to_string(options.fpsNum) + "/" + std::to_string(options.fpsDen));

    const std::vector<ProbePacket> packets = probe.PacketsOf(video->index);
    // Packets are matched to frames by position, so the packet count must equal the frame count
    // before indexing packets[i].
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(options.frameCount));
    for (int i = 0; i < options.frameCount; ++i) {
        const Bytes payload = builder.VideoPayload(i);
        EXPECT_EQ(packets[i].size, static_cast<std::int64_t>(payload.size())) << "frame " << i;
        EXPECT_EQ(packets[i].dataHash, Md5::Of(payload)) << "frame " << i;
        // Key flags are compared only when the capture carries idx1; the StandardIndexesNoIdx1
        // variant skips this check.
        if (options.idx1) {
            EXPECT_EQ(packets[i].key, builder.IsKeyFrame(i)) << "frame " << i;
        }
    }

    const ProbeStream* audio = probe.StreamOfType("audio");
    // A variant with audio turned off must produce no audio stream at all; the audio checks below
    // would then have nothing to test, so the test ends here.
    if (!options.audio) {
        EXPECT_EQ(audio, nullptr);
        return;
    }
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->sampleFmt, "s16");
    const CommandOutput hash = AudioStreamHash(path);
    ASSERT_EQ(hash.exitCode, 0) << hash.errors;
    EXPECT_EQ(hash.text, AllAudioMd5(builder));
}

// Six variants, each turning on a different group of layout and metadata options over the base
// settings above.
INSTANTIATE_TEST_SUITE_P(Variants, HealthyCapture,
                         ::testing::Values(HealthyCase{"Plain", [](CaptureOptions&) {}},
                                           HealthyCase{"RecListsAndInfo",
                                                       [](CaptureOptions& o) {
                                                           o.recLists = true;
                                                           o.infoList = true;
                                                           o.framesPerAudioBlock = 3;
                                                       }},
                                           HealthyCase{"DbChunksAndJunk",
                                                       [](CaptureOptions& o) {
                                                           o.dbEvery = 3;
                                                           o.junkEvery = 4;
                                                           o.junkHidesFrame = true;
                                                       }},
                                           HealthyCase{"StandardIndexesNoIdx1",
                                                       [](CaptureOptions& o) {
                                                           o.standardIndexes = true;
                                                           o.idx1 = false;
                                                       }},
                                           HealthyCase{"NoAudio25Fps",
                                                       [](CaptureOptions& o) {
                                                           o.audio = false;
                                                           o.fpsNum = 25;
                                                           o.fpsDen = 1;
                                                           o.keyMetadata = KeyMetadata::Tag69;
                                                       }},
                                           HealthyCase{"FullHdUnits",
                                                       [](CaptureOptions& o) {
                                                           o.width = 1920;
                                                           o.height = 1080;
                                                           o.sizeTags = SizeTags::Units27And28;
                                                           o.keyMetadata =
                                                               KeyMetadata::GuidAndCounter;
                                                           o.sampleKind = 4;
                                                       }}),
                         [](const ::testing::TestParamInfo<HealthyCase>& info) {
                             return info.param.name;
                         });

// Applies damage first (zeroed headers, a cut 100 bytes into frame 9's payload) so that Build,
// WriteTo and ReadBytes are compared on a damaged layout, not just a plain one.
TEST(CaptureBuilder, WriteToBuildAndReadBytesAgree) {
    CaptureOptions options;
    options.frameCount = 12;
    options.recLists = true;
    CaptureBuilder builder(options);
    builder.ZeroHeaders().TruncateInFrame(9, 100);
    const Bytes built = builder.Build();
    ASSERT_EQ(built.size(), builder.FileSize());
    TempDir dir;
    builder.WriteTo(dir / "a.avi");
    EXPECT_EQ(ReadFile(dir / "a.avi"), built);
    // Starts three bytes before frame 5's header, so the slice begins in the tail of the previous
    // chunk and crosses a chunk boundary.
    const std::uint64_t at = builder.Frame(5).offset - 3;
    const Bytes slice = builder.ReadBytes(at, 5000);
    EXPECT_EQ(slice, Bytes(built.begin() + static_cast<std::ptrdiff_t>(at),
                           built.begin() + static_cast<std::ptrdiff_t>(at + 5000)));
}

// Every frame is exactly 999 bytes, an odd size, so every frame chunk must be followed by a zero
// pad byte.
TEST(CaptureBuilder, ChunkOffsetsPointAtHeadersAndOddSizesArePadded) {
    CaptureOptions options;
    options.frameCount = 8;
    options.minFrameBytes = 999;
    options.maxFrameBytes = 999;
    CaptureBuilder builder(options);
    const Bytes file = builder.Build();
    for (int i = 0; i < options.frameCount; ++i) {
        // offset is where the chunk's id starts; DataOffset is where its payload starts, past the
        // id and size.
        const PlannedChunk& c = builder.Frame(i);
        ASSERT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                              file.begin() + static_cast<std::ptrdiff_t>(c.offset + 4)),
                  "00dc");
        EXPECT_EQ(file[c.DataOffset() + 999], 0) << "pad byte of frame " << i;
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(c.DataOffset()),
                        file.begin() + static_cast<std::ptrdiff_t>(c.DataOffset() + 999)),
                  builder.VideoPayload(i));
    }
    // The movi list must start on a 2048-byte boundary.
    EXPECT_EQ(builder.MoviOffset() % 2048, 0u);
}

// Four frames per block give 4 × 1001/30000 s × 48000 = 6406.4 sample frames per block, not a
// whole number, so blocks cannot all be equal; only the sum over all 75 blocks is checked exactly.
TEST(CaptureBuilder, AudioDurationMatchesTheFrameRate) {
    CaptureOptions options;
    options.frameCount = 300;
    options.framesPerAudioBlock = 4;
    CaptureBuilder builder(options);
    std::uint64_t sampleFrames = 0;
    for (int b = 0; b < builder.AudioBlockCount(); ++b) {
        sampleFrames += builder.AudioSampleFramesInBlock(b);
        EXPECT_EQ(builder.AudioPayload(b).size(), builder.AudioSampleFramesInBlock(b) * 4u);
    }
    EXPECT_EQ(builder.AudioBlockCount(), 75);
    // 300 frames at 30000/1001 last 10.01 s: 480480 sample frames.
    EXPECT_EQ(sampleFrames, 480480u);
}

// Junk chunks that hide frames must not disturb the expectations: all 20 frames are still
// expected, in order, with their own index, key flag and payload.
TEST(CaptureBuilder, HealthyExpectationsAreEveryChunk) {
    CaptureOptions options;
    options.frameCount = 20;
    options.junkEvery = 3;
    options.junkHidesFrame = true;
    CaptureBuilder builder(options);
    const auto video = builder.ExpectedVideo();
    ASSERT_EQ(video.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(video[i].index, i);
        EXPECT_EQ(video[i].key, builder.IsKeyFrame(i));
        EXPECT_EQ(video[i].payload, builder.VideoPayload(i));
    }
    EXPECT_EQ(builder.ExpectedAudio(false).size(), 20u);
}

// Without idx1 and with the sizes left unfinalised, only a scan of the chunks can find the frames;
// the cut leaves 300 of frame 20's payload bytes in the file.
TEST(CaptureBuilder, TruncatedFrameIsExpectedWholeAndZeroFilled) {
    CaptureOptions options;
    options.frameCount = 30;
    options.idx1 = false;
    CaptureBuilder builder(options);
    builder.UnfinalisedSizes();
    builder.ZeroHeaders().TruncateInFrame(20, 300);
    const Bytes file = builder.Build();
    EXPECT_EQ(file.size(), builder.Frame(20).DataOffset() + 300);
    // Bytes 4 to 7 hold the first RIFF's size field, which must read zero here.
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), (Bytes{0, 0, 0, 0}));
    const auto video = builder.ExpectedVideo();
    // Frames 0 to 20 are expected: the cut frame counts, at its full planned size, with every byte
    // past the cut expected as zero.
    ASSERT_EQ(video.size(), 21u);
    Bytes cut = builder.VideoPayload(20);
    std::fill(cut.begin() + 300, cut.end(), 0);
    EXPECT_EQ(video[20].payload, cut);
    EXPECT_EQ(video[20].size, builder.Frame(20).size);
}

// Ten frames at five per block give two audio blocks; the cut lands 1000 bytes into block 1's
// payload, with no index left to help.
TEST(CaptureBuilder, CutAudioBlockIsExpectedZeroFilledAndCountedWhole) {
    CaptureOptions options;
    options.frameCount = 10;
    options.framesPerAudioBlock = 5;
    CaptureBuilder builder(options);
    builder.DropIndex();
    const PlannedChunk& block = builder.AudioBlock(1);
    builder.TruncateAt(block.DataOffset() + 1000);
    const auto audio = builder.ExpectedAudio();
    ASSERT_EQ(audio.size(), 2u);
    Bytes cut = builder.AudioPayload(1);
    std::fill(cut.begin() + 1000, cut.end(), 0);
    EXPECT_EQ(audio[1].payload, cut);
    // The cut block is counted with all of its sample frames, not only the ones whose bytes
    // survived.
    EXPECT_EQ(builder.ExpectedAudioSampleFrames(),
              builder.AudioSampleFramesInBlock(0) + builder.AudioSampleFramesInBlock(1));
    // Only five video frames lie before the cut, so only they are expected.
    EXPECT_EQ(builder.ExpectedVideo(false).size(), 5u);
}

// Frame 7 keeps its 8-byte header plus 8 payload bytes, 16 in all, and is not expected (frames 0
// to 6 remain); with 9 payload bytes, 17 in all, it is expected and the count becomes 8.
TEST(CaptureBuilder, FrameHeaderInTheLastSixteenBytesIsNotExpected) {
    CaptureOptions options;
    options.frameCount = 10;
    options.audio = false;
    CaptureBuilder builder(options);
    builder.TruncateInFrame(7, 8);  // header + 8 payload bytes: a scan cannot test it
    EXPECT_EQ(builder.ExpectedVideo(false).size(), 7u);
    CaptureBuilder longer(options);
    longer.TruncateInFrame(7, 9);
    EXPECT_EQ(longer.ExpectedVideo(false).size(), 8u);
}

// Thirty-seven random bytes followed by four decoy byte strings go before frame 4, and one more
// decoy at the end of movi.
TEST(CaptureBuilder, DecoysAreRecordedAndRejected) {
    CaptureOptions options;
    options.frameCount = 10;
    CaptureBuilder builder(options);
    Bytes garbage = RandomGarbage(37, 5);
    for (const Bytes& d :
         {DecoyZeroSizeVideo(), DecoyBadSignature(), DecoyZeroSizeAudio(), DecoyListHeaders()}) {
        garbage.insert(garbage.end(), d.begin(), d.end());
    }
    builder.GarbageBeforeFrame(4, garbage).GarbageAtMoviEnd(DecoyBadSignature());
    int decoys = 0;
    // Counts chunks recorded as decoys that lie strictly between frame 3's header and frame 4's
    // header; each match adds the bool's value, 1.
    for (const PlannedChunk& c : builder.Chunks()) {
        decoys += c.role == PlannedChunk::Role::Decoy && c.offset < builder.Frame(4).offset &&
                  c.offset > builder.Frame(3).offset;
    }
    EXPECT_EQ(decoys, 3);
    // The decoys must not shift the frame numbering: all ten frames are still expected, and the
    // one at position 4 is frame 4.
    const auto video = builder.ExpectedVideo(false);
    ASSERT_EQ(video.size(), 10u);
    EXPECT_EQ(video[4].index, 4);
}

// A grown size swallows real chunks wherever it ends, on a planted header too: it is not
// believed, and the frame's own data ends where the next real chunk starts.
TEST(CaptureBuilder, GrownSizeEndingOnAHeaderKeepsTheChunksBetween) {
    CaptureOptions options;
    options.frameCount = 10;
    options.audio = false;
    options.idx1 = false;
    CaptureBuilder builder(options);
    // Distance from frame 3's payload to frame 6's header: used as frame 3's new size, it makes
    // the frame end exactly on a real header.
    const std::uint64_t reach = builder.Frame(6).offset - builder.Frame(3).DataOffset();
    // Frame 3's own bytes run to frame 4's header, so they include its pad byte when its size is
    // odd; for example, data at 10000 and frame 4 at 11508 give 1508.
    const std::uint64_t ownBytes = builder.Frame(4).offset - builder.Frame(3).DataOffset();
    builder.CorruptFrameSize(3, static_cast<std::uint32_t>(reach));
    const auto video = builder.ExpectedVideo();
    ASSERT_EQ(video.size(), 10u);
    EXPECT_EQ(video[3].size, ownBytes);
    EXPECT_EQ(video[4].index, 4);
}

TEST(CaptureBuilder, GrownSizeOverRealChunksKeepsTheFrameUpToThem) {
    CaptureOptions options;
    options.frameCount = 10;
    options.audio = false;
    options.idx1 = false;
    CaptureBuilder builder(options);
    // This reach ends 100 bytes into frame 6's payload, not on any header.
    const std::uint64_t reach = builder.Frame(6).DataOffset() + 100 - builder.Frame(3).DataOffset();
    builder.CorruptFrameSize(3, static_cast<std::uint32_t>(reach));
    const auto video = builder.ExpectedVideo();
    ASSERT_EQ(video.size(), 10u);
    EXPECT_EQ(video[3].index, 3);
    // The expected frame again stops at frame 4's header; its first Frame(3).size bytes are the
    // planted payload and anything after them lies between the payload and that header.
    EXPECT_EQ(video[3].size, builder.Frame(4).offset - builder.Frame(3).DataOffset());
    EXPECT_EQ(std::vector<std::uint8_t>(video[3].payload.begin(),
                                        video[3].payload.begin() + builder.Frame(3).size),
              builder.VideoPayload(3));
}

// After garbage of odd length every chunk starts at an odd offset; a chunk of odd size is
// still followed by its pad byte, so the chain it starts is found behind that byte.
TEST(CaptureBuilder, ChainsAfterOddGarbageFollowTheSizesPadByte) {
    // Fixed odd frame sizes make every frame chunk carry a pad byte.
    CaptureOptions options;
    options.frameCount = 10;
    options.audio = false;
    options.idx1 = false;
    options.minFrameBytes = 999;
    options.maxFrameBytes = 999;
    CaptureBuilder builder(options);
    // One garbage byte before frame 2 moves it and every later chunk to an odd offset, which the
    // next line asserts.
    builder.GarbageBeforeFrame(2, capture::RandomGarbage(1, 5));
    ASSERT_EQ(builder.Frame(2).offset % 2, 1u);
    // Frame 1's size is grown to end 100 bytes into frame 5's payload, past the odd-offset chain
    // that starts at frame 2.
    const std::uint64_t reach = builder.Frame(5).DataOffset() + 100 - builder.Frame(1).DataOffset();
    builder.CorruptFrameSize(1, static_cast<std::uint32_t>(reach));
    const auto video = builder.ExpectedVideo(false);
    ASSERT_EQ(video.size(), 10u);
    // Frame 1 ends at frame 2's header: with nothing else between them, that is 999 payload bytes,
    // 1 pad byte and 1 garbage byte, 1001 in all.
    EXPECT_EQ(video[1].size, builder.Frame(2).offset - builder.Frame(1).DataOffset());
    EXPECT_EQ(video[2].index, 2);
}

// A damaged header is expected as planted only where a witness vouches for it: the capture's own
// index with its entries intact, or, one damaged byte or bit only, the chunks on both sides.
CaptureOptions TwentyFrames(bool index) {
    // The flag decides whether the capture carries idx1, the one witness the tests below switch on
    // and off.
    CaptureOptions options;
    options.frameCount = 20;
    options.idx1 = index;
    return options;
}

// Frame 5 and sound block 8 of the capture, as the expectations have them: their planted
// payloads, or -1 when they are not expected.
std::pair<int, int> ExpectedAsPlanted(CaptureBuilder& builder) {
    // Each stays -1 unless an expected chunk has the given index and a payload byte-for-byte equal
    // to the planted one; a chunk at the right index with altered bytes still leaves -1.
    int frame = -1;
    int block = -1;
    for (const ExpectedChunk& chunk : builder.ExpectedVideo()) {
        if (chunk.index == 5 && chunk.payload == builder.VideoPayload(5)) {
            frame = 5;
        }
    }
    for (const ExpectedChunk& chunk : builder.ExpectedAudio()) {
        if (chunk.index == 8 && chunk.payload == builder.AudioPayload(8)) {
            block = 8;
        }
    }
    return {frame, block};
}

TEST(CaptureBuilder, OneDamagedIdByteIsVouchedForByTheNeighbours) {
    CaptureBuilder builder(TwentyFrames(false));
    // Flips one bit of one id byte; for example 'c' is 0x63, and with bit 3 flipped it becomes
    // 0x6B, 'k'.
    FlipIdBit(builder, builder.Frame(5), 3, 3);       // 00dk
    FlipIdBit(builder, builder.AudioBlock(8), 2, 6);  // 017b
    EXPECT_EQ(ExpectedAsPlanted(builder), std::make_pair(5, 8));
    // Both damaged chunks have intact neighbours and no index, so each single damaged byte is
    // vouched for and every planted chunk is expected.
    EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());

    // Two bytes, or the id of a further sound stream: nothing but an index tells them.
    CaptureBuilder twoBytes(TwentyFrames(false));
    // Two damaged bytes in frame 5's id, and a changed audio id that still reads as a valid id of
    // another stream: without an index neither is vouched for.
    twoBytes.Patch(twoBytes.Frame(5).offset + 2, {'x', 'x'});
    FlipIdBit(twoBytes, twoBytes.AudioBlock(8), 1, 1);  // 03wb
    EXPECT_EQ(ExpectedAsPlanted(twoBytes), std::make_pair(-1, -1));
    // Frame 5 is not expected at all, so 19 of the 20 frames remain.
    EXPECT_EQ(twoBytes.ExpectedVideo(false).size(), 19u);
}

// With idx1 intact, even a fully zeroed header and a changed stream id are both vouched for.
TEST(CaptureBuilder, AnIntactIndexVouchesForAnyDamagedHeader) {
    CaptureBuilder builder(TwentyFrames(true));
    ZeroHeader(builder, builder.Frame(5));
    FlipIdBit(builder, builder.AudioBlock(8), 1, 1);  // 03wb
    EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());

    // Its offsets shifted, or another capture's: it vouches for nothing.
    CaptureBuilder shifted(TwentyFrames(true));
    // Every index offset moved by 4096 no longer points at the real chunks, so the index vouches
    // for nothing.
    ShiftIndexOffsets(shifted, 4096);
    ZeroHeader(shifted, shifted.Frame(5));
    EXPECT_EQ(ExpectedAsPlanted(shifted).first, -1);
    CaptureBuilder mixed(TwentyFrames(true));
    // The index taken from another capture has offsets or entries that do not match this one, so
    // frame 5's zeroed header is not restored.
    CaptureBuilder other(AnotherTake(mixed.Options()));
    IndexFromAnotherCapture(mixed, other);
    ZeroHeader(mixed, mixed.Frame(5));
    EXPECT_EQ(ExpectedAsPlanted(mixed).first, -1);
}

// Where a header does not follow the chunk before it, nothing vouches for it.
TEST(CaptureBuilder, AWitnessSpeaksOnlyWhereTheChunkBeforeEnds) {
    CaptureBuilder builder(TwentyFrames(true));
    // A hundred garbage bytes before frame 5 mean its header no longer starts where the chunk
    // before ends, so even the intact index does not vouch for it.
    builder.GarbageBeforeFrame(5, RandomGarbage(100, 3));
    ZeroHeader(builder, builder.Frame(5));
    EXPECT_EQ(ExpectedAsPlanted(builder).first, -1);
}

TEST(CaptureBuilder, ASizeThatLostOneBitEndsWhereTheNextChunkStarts) {
    CaptureBuilder builder(TwentyFrames(false));
    FrameSizeTopBitCleared(builder, 5);
    EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());

    // Shorter by what no single bit makes: the frame ends where its size says.
    CaptureBuilder shorter(TwentyFrames(false));
    // A size that is 100 smaller: clearing one bit subtracts a power of two, and 100 is not one,
    // so the damaged size is believed.
    shorter.CorruptFrameSize(5, shorter.Frame(5).size - 100);
    EXPECT_EQ(shorter.ExpectedVideo(false)[5].size, shorter.Frame(5).size - 100);
    // With the index, any damaged size is restored.
    CaptureBuilder indexed(TwentyFrames(true));
    indexed.CorruptFrameSize(5, indexed.Frame(5).size - 100);
    EXPECT_TRUE(indexed.ExpectsEveryPlantedChunk());
}

// Four frames, with junk every second chunk that hides a frame, and no audio.
TEST(CaptureBuilder, JunkWithDamagedHeaderExposesItsHiddenFrame) {
    CaptureOptions options;
    options.frameCount = 4;
    options.junkEvery = 2;
    options.junkHidesFrame = true;
    options.audio = false;
    CaptureBuilder builder(options);
    std::uint64_t junk = 0;
    for (const PlannedChunk& c : builder.Chunks()) {
        // Picks the first junk chunk after frame 1's header; a match always has an offset above
        // frame 1's, so a junk offset left at 0 can only mean none was found.
        if (c.role == PlannedChunk::Role::Junk && c.offset > builder.Frame(1).offset) {
            junk = c.offset;
            break;
        }
    }
    ASSERT_NE(junk, 0u);
    // Overwrites the junk chunk's id, so the frame it hid is no longer covered by a junk chunk.
    builder.Patch(junk, {'j', 'u', 'n', 'k'});
    const auto video = builder.ExpectedVideo();
    // Five video chunks are now expected: the four frames plus the exposed hidden frame at
    // position 2, which has no frame index (-1) and 32 bytes.
    ASSERT_EQ(video.size(), 5u);
    EXPECT_EQ(video[2].index, -1);
    EXPECT_EQ(video[2].size, 32u);
}

TEST(CaptureBuilder, ShortFileExpectsNothing) {
    CaptureOptions options;
    options.frameCount = 3;
    CaptureBuilder builder(options);
    // Cut to 4095 bytes: no frame is expected, and Build must return exactly that many bytes.
    builder.TruncateAt(4095);
    EXPECT_TRUE(builder.ExpectedVideo().empty());
    EXPECT_EQ(builder.Build().size(), 4095u);
}

// The two stamps are filled with different bytes, 0x5A and 0xA5, so the output shows which one was
// used.
TEST(CaptureBuilder, StampedPayloadSetsTheGuidOrInsertsTheBlock) {
    std::array<std::uint8_t, 16> stamp{};
    stamp.fill(0x5A);
    std::array<std::uint8_t, 16> fresh{};
    fresh.fill(0xA5);
    CaptureOptions options;
    options.frameCount = 3;
    options.keyInterval = 2;
    CaptureBuilder withGuid(options);
    const auto video = withGuid.ExpectedVideo();
    ASSERT_EQ(video.size(), 3u);
    // Frame 2 is stamped in place: same size, with the 16 bytes at the GUID's offset replaced by
    // the stamp.
    const Bytes stamped = withGuid.StampedPayload(video[2], 2, stamp, fresh);
    const std::size_t at = KeyFrameGuidValueOffset(withGuid.KeyFrameOptionsFor(2));
    ASSERT_EQ(stamped.size(), video[2].payload.size());
    EXPECT_EQ(Bytes(stamped.begin() + at, stamped.begin() + at + 16), Bytes(16, 0x5A));
    // Frame 1 comes back unchanged.
    EXPECT_EQ(withGuid.StampedPayload(video[1], 1, stamp, fresh), video[1].payload);

    options.keyMetadata = KeyMetadata::Tag69;
    CaptureBuilder withTag69(options);
    const auto plain = withTag69.ExpectedVideo();
    const Bytes inserted = withTag69.StampedPayload(plain[2], 2, stamp, fresh);
    // With Tag69 metadata the stamp does not overwrite bytes: a 40-byte block built from the fresh
    // value is inserted 8 bytes past the tag, and the rest of the original payload follows it
    // unchanged.
    ASSERT_EQ(inserted.size(), plain[2].payload.size() + 40);
    const std::size_t tag69 = KeyFrameTag69Offset(withTag69.KeyFrameOptionsFor(2));
    EXPECT_EQ(Bytes(inserted.begin() + tag69 + 8, inserted.begin() + tag69 + 48),
              InsertedMetadataBlock(fresh, 2));
    EXPECT_EQ(Bytes(inserted.begin() + tag69 + 48, inserted.end()),
              Bytes(plain[2].payload.begin() + tag69 + 8, plain[2].payload.end()));
}

// A partial sample frame after every block's whole frames: odd sizes padded in the file, the
// whole frames as in a capture without the tail, and only whole frames counted.
TEST(CaptureBuilder, AudioTailMakesBlocksOfPartialSampleFrames) {
    CaptureOptions options;
    options.frameCount = 12;
    options.framesPerAudioBlock = 3;
    options.audioTailBytes = 3;
    CaptureBuilder builder(options);
    // A second capture with the same options but no tail supplies the reference whole-frame
    // payloads.
    CaptureOptions wholeOptions = options;
    wholeOptions.audioTailBytes = 0;
    CaptureBuilder whole(wholeOptions);
    const Bytes file = builder.Build();
    const auto audio = builder.ExpectedAudio();
    ASSERT_EQ(audio.size(), 4u);
    for (int b = 0; b < 4; ++b) {
        const Bytes wholeFrames = whole.AudioPayload(b);
        const Bytes payload = builder.AudioPayload(b);
        // A whole-frame payload is a multiple of 4, so adding 3 always gives an odd size, and
        // every block needs a pad byte.
        ASSERT_EQ(payload.size(), wholeFrames.size() + 3);
        EXPECT_EQ(Bytes(payload.begin(),
                        payload.begin() + static_cast<std::ptrdiff_t>(wholeFrames.size())),
                  wholeFrames);
        const PlannedChunk& chunk = builder.AudioBlock(b);
        EXPECT_EQ(chunk.size, payload.size());
        EXPECT_EQ(audio[static_cast<std::size_t>(b)].payload, payload);
        EXPECT_EQ(file[chunk.DataOffset() + chunk.size], 0) << "pad byte of block " << b;
    }
    // The partial frame is never counted, so the sample-frame total equals that of the capture
    // without tails.
    EXPECT_EQ(builder.ExpectedAudioSampleFrames(), whole.ExpectedAudioSampleFrames());
    EXPECT_EQ(builder.ExpectedVideo(false).size(), 12u);
    // A tail of 4 bytes would make a whole sample frame, so the constructor rejects it with
    // std::invalid_argument.
    options.audioTailBytes = 4;
    EXPECT_THROW(CaptureBuilder{options}, std::invalid_argument);
}

TEST(VorlinSample, WritesTheDamagedDemoCapture) {
    TempDir dir;
    const auto path = dir / "demo.avi";
    const ProcessResult r = RunProcess(
        {std::string(VORLIN_BINARY_DIR) + "/bin/vorlin-sample", path.string(), "--frames", "40"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("40 frames"), std::string::npos) << r.out;
    const Bytes file = ReadFile(path);
    ASSERT_GT(file.size(), 4096u);
    // The first 16 bytes of the file must all be zero.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(16, 0));  // headers zeroed
    // Cut inside the last frame: shorter than the same capture left whole.
    CaptureOptions options;
    // A builder with the same frame count and a frame-size range of 21000 to 27000 bytes, without
    // idx1, gives the full size to compare against: a file cut inside its last frame must be
    // smaller.
    options.frameCount = 40;
    options.idx1 = false;
    options.minFrameBytes = 24000 - 3000;
    options.maxFrameBytes = 24000 + 3000;
    CaptureBuilder plain(options);
    EXPECT_LT(file.size(), plain.FullSize());
    EXPECT_NE(r.out.find(std::to_string(file.size()) + " bytes"), std::string::npos) << r.out;
}

// With --clean the sample must write a capture that ffprobe reads without any warnings, at the
// requested size, frame rate and frame count.
TEST(VorlinSample, CleanCaptureReadsBack) {
    TempDir dir;
    const auto path = dir / "clean.avi";
    const ProcessResult r =
        RunProcess({std::string(VORLIN_BINARY_DIR) + "/bin/vorlin-sample", path.string(), "--clean",
                    "--frames", "12", "--width", "1920", "--height", "1080", "--fps", "25/1",
                    "--frame-bytes", "3000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProbeResult probe = Ffprobe(path);
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(probe.errors, "");
    const ProbeStream* video = probe.StreamOfType("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 1920);
    EXPECT_EQ(video->rFrameRate, "25/1");
    EXPECT_EQ(probe.PacketsOf(video->index).size(), 12u);
}

// One bad command line: the name is the test suffix and args follow the program path.
struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
};

class VorlinSampleBadArgs : public ::testing::TestWithParam<BadArgsCase> {};

// Every bad command line must exit with code 2, print the usage text to standard error and print
// nothing to standard output.
TEST_P(VorlinSampleBadArgs, PrintUsageAndExitTwo) {
    std::vector<std::string> argv{std::string(VORLIN_BINARY_DIR) + "/bin/vorlin-sample"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: vorlin-sample"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

// Covers a missing path, an unknown option, an option without its value, a number with trailing
// characters, a zero frame rate, and a second positional path.
INSTANTIATE_TEST_SUITE_P(Cases, VorlinSampleBadArgs,
                         ::testing::Values(BadArgsCase{"NoPath", {}},
                                           BadArgsCase{"UnknownOption", {"x.avi", "--bogus"}},
                                           BadArgsCase{"MissingValue", {"x.avi", "--frames"}},
                                           BadArgsCase{"NotANumber", {"x.avi", "--frames", "12x"}},
                                           BadArgsCase{"ZeroFps", {"x.avi", "--fps", "0/1"}},
                                           BadArgsCase{"TwoPaths", {"x.avi", "y.avi"}}),
                         [](const ::testing::TestParamInfo<BadArgsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace capture
