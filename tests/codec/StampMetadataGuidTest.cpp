// SPDX-License-Identifier: Apache-2.0
#include "codec/StampMetadataGuid.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/TagFrame.h"
#include "codec/ExactBuffer.h"
#include "codec/FindTag.h"
#include "codec/ProbeFrameFormat.h"
#include "support/common/RowName.h"

namespace {

using capture::FrameCounterItem;
using capture::GuidItem;
using capture::MetadataItem;
using capture::TagFrame;
using codectest::ExactBuffer;
using Guid16 = std::array<std::uint8_t, 16>;
using Bytes = std::vector<std::uint8_t>;

// The GUID every inserted block carries; MakeState puts it in newGuid for all rows.
const Guid16 kNew = {0x4E, 0x45, 0x57, 0x21, 0x10, 0x11, 0x12, 0x13,
                     0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
// The stamp GUID a set state carries; any other GUID met in a frame is expected to be overwritten
// with it.
const Guid16 kFirst = {0xF1, 0x00, 0x00, 0x01, 0xA0, 0xA1, 0xB0, 0xB1,
                       0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
// Shares its first ten bytes with kFirst.
const Guid16 kFirstPartly = {0xF1, 0x00, 0x00, 0x01, 0xA0, 0xA1, 0xB0, 0xB1,
                             0xC0, 0xC1, 0x61, 0x00, 0x00, 0x1B, 0x45, 0x00};
const Guid16 kOther = {0x07, 0x7E, 0x70, 0x02, 0xD0, 0xD1, 0xE0, 0xE1,
                       0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The inserted block, byte for byte.
Bytes Block(const Guid16& guid, std::array<std::uint8_t, 4> counter) {
    // The first word is the negated 0x4002 header, 0xBFFE, counting 9 words; each item then has a
    // four-character code, a three-byte little-endian size and a type byte. 4 + (8 + 16) + (8 + 4)
    // = 40 bytes, the spare the stamp tests reserve.
    Bytes block = {0xBF, 0xFE, 0x00, 0x09, 'G', 'U', 'I', 'D', 0x10, 0x00, 0x00, 'G'};
    block.insert(block.end(), guid.begin(), guid.end());
    block.insert(block.end(), {'U', 'F', 'R', 'M', 0x04, 0x00, 0x00, 'L'});
    // The counter holds the frame number little-endian, so 258 gives {0x02, 0x01, 0, 0} and -1
    // gives four 0xFF bytes.
    block.insert(block.end(), counter.begin(), counter.end());
    return block;
}

// Key frame head with nothing skipped, width and height, as a stamped frame starts.
TagFrame Head() {
    // Four words, 16 bytes; tag 2 with count 0 means no filler follows, so the next word is the
    // first the walk reads.
    TagFrame frame;
    frame.Word(1, 2).Word(2, 0).Word(20, 1920).Word(21, 1080);
    return frame;
}

// Head, a metadata chunk holding a GUID item and a frame counter item, then tag 69; negated writes
// the chunk header negated, which the stamper must still recognise.
Bytes WithGuid(const Guid16& guid, bool negated = false) {
    return Head().Metadata({GuidItem(guid), FrameCounterItem(5)}, negated).Word(69, 0).Data();
}

// An item of `size` bytes of 0x5A with type 'x', for a GUID item of the wrong size or a plain item
// to step over.
MetadataItem Item(const char* fourcc, std::size_t size) {
    return MetadataItem{fourcc, 'x', Bytes(size, 0x5A)};
}

// The two stamp fields of GuidStampState that a row sets before the call and checks after it.
struct StampState {
    bool set = false;
    Guid16 guid{};
};

struct StampCase {
    std::string name;
    Bytes frame;
    StampState before;
    Bytes expected;  // the frame after the stamp; its size is the new length
    StampState after;
    std::int32_t frameNumber = 0;
};

std::ostream& operator<<(std::ostream& os, const StampCase& c) {
    return os << c.name;
}

// Frame whose metadata chunk header is written by hand, for counts the builder would not write.
Bytes RawChunk(std::uint16_t words, const Bytes& body) {
    // The count is given in words and need not match the body, so rows can set it short, zero or
    // past what the body holds; words 69 and 0x31 follow.
    return Head().Word(0x4002, words).Bytes(body).Word(69, 0).Word(0x31, 0).Data();
}

std::vector<StampCase> StampCases() {
    const StampState unset;
    const StampState first{true, kFirst};
    const StampState other{true, kOther};
    const StampState fresh{true, kNew};

    // Tag 69 sits at offset 16 and one word follows it at 20, so a block goes in at 24 and the two
    // later words move 40 bytes on.
    const Bytes tag69At16 = Head().Word(69, 0).Word(0x31, 7).Word(0x32, 8).Word(0x33, 9).Data();
    const Bytes tag69Head(tag69At16.begin(), tag69At16.begin() + 24);
    const Bytes tag69Tail(tag69At16.begin() + 24, tag69At16.end());
    // A GUID item of 12 bytes is neither adopted nor written, and because a metadata chunk is
    // present no block is inserted either, even with tag 69 after it.
    const Bytes guid12 = Head().Metadata({Item("GUID", 12)}).Word(69, 0).Word(0x31, 0).Data();
    const Bytes noGuidItem =
        Head().Metadata({FrameCounterItem(1)}).Word(69, 0).Word(0x31, 0).Data();
    const Bytes neither = Head().Word(0x31, 0).Word(0x32, 0).Data();
    // A frame counter item of 8 + 4 = 12 bytes, 3 words, then the GUID item: a count of 3 ends the
    // chunk before the GUID and 4 reaches it.
    const Bytes afterUfrm = Concat({capture::MetadataItemBytes({FrameCounterItem(1)}),
                                    capture::MetadataItemBytes({GuidItem(kOther)})});
    // 16384 words is 65536 bytes; the row expects only the first item examined, as if the count
    // were 0.
    const Bytes firstItemOnly = RawChunk(16384, afterUfrm);
    const Bytes guidFirstZeroCount = RawChunk(0, capture::MetadataItemBytes({GuidItem(kOther)}));
    // An item of size 5 is followed by the next item 16 bytes on: its 8-byte head plus 5 rounded
    // up to 8.
    const Bytes size5 = Head().Metadata({Item("ABCD", 5), GuidItem(kOther)}).Data();
    // Size 0xFFFFFF: the row expects the step to the next item to come out as 8 bytes, landing on
    // the GUID item right after the head.
    Bytes hugeSizeWraps = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 'x'};
    hugeSizeWraps = Concat({hugeSizeWraps, capture::MetadataItemBytes({GuidItem(kOther)})});
    // Size 0xFFFFF0 steps far past the payload end, so the walk over items stops and the GUID item
    // after it is never seen.
    Bytes hugeSizePastEnd = {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 'x'};
    hugeSizePastEnd = Concat({hugeSizePastEnd, capture::MetadataItemBytes({GuidItem(kOther)})});
    // The chunk claims 7 words but only 15 of the 16 GUID bytes are present, so the GUID is
    // neither read nor overwritten.
    const Bytes guidCutShort = Head()
                                   .Word(0x4002, 7)
                                   .Bytes({'G', 'U', 'I', 'D', 0x10, 0x00, 0x00, 'G'})
                                   .Bytes(Bytes(kOther.begin(), kOther.begin() + 15))
                                   .Data();
    // A header with nothing, or only four bytes, after it holds no complete item head, so nothing
    // is touched.
    const Bytes headerLast = Head().Word(0x4002, 2).Data();
    const Bytes headerThenFourBytes = Head().Word(0x4002, 2).Bytes({'G', 'U', 'I', 'D'}).Data();
    // Tag 69 needs a whole word after it: as the last word, or followed by two loose bytes, it
    // gets no block, while one following word puts the block at the end.
    const Bytes tag69Last = Head().Word(69, 0).Data();
    const Bytes tag69ThenTwoBytes = Head().Word(69, 0).Bytes({0xAB, 0xCD}).Data();
    const Bytes tag69ThenOneWord = Head().Word(69, 0).Word(0x31, 3).Data();
    // The 0x4001 count of 7 covers the whole 28-byte metadata chunk, so the walk never sees it;
    // the block then goes after the word following tag 69, before the final 0x32 word.
    const Bytes metadataInSkippedChunk = Head()
                                             .Word(0x4001, 7)
                                             .Metadata({GuidItem(kOther)})
                                             .Word(69, 0)
                                             .Word(0x31, 0)
                                             .Word(0x32, 0)
                                             .Data();
    const Bytes skippedHead(metadataInSkippedChunk.begin(), metadataInSkippedChunk.end() - 4);
    const Bytes skippedTail(metadataInSkippedChunk.end() - 4, metadataInSkippedChunk.end());
    // Stop tag 18 ends the walk and hides both the chunk and tag 69, so nothing changes.
    const Bytes afterStopTag =
        Head().Word(18, 0).Metadata({GuidItem(kOther)}).Word(69, 0).Word(0x31, 0).Data();
    // A metadata chunk after tag 69 is still found and its GUID adopted, with no block inserted.
    const Bytes tag69BeforeMetadata =
        Head().Word(69, 0).Word(0x31, 0).Metadata({GuidItem(kOther)}).Data();
    const Bytes loneTail = Head().Word(69, 0).Word(0x31, 0).Bytes({1, 2, 3}).Data();
    const Bytes loneTailHead(loneTail.begin(), loneTail.begin() + 24);
    const Bytes loneTailRest(loneTail.begin() + 24, loneTail.end());

    // An unset state adopts the frame's GUID; a set state writes its GUID over any other, even one
    // that differs only in its last six bytes. An inserted block carries newGuid and leaves the
    // state alone, and a block from an earlier run is read like any metadata chunk.
    return {
        {"adopts-first-guid", WithGuid(kOther), unset, WithGuid(kOther), other},
        {"overwrites-other-guid", WithGuid(kOther), first, WithGuid(kFirst), first},
        {"partly-equal-guid-overwritten", WithGuid(kFirstPartly), first, WithGuid(kFirst), first},
        {"equal-guid-unchanged", WithGuid(kFirst), first, WithGuid(kFirst), first},
        {"new-guid-switch-overwrites", WithGuid(kOther), fresh, WithGuid(kNew), fresh},
        {"negated-header-recognised", WithGuid(kOther, true), first, WithGuid(kFirst, true), first},
        {"guid-item-size-12-no-change-no-block", guid12, unset, guid12, unset},
        {"chunk-without-guid-item-no-block", noGuidItem, first, noGuidItem, first},
        {"neither-chunk-nor-tag-69", neither, first, neither, first},
        {"block-after-word-following-tag-69-at-16", tag69At16, first,
         Concat({tag69Head, Block(kNew, {0, 0, 0, 0}), tag69Tail}), first},
        {"block-counter-258", tag69At16, unset,
         Concat({tag69Head, Block(kNew, {0x02, 0x01, 0, 0}), tag69Tail}), unset, 258},
        {"block-counter-negative-frame-number", tag69At16, unset,
         Concat({tag69Head, Block(kNew, {0xFF, 0xFF, 0xFF, 0xFF}), tag69Tail}), unset, -1},
        {"earlier-block-recognised", Concat({tag69Head, Block(kNew, {9, 0, 0, 0}), tag69Tail}),
         first, Concat({tag69Head, Block(kFirst, {9, 0, 0, 0}), tag69Tail}), first},
        {"earlier-block-adopted", Concat({tag69Head, Block(kNew, {9, 0, 0, 0}), tag69Tail}), unset,
         Concat({tag69Head, Block(kNew, {9, 0, 0, 0}), tag69Tail}), fresh},
        {"count-16384-wraps-to-first-item-only", firstItemOnly, unset, firstItemOnly, unset},
        {"count-3-stops-before-guid-item", RawChunk(3, afterUfrm), unset, RawChunk(3, afterUfrm),
         unset},
        {"count-4-reaches-guid-item", RawChunk(4, afterUfrm), unset, RawChunk(4, afterUfrm), other},
        {"count-0-still-examines-first-item", guidFirstZeroCount, unset, guidFirstZeroCount, other},
        {"item-size-5-next-item-16-bytes-on", size5, unset, size5, other},
        {"item-size-0xFFFFFF-wraps-to-8-bytes", RawChunk(12, hugeSizeWraps), unset,
         RawChunk(12, hugeSizeWraps), other},
        {"item-step-past-payload-end", RawChunk(12, hugeSizePastEnd), unset,
         RawChunk(12, hugeSizePastEnd), unset},
        {"guid-value-past-payload-end", guidCutShort, first, guidCutShort, first},
        {"header-is-last-word", headerLast, first, headerLast, first},
        {"item-head-past-payload-end", headerThenFourBytes, first, headerThenFourBytes, first},
        {"tag-69-is-last-word", tag69Last, first, tag69Last, first},
        {"tag-69-then-two-bytes", tag69ThenTwoBytes, first, tag69ThenTwoBytes, first},
        {"tag-69-then-one-word-block-at-end", tag69ThenOneWord, first,
         Concat({tag69ThenOneWord, Block(kNew, {0, 0, 0, 0})}), first},
        {"loose-tail-bytes-move-with-the-tail", loneTail, first,
         Concat({loneTailHead, Block(kNew, {0, 0, 0, 0}), loneTailRest}), first},
        {"metadata-in-skipped-chunk-is-absent", metadataInSkippedChunk, unset,
         Concat({skippedHead, Block(kNew, {0, 0, 0, 0}), skippedTail}), unset},
        {"metadata-after-stop-tag-is-absent", afterStopTag, unset, afterStopTag, unset},
        {"metadata-preferred-to-tag-69", tag69BeforeMetadata, unset, tag69BeforeMetadata, other},
    };
}

GuidStampState MakeState(const StampState& s) {
    GuidStampState state;
    state.newGuid = GuidFromBytes(kNew.data());
    state.stampGuid = GuidFromBytes(s.guid.data());
    state.stampGuidSet = s.set;
    return state;
}

class StampMetadataGuidTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampMetadataGuidTable, StampsOrInsertsInPlace) {
    const StampCase& c = GetParam();
    const auto length = static_cast<std::int32_t>(c.frame.size());
    // Spare room of kInsertedMetadataBlockSize bytes filled with 0xEE, enough for one block; a
    // write past that trips ASan.
    ExactBuffer buffer(c.frame, kInsertedMetadataBlockSize);
    GuidStampState state = MakeState(c.before);

    const std::int32_t newLength = StampMetadataGuid(buffer.Data(), length, state, c.frameNumber);

    ASSERT_EQ(newLength, static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(buffer.Bytes(c.expected.size()), c.expected);
    // When nothing was inserted the spare must still be 0xEE; the 40 here is the block size, also
    // seen as length + 40 below.
    if (newLength == length) {
        const Bytes all = buffer.Bytes(buffer.Size());
        EXPECT_EQ(Bytes(all.begin() + length, all.end()), Bytes(40, 0xEE))
            << "nothing written past the payload";
    }
    EXPECT_EQ(state.stampGuidSet, c.after.set);
    EXPECT_EQ(GuidToBytes(state.stampGuid), c.after.guid);
    EXPECT_EQ(GuidToBytes(state.newGuid), kNew) << "newGuid never changes";
}

INSTANTIATE_TEST_SUITE_P(Frames, StampMetadataGuidTable, ::testing::ValuesIn(StampCases()),
                         testsupport::RowName{});

// Zero and negative lengths come back unchanged with the frame left as it was, even though tag 69
// would otherwise draw a block.
TEST(StampMetadataGuidTest, NonPositiveLengthLeavesTheBufferAlone) {
    const Bytes frame = Head().Word(69, 0).Word(0x31, 0).Data();
    for (std::int32_t length : {0, -4, std::numeric_limits<std::int32_t>::min()}) {
        ExactBuffer buffer(frame, kInsertedMetadataBlockSize);
        GuidStampState state = MakeState({});
        EXPECT_EQ(StampMetadataGuid(buffer.Data(), length, state, 0), length);
        EXPECT_EQ(buffer.Bytes(frame.size()), frame);
    }
}

// Without the new-GUID switch a file whose first frames lack metadata gets two GUIDs.
TEST(StampMetadataGuidTest, RunOfFramesAdoptsFirstItemAndInsertsNewGuidElsewhere) {
    // Frame 0 has no metadata and gets a kNew block while the state stays unset; frame 1 adopts
    // kFirst, frames 2 and 3 get it written, the latter reported as written although its bytes
    // already match, frame 4 again gets kNew, and frame 5 has neither chunk nor tag 69.
    GuidStampState state = MakeState({});
    const Bytes bare = Head().Word(69, 0).Word(0x31, 0).Data();
    const Bytes bareHead(bare.begin(), bare.begin() + 24);
    const Bytes bareTail(bare.begin() + 24, bare.end());
    struct Step {
        Bytes frame;
        std::int32_t frameNumber;
        Bytes expected;
        StampOutcome outcome;
    };
    const std::vector<Step> steps = {
        {bare, 0, Concat({bareHead, Block(kNew, {0, 0, 0, 0}), bareTail}),
         StampOutcome::BlockInserted},
        {WithGuid(kFirst), 1, WithGuid(kFirst), StampOutcome::GuidAdopted},
        {WithGuid(kOther), 2, WithGuid(kFirst), StampOutcome::GuidWritten},
        {WithGuid(kFirst), 3, WithGuid(kFirst), StampOutcome::GuidWritten},
        {bare, 4, Concat({bareHead, Block(kNew, {4, 0, 0, 0}), bareTail}),
         StampOutcome::BlockInserted},
        {Head().Word(0x31, 0).Data(), 5, Head().Word(0x31, 0).Data(), StampOutcome::Unchanged},
    };
    for (const Step& step : steps) {
        ExactBuffer buffer(step.frame, kInsertedMetadataBlockSize);
        StampOutcome outcome = StampOutcome::Unchanged;
        const std::int32_t newLength =
            StampMetadataGuid(buffer.Data(), static_cast<std::int32_t>(step.frame.size()), state,
                              step.frameNumber, &outcome);
        EXPECT_EQ(outcome, step.outcome) << "frame " << step.frameNumber;
        ASSERT_EQ(newLength, static_cast<std::int32_t>(step.expected.size()))
            << "frame " << step.frameNumber;
        EXPECT_EQ(buffer.Bytes(step.expected.size()), step.expected)
            << "frame " << step.frameNumber;
    }
    EXPECT_TRUE(state.stampGuidSet);
    EXPECT_EQ(GuidToBytes(state.stampGuid), kFirst);
}

// A full-size generated key frame: the block goes in once, the frame still probes, and a second
// stamp (a later run over the repaired file) finds the block instead of adding another.
TEST(StampMetadataGuidTest, GeneratedKeyFrameIsStampedOnceAndStillProbes) {
    capture::KeyFrameOptions options;
    options.size = 560 * 1024 + 3;
    options.sampleKind = 4;
    options.width = 960;
    options.height = 544;
    options.format = 102;
    options.tag69 = true;
    options.seed = 1080;
    const Bytes frame = capture::MakeKeyFrame(options);
    const auto length = static_cast<std::int32_t>(frame.size());
    ExactBuffer buffer(frame, kInsertedMetadataBlockSize);
    GuidStampState state = MakeState({});

    // Frame number 41 ends up as the block's counter bytes {41, 0, 0, 0}.
    const std::int32_t stamped = StampMetadataGuid(buffer.Data(), length, state, 41);
    ASSERT_EQ(stamped, length + 40);

    std::uint16_t words = 0;
    const std::uint8_t* after = nullptr;
    // FindTag locates the inserted header, reports its 9 words and sets after just past the 4-byte
    // header, so the block starts 4 bytes before it.
    ASSERT_TRUE(FindTag(buffer.Data(), stamped, 0x4002, &words, &after));
    EXPECT_EQ(words, 9);
    const std::size_t blockAt = static_cast<std::size_t>(after - buffer.Data()) - 4;
    EXPECT_EQ(buffer.Bytes(stamped),
              Concat({Bytes(frame.begin(), frame.begin() + blockAt), Block(kNew, {41, 0, 0, 0}),
                      Bytes(frame.begin() + blockAt, frame.end())}));

    // The block must not hide the size: 960 x 544 with format 102 still doubles to 1920 x 1080.
    FrameFormat format;
    EXPECT_TRUE(ProbeFrameFormat(buffer.Data(), stamped, options.sampleKind, format));
    EXPECT_EQ(format.width, 1920);
    EXPECT_EQ(format.height, 1080);
    EXPECT_EQ(format.format, 102);

    // A second pass with kFirst set finds the block as metadata and rewrites only its GUID,
    // keeping counter 41 and the length even though frame number 42 is passed.
    GuidStampState second = MakeState({true, kFirst});
    ExactBuffer again(buffer.Bytes(stamped), kInsertedMetadataBlockSize);
    EXPECT_EQ(StampMetadataGuid(again.Data(), stamped, second, 42), stamped);
    EXPECT_EQ(again.Bytes(stamped),
              Concat({Bytes(frame.begin(), frame.begin() + blockAt), Block(kFirst, {41, 0, 0, 0}),
                      Bytes(frame.begin() + blockAt, frame.end())}));
}

}  // namespace
