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
#include "capture/HeaderDamage.h"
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
    // The damage is one witnesses vouch for: every planted chunk is kept, and nothing else.
    bool everyPlantedChunk = false;
};

struct PassResult {
    PassOutcome outcome{};
    std::int32_t frameCount = 0;
    double audioSampleFrames = 0.0;
    std::vector<drivertest::OutputCall> calls;
    GUID newGuid{};
};

// The passes of a run that estimates the rate over one file, on one run state as the run
// keeps it: counting (again, when the count met an index only after what it could witness),
// then delivering.
class CapturePasses {
  public:
    CapturePasses(const std::string& path, std::uint64_t size)
        : log_(std::make_shared<std::vector<drivertest::OutputCall>>()), output_(log_, {}) {
        state_.input = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(state_.input, INVALID_HANDLE_VALUE);
        state_.fileSize = size;
        state_.windowBuffer.reset(new std::uint8_t[kWindowSize]);
        state_.bufferCapacity = kWindowSize;
        state_.inputIsAvi = true;
        state_.formatProbed = true;
        state_.output = &output_;
        state_.out = console_.get();
        state_.guidState.newGuid = GuidFromBytes(
            std::array<std::uint8_t, 16>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x46, 0xA7, 0x88, 0xA9,
                                         0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}
                .data());
    }
    ~CapturePasses() { CloseHandle(state_.input); }

    PassResult Count() {
        bool recounted = false;
        PassResult result = MakePass(Pass::Count);
        while (CountToMakeAgain(state_, Pass::Count, recounted))
            result = MakePass(Pass::Count);
        return result;
    }
    PassResult Deliver() { return MakePass(Pass::Deliver); }
    const RunState& State() const { return state_; }

  private:
    PassResult MakePass(Pass pass) {
        state_.outputReady = pass == Pass::Deliver;
        log_->clear();
        LARGE_INTEGER start{};
        SetFilePointerEx(state_.input, start, nullptr, FILE_BEGIN);
        PassResult result;
        result.outcome = RunScanPass(state_, pass);
        result.frameCount = state_.frameCount;
        result.audioSampleFrames = state_.audioSampleFrames;
        result.calls = *log_;
        result.newGuid = state_.guidState.newGuid;
        return result;
    }

    RunState state_;
    std::shared_ptr<std::vector<drivertest::OutputCall>> log_;
    RecordingOutput output_;
    CapturedStream console_;
};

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

    CapturePasses passes(path, size);
    if (GetParam().everyPlantedChunk) {
        EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());
    }
    const PassResult counting = passes.Count();
    EXPECT_EQ(counting.outcome, PassOutcome::EndOfFile);
    EXPECT_EQ(counting.frameCount, static_cast<std::int32_t>(video.size()));
    EXPECT_EQ(counting.audioSampleFrames, builder.ExpectedAudioSampleFrames());
    EXPECT_TRUE(counting.calls.empty());

    const PassResult delivery = passes.Deliver();
    std::vector<const drivertest::OutputCall*> frames;
    std::vector<const drivertest::OutputCall*> blocks;
    for (const auto& call : delivery.calls)
        (call.text.rfind("DeliverVideo", 0) == 0 ? frames : blocks).push_back(&call);
    ASSERT_EQ(frames.size(), video.size());
    ASSERT_EQ(blocks.size(), audio.size());
    const auto newGuid = GuidToBytes(delivery.newGuid);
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
        CaptureCase{"SoundBlocksUnderOneSampleFrame", [](CaptureOptions& o) { o.idx1 = false; },
                    capture::SoundBlocksUnderOneSampleFrame},
        CaptureCase{"SoundBlocksUnderOneSampleFrameWithIndex", nullptr,
                    capture::SoundBlocksUnderOneSampleFrame, true},
        CaptureCase{"ZeroAudioSize", nullptr, [](CaptureBuilder& b) { b.CorruptAudioSize(10, 0); }},
        CaptureCase{"ZeroedStretch", nullptr,
                    [](CaptureBuilder& b) { b.ZeroRange(b.MoviOffset() + 30000, 70000); }},
        // Damaged headers a witness vouches for: the capture's own index, or the chunks on
        // both sides of a single damaged byte or bit. Every planted chunk is kept.
        CaptureCase{"IdBitFlippedWithIndex", nullptr, capture::FrameAndSoundIdBitsFlipped, true},
        CaptureCase{"IdBitFlippedWithoutIndex", [](CaptureOptions& o) { o.idx1 = false; },
                    capture::FrameAndSoundIdBitsFlippedInTheirTypes, true},
        CaptureCase{"SizeBitFlippedWithIndex", nullptr, capture::FrameAndSoundSizeBitsFlipped,
                    true},
        CaptureCase{"SizeBitFlippedWithoutIndex", [](CaptureOptions& o) { o.idx1 = false; },
                    [](CaptureBuilder& b) { capture::FrameSizeTopBitCleared(b, 20); }, true},
        CaptureCase{"HeadersZeroedWithIndex", nullptr, capture::FrameAndSoundHeadersZeroed, true},
        // Two damaged headers in a row: idx1 vouches for the first through the second.
        CaptureCase{"TwoHeadersInARowWithIndex", nullptr,
                    [](CaptureBuilder& b) {
                        capture::FlipIdBit(b, b.Frame(20), 3, 3);
                        capture::ZeroHeader(b, b.AudioBlock(21));
                    },
                    true},
        CaptureCase{"HeadersDamagedWithStandardIndexes",
                    [](CaptureOptions& o) {
                        o.idx1 = false;
                        o.standardIndexes = true;
                    },
                    capture::FrameAndSoundHeadersZeroed, true},
        // Indexes that do not agree with the file add nothing: the chain still vouches.
        CaptureCase{"IndexShiftedBy4KiB", nullptr,
                    [](CaptureBuilder& b) {
                        capture::ShiftIndexOffsets(b, 4096);
                        capture::OneByteAndOneBitDamaged(b);
                    },
                    true},
        CaptureCase{"IndexFromAnotherCapture", nullptr,
                    [](CaptureBuilder& b) {
                        CaptureBuilder other(capture::AnotherTake(b.Options()));
                        capture::IndexFromAnotherCapture(b, other);
                        capture::OneByteAndOneBitDamaged(b);
                    },
                    true}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

