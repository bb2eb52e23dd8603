// SPDX-License-Identifier: Apache-2.0
// The chunk scanner on hand-placed bytes: what it recognises, window edges, the skip rule,
// progress, and the sizes it must not trust.
#include "driver/RunScanPass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "capture/ByteWriter.h"
#include "capture/TagFrame.h"

namespace {

using capture::ByteWriter;
using drivertest::CallTexts;
using drivertest::CapturedStream;
using drivertest::KeyPayload;
using drivertest::OtherPayload;
using drivertest::RecordingOutput;
using testsupport::TempDir;

// One pass over the given bytes, with the run state a pass of that kind starts from.
class ScanHarness {
  public:
    explicit ScanHarness(const std::vector<std::uint8_t>& bytes, Pass pass = Pass::Count,
                         bool inputIsAvi = true)
        : pass_(pass),
          log_(std::make_shared<std::vector<drivertest::OutputCall>>()),
          output_(log_, RecordingOutput::Script{}) {
        const std::string path = scratch_.Write("input.avi", bytes);
        state.input = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(state.input, INVALID_HANDLE_VALUE);
        state.fileSize = bytes.size();
        state.windowBuffer.reset(new std::uint8_t[kWindowSize]);
        state.bufferCapacity = kWindowSize;
        state.inputIsAvi = inputIsAvi;
        state.formatProbed = pass != Pass::Probe;
        state.outputReady = pass == Pass::Deliver;
        state.output = &output_;
        state.out = console_.get();
    }
    ~ScanHarness() { CloseHandle(state.input); }

    PassOutcome Run() { return RunScanPass(state, pass_); }
    std::string Console() const { return console_.Text(); }
    const std::vector<drivertest::OutputCall>& Calls() const { return *log_; }
    std::int64_t Position() const {
        LARGE_INTEGER zero{};
        LARGE_INTEGER here{};
        SetFilePointerEx(state.input, zero, &here, FILE_CURRENT);
        return here.QuadPart;
    }

    RunState state;

  private:
    Pass pass_;
    TempDir scratch_;
    RecordingOutput::Log log_;
    RecordingOutput output_;
    CapturedStream console_;
};

// Bytes that look like a chunk header but hold no chunk.
ByteWriter HeaderOnly(const char* id, std::uint32_t size,
                      const std::vector<std::uint8_t>& payload8) {
    ByteWriter bytes;
    bytes.Id(id).U32(size).Append(payload8);
    return bytes;
}

struct RecognitionCase {
    const char* name;
    ByteWriter (*build)();
    std::int32_t frames;
    double audioSampleFrames;
    int sampleKind;  // -1: not looked at
};

class RecognitionTest : public testing::TestWithParam<RecognitionCase> {};

TEST_P(RecognitionTest, CountsWhatIsAChunk) {
    const RecognitionCase& c = GetParam();
    ByteWriter bytes;
    bytes.Fill(100).Append(c.build().Data()).Fill(5000);
    ScanHarness scan(bytes.Data());
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, c.frames);
    EXPECT_EQ(scan.state.audioSampleFrames, c.audioSampleFrames);
    if (c.sampleKind >= 0) {
        EXPECT_EQ(scan.state.sampleKind, c.sampleKind);
    }
    EXPECT_TRUE(scan.Calls().empty());
}

