// SPDX-License-Identifier: Apache-2.0
#include "codec/ProbeFrameFormat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "capture/TagFrame.h"
#include "codec/ExactBuffer.h"
#include "support/common/RowName.h"

namespace {

using capture::TagFrame;
using codectest::ExactBuffer;

// A key frame's first two words, then the `sampleKind` words that tag 2 makes every walk skip.
TagFrame KeyHead(std::uint8_t sampleKind) {
    TagFrame frame;
    frame.Word(1, 2).Word(2, sampleKind);
    // One tag-0x30 filler word per unit of sampleKind, so the count in tag 2 covers exactly them
    // and the next word written is the first one the walk reads.
    for (int i = 0; i < sampleKind; ++i) {
        frame.Word(0x30, static_cast<std::uint16_t>(i));
    }
    return frame;
}

// One row: the frame, the sampleKind passed to the probe, the FrameFormat it starts from, the
// expected result and the FrameFormat expected after.
struct ProbeCase {
    std::string name;
    std::vector<std::uint8_t> frame;
    std::uint8_t sampleKind;
    FrameFormat before;
    bool ok;
    FrameFormat after;
};

// Names a failing row in gtest output.
std::ostream& operator<<(std::ostream& os, const ProbeCase& c) {
    return os << c.name;
}

std::vector<ProbeCase> ProbeCases() {
    // Rows write FrameFormat as {width, height, format}, the order of the checks below. Starting
    // from zero reads a frame cold; a nonzero start shows which fields survive when their tags are
    // absent, e.g. earlier-width-kept-without-tag-27 keeps 1280 while tag 28 = 135 gives a height
    // of 1080 and the call succeeds.
    const FrameFormat zero{};
    // Tag rows: tag 20 gives the width and tag 85, ahead of tag 21, the height; a tag 71 format of
    // 101 to 104, or such a format already held, doubles both, so 960 x 544 with 102 becomes 1920
    // x 1080, while 1088 and an undoubled 544 stay. Unit rows: tags 27 and 28 count eight pixels
    // each, 240 x 135 giving 1920 x 1080; 68 units (544) read as 540, sampleKind 4 doubles instead
    // of the format, and the format stays 0 even beside tag 71 = 102. Doubling wraps at 16 bits:
    // 40000 * 2 gives 14464.
    return {
        {"width-20-height-21-544-format-102-doubled",
         KeyHead(0).Word(20, 960).Word(21, 544).Word(71, 102).Data(),
         0,
         zero,
         true,
         {1920, 1080, 102}},
        {"tag-85-preferred-to-tag-21",
         KeyHead(0).Word(20, 1920).Word(21, 544).Word(85, 1088).Data(),
         0,
         zero,
         true,
         {1920, 1088, 0}},
        {"tag-21-1088-without-format",
         KeyHead(0).Word(20, 1920).Word(21, 1088).Data(),
         0,
         zero,
         true,
         {1920, 1088, 0}},
        {"tag-85-544-stays",
         KeyHead(0).Word(20, 1920).Word(85, 544).Data(),
         0,
         zero,
         true,
         {1920, 544, 0}},
        {"format-outside-101-to-104-not-doubled",
         KeyHead(0).Word(20, 960).Word(21, 540).Word(71, 105).Data(),
         0,
         zero,
         true,
         {960, 540, 105}},
        {"format-104-doubled",
         KeyHead(0).Word(20, 960).Word(85, 540).Word(71, 104).Data(),
         0,
         zero,
         true,
         {1920, 1080, 104}},
        {"earlier-format-doubles-when-tag-71-absent",
         KeyHead(0).Word(20, 960).Word(21, 540).Data(),
         0,
         {0, 0, 101},
         true,
         {1920, 1080, 101}},
        {"width-doubling-wraps",
         KeyHead(0).Word(20, 40000).Word(21, 100).Word(71, 101).Data(),
         0,
         zero,
         true,
         {14464, 200, 101}},
        {"units-27-28",
         KeyHead(0).Word(27, 240).Word(28, 135).Word(71, 102).Data(),
         0,
         zero,
         true,
         {1920, 1080, 0}},
        {"units-27-28-sample-kind-4-doubled",
         KeyHead(4).Word(27, 120).Word(28, 68).Data(),
         4,
         zero,
         true,
         {1920, 1080, 0}},
        {"units-28-68-is-540",
         KeyHead(0).Word(27, 120).Word(28, 68).Data(),
         0,
         zero,
         true,
         {960, 540, 0}},
        {"units-wrap",
         KeyHead(0).Word(27, 9000).Word(28, 8200).Data(),
         0,
         zero,
         true,
         {6464, 0xFFFF & (8200 * 8), 0}},
        {"sample-kind-4-ignored-with-tag-20",
         KeyHead(4).Word(20, 960).Word(21, 540).Data(),
         4,
         zero,
         true,
         {960, 540, 0}},
        {"width-0-fails",
         KeyHead(0).Word(20, 0).Word(21, 1080).Data(),
         0,
         zero,
         false,
         {0, 1080, 0}},
        {"no-height-tag-fails-keeps-width",
         KeyHead(0).Word(20, 1920).Word(71, 1).Data(),
         0,
         zero,
         false,
         {1920, 0, 1}},
        {"no-width-tags-fails", KeyHead(0).Word(28, 135).Data(), 0, zero, false, {0, 1080, 0}},
        {"earlier-width-kept-without-tag-27",
         KeyHead(0).Word(28, 135).Data(),
         0,
         {1280, 720, 7},
         true,
         {1280, 1080, 7}},
        {"earlier-height-kept-without-tag-21",
         KeyHead(0).Word(20, 1920).Data(),
         0,
         {1280, 720, 7},
         true,
         {1920, 720, 7}},
        {"no-tags-earlier-values-doubled-by-sample-kind-4",
         KeyHead(4).Data(),
         4,
         {640, 360, 0},
         true,
         {1280, 720, 0}},
        {"width-inside-skipped-chunk-is-absent",
         KeyHead(0).Word(0x4001, 1).Word(20, 1920).Word(27, 90).Word(28, 90).Data(),
         0,
         zero,
         true,
         {720, 720, 0}},
        {"width-inside-sample-kind-words-is-absent",
         TagFrame()
             .Word(1, 2)
             .Word(2, 2)
             .Word(20, 1920)
             .Word(21, 1080)
             .Word(27, 60)
             .Word(28, 60)
             .Data(),
         2,
         zero,
         true,
         {480, 480, 0}},
        {"size-tags-after-stop-tag-absent",
         KeyHead(0).Word(18, 0).Word(20, 1920).Word(21, 1080).Data(),
         0,
         zero,
         false,
         {0, 0, 0}},
        {"truncated-frame",
         TagFrame().Word(1, 2).Word(2, 0).Word(20, 1920).Bytes({0, 21, 4}).Data(),
         0,
         zero,
         false,
         {1920, 0, 0}},
    };
}

// Empty fixture; rows arrive through GetParam.
class ProbeFrameFormatTable : public ::testing::TestWithParam<ProbeCase> {};

// Every failing row ends with a width or a height of 0, and the fields it did read are still
// written, as with the 1920 kept in truncated-frame, where the three loose bytes after it hold a
// cut-off tag 21 word.
TEST_P(ProbeFrameFormatTable, ReadsWidthHeightAndFormat) {
    const ProbeCase& c = GetParam();
    // No spare room, so reading the truncated row's loose bytes as a whole word would run off the
    // allocation and trip ASan.
    ExactBuffer buffer(c.frame);
    // Starts from the row's earlier values, which the probe keeps for any field it finds no tag
    // for.
    FrameFormat format = c.before;

    const bool ok = ProbeFrameFormat(buffer.Data(), static_cast<std::int32_t>(c.frame.size()),
                                     c.sampleKind, format);

    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(format.width, c.after.width);
    EXPECT_EQ(format.height, c.after.height);
    EXPECT_EQ(format.format, c.after.format);
    EXPECT_EQ(buffer.Bytes(c.frame.size()), c.frame) << "the payload is only read";
}

INSTANTIATE_TEST_SUITE_P(Frames, ProbeFrameFormatTable, ::testing::ValuesIn(ProbeCases()),
                         testsupport::RowName{});

// A length of -16 must fail before the walk, so the width and height words present in the buffer
// never reach the default-constructed format.
TEST(ProbeFrameFormatTest, NegativeLengthReadsNothingAndFails) {
    ExactBuffer buffer(KeyHead(0).Word(20, 1920).Word(21, 1080).Data());
    FrameFormat format;
    EXPECT_FALSE(ProbeFrameFormat(buffer.Data(), -16, 0, format));
    EXPECT_EQ(format.width, 0);
    EXPECT_EQ(format.height, 0);
}

// One whole-frame row: sizeTags picks which tags the builder writes the size with, width, height
// and format are handed to it, and expected is what the probe must return.
struct GeneratedCase {
    std::string name;
    capture::SizeTags sizeTags;
    std::uint8_t sampleKind;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t format;
    FrameFormat expected;
};

std::ostream& operator<<(std::ostream& os, const GeneratedCase& c) {
    return os << c.name;
}

class ProbeGeneratedKeyFrame : public ::testing::TestWithParam<GeneratedCase> {};

// Whole key frames as the capture builder makes them, filler and metadata included.
TEST_P(ProbeGeneratedKeyFrame, FindsTheSizeAmongFillerAndMetadata) {
    const GeneratedCase& c = GetParam();
    capture::KeyFrameOptions options;
    options.sizeTags = c.sizeTags;
    options.sampleKind = c.sampleKind;
    options.width = c.width;
    options.height = c.height;
    options.format = c.format;
    // The GUID, frame counter and tag 69 add metadata to the frame, so the size tags sit among
    // words the walk has to get past.
    options.guid = std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    options.frameCounter = 3;
    options.tag69 = true;
    options.size = 65537;
    options.seed = 77;
    const std::vector<std::uint8_t> frame = capture::MakeKeyFrame(options);
    ExactBuffer buffer(frame);
    FrameFormat format;

    // Length is the whole generated frame, so every skip the walk makes must stay inside it.
    EXPECT_TRUE(ProbeFrameFormat(buffer.Data(), static_cast<std::int32_t>(frame.size()),
                                 c.sampleKind, format));
    EXPECT_EQ(format.width, c.expected.width);
    EXPECT_EQ(format.height, c.expected.height);
    EXPECT_EQ(format.format, c.expected.format);
}

// The half-size rows store 960 x 544 and must read back as 1920 x 1080: through tags 20 and 21 by
// format 102, and through the unit tags by sampleKind 4 with the format read as 0, matching the
// hand-built rows above.
INSTANTIATE_TEST_SUITE_P(
    Frames, ProbeGeneratedKeyFrame,
    ::testing::Values(GeneratedCase{.name = "w20_h21_1080p",
                                    .sizeTags = capture::SizeTags::Width20Height21,
                                    .sampleKind = 0,
                                    .width = 1920,
                                    .height = 1080,
                                    .format = 1,
                                    .expected = {1920, 1080, 1}},
                      GeneratedCase{.name = "w20_h21_half_size_format_102",
                                    .sizeTags = capture::SizeTags::Width20Height21,
                                    .sampleKind = 4,
                                    .width = 960,
                                    .height = 544,
                                    .format = 102,
                                    .expected = {1920, 1080, 102}},
                      GeneratedCase{.name = "w20_h85_720p",
                                    .sizeTags = capture::SizeTags::Width20Height85,
                                    .sampleKind = 9,
                                    .width = 1280,
                                    .height = 720,
                                    .format = 1,
                                    .expected = {1280, 720, 1}},
                      GeneratedCase{.name = "units_half_size",
                                    .sizeTags = capture::SizeTags::Units27And28,
                                    .sampleKind = 4,
                                    .width = 960,
                                    .height = 544,
                                    .format = 102,
                                    .expected = {1920, 1080, 0}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
