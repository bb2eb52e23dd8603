// SPDX-License-Identifier: Apache-2.0
// Repairs through the real vorlin program: one table of captures, healthy and damaged, each
// read back and compared frame by frame and byte by byte with what went in.
#include <gtest/gtest.h>

#include "VorlinRun.h"
#include "capture/ByteWriter.h"
#include "capture/HeaderDamage.h"
#include "capture/SizeDamage.h"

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
    return b.Planted("idx1").offset;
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
    {.name = "Clean", .options = Opts(), .rate = "30000/1001", .estimated = "29.970"},
    {.name = "CleanToMov",
     .options = Opts(),
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "NoIndex",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.DropIndex(); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "RiffSizesZero",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.UnfinalisedSizes().DropIndex(); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "HeadersZeroed",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.ZeroHeaders(); },
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "GarbageWithDecoys",
     .options = Opts(),
     .shape = Decoys,
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "TruncatedMidFrame",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.TruncateInFrame(80, 100); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    // The other frames before the first key frame are kept too.
    {.name = "FirstVideoChunkNotKey",
     .options = With([](CaptureOptions& o) { o.keyOffset = 3; }),
     .rate = "30000/1001",
     .estimated = "29.970"},
    // The first key frame cannot tell the frame size; the next one does.
    {.name = "FirstKeyFrameDamaged",
     .options = With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::None; }),
     .shape =
         [](CaptureBuilder& b) { b.ZeroRange(b.Frame(0).DataOffset() + 8, b.Frame(0).size - 8); },
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "NoKeyFrameTellsTheSize",
     .options = With([](CaptureOptions& o) { o.sizeTags = capture::SizeTags::None; }),
     .switches = {"-f25"},
     .rate = nullptr,
     .noOutput = "none of the 6 key frames found tells the frame size"},
    {.name = "NoAudioDefaultsTo23976",
     .options = With([](CaptureOptions& o) { o.audio = false; }),
     .rate = "24000/1001"},
    {.name = "Override25", .options = Opts(), .switches = {"-f25"}, .rate = "25/1"},
    {.name = "Override2997",
     .options = Opts(),
     .switches = {"-f29.97"},
     .output = "out.mov",
     .rate = "30000/1001"},
    {.name = "Override12Point5", .options = Opts(), .switches = {"-F12.5"}, .rate = "25/2"},
    {.name = "NewGuid",
     .options = Opts(),
     .switches = {"-n"},
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "SkipTwo",
     .options = Opts(),
     .switches = {"-s2"},
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "Tag69BlocksInserted",
     .options = With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::Tag69; }),
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "Tag69NewGuidSkipOneToMov",
     .options = With([](CaptureOptions& o) { o.keyMetadata = KeyMetadata::Tag69; }),
     .switches = {"-n", "-s1"},
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "RecListsJunkAndDb",
     .options = With([](CaptureOptions& o) {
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
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "Estimate25",
     .options = With([](CaptureOptions& o) {
         o.fpsNum = 25;
         o.fpsDen = 1;
         o.frameCount = 100;
         o.width = 720;
         o.height = 576;
     }),
     .output = "out.mov",
     .rate = "25/1",
     .estimated = "25.000"},
    // Frames above width x height x 4 bytes still reach the file whole.
    {.name = "FrameLargerThanSample",
     .options = With([](CaptureOptions& o) {
         o.width = 32;
         o.height = 32;
         o.minFrameBytes = 1500;
         o.maxFrameBytes = 6000;
     }),
     .switches = {"-f30"},
     .rate = "30/1"},
    // A key frame whose tags say 8192 x 8192 among frames of a few KB: the sample buffers follow
    // the frames met rather than two uncompressed images (512 MiB), so a machine that limits
    // the address space still gets every frame.
    {.name = "HugeFrameSizeUnderAddressSpaceLimit",
     .options = With([](CaptureOptions& o) {
         o.width = 8192;
         o.height = 8192;
     }),
     .rate = "30000/1001",
     .estimated = "29.970",
     .addressSpaceKiB = 400000},
    {.name = "AudioBlockOverOneSecond",
     .options = With([](CaptureOptions& o) { o.framesPerAudioBlock = 45; }),
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "AudioBlockOverOneSecondToMov",
     .options = With([](CaptureOptions& o) { o.framesPerAudioBlock = 45; }),
     .switches = {"-f29.97"},
     .output = "out.mov",
     .rate = "30000/1001"},
    // One damaged size field must cost at most the chunk it belongs to.
    {.name = "AudioHeaderOneGiBPastTheEndInserted",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.GarbageBeforeFrame(20, Header("01wb", 0x40000000u)); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "JunkSizeAllOnesInserted",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.GarbageBeforeFrame(50, Header("JUNK", 0xFFFFFFFFu)); },
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "FrameSizeTwentyMiBPastTheEnd",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.CorruptFrameSize(20, b.Frame(20).size + (20u << 20)); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "FrameSizeJumpingOverChunksInsideTheFile",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.CorruptFrameSize(30, b.Frame(30).size + 25000); },
     .switches = {"-f29.97"},
     .rate = "30000/1001"},
    // An index cut off by the end of the file is jumped, never read as sound blocks.
    {.name = "TruncatedInsideTheIndex",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { b.TruncateAt(IndexOffset(b) + 8 + 16 * 70 + 5); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    // Sound blocks that end in a partial sample frame: both containers carry the same whole
    // frames, as the estimate counts them.
    {.name = "PartialSampleFrames",
     .options = With([](CaptureOptions& o) { o.audioTailBytes = 3; }),
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "PartialSampleFramesToMov",
     .options = With([](CaptureOptions& o) { o.audioTailBytes = 3; }),
     .output = "out.mov",
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "PartialSampleFramesEvenBlocks",
     .options = With([](CaptureOptions& o) {
         o.audioTailBytes = 2;
         o.framesPerAudioBlock = 45;
     }),
     .switches = {"-f29.97"},
     .rate = "30000/1001"},
    // Every frame skipped: the sound alone, with no empty video stream in either container.
    {.name = "EveryFrameSkipped",
     .options = Opts(),
     .switches = {"-s-1"},
     .rate = "",
     .estimated = "29.970"},
    {.name = "EveryFrameSkippedToMov",
     .options = Opts(),
     .switches = {"-s-1"},
     .output = "out.mov",
     .rate = "",
     .estimated = "29.970"},
    // Typed rates the frame time alone cannot carry exactly.
    {.name = "Override29969", .options = Opts(), .switches = {"-f29.969"}, .rate = "29969/1000"},
    {.name = "OverrideTenthToMov",
     .options = Opts(),
     .switches = {"-f0.1"},
     .output = "out.mov",
     .rate = "1/10"},
    {.name = "OverrideTenth", .options = Opts(), .switches = {"-f0.1"}, .rate = "1/10"},
    {.name = "Override150002ToMov",
     .options = Opts(),
     .switches = {"-f150.002"},
     .output = "out.mov",
     .rate = "75001/500"},
    {.name = "Override24975", .options = Opts(), .switches = {"-f24.975"}, .rate = "999/40"},
};

CaptureOptions FramesWithLetterSize() {
    CaptureOptions o;
    o.audio = false;
    o.minFrameBytes = o.maxFrameBytes = capture::kFrameBytesWithLetterSize;
    return o;
}

CaptureOptions NoIndex() {
    return With([](CaptureOptions& o) { o.idx1 = false; });
}

// Damage witnesses vouch for: every planted chunk is kept, and the rate is estimated as planted
// (or given).
e2e::RepairCase Vouched(const char* name, CaptureOptions options,
                        std::function<void(CaptureBuilder&)> shape,
                        std::vector<std::string> switches = {}) {
    const bool given = !switches.empty();
    return {.name = name,
            .options = options,
            .shape = std::move(shape),
            .switches = std::move(switches),
            .rate = "30000/1001",
            .estimated = given ? nullptr : "29.970",
            .everyPlantedChunk = true};
}

CaptureOptions AtRate(std::uint32_t numerator, std::uint32_t denominator) {
    CaptureOptions o;
    o.fpsNum = numerator;
    o.fpsDen = denominator;
    return o;
}

// Sizes no scan may believe blindly, indexes without their header, rates that are not whole
// numbers and sound too short to carry: each saves every frame and all the sound, written to
// both containers.
const e2e::RepairCase kSalvageCases[] = {
    {.name = "FirstJunkSizedToTheEnd",
     .options = Opts(),
     .shape = capture::FirstJunkSizedToTheEnd,
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "JunkInMoviSizedToTheEnd",
     .options = With([](CaptureOptions& o) { o.junkEvery = 30; }),
     .shape = capture::JunkInMoviSizedToTheEnd,
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "FrameSizedToTheEnd",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { capture::FrameSizedToTheEnd(b, 10); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "FrameSizedOntoALaterHeader",
     .options = Opts(),
     .shape =
         [](CaptureBuilder& b) {
             b.CorruptFrameSize(
                 10, static_cast<std::uint32_t>(b.Frame(20).offset - b.Frame(10).DataOffset()));
         },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "SoundBlockGrownOverTheLastFrame",
     .options = Opts(),
     .shape = capture::SoundBlockGrownOverTheLastFrame,
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "FrameGrownOverTheLastFrameWithoutSound",
     .options = With([](CaptureOptions& o) { o.audio = false; }),
     .shape = capture::FrameGrownOverTheLastFrame,
     .rate = "24000/1001"},
    {.name = "FrameSizeOneIntoTheNextHeader",
     .options = FramesWithLetterSize(),
     .shape = [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 1); },
     .rate = "24000/1001"},
    {.name = "FrameSizeTwoIntoTheNextHeader",
     .options = FramesWithLetterSize(),
     .shape = [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 10, 2); },
     .rate = "24000/1001"},
    {.name = "OnlyKeyFrameSizeTwoTooLarge",
     .options = With([](CaptureOptions& o) { o.keyInterval = 1000; }),
     .shape = [](CaptureBuilder& b) { capture::FrameSizeIntoTheNextHeader(b, 0, 2); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "Idx1IdDestroyed",
     .options = Opts(),
     .shape = [](CaptureBuilder& b) { capture::IdDestroyed(b, "idx1"); },
     .rate = "30000/1001",
     .estimated = "29.970"},
    {.name = "StandardIndexIdsDestroyed",
     .options = With([](CaptureOptions& o) { o.standardIndexes = true; }),
     .shape =
         [](CaptureBuilder& b) {
             capture::IdDestroyed(b, "ix00");
             capture::IdDestroyed(b, "ix01");
         },
     .rate = "30000/1001",
     .estimated = "29.970"},
    // Without an index nothing tells their real sizes: no stream that carries no byte.
    {.name = "SoundBlocksUnderOneSampleFrame",
     .options = With([](CaptureOptions& o) { o.idx1 = false; }),
     .shape = capture::SoundBlocksUnderOneSampleFrame,
     .rate = "24000/1001"},
    // Damaged headers the capture's index or the chunks around them vouch for; indexes that
    // do not agree with the file add nothing.
    Vouched("SoundBlocksUnderOneSampleFrameWithIndex", Opts(),
            capture::SoundBlocksUnderOneSampleFrame),
    Vouched("IdBitFlippedWithIndex", Opts(), capture::FrameAndSoundIdBitsFlipped),
    Vouched("IdBitFlippedWithIndexRateGiven", Opts(), capture::FrameAndSoundIdBitsFlipped,
            {"-f29.97"}),
    // Headers before movi zeroed: idx1 is found behind the movi list all the same, before the
    // one pass a given rate makes.
    Vouched("HeadersZeroedIdTwoBytesRateGiven", Opts(),
            [](CaptureBuilder& b) {
                b.ZeroHeaders();
                b.Patch(b.Frame(20).offset + 2, {'x', 'x'});
            },
            {"-f29.97"}),
    Vouched("IdBitFlippedWithoutIndex", NoIndex(), capture::FrameAndSoundIdBitsFlippedInTheirTypes),
    Vouched("SizeBitFlippedWithIndex", Opts(), capture::FrameAndSoundSizeBitsFlipped),
    Vouched("SizeBitFlippedWithoutIndex", NoIndex(),
            [](CaptureBuilder& b) { capture::FrameSizeTopBitCleared(b, 20); }),
    Vouched("HeadersZeroedWithIndex", Opts(), capture::FrameAndSoundHeadersZeroed),
    Vouched("HeadersZeroedWithStandardIndexes", With([](CaptureOptions& o) {
                o.idx1 = false;
                o.standardIndexes = true;
            }),
            capture::FrameAndSoundHeadersZeroed),
    Vouched("IndexShiftedBy4KiB", Opts(),
            [](CaptureBuilder& b) {
                capture::ShiftIndexOffsets(b, 4096);
                capture::OneByteAndOneBitDamaged(b);
            }),
    Vouched("IndexFromAnotherCapture", Opts(),
            [](CaptureBuilder& b) {
                CaptureBuilder other(capture::AnotherTake(b.Options()));
                capture::IndexFromAnotherCapture(b, other);
                capture::OneByteAndOneBitDamaged(b);
            }),
    {.name = "Estimate12Point5", .options = AtRate(25, 2), .rate = "25/2", .estimated = "12.500"},
    {.name = "Estimate7Point5", .options = AtRate(15, 2), .rate = "15/2", .estimated = "7.500"},
    {.name = "Estimate6Point25", .options = AtRate(25, 4), .rate = "25/4", .estimated = "6.250"},
    {.name = "Estimate14985",
     .options = AtRate(15000, 1001),
     .rate = "15000/1001",
     .estimated = "14.985"},
    {.name = "Estimate47952",
     .options = AtRate(48000, 1001),
     .rate = "48000/1001",
     .estimated = "47.952"},
    {.name = "Estimate119Point88",
     .options = AtRate(120000, 1001),
     .rate = "120000/1001",
     .estimated = "119.880"},
};

// Each case once into an AVI and once into a MOV.
template <std::size_t N>
std::vector<e2e::RepairCase> InBothContainers(const e2e::RepairCase (&cases)[N]) {
    std::vector<e2e::RepairCase> both;
    for (e2e::RepairCase c : cases) {
        both.push_back(c);
        c.output = "out.mov";
        both.push_back(c);
    }
    return both;
}

class RepairTest : public ::testing::TestWithParam<e2e::RepairCase> {};

TEST_P(RepairTest, OutputHoldsEveryFrameAndAllAudio) {
    e2e::CheckRepair(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Captures, RepairTest, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Salvage, RepairTest, ::testing::ValuesIn(InBothContainers(kSalvageCases)),
                         [](const auto& info) {
                             return std::string(info.param.name) +
                                    (std::string(info.param.output).ends_with(".mov") ? "ToMov"
                                                                                      : "ToAvi");
                         });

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
    e2e::RepairCase c{.name = "",
                      .options = o,
                      .shape =
                          [garbage, windowStart, edge](CaptureBuilder& b) {
                              b.GarbageBeforeFrame(0, garbage).ZeroHeaders();
                              ASSERT_EQ(b.Frame(0).offset - windowStart,
                                        static_cast<std::uint64_t>(4080 + edge));
                          },
                      .switches = {"-f29.97"},
                      .rate = "30000/1001"};
    e2e::CheckRepair(c);
}

INSTANTIATE_TEST_SUITE_P(Offsets, WindowEdgeTest, ::testing::Range(0, 16),
                         [](const auto& info) { return "At" + std::to_string(4080 + info.param); });

}  // namespace