ByteWriter FrameChunk() {
    ByteWriter bytes;
    bytes.Chunk("00dc", OtherPayload(64));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, RecognitionTest,
    testing::Values(
        RecognitionCase{.name = "KeyFrameTagValue9",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("00dc", {0x00, 0x01, 0x00, 0x09, 0x00, 0x02, 0x00, 0x04,
                                                 0xAB, 0xAB, 0xAB, 0xAB});
                                return b;
                            },
                        .frames = 1,
                        .audioSampleFrames = 0.0,
                        .sampleKind = 4},
        RecognitionCase{.name = "KeyFrameIn00db",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("00db", KeyPayload(100, 7));
                                return b;
                            },
                        .frames = 1,
                        .audioSampleFrames = 0.0,
                        .sampleKind = 7},
        RecognitionCase{
            .name = "OtherFrame",
            .build =
                [] {
                    ByteWriter b;
                    b.Chunk("00dc", {0x00, 0x01, 0x00, 0x01, 0x00, 0x13, 0x00, 0x07, 0xAB, 0xAB});
                    return b;
                },
            .frames = 1,
            .audioSampleFrames = 0.0,
            .sampleKind = -1},
        RecognitionCase{
            .name = "PayloadByteSixNotZero",
            .build =
                [] {
                    ByteWriter b;
                    b.Chunk("00dc", {0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0xAB, 0xAB});
                    return b;
                },
            .frames = 0,
            .audioSampleFrames = 0.0,
            .sampleKind = -1},
        RecognitionCase{.name = "KeyTagValue3NotAFrame",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("00dc", {0x00, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00});
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "ZeroSizeVideo",
                        .build = [] { return HeaderOnly("00dc", 0, KeyPayload(8)); },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{
            .name = "ZeroSizeAudio",
            .build = [] { return HeaderOnly("01wb", 0, std::vector<std::uint8_t>(8, 0xAA)); },
            .frames = 0,
            .audioSampleFrames = 0.0,
            .sampleKind = -1},
        RecognitionCase{.name = "AudioOfSixBytes",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("01wb", std::vector<std::uint8_t>(6, 0x30));
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 1.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "AudioOfThreeBytes",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("01wb", std::vector<std::uint8_t>(3, 0x30));
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "NegativeVideoSizeSkippedByOneByte",
                        .build =
                            [] {
                                ByteWriter b = HeaderOnly("00dc", 0xFFFFFFF0u, KeyPayload(8));
                                b.Append(FrameChunk().Data());
                                return b;
                            },
                        .frames = 1,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "NegativeAudioSizeSkippedByOneByte",
                        .build =
                            [] {
                                ByteWriter b = HeaderOnly("01wb", 0x80000000u,
                                                          std::vector<std::uint8_t>(8, 0xAA));
                                b.Chunk("01wb", std::vector<std::uint8_t>(8, 0x30));
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 2.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "JunkContentsNotSearched",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("JUNK", FrameChunk().Data());
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "JunkSizeIsUnsigned",
                        .build =
                            [] {
                                ByteWriter b = HeaderOnly("JUNK", 0xFFFFFFF0u,
                                                          std::vector<std::uint8_t>(8, 0xAA));
                                b.Append(FrameChunk().Data());
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "Idx1ContentsNotSearched",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("idx1", FrameChunk().Data());
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "Ix01ContentsNotSearched",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("ix01", FrameChunk().Data());
                                return b;
                            },
                        .frames = 0,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "Ix00ContentsSearched",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Chunk("ix00", FrameChunk().Data());
                                return b;
                            },
                        .frames = 1,
                        .audioSampleFrames = 0.0,
                        .sampleKind = -1},
        RecognitionCase{.name = "ListContentsFound",
                        .build =
                            [] {
                                ByteWriter b;
                                b.Id("LIST").U32(200).Id("movi").Append(FrameChunk().Data());
                                b.Chunk("01wb", std::vector<std::uint8_t>(40, 0x30));
                                return b;
                            },
                        .frames = 1,
                        .audioSampleFrames = 10.0,
                        .sampleKind = -1},
        RecognitionCase{
            .name = "IdsAreCaseSensitive",
            .build =
                [] {
                    ByteWriter b;
                    b.Chunk("00DC", OtherPayload(64)).Chunk("junk", FrameChunk().Data());
                    return b;
                },
            .frames = 1,
            .audioSampleFrames = 0.0,
            .sampleKind = -1}),
    [](const testing::TestParamInfo<RecognitionCase>& info) {
        return std::string(info.param.name);
    });

class WindowEdgeTest : public testing::TestWithParam<int> {};

TEST_P(WindowEdgeTest, AHeaderNearTheWindowEndIsFoundOnce) {
    const auto offset = static_cast<std::size_t>(GetParam());
    const std::vector<std::uint8_t> payload = OtherPayload(64, 0x5A, 0x77);
    ByteWriter bytes;
    bytes.FillTo(offset).Chunk("00dc", payload).Fill(5000);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, 1);
    ASSERT_EQ(CallTexts(scan.Calls()), std::vector<std::string>{"DeliverVideo(64,other)"});
    EXPECT_EQ(scan.Calls()[0].bytes, payload);
}

// Positions 4080 to 4095 of the first window are tested at the start of the second.
INSTANTIATE_TEST_SUITE_P(Offsets, WindowEdgeTest, testing::Range(4074, 4100));

