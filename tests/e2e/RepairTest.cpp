// Repairs through the real vorlin program: one table of captures, healthy and damaged, each
// read back and compared frame by frame and byte by byte with what went in.
#include <gtest/gtest.h>

#include <stdexcept>

#include "VorlinRun.h"
#include "capture/ByteWriter.h"

namespace {

using capture::CaptureBuilder;
using capture::CaptureOptions;
using capture::KeyMetadata;

CaptureOptions Opts() {
    return CaptureOptions{};
}

CaptureOptions With(void (*edit)(CaptureOptions&)) {
    CaptureOptions o;
    edit(o);
    return o;
}

// A chunk header with a size field and nothing behind it.
std::vector<std::uint8_t> Header(const char* id, std::uint32_t size) {
    return capture::ByteWriter().ChunkHeader(id, size).Data();
}

std::uint64_t IndexOffset(CaptureBuilder& b) {
    for (const capture::PlannedChunk& c : b.Chunks())
        if (c.id == "idx1")
            return c.offset;
    throw std::logic_error("no idx1");
}

void Decoys(CaptureBuilder& b) {
    b.GarbageBeforeFrame(3, capture::DecoyZeroSizeVideo())
        .GarbageBeforeFrame(7, capture::DecoyBadSignature())
        .GarbageBeforeFrame(20, capture::DecoyZeroSizeAudio())
        .GarbageBeforeFrame(33, capture::DecoyListHeaders())
        .GarbageBeforeFrame(41, capture::RandomGarbage(5000, 7))
        .GarbageAtMoviEnd(capture::RandomGarbage(300, 8));
}

const e2e::RepairCase kRepairCases[] = {
    {"Clean", Opts(), nullptr, {}, "out.avi", "30000/1001", "29.970"},
    {"CleanToMov", Opts(), nullptr, {}, "out.mov", "30000/1001", "29.970"},
    {"NoIndex",
     Opts(),
     [](CaptureBuilder& b) { b.DropIndex(); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"RiffSizesZero",
     Opts(),
     [](CaptureBuilder& b) { b.UnfinalisedSizes().DropIndex(); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"HeadersZeroed",
     Opts(),
     [](CaptureBuilder& b) { b.ZeroHeaders(); },
     {},
     "out.mov",
     "30000/1001",
     "29.970"},
    {"GarbageWithDecoys", Opts(), Decoys, {}, "out.avi", "30000/1001", "29.970"},
    {"TruncatedMidFrame",
     Opts(),
     [](CaptureBuilder& b) { b.TruncateInFrame(80, 100); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    // The other frames before the first key frame are kept too.
    {"FirstVideoChunkNotKey",
     With([](CaptureOptions& o) { o.keyOffset = 3; }),
     nullptr,
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    // The first key frame cannot tell the frame size; the next one does.
    {"FirstKeyFrameDamaged",
     With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::None; }),
     [](CaptureBuilder& b) { b.ZeroRange(b.Frame(0).DataOffset() + 8, b.Frame(0).size - 8); },
     {},
     "out.mov",
     "30000/1001",
     "29.970"},
    {"NoKeyFrameTellsTheSize",
     With([](CaptureOptions& o) { o.sizeTags = capture::SizeTags::None; }),
     nullptr,
     {"-f25"},
     "out.avi",
     nullptr,
     nullptr,
     "none of the 6 key frames found tells the frame size"},
    {"NoAudioDefaultsTo23976",
     With([](CaptureOptions& o) { o.audio = false; }),
     nullptr,
     {},
     "out.avi",
     "24000/1001",
     nullptr},
    {"Override25", Opts(), nullptr, {"-f25"}, "out.avi", "25/1", nullptr},
    {"Override2997", Opts(), nullptr, {"-f29.97"}, "out.mov", "30000/1001", nullptr},
    {"Override12Point5", Opts(), nullptr, {"-F12.5"}, "out.avi", "25/2", nullptr},
    {"NewGuid", Opts(), nullptr, {"-n"}, "out.avi", "30000/1001", "29.970"},
    {"SkipTwo", Opts(), nullptr, {"-s2"}, "out.avi", "30000/1001", "29.970"},
    {"Tag69BlocksInserted",
     With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::Tag69; }),
     nullptr,
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"Tag69NewGuidSkipOneToMov",
     With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::Tag69; }),
     nullptr,
     {"-n", "-s1"},
     "out.mov",
     "30000/1001",
     "29.970"},
    {"RecListsJunkAndDb",
     With([](CaptureOptions& o) {
         o.keyMetadata = KeyMetadata::GuidAndCounter;
         o.recLists = true;
         o.dbEvery = 3;
         o.junkEvery = 4;
         o.junkHidesFrame = true;
         o.standardIndexes = true;
         o.infoList = true;
         o.keyValue = 9;
         o.sampleKind = 3;
     }),
     nullptr,
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"Estimate25",
     With([](CaptureOptions& o) {
         o.fpsNum = 25;
         o.fpsDen = 1;
         o.frameCount = 100;
         o.width = 720;
         o.height = 576;
     }),
     nullptr,
     {},
     "out.mov",
     "25/1",
     "25.000"},
    // Frames above width x height x 4 bytes still reach the file whole.
    {"FrameLargerThanSample",
     With([](CaptureOptions& o) {
         o.width = 32;
         o.height = 32;
         o.minFrameBytes = 1500;
         o.maxFrameBytes = 6000;
     }),
     nullptr,
     {"-f30"},
     "out.avi",
     "30/1",
     nullptr},
    {"AudioBlockOverOneSecond",
     With([](CaptureOptions& o) { o.framesPerAudioBlock = 45; }),
     nullptr,
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"AudioBlockOverOneSecondToMov",
     With([](CaptureOptions& o) { o.framesPerAudioBlock = 45; }),
     nullptr,
     {"-f29.97"},
     "out.mov",
     "30000/1001",
     nullptr},
    // One damaged size field must cost at most the chunk it belongs to.
    {"AudioHeaderOneGiBPastTheEndInserted",
     Opts(),
     [](CaptureBuilder& b) { b.GarbageBeforeFrame(20, Header("01wb", 0x40000000u)); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"JunkSizeAllOnesInserted",
     Opts(),
     [](CaptureBuilder& b) { b.GarbageBeforeFrame(50, Header("JUNK", 0xFFFFFFFFu)); },
     {},
     "out.mov",
     "30000/1001",
     "29.970"},
    {"FrameSizeTwentyMiBPastTheEnd",
     Opts(),
     [](CaptureBuilder& b) { b.CorruptFrameSize(20, b.Frame(20).size + (20u << 20)); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"FrameSizeJumpingOverChunksInsideTheFile",
     Opts(),
     [](CaptureBuilder& b) { b.CorruptFrameSize(30, b.Frame(30).size + 25000); },
     {"-f29.97"},
     "out.avi",
     "30000/1001",
     nullptr},
    // An index cut off by the end of the file is jumped, never read as sound blocks.
    {"TruncatedInsideTheIndex",
     Opts(),
     [](CaptureBuilder& b) { b.TruncateAt(IndexOffset(b) + 8 + 16 * 70 + 5); },
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    // Sound blocks that end in a partial sample frame: both containers carry the same whole
    // frames, as the estimate counts them.
    {"PartialSampleFrames",
     With([](CaptureOptions& o) { o.audioTailBytes = 3; }),
     nullptr,
     {},
     "out.avi",
     "30000/1001",
     "29.970"},
    {"PartialSampleFramesToMov",
     With([](CaptureOptions& o) { o.audioTailBytes = 3; }),
     nullptr,
     {},
     "out.mov",
     "30000/1001",
     "29.970"},
    {"PartialSampleFramesEvenBlocks",
     With([](CaptureOptions& o) {
         o.audioTailBytes = 2;
         o.framesPerAudioBlock = 45;
     }),
     nullptr,
     {"-f29.97"},
     "out.avi",
     "30000/1001",
     nullptr},
    // Every frame skipped: the sound alone, with no empty video stream in either container.
    {"EveryFrameSkipped", Opts(), nullptr, {"-s-1"}, "out.avi", "", "29.970"},
    {"EveryFrameSkippedToMov", Opts(), nullptr, {"-s-1"}, "out.mov", "", "29.970"},
    // Typed rates the frame time alone cannot carry exactly.
    {"Override29969", Opts(), nullptr, {"-f29.969"}, "out.avi", "29969/1000", nullptr},
    {"OverrideTenthToMov", Opts(), nullptr, {"-f0.1"}, "out.mov", "1/10", nullptr},
    {"OverrideTenth", Opts(), nullptr, {"-f0.1"}, "out.avi", "1/10", nullptr},
    {"Override150002ToMov", Opts(), nullptr, {"-f150.002"}, "out.mov", "75001/500", nullptr},
    {"Override24975", Opts(), nullptr, {"-f24.975"}, "out.avi", "999/40", nullptr},
};

class RepairTest : public ::testing::TestWithParam<e2e::RepairCase> {};

TEST_P(RepairTest, OutputHoldsEveryFrameAndAllAudio) {
    e2e::CheckRepair(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Captures, RepairTest, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame 0's header placed so that it begins at each of the 16 positions a window cannot test
// (4080 to 4095 of the window that starts right after audio block 0); the next window, 16 bytes
// back, must find it. The headers are zeroed so that the audio block is the first chunk taken.
class WindowEdgeTest : public ::testing::TestWithParam<int> {};

TEST_P(WindowEdgeTest, HeaderAcrossTheWindowEdgeIsFound) {
    const int edge = GetParam();
    CaptureOptions o;
    o.frameCount = 20;
    o.keyInterval = 10;
    CaptureBuilder plain(o);
    const std::uint64_t windowStart = plain.Frame(0).offset;  // right after audio block 0
    const auto garbage = capture::RandomGarbage(static_cast<std::size_t>(4080 + edge), 3);
    e2e::RepairCase c{"",
                      o,
                      [garbage, windowStart, edge](CaptureBuilder& b) {
                          b.GarbageBeforeFrame(0, garbage).ZeroHeaders();
                          ASSERT_EQ(b.Frame(0).offset - windowStart,
                                    static_cast<std::uint64_t>(4080 + edge));
                      },
                      {"-f29.97"},
                      "out.avi",
                      "30000/1001",
                      nullptr};
    e2e::CheckRepair(c);
}

INSTANTIATE_TEST_SUITE_P(Offsets, WindowEdgeTest, ::testing::Range(0, 16),
                         [](const auto& info) { return "At" + std::to_string(4080 + info.param); });

}  // namespace