// Where every other frame's id lost two bytes, only the index can say what they are: each
// pass takes every frame on its word, and reads the index about once for all of them.
TEST(CaptureScan, AnIndexIsReadAboutOncePerPassWhateverItWitnesses) {
    CaptureOptions options;
    options.frameCount = 400;
    options.audio = false;
    options.minFrameBytes = 200;
    options.maxFrameBytes = 300;
    CaptureBuilder builder(options);
    for (int frame = 1; frame < builder.FrameCount(); frame += 2)
        builder.Patch(builder.Frame(frame).offset + 2, {'x', 'x'});
    TempDir scratch;
    const std::string path = (scratch / "capture.avi").string();
    builder.WriteTo(path);
    EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());

    CapturePasses passes(path, builder.FileSize());
    const PassResult counting = passes.Count();
    EXPECT_EQ(counting.frameCount, builder.FrameCount());
    EXPECT_EQ(passes.State().findings.repaired.count, builder.FrameCount() / 2);
    // The index once, and the few entries read to judge it.
    const std::uint64_t index = builder.Planted("idx1").size;
    EXPECT_LE(passes.State().indexWitness.BytesRead(), index + 4096);
    const PassResult delivery = passes.Deliver();
    EXPECT_EQ(delivery.calls.size(), static_cast<std::size_t>(builder.FrameCount()));
    EXPECT_LE(passes.State().indexWitness.BytesRead(), 2 * index + 4096);
}

}  // namespace