TEST(ScanPass, AFileShorterThanOneWindowIsNotScanned) {
    ByteWriter bytes;
    bytes.Fill(100).Chunk("00dc", OtherPayload(64)).FillTo(4095);
    ScanHarness shortFile(bytes.Data());
    EXPECT_EQ(shortFile.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(shortFile.state.frameCount, 0);
    EXPECT_EQ(shortFile.Console(), "");

    bytes.Fill(1);
    ScanHarness fullWindow(bytes.Data());
    EXPECT_EQ(fullWindow.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(fullWindow.state.frameCount, 1);
}

TEST(ScanPass, AMovInputIsReadToTheEndWithoutTestingAnyPosition) {
    ByteWriter bytes;
    for (int i = 0; i < 40; ++i)
        bytes.Chunk("00dc", OtherPayload(6000)).Chunk("01wb", std::vector<std::uint8_t>(800, 1));
    ScanHarness scan(bytes.Data(), Pass::Count, false);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, 0);
    EXPECT_EQ(scan.state.audioSampleFrames, 0.0);
    const std::string console = scan.Console();
    EXPECT_EQ(console.substr(console.size() - 8), "100%\b\b\b\b");
}

struct SkipCase {
    const char* name;
    std::int32_t skipCount;
    std::vector<int> delivered;  // byte 7 of the frames handed on
};

class SkipRuleTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipRuleTest, DeliversEveryKPlusOneThFrame) {
    const SkipCase& c = GetParam();
    ByteWriter bytes;
    bytes.Fill(50);
    for (int i = 0; i < 9; ++i) {
        bytes.Chunk("00dc", OtherPayload(100, static_cast<std::uint8_t>(i)));
        bytes.Chunk("01wb", std::vector<std::uint8_t>(16, 0x11));
    }
    bytes.Fill(4096);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    scan.state.skipCount = c.skipCount;
    scan.Run();
    std::vector<int> delivered;
    int audio = 0;
    for (const auto& call : scan.Calls()) {
        if (call.text.rfind("DeliverVideo", 0) == 0)
            delivered.push_back(call.bytes[7]);
        else
            ++audio;
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(audio, 9) << "audio is never skipped";
    EXPECT_EQ(scan.state.frameCount, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SkipRuleTest,
    testing::Values(
        SkipCase{.name = "Zero", .skipCount = 0, .delivered = {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        SkipCase{.name = "One", .skipCount = 1, .delivered = {1, 3, 5, 7}},
        SkipCase{.name = "Two", .skipCount = 2, .delivered = {2, 5, 8}},
        SkipCase{.name = "MoreThanFrames", .skipCount = 20, .delivered = {}},
        SkipCase{.name = "Negative", .skipCount = -1, .delivered = {}}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

TEST(ScanPass, KeyFramesCountInTheSkipRule) {
    ByteWriter bytes;
    bytes.Fill(50);
    for (int i = 0; i < 4; ++i)
        bytes.Chunk("00dc", i % 2 == 0 ? KeyPayload(100) : OtherPayload(100));
    bytes.Fill(4096);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    scan.state.skipCount = 1;
    scan.Run();
    EXPECT_EQ(CallTexts(scan.Calls()),
              (std::vector<std::string>{"DeliverVideo(100,other)", "DeliverVideo(100,other)"}));
}

TEST(ScanPass, ProgressIsPrintedWhenItChanges) {
    ScanHarness large(std::vector<std::uint8_t>(4 * 65536, 0xAA));
    large.Run();
    EXPECT_EQ(large.Console(), "  0%\b\b\b\b 25%\b\b\b\b 50%\b\b\b\b 75%\b\b\b\b100%\b\b\b\b");

    // Under 64 KiB the percentage comes from the byte counts, without a division by zero.
    ScanHarness small(std::vector<std::uint8_t>(10000, 0xAA));
    small.Run();
    EXPECT_EQ(small.Console(), " 81%\b\b\b\b100%\b\b\b\b");
}

struct ProgressCase {
    const char* name;
    std::uint64_t position;
    std::uint64_t fileSize;
    std::uint32_t percent;
};

class ProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, Percent) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(ProgressPercent(c.position, c.fileSize), c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ProgressTest,
    testing::Values(
        ProgressCase{.name = "Start", .position = 0, .fileSize = 1 << 20, .percent = 0},
        ProgressCase{.name = "Half", .position = 1 << 19, .fileSize = 1 << 20, .percent = 50},
        ProgressCase{
            .name = "BelowOneUnitIsZero", .position = 65535, .fileSize = 1 << 20, .percent = 0},
        ProgressCase{
            .name = "PastTheEnd", .position = 1 << 21, .fileSize = 1 << 20, .percent = 200},
        ProgressCase{
            .name = "SixGiB", .position = 3ull << 30, .fileSize = 6ull << 30, .percent = 50},
        ProgressCase{.name = "ProductWrapsAt32Bits",
                     .position = 1ull << 46,
                     .fileSize = 1ull << 46,
                     .percent = 0},
        ProgressCase{.name = "SmallFile", .position = 8176, .fileSize = 10000, .percent = 81},
        ProgressCase{.name = "SmallFileEnd", .position = 10000, .fileSize = 10000, .percent = 100},
        ProgressCase{
            .name = "SmallFilePastEnd", .position = 25000, .fileSize = 10000, .percent = 250},
        ProgressCase{.name = "EmptyFile", .position = 4096, .fileSize = 0, .percent = 100}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST(ScanPass, PayloadMissingAtTheEndIsZeroFilledNotStale) {
    const std::vector<std::uint8_t> present = OtherPayload(300, 3, 0x44);
    ByteWriter bytes;
    bytes.Fill(50)
        .Chunk("01wb", std::vector<std::uint8_t>(20000, 0xEE))  // leaves 0xEE in the buffer
        .Chunk("00dc", 16000, present);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    ASSERT_EQ(CallTexts(scan.Calls()),
              (std::vector<std::string>{"DeliverAudio(20000)", "DeliverVideo(16000,other)"}));
    const auto& frame = scan.Calls()[1].bytes;
    EXPECT_TRUE(std::equal(present.begin(), present.end(), frame.begin()));
    EXPECT_TRUE(
        std::all_of(frame.begin() + 300, frame.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(scan.state.frameCount, 1);
}

TEST(ScanPass, ASizeNoFrameCanHaveIsNoChunk) {
    ByteWriter bytes;
    bytes.Fill(50)
        .Chunk("00dc", OtherPayload(100))
        .Chunk("00dc", 0x7FFFFE00u, KeyPayload(5000));  // far beyond any frame
    ScanHarness delivery(bytes.Data(), Pass::Deliver);
    EXPECT_EQ(delivery.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(delivery.state.frameCount, 1);
    EXPECT_EQ(delivery.state.findings.rejected.count, 1);
    EXPECT_EQ(CallTexts(delivery.Calls()), std::vector<std::string>{"DeliverVideo(100,other)"});
    EXPECT_EQ(delivery.state.bufferCapacity, kWindowSize);

    ByteWriter first;
    first.Fill(50).Chunk("00dc", 0x7FFFFE00u, KeyPayload(5000));
    ScanHarness probe(first.Data(), Pass::Probe);
    EXPECT_EQ(probe.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(probe.state.frameCount, 0);
    EXPECT_FALSE(probe.state.formatProbed);
}

// The chunks every damaged-size row puts behind its damage: two frames and a sound block of
// 400 bytes (100 sample frames), each starting where the one before ends.
ByteWriter RealChunks() {
    ByteWriter bytes;
    bytes.Chunk("00dc", OtherPayload(300, 1, 0x31))
        .Chunk("01wb", std::vector<std::uint8_t>(400, 0x32))
        .Chunk("00dc", OtherPayload(301, 2, 0x33));
    return bytes;
}

// Two frames of 300 and 301 bytes around a sound block of 400, payloads of no id character,
// the frames' size fields set to the given sizes, behind filler and followed by it.
ByteWriter PlainChunksWithSizes(std::uint32_t first, std::uint32_t last) {
    ByteWriter chunks;
    chunks.Fill(50)
        .Chunk("00dc", first, OtherPayload(300))
        .Chunk("01wb", std::vector<std::uint8_t>(400, 0x05))
        .Chunk("00dc", last, OtherPayload(301));
    return chunks.Fill(5000);
}

// Index entries: an id, the key flag, an offset and a size each. The audio entries read as
// 16-byte "01wb" chunks, but one never starts where another one's data would end.
std::vector<std::uint8_t> IndexEntries(int count) {
    ByteWriter entries;
    for (int i = 0; i < count; ++i)
        entries.Id(i % 2 == 0 ? "00dc" : "01wb").U32(0x10).U32(4 + 1000 * i).U32(300);
    return entries.Data();
}

// An OpenDML standard index of chunks: header, two longs per entry, each entry the offset of a
// chunk from the base and its size.
std::vector<std::uint8_t> StandardIndex(const char* id, const char* chunkId, int entries) {
    ByteWriter index;
    index.Id(id).U32(24 + 8 * static_cast<std::uint32_t>(entries));
    index.U16(2).U8(0).U8(1).U32(static_cast<std::uint32_t>(entries)).Id(chunkId);
    index.U32(0x800).U32(0).U32(0);  // base offset, reserved
    for (int i = 0; i < entries; ++i)
        index.U32(12 + 6408 * static_cast<std::uint32_t>(i)).U32(6400);
    return index.Data();
}

struct DamagedSizeCase {
    const char* name;
    ByteWriter (*build)();
    std::int32_t frames;
    double audioSampleFrames;
    std::int64_t rejected;
    std::vector<std::string> delivered;
};

class DamagedSizeTest : public testing::TestWithParam<DamagedSizeCase> {};

TEST_P(DamagedSizeTest, EveryPassTakesTheSameChunks) {
    const DamagedSizeCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.build().Data();
    ScanHarness count(bytes);
    EXPECT_EQ(count.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(count.state.frameCount, c.frames);
    EXPECT_EQ(count.state.audioSampleFrames, c.audioSampleFrames);
    EXPECT_EQ(count.state.findings.rejected.count, c.rejected);

    ScanHarness delivery(bytes, Pass::Deliver);
    EXPECT_EQ(delivery.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(delivery.state.frameCount, c.frames);
    EXPECT_EQ(delivery.state.audioSampleFrames, c.audioSampleFrames);
    EXPECT_EQ(CallTexts(delivery.Calls()), c.delivered);
}

const std::vector<std::string> kRealChunksDelivered = {
    "DeliverVideo(300,other)", "DeliverAudio(400)", "DeliverVideo(301,other)"};
// A damaged frame of 64 bytes in front of them, kept up to where they start.
const std::vector<std::string> kDamagedFrameAndRealChunksDelivered = {
    "DeliverVideo(64,other)", "DeliverVideo(300,other)", "DeliverAudio(400)",
    "DeliverVideo(301,other)"};

INSTANTIATE_TEST_SUITE_P(
    Sizes, DamagedSizeTest,
    testing::Values(
        // A header whose size runs past the end in front of real chunks: they are kept.
        DamagedSizeCase{"AudioSizePastTheEnd",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Id("01wb").U32(0x40000000u).Append(RealChunks().Data());
                            return b.Fill(5000);
                        },
                        2, 100.0, 1, kRealChunksDelivered},
        DamagedSizeCase{"JunkSizeAllOnes",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Id("JUNK").U32(0xFFFFFFFFu).Append(RealChunks().Data());
                            return b.Fill(5000);
                        },
                        2, 100.0, 1, kRealChunksDelivered},
        DamagedSizeCase{"IndexSizePastTheEnd",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Id("ix01").U32(0x01000000u).Append(RealChunks().Data());
                            return b.Fill(5000);
                        },
                        2, 100.0, 1, kRealChunksDelivered},
        // A real frame whose size field runs 20 MiB past the end: the chunks its size would
        // swallow are kept, and the frame too, up to where they start.
        DamagedSizeCase{"FrameSizeTwentyMiBPastTheEnd",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Chunk("00dc", 20u << 20, OtherPayload(64));
                            b.Append(RealChunks().Data());
                            return b.Fill(5000);
                        },
                        3, 100.0, 1, kDamagedFrameAndRealChunksDelivered},
        // A last frame cut off by the end of the file: only filler follows, so it is taken
        // and delivered zero-filled at its declared size.
        DamagedSizeCase{"CutOffLastFrame",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Append(RealChunks().Data());
                            return b.Chunk("00dc", 40000, OtherPayload(3000));
                        },
                        3,
                        100.0,
                        0,
                        {"DeliverVideo(300,other)", "DeliverAudio(400)", "DeliverVideo(301,other)",
                         "DeliverVideo(40000,other)"}},
        // An index cut off inside its entries is still jumped: no entry becomes a sound block.
        DamagedSizeCase{"IndexCutOffInItsEntries",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Append(RealChunks().Data());
                            return b.Id("idx1").U32(16 * 400).Append(IndexEntries(300));
                        },
                        2, 100.0, 0, kRealChunksDelivered},
        // The same index complete but followed by zeros, as in a preallocated file.
        DamagedSizeCase{"IndexFollowedByZeros",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Append(RealChunks().Data());
                            return b.Chunk("idx1", IndexEntries(300)).Fill(3000, 0);
                        },
                        2, 100.0, 0, kRealChunksDelivered},
        // A size inside the file that lands on garbage after jumping over real chunks.
        DamagedSizeCase{"FrameSizeSwallowingChunksInsideTheFile",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Chunk("00dc", 5000, OtherPayload(64));
                            b.Append(RealChunks().Data());
                            return b.Fill(6000);
                        },
                        3, 100.0, 1, kDamagedFrameAndRealChunksDelivered},
        // A frame followed by garbage, with nothing real inside it: taken as it stands.
        // Sizes that end where an intact file has a header or its end: believed only when no
        // real chunk lies in what they jump.
        DamagedSizeCase{"JunkSizedToTheEndOfTheFile",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Id("JUNK").U32(16 + RealChunks().Size()).Fill(16);
                            return b.Append(RealChunks().Data());
                        },
                        2, 100.0, 1, kRealChunksDelivered},
        DamagedSizeCase{"FrameSizedOntoTheLastHeader",
                        [] {
                            ByteWriter b;
                            const ByteWriter real = RealChunks();
                            // Over the first frame and the sound block, onto the last frame.
                            const std::uint32_t onto = 64 + 8 + 300 + 8 + 400;
                            b.Fill(50).Chunk("00dc", onto, OtherPayload(64));
                            return b.Append(real.Data()).Fill(5000);
                        },
                        3, 100.0, 1, kDamagedFrameAndRealChunksDelivered},
        // One or two bytes into the next header, which reads "dc" and two letters there.
        DamagedSizeCase{
            "FrameSizeTwoIntoAHeaderOfLetters",
            [] {
                ByteWriter b;
                b.Fill(50).Chunk("00dc", 66, OtherPayload(64));
                b.Chunk("00dc", OtherPayload(0x4142, 5, 0x41));
                return b.Append(RealChunks().Data()).Fill(5000);
            },
            4,
            100.0,
            1,
            {"DeliverVideo(64,other)", "DeliverVideo(16706,other)", "DeliverVideo(300,other)",
             "DeliverAudio(400)", "DeliverVideo(301,other)"}},
        // A JUNK chunk wrapping one whole chunk, ending where it ends: its content.
        DamagedSizeCase{"JunkWrappingAWholeFrame",
                        [] {
                            ByteWriter wrapped;
                            wrapped.Chunk("00dc", OtherPayload(100));
                            ByteWriter b;
                            b.Fill(50).Chunk("JUNK", wrapped.Data());
                            return b.Append(RealChunks().Data()).Fill(5000);
                        },
                        2, 100.0, 0, kRealChunksDelivered},
        // Indexes whose header is gone are told by their entries and passed over.
        DamagedSizeCase{"Idx1EntriesWithoutTheirHeader",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Append(RealChunks().Data());
                            return b.Id("xxxx").U32(16 * 300).Append(IndexEntries(300)).Fill(100);
                        },
                        2, 100.0, 0, kRealChunksDelivered},
        DamagedSizeCase{"StandardIndexWithItsIdDamaged",
                        [] {
                            ByteWriter b;
                            b.Fill(5000).Append(RealChunks().Data());
                            return b.Append(StandardIndex("xxxx", "01wb", 200)).Fill(100);
                        },
                        2, 100.0, 0, kRealChunksDelivered},
        // A size that lost one bit ends short of the next chunk, in its own payload: the chain
        // that starts where the bit puts the end back vouches for it, also behind a pad byte.
        DamagedSizeCase{"FrameSizeLostOneBit", [] { return PlainChunksWithSizes(300 & ~8, 301); },
                        2, 100.0, 0, kRealChunksDelivered},
        DamagedSizeCase{
            "FrameSizeLostOneBitBehindItsPad",
            [] {
                ByteWriter b = PlainChunksWithSizes(300, 301 & ~32);
                std::vector<std::uint8_t> bytes = b.Data();
                bytes.resize(bytes.size() - 5000);
                ByteWriter then;
                then.Append(bytes).Chunk("01wb", std::vector<std::uint8_t>(8, 0x05));
                return then.Chunk("01wb", std::vector<std::uint8_t>(8, 0x06)).Fill(5000);
            },
            2,
            104.0,
            0,
            {"DeliverVideo(300,other)", "DeliverAudio(400)", "DeliverVideo(301,other)",
             "DeliverAudio(8)", "DeliverAudio(8)"}},
        DamagedSizeCase{
            "FrameSizeShorterByMoreThanABit",
            [] { return PlainChunksWithSizes(300 - 0x24, 301); },
            2,
            100.0,
            0,
            {"DeliverVideo(264,other)", "DeliverAudio(400)", "DeliverVideo(301,other)"}},
        DamagedSizeCase{
            "FrameSizeShorterByOne",
            [] {
                ByteWriter b;
                b.Fill(50).Chunk("00dc", 300, OtherPayload(301));
                b.Chunk("01wb", std::vector<std::uint8_t>(400, 0x05));
                return b.Chunk("00dc", OtherPayload(300)).Fill(5000);
            },
            2,
            100.0,
            0,
            {"DeliverVideo(300,other)", "DeliverAudio(400)", "DeliverVideo(300,other)"}},
        DamagedSizeCase{"FrameEndingOnAnotherStreamsChunk",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Chunk("00dc", OtherPayload(256));
                            b.Chunk("02tx", std::vector<std::uint8_t>(36, 0x34));
                            return b.Append(PlainChunksWithSizes(300, 301).Data()).Fill(5000);
                        },
                        3,
                        100.0,
                        0,
                        {"DeliverVideo(256,other)", "DeliverVideo(300,other)", "DeliverAudio(400)",
                         "DeliverVideo(301,other)"}},
        DamagedSizeCase{"FrameFollowedByGarbage",
                        [] {
                            ByteWriter b;
                            b.Fill(50).Append(RealChunks().Data()).Chunk("00dc", OtherPayload(200));
                            return b.Fill(5000);
                        },
                        3,
                        100.0,
                        0,
                        {"DeliverVideo(300,other)", "DeliverAudio(400)", "DeliverVideo(301,other)",
                         "DeliverVideo(200,other)"}}),
    [](const testing::TestParamInfo<DamagedSizeCase>& info) {
        return std::string(info.param.name);
    });

// Each damaged size sends the scan looking for real chunks in the bytes it would jump. The
// looks remember what they found, so a file full of such sizes is read about once for them,
// not once per size: here 300 JUNK sizes all reach into the payload of the same two real
// chunks at the end, so each is rejected, and each would reread everything before them.
TEST(ScanPass, LooksIntoDamagedSizesReadEachByteAboutOnce) {
    constexpr int kDamagedSizes = 300;
    constexpr std::size_t kGap = 1000;
    const std::size_t realChunksAt = 50 + kDamagedSizes * (16 + kGap);
    ByteWriter bytes;
    bytes.Fill(50);
    for (int i = 0; i < kDamagedSizes; ++i) {
        const std::size_t dataAt = bytes.Size() + 8;
        const auto reach = static_cast<std::uint32_t>(realChunksAt + 8 + 100 - dataAt);
        bytes.Append(HeaderOnly("JUNK", reach, std::vector<std::uint8_t>(8, 'x')).Data())
            .Fill(kGap);
    }
    bytes.Append(RealChunks().Data());
    ScanHarness scan(bytes.Data());
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, 2);
    EXPECT_EQ(scan.state.findings.rejected.count, kDamagedSizes);
    EXPECT_LE(scan.state.sizeJudge.Chains().BytesLookedAt(),
              bytes.Size() + kHeaderSpan * static_cast<std::size_t>(kDamagedSizes + 3));
}

// Every frame's size reaches the end of the file: each look stops at the next frame, where a
// chain starts, so the looks read the file about once and every frame is kept whole.
TEST(ScanPass, EverySizeToTheEndIsLookedIntoOnceAndKept) {
    constexpr int kFrames = 300;
    std::vector<std::size_t> headers;
    ByteWriter bytes;
    bytes.Fill(50);
    for (int i = 0; i < kFrames; ++i) {
        headers.push_back(bytes.Size());
        bytes.Chunk("00dc", OtherPayload(1000, static_cast<std::uint8_t>(i)));
    }
    std::vector<std::uint8_t> file = bytes.Data();
    for (std::size_t header : headers) {
        const auto toTheEnd = static_cast<std::uint32_t>(file.size() - header - 8);
        for (int k = 0; k < 4; ++k)
            file[header + 4 + k] = static_cast<std::uint8_t>(toTheEnd >> (8 * k));
    }
    ScanHarness scan(file, Pass::Deliver);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    // The last one ends the file, as its size says: believed. Every other one is kept up to
    // the next.
    EXPECT_EQ(scan.state.frameCount, kFrames);
    EXPECT_EQ(scan.state.findings.rejected.count, kFrames - 1);
    EXPECT_EQ(CallTexts(scan.Calls()),
              std::vector<std::string>(kFrames, "DeliverVideo(1000,other)"));
    EXPECT_LE(scan.state.sizeJudge.Chains().BytesLookedAt(),
              file.size() + kHeaderSpan * static_cast<std::size_t>(2 * kFrames));
}

// A short frame followed by two stray bytes is looked into, its own bytes only: a look reads the
// stretch it checks and a header, not a block of what follows, so stray bytes far apart cost
// what they hold. Between them, large frames end on headers and are looked into once.
TEST(ScanPass, ALookIntoAShortChunkReadsItsBytesNotABlock) {
    constexpr int kPairs = 20;
    constexpr std::size_t kShort = 64;
    constexpr std::size_t kLarge = 150000;
    ByteWriter bytes;
    bytes.Fill(50);
    for (int i = 0; i < kPairs; ++i) {
        bytes.Chunk("00dc", OtherPayload(kShort, static_cast<std::uint8_t>(i)));
        bytes.Append({0xA7, 0x3C});
        bytes.Chunk("00dc", OtherPayload(kLarge, static_cast<std::uint8_t>(i)));
    }
    ScanHarness scan(bytes.Data());
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, 2 * kPairs);
    // The first large frame is looked into whole, and the last, which ends the file; then each
    // short one, the stray bytes behind it, and a few headers around each chunk.
    EXPECT_LE(scan.state.sizeJudge.Chains().BytesLookedAt(),
              2 * kLarge + kPairs * (kShort + 8 * kHeaderSpan));
}

