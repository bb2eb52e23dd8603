// SPDX-License-Identifier: Apache-2.0
// Scan passes over generated captures, healthy and damaged: every pass finds exactly the
// chunks the capture holds, and a delivery pass hands on their bytes, key frames stamped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "capture/CaptureBuilder.h"
#include "capture/SizeDamage.h"
#include "driver/RunScanPass.h"

namespace {

using capture::CaptureBuilder;
using capture::CaptureOptions;
using drivertest::CapturedStream;
using drivertest::RecordingOutput;
using testsupport::TempDir;

struct CaptureCase {
    const char* name;
    std::function<void(CaptureOptions&)> shape;
    std::function<void(CaptureBuilder&)> damage;
};

struct PassResult {
    PassOutcome outcome{};
    RunState state;
    std::vector<drivertest::OutputCall> calls;
};

// One pass of the given kind over the file, with a fresh run state.
PassResult Pass(const std::string& path, std::uint64_t size, bool probed, bool ready) {
    auto log = std::make_shared<std::vector<drivertest::OutputCall>>();
    RecordingOutput output(log, {});
    CapturedStream console;
    PassResult result;
    RunState& state = result.state;
    state.input = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(state.input, INVALID_HANDLE_VALUE);
    state.fileSize = size;
    state.windowBuffer.reset(new std::uint8_t[kWindowSize]);
    state.bufferCapacity = kWindowSize;
    state.inputIsAvi = true;
    state.formatProbed = probed;
    state.outputReady = ready;
    state.output = &output;
    state.out = console.get();
    state.guidState.newGuid =
        GuidFromBytes(std::array<std::uint8_t, 16>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x46, 0xA7,
                                                   0x88, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}
                          .data());
    result.outcome = RunScanPass(state);
    CloseHandle(state.input);
    state.input = INVALID_HANDLE_VALUE;
    state.output = nullptr;
    result.calls = *log;
    return result;
}

class CaptureScanTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureScanTest, FindsAndDeliversWhatTheCaptureHolds) {
    CaptureOptions base;
    base.frameCount = 60;
    CaptureBuilder builder = capture::ShapedCapture(base, GetParam().shape, GetParam().damage);
    const CaptureOptions& options = builder.Options();
    TempDir scratch;
    const std::string path = (scratch / "capture.avi").string();
    builder.WriteTo(path);
    const std::uint64_t size = builder.FileSize();
    const std::vector<capture::ExpectedChunk> video = builder.ExpectedVideo();
    const std::vector<capture::ExpectedChunk> allAudio = builder.ExpectedAudio();
    // A block without one whole 4-byte sample frame carries nothing an output can take.
    std::vector<capture::ExpectedChunk> audio;
    std::copy_if(allAudio.begin(), allAudio.end(), std::back_inserter(audio),
                 [](const capture::ExpectedChunk& block) { return block.size >= 4; });

    const PassResult counting = Pass(path, size, true, false);
    EXPECT_EQ(counting.outcome, PassOutcome::EndOfFile);
    EXPECT_EQ(counting.state.frameCount, static_cast<std::int32_t>(video.size()));
    EXPECT_EQ(counting.state.audioSampleFrames, builder.ExpectedAudioSampleFrames());
    EXPECT_TRUE(counting.calls.empty());

