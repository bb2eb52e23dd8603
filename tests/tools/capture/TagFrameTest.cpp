// SPDX-License-Identifier: Apache-2.0
#include "capture/TagFrame.h"

#include <gtest/gtest.h>

namespace capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the byte layout TagFrame and the frame builders produce. TagFrame appends 4-byte words,
// each a big-endian 16-bit tag and a 16-bit value, plus raw words and bytes. Metadata writes a
// header word whose value counts the words after it, followed by items that each carry a name, a
// length and a type letter. MakeKeyFrame and MakeOtherFrame build whole frames of a chosen size.
// KeyFrameGuidValueOffset and KeyFrameTag69Offset report where MakeKeyFrame put the GUID value and
// the tag 69 word, and the parameterized cases check this across several layouts.
TEST(TagFrame, WordsAreBigEndianAndNegatedTagsKeepSixteenBits) {
    TagFrame frame;
    // −0x4002 wraps to 0x10000 − 0x4002 = 0xBFFE in the tag half. Raw writes its four bytes
    // unchanged and Bytes appends with no padding, so the total is 4 + 4 + 4 + 2 = 14.
    frame.Word(0x4002, 9).Word(-0x4002, 9).Raw(0x0C0C0C0C).Bytes({1, 2});
    EXPECT_EQ(frame.Data(), (Bytes{0x40, 0x02, 0x00, 0x09, 0xBF, 0xFE, 0x00, 0x09, 0x0C, 0x0C, 0x0C,
                                   0x0C, 0x01, 0x02}));
    EXPECT_EQ(frame.Size(), 14);
}

TEST(TagFrame, MetadataMatchesTheInsertedBlockLayout) {
    const std::array<std::uint8_t, 16> guid{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    TagFrame frame;
    // The true flag makes the header tag −0x4002 (0xBFFE) instead of 0x4002. The count of 9 comes
    // from the GUID item (8 + 16 bytes, 6 words) plus the counter item (8 + 4 bytes, 3 words).
    frame.Metadata({GuidItem(guid), FrameCounterItem(258)}, true);
    Bytes expected{0xBF, 0xFE, 0x00, 0x09, 'G', 'U', 'I', 'D', 0x10, 0, 0, 'G'};
    expected.insert(expected.end(), guid.begin(), guid.end());
    // 258 = 0x0102 goes out as a four-byte little-endian value, 2, 1, 0, 0, after a head of name,
    // length 4 and type 'L'.
    const Bytes counter{'U', 'F', 'R', 'M', 4, 0, 0, 'L', 2, 1, 0, 0};
    expected.insert(expected.end(), counter.begin(), counter.end());
    EXPECT_EQ(frame.Data(), expected);
}

TEST(TagFrame, OddItemValuesArePaddedToWords) {
    TagFrame frame;
    frame.Metadata({MetadataItem{"ABCD", 'B', {1, 2, 3, 4, 5}}});
    // Header, 8-byte item head, 5 value bytes padded to 8: 4 words.
    EXPECT_EQ(frame.Data(), (Bytes{0x40, 0x02, 0x00, 0x04, 'A', 'B', 'C', 'D', 5, 0,
                                   0,    'B',  1,    2,    3,   4,   5,   0,   0, 0}));
}

TEST(TagFrame, KeyFrameStartsWithTheScannerSignatureAndIsDeterministic) {
    KeyFrameOptions options;
    options.size = 1001;
    options.keyValue = 9;
    options.sampleKind = 4;
    options.seed = 7;
    const Bytes a = MakeKeyFrame(options);
    ASSERT_EQ(a.size(), 1001u);
    // Tag 1 carries keyValue 9 and tag 2 carries sampleKind 4.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), (Bytes{0, 1, 0, 9, 0, 2, 0, 4}));
    // Four skipped words, then width and height.
    EXPECT_EQ(Bytes(a.begin() + 24, a.begin() + 32), (Bytes{0, 20, 0x07, 0x80, 0, 21, 0x04, 0x38}));
    // Equal options must give equal bytes, and a change of seed alone must change some byte.
    EXPECT_EQ(MakeKeyFrame(options), a);
    options.seed = 8;
    EXPECT_NE(MakeKeyFrame(options), a);
}

TEST(TagFrame, KeyFrameFillerWordsArePlainTags) {
    KeyFrameOptions options;
    options.size = 4000;
    options.guid = std::array<std::uint8_t, 16>{};
    options.tag69 = true;
    const Bytes frame = MakeKeyFrame(options);
    // After tags 1, 2, 20, 21, 71, metadata (1 + 6 words), 69 and its word: filler only.
    for (std::size_t i = 4 * 14; i + 4 <= frame.size(); i += 4) {
        ASSERT_EQ(frame[i], 0) << i;
        // Filler tags lie in 0x30..0x3F with a zero high byte, so they never equal the expected
        // tags: 1, 2, 20 and 21 are below that range, 69 and 71 above it.
        ASSERT_GE(frame[i + 1], 0x30) << i;
        ASSERT_LE(frame[i + 1], 0x3F) << i;
    }
    // Byte 48 is word 12, after five tag words and seven metadata words.
    EXPECT_EQ(Bytes(frame.begin() + 48, frame.begin() + 52), (Bytes{0, 69, 0, 0}));
}

TEST(TagFrame, OtherFrameSignature) {
    const Bytes frame = MakeOtherFrame(64, 300);
    ASSERT_EQ(frame.size(), 64u);
    // The value half holds only the low byte of 300: 300 % 256 = 44, with a zero high byte.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0, 1, 0, 1, 0, 19, 0, 300 % 256}));
}

}  // namespace
}  // namespace capture