// Each pass judges the same chunks the same way, so what one looked into the next takes as
// found: a run reads each chunk's bytes for looks once, not once per pass.
TEST(ScanPass, ALaterPassOverTheSameFileDoesNotLookAgain) {
    ByteWriter bytes;
    bytes.Fill(50).Chunk("JUNK", std::vector<std::uint8_t>(20000, 'j'));
    bytes.Append(RealChunks().Data()).Fill(5000);
    ScanHarness scan(bytes.Data());
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    const std::uint64_t firstPass = scan.state.sizeJudge.Chains().BytesLookedAt();
    EXPECT_GE(firstPass, 20000u);
    LARGE_INTEGER start{};
    SetFilePointerEx(scan.state.input, start, nullptr, FILE_BEGIN);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_EQ(scan.state.frameCount, 2);
    // Only the peeks at where each of the four chunks ends (and behind an odd size's pad).
    EXPECT_LE(scan.state.sizeJudge.Chains().BytesLookedAt(), 2 * 4 * kHeaderSpan);
}

// Indexes the scan passes over, with or without their header, are kept as found.
TEST(ScanPass, IndexesAreKeptAsFound) {
    ByteWriter bytes;
    bytes.Fill(5000).Append(RealChunks().Data());
    const std::size_t headerless = bytes.Size() + 8;
    bytes.Id("xxxx").U32(16 * 40).Append(IndexEntries(40));
    const std::size_t standard = bytes.Size();
    bytes.Append(StandardIndex("ix01", "01wb", 7));
    const std::size_t damaged = bytes.Size();
    bytes.Append(StandardIndex("9x01", "01wb", 5));
    const std::size_t idx1 = bytes.Size();
    bytes.Chunk("idx1", IndexEntries(10)).Fill(100);
    ScanHarness scan(bytes.Data());
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    const std::vector<IndexRun>& found = scan.state.findings.indexes.items;
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].kind, IndexRun::Kind::Idx1Entries);
    EXPECT_EQ(found[0].offset, headerless);
    EXPECT_EQ(found[0].entries, 40u);
    EXPECT_EQ(found[1].kind, IndexRun::Kind::StandardIndex);
    EXPECT_EQ(found[1].offset, standard);
    EXPECT_EQ(found[1].entries, 7u);
    EXPECT_EQ(found[2].offset, damaged);
    EXPECT_EQ(found[2].entries, 5u);
    EXPECT_EQ(found[3].kind, IndexRun::Kind::Idx1Entries);
    EXPECT_EQ(found[3].offset, idx1 + 8);
    EXPECT_EQ(found[3].entries, 10u);
    EXPECT_EQ(scan.state.audioSampleFrames, 100.0);
}