    const PassResult delivery = Pass(path, size, true, true);
    std::vector<const drivertest::OutputCall*> frames;
    std::vector<const drivertest::OutputCall*> blocks;
    for (const auto& call : delivery.calls)
        (call.text.rfind("DeliverVideo", 0) == 0 ? frames : blocks).push_back(&call);
    ASSERT_EQ(frames.size(), video.size());
    ASSERT_EQ(blocks.size(), audio.size());
    const auto newGuid = GuidToBytes(delivery.state.guidState.newGuid);
    for (std::size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(frames[i]->text.find(",key)") != std::string::npos, video[i].key) << i;
        EXPECT_EQ(frames[i]->bytes, builder.StampedPayload(video[i], static_cast<std::uint32_t>(i),
                                                           options.guid, newGuid))
            << "frame " << i << " at " << video[i].offset;
    }
    for (std::size_t i = 0; i < audio.size(); ++i)
        EXPECT_EQ(blocks[i]->bytes, audio[i].payload) << "audio block " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureScanTest,
    testing::Values(
        CaptureCase{"Healthy", nullptr, nullptr},
        CaptureCase{"KeyFramesWithoutMetadata",
                    [](CaptureOptions& o) { o.keyMetadata = capture::KeyMetadata::Tag69; },
                    nullptr},
        CaptureCase{"DbChunksAndJunkHidingFrames",
                    [](CaptureOptions& o) {
                        o.dbEvery = 4;
                        o.junkEvery = 5;
                        o.junkHidesFrame = true;
                    },
                    nullptr},
        CaptureCase{"RecListsAndStandardIndexes",
                    [](CaptureOptions& o) {
                        o.recLists = true;
                        o.standardIndexes = true;
                        o.infoList = true;
                    },
                    nullptr},
        CaptureCase{"DecoysBetweenFrames", nullptr,
                    [](CaptureBuilder& b) {
                        b.GarbageBeforeFrame(3, capture::DecoyZeroSizeVideo());
                        b.GarbageBeforeFrame(5, capture::DecoyBadSignature());
                        b.GarbageBeforeFrame(7, capture::DecoyZeroSizeAudio());
                        b.GarbageBeforeFrame(9, capture::DecoyListHeaders());
                        b.GarbageBeforeFrame(11, capture::RandomGarbage(5000, 7));
                    }},
        CaptureCase{"ZeroedHeaders", nullptr, [](CaptureBuilder& b) { b.ZeroHeaders(); }},
        CaptureCase{"UnfinalisedWithoutIndex", nullptr,
                    [](CaptureBuilder& b) { b.UnfinalisedSizes().DropIndex(); }},
        CaptureCase{"TruncatedInsideAFrame", nullptr,
                    [](CaptureBuilder& b) { b.TruncateInFrame(40, 700); }},
        CaptureCase{"ZeroFrameSize", nullptr, [](CaptureBuilder& b) { b.CorruptFrameSize(20, 0); }},
        CaptureCase{"FrameSizeShortened", nullptr,
                    [](CaptureBuilder& b) { b.CorruptFrameSize(25, 1000); }},
        // A size grown over later chunks: believed when it ends on a chunk header (nothing
        // tells it from a real size), damage wherever else it ends, also one byte into a header
        // where the bytes read as a plausible id only at a glance.
        CaptureCase{"FrameSizeGrownOntoALaterHeader", nullptr,
                    [](CaptureBuilder& b) {
                        b.CorruptFrameSize(3, static_cast<std::uint32_t>(b.Frame(6).offset -
                                                                         b.Frame(3).DataOffset()));
                    }},
        CaptureCase{"FrameSizeGrownOneByteIntoALaterHeader", nullptr,
                    [](CaptureBuilder& b) {
                        b.CorruptFrameSize(3, static_cast<std::uint32_t>(b.Frame(6).offset + 1 -
                                                                         b.Frame(3).DataOffset()));
                    }},
        CaptureCase{"FrameSizeGrownIntoALaterPayload", nullptr,
                    [](CaptureBuilder& b) {
                        b.CorruptFrameSize(
                            3, static_cast<std::uint32_t>(b.Frame(6).DataOffset() + 100 -
                                                          b.Frame(3).DataOffset()));
                    }},
        // Chunks at odd offsets after odd garbage: a chain behind an odd size's pad byte
        // still tells a grown size from a real one.
        CaptureCase{"FrameSizeGrownOverChunksAfterOddGarbage",
                    [](CaptureOptions& o) {
                        o.minFrameBytes = 1501;
                        o.maxFrameBytes = 1501;
                        o.audioTailBytes = 1;
                    },
                    [](CaptureBuilder& b) {
                        b.GarbageBeforeFrame(2, capture::RandomGarbage(1, 5));
                        b.CorruptFrameSize(
                            1, static_cast<std::uint32_t>(b.Frame(5).DataOffset() + 100 -
                                                          b.Frame(1).DataOffset()));
                    }},
        // Sizes that end where a blind scan would believe them: the end of the file, a later
        // header, a byte or two into one. None costs more than the chunk's tail.
        CaptureCase{"FirstJunkSizedToTheEnd", nullptr, capture::FirstJunkSizedToTheEnd},
        CaptureCase{"JunkInMoviSizedToTheEnd", [](CaptureOptions& o) { o.junkEvery = 20; },
                    capture::JunkInMoviSizedToTheEnd},
        CaptureCase{"FrameSizedToTheEnd", nullptr,
                    [](CaptureBuilder& b) { capture::FrameSizedToTheEnd(b, 10); }},
        CaptureCase{"SoundBlockGrownOverTheLastFrame", nullptr,
                    capture::SoundBlockGrownOverTheLastFrame},
        CaptureCase{"FrameGrownOverTheLastFrameWithoutSound",
                    [](CaptureOptions& o) { o.audio = false; },
                    capture::FrameGrownOverTheLastFrame},
        CaptureCase{"FrameSizeOneIntoTheNextHeader",
                    [](CaptureOptions& o) {
                        o.audio = false;
                        o.minFrameBytes = o.maxFrameBytes = capture::kFrameBytesWithLetterSize;
                    },
                    [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 1); }},
        CaptureCase{"FrameSizeTwoIntoTheNextHeader",
                    [](CaptureOptions& o) {
                        o.audio = false;
                        o.minFrameBytes = o.maxFrameBytes = capture::kFrameBytesWithLetterSize;
                    },
                    [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 2); }},
        CaptureCase{"OnlyKeyFrameSizeTwoTooLarge", [](CaptureOptions& o) { o.keyInterval = 1000; },
                    [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 0, 2); }},
        CaptureCase{"NegativeFrameSize", nullptr,
                    [](CaptureBuilder& b) { b.CorruptFrameSize(7, 0x80000000u); }},
        // Indexes whose header is gone: their entries are neither frames nor sound.
        CaptureCase{"Idx1IdDestroyed", nullptr,
                    [](CaptureBuilder& b) { capture::IdDestroyed(b, "idx1"); }},
        CaptureCase{"StandardIndexIdsDestroyed",
                    [](CaptureOptions& o) { o.standardIndexes = true; },
                    [](CaptureBuilder& b) {
                        capture::IdDestroyed(b, "ix00");
                        capture::IdDestroyed(b, "ix01");
                    }},
        CaptureCase{"SoundBlocksUnderOneSampleFrame", nullptr,
                    capture::SoundBlocksUnderOneSampleFrame},
        CaptureCase{"ZeroAudioSize", nullptr, [](CaptureBuilder& b) { b.CorruptAudioSize(10, 0); }},
        CaptureCase{"ZeroedStretch", nullptr,
                    [](CaptureBuilder& b) { b.ZeroRange(b.MoviOffset() + 30000, 70000); }}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

}  // namespace