namespace capture {
namespace {

struct OffsetCase {
    const char* name;
    void (*tweak)(KeyFrameOptions&);
};

class KeyFrameOffsets : public ::testing::TestWithParam<OffsetCase> {};

// The offsets other tests build expectations from must point at what MakeKeyFrame wrote.
TEST_P(KeyFrameOffsets, PointAtTheGuidAndTheTag69Word) {
    KeyFrameOptions options;
    options.size = 600;
    options.guid = std::array<std::uint8_t, 16>{9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8};
    options.tag69 = true;
    // The tweak runs after the base options set a GUID and tag 69, so it can reset the GUID or
    // change what comes before the two offsets.
    GetParam().tweak(options);
    const std::vector<std::uint8_t> frame = MakeKeyFrame(options);
    if (options.guid) {
        const std::size_t at = KeyFrameGuidValueOffset(options);
        ASSERT_LE(at + 16, frame.size());
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + at, frame.begin() + at + 16),
                  std::vector<std::uint8_t>(options.guid->begin(), options.guid->end()));
        // The item name sits 8 bytes before its value, at the start of the item head.
        EXPECT_EQ(std::string(frame.begin() + at - 8, frame.begin() + at - 4), "GUID");
    } else {
        // With no GUID the function returns size_t(-1) instead of an offset.
        EXPECT_EQ(KeyFrameGuidValueOffset(options), static_cast<std::size_t>(-1));
    }
    const std::size_t tag69 = KeyFrameTag69Offset(options);
    ASSERT_LE(tag69 + 8, frame.size());
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + tag69, frame.begin() + tag69 + 4),
              (std::vector<std::uint8_t>{0, 69, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyFrameOffsets,
    ::testing::Values(OffsetCase{"Defaults", [](KeyFrameOptions&) {}},
                      OffsetCase{"SampleKindFourNoFormat",
                                 [](KeyFrameOptions& o) {
                                     o.sampleKind = 4;
                                     o.format.reset();
                                 }},
                      OffsetCase{"CounterItemNoSizeTags",
                                 [](KeyFrameOptions& o) {
                                     o.frameCounter = 7;
                                     o.sizeTags = SizeTags::None;
                                 }},
                      OffsetCase{"NoMetadata", [](KeyFrameOptions& o) { o.guid.reset(); }}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

TEST(TagFrame, InsertedBlockIsFortyBytes) {
    std::array<std::uint8_t, 16> guid{};
    guid.fill(0xAB);
    // 40 = 4 header bytes + a 24-byte GUID item + a 12-byte counter item. The GUID value runs from
    // byte 12 to byte 28.
    const std::vector<std::uint8_t> block = InsertedMetadataBlock(guid, 258);
    ASSERT_EQ(block.size(), 40u);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 12),
              (std::vector<std::uint8_t>{0xBF, 0xFE, 0, 9, 'G', 'U', 'I', 'D', 16, 0, 0, 'G'}));
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 28, block.end()),
              (std::vector<std::uint8_t>{'U', 'F', 'R', 'M', 4, 0, 0, 'L', 2, 1, 0, 0}));
}

}  // namespace
}  // namespace capture