// How far a declared size may run past the end of the file and still be taken as a chunk
// cut off by the end (delivered zero-filled at its declared size), rather than as damage.
struct CutOffCase {
    const char* name;
    const char* id;
    std::uint32_t declared;
    bool delivered;
};

class CutOffChunkTest : public testing::TestWithParam<CutOffCase> {};

TEST_P(CutOffChunkTest, DeliveredOnlyWhenTheMissingTailIsPlausible) {
    const CutOffCase& c = GetParam();
    const bool video = std::string(c.id) == "00dc";
    const std::vector<std::uint8_t> present =
        video ? OtherPayload(3000) : std::vector<std::uint8_t>(3000, 7);
    ByteWriter bytes;
    bytes.Fill(5000).Chunk("00dc", OtherPayload(100)).Chunk(c.id, c.declared, present);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    std::vector<std::string> expected{"DeliverVideo(100,other)"};
    if (c.delivered)
        expected.push_back(video ? "DeliverVideo(" + std::to_string(c.declared) + ",other)"
                                 : "DeliverAudio(" + std::to_string(c.declared) + ")");
    EXPECT_EQ(CallTexts(scan.Calls()), expected);
    // A chunk that is not taken is not counted either.
    EXPECT_EQ(scan.state.frameCount, video && c.delivered ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    SizesPastTheEnd, CutOffChunkTest,
    testing::Values(
        CutOffCase{.name = "FrameCutOff", .id = "00dc", .declared = 40000, .delivered = true},
        CutOffCase{.name = "FrameMissingSixteenMiB",
                   .id = "00dc",
                   .declared = 3000 + (16u << 20),
                   .delivered = true},
        CutOffCase{.name = "FrameMissingMore",
                   .id = "00dc",
                   .declared = 3001 + (16u << 20),
                   .delivered = false},
        CutOffCase{.name = "AudioCutOff", .id = "01wb", .declared = 192000, .delivered = true},
        CutOffCase{
            .name = "AudioSizeDamaged", .id = "01wb", .declared = 200u << 20, .delivered = false}),
    [](const testing::TestParamInfo<CutOffCase>& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> RealKeyFrame() {
    capture::KeyFrameOptions options;
    options.size = 3000;
    options.width = 1280;
    options.height = 720;
    options.format = 3;
    options.sampleKind = 2;
    return capture::MakeKeyFrame(options);
}

TEST(ScanPass, TheFirstKeyFrameIsProbedAndEndsThePass) {
    ByteWriter bytes;
    bytes.Fill(300)
        .Chunk("01wb", std::vector<std::uint8_t>(400, 0x11))
        .Chunk("00dc", RealKeyFrame());
    bytes.Chunk("00dc", OtherPayload(500)).Fill(5000);
    ScanHarness scan(bytes.Data(), Pass::Probe);
    EXPECT_EQ(scan.Run(), PassOutcome::FormatFound);
    EXPECT_TRUE(scan.state.formatProbed);
    EXPECT_EQ(scan.state.frameFormat.width, 1280);
    EXPECT_EQ(scan.state.frameFormat.height, 720);
    EXPECT_EQ(scan.state.frameFormat.format, 3);
    EXPECT_EQ(scan.state.sampleKind, 2);
    EXPECT_EQ(scan.Position(), 0);
    EXPECT_EQ(drivertest::WithoutProgress(scan.Console()), "width,height 1280,720 format 3\n");
    EXPECT_TRUE(scan.Calls().empty());
}

struct ProbeOrderCase {
    const char* name;
    bool firstIsOther;  // otherwise a key frame the probe cannot read
};

class ProbeOrderTest : public testing::TestWithParam<ProbeOrderCase> {};

// The first video chunk may be an other frame, or a key frame whose size tags are damaged:
// the key frames after it still tell the frame size.
TEST_P(ProbeOrderTest, KeyFramesAreProbedUntilOneTellsTheSize) {
    ByteWriter bytes;
    bytes.Fill(300).Chunk("00dc", GetParam().firstIsOther ? OtherPayload(200) : KeyPayload(200));
    const std::size_t goodKeyFrame = bytes.Size();
    bytes.Chunk("00dc", RealKeyFrame()).Fill(5000);
    ScanHarness scan(bytes.Data(), Pass::Probe);
    EXPECT_EQ(scan.Run(), PassOutcome::FormatFound);
    EXPECT_TRUE(scan.state.formatProbed);
    EXPECT_EQ(scan.state.frameFormat.width, 1280);
    EXPECT_EQ(scan.state.frameFormat.height, 720);
    EXPECT_EQ(scan.state.formatFrameOffset, goodKeyFrame);
    EXPECT_EQ(scan.Position(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FirstChunks, ProbeOrderTest,
    testing::Values(ProbeOrderCase{.name = "OtherFrameFirst", .firstIsOther = true},
                    ProbeOrderCase{.name = "FailedProbeFirst", .firstIsOther = false}),
    [](const testing::TestParamInfo<ProbeOrderCase>& info) {
        return std::string(info.param.name);
    });

TEST(ScanPass, NoKeyFrameThatProbesReadsToTheEnd) {
    ByteWriter bytes;
    bytes.Fill(300)
        .Chunk("00dc", OtherPayload(200))
        .Chunk("00dc", KeyPayload(200))
        .Chunk("00dc", KeyPayload(300))
        .Fill(5000);
    ScanHarness scan(bytes.Data(), Pass::Probe);
    EXPECT_EQ(scan.Run(), PassOutcome::EndOfFile);
    EXPECT_FALSE(scan.state.formatProbed);
    EXPECT_EQ(scan.state.frameCount, 3);
    EXPECT_EQ(scan.state.keyFrameCount, 2);
}

TEST(ScanPass, DeliveredKeyFramesCarryTheStampedLength) {
    capture::KeyFrameOptions options;
    options.size = 2000;
    options.tag69 = true;  // no metadata chunk: the stamp inserts its block
    const std::vector<std::uint8_t> frame = capture::MakeKeyFrame(options);
    ByteWriter bytes;
    bytes.Fill(50).Chunk("00dc", frame).Chunk("00dc", OtherPayload(100)).Fill(5000);
    ScanHarness scan(bytes.Data(), Pass::Deliver);
    scan.Run();
    EXPECT_EQ(CallTexts(scan.Calls()),
              (std::vector<std::string>{"DeliverVideo(2040,key)", "DeliverVideo(100,other)"}));
}

}  // namespace
