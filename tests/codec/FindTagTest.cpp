// SPDX-License-Identifier: Apache-2.0
#include "codec/FindTag.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/TagFrame.h"
#include "codec/ExactBuffer.h"
#include "support/common/RowName.h"

namespace {

using capture::TagFrame;
using codectest::ExactBuffer;

// Written into the value out before each call; rows that miss expect it still here, so a miss must
// leave the value alone.
constexpr std::uint16_t kUntouched = 0xBEEF;

// One table row: the frame bytes, the tag sought, and what FindTag should report for it.
struct FindCase {
    std::string name;
    std::vector<std::uint8_t> frame;
    std::uint16_t wanted;
    bool found;
    std::uint16_t value;  // expected value out; kUntouched when not found
    std::int64_t after;   // expected position out, as an offset from the first byte
    std::optional<std::int32_t> length = std::nullopt;  // declared size when not the frame's
};

// Lets gtest print a failing row by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const FindCase& c) {
    return os << c.name;
}

// A chunk header counting 65538 words (tag low byte 1, value 2) over `bodyWords` words that hold
// a decoy (20, 0) first, then the word (20, 9) when `trailer` is set.
std::vector<std::uint8_t> LongChunkFrame(int chunkTag, std::size_t bodyWords, bool trailer) {
    // The body starts as zeros; setting byte 1 turns its first word into tag 20 with value 0, the
    // decoy that is only found when the chunk is entered.
    std::vector<std::uint8_t> body(bodyWords * 4, 0);
    body[1] = 20;
    TagFrame frame;
    frame.Word(chunkTag, 0x0002).Bytes(body);
    // The past-end row leaves the trailer out and gives 65537 body words, so the 65538-word count
    // runs one word past the frame end.
    if (trailer) {
        frame.Word(20, 9);
    }
    return frame.Data();
}

std::vector<FindCase> FindCases() {
    // Offset just past the trailer word: 4 header bytes, 65538 * 4 = 262152 body bytes and 4
    // trailer bytes, 262160 in all; the skipped row finds (20, 9) only if the whole 24-bit count
    // was honoured.
    const std::int64_t longEnd = 4 + 65538 * 4 + 4;
    // A hit expects the offset just past the matching word, e.g. first-word finds (20, 5) at 0 and
    // reports 4; a miss expects offset 0, the buffer start. Read together, the rows enter 0x2100
    // and 0x2200 chunks and skip 0x2300 and 0x4000 chunks; the 0x4105 row counts by the value
    // alone, and tag 2 skips as many words as its value.
    return {
        {"fewer-than-four-bytes", TagFrame().Bytes({0x00, 0x14, 0x07}).Data(), 20, false,
         kUntouched, 0},
        {"empty", {}, 20, false, kUntouched, 0},
        {"negative-length", TagFrame().Word(20, 1920).Data(), 20, false, kUntouched, 0, -4},
        {"most-negative-length", TagFrame().Word(20, 1920).Data(), 20, false, kUntouched, 0,
         std::numeric_limits<std::int32_t>::min()},
        {"declared-size-shorter-than-frame", TagFrame().Word(1, 2).Word(20, 1920).Data(), 20, false,
         kUntouched, 0, 7},
        {"last-word-of-eight-bytes", TagFrame().Word(1, 2).Word(20, 1920).Data(), 20, true, 1920,
         8},
        {"first-word", TagFrame().Word(20, 5).Word(21, 6).Data(), 20, true, 5, 4},
        {"negated-metadata-header", TagFrame().Word(1, 2).Word(2, 0).Raw(0xBFFE0009u).Data(),
         0x4002, true, 9, 12},
        {"negated-plain-tag", TagFrame().Word(1, 2).Word(-20, 7).Data(), 20, true, 7, 8},
        {"first-of-two-matches", TagFrame().Word(20, 1).Word(20, 2).Data(), 20, true, 1, 4},
        {"pair-inside-4000-chunk-skipped",
         TagFrame().Word(0x4001, 1).Word(20, 5).Word(21, 6).Data(), 20, false, kUntouched, 0},
        {"word-after-4000-chunk-found", TagFrame().Word(0x4001, 1).Word(20, 5).Word(21, 6).Data(),
         21, true, 6, 12},
        {"4000-count-ignores-low-byte", TagFrame().Word(0x4105, 1).Word(20, 1).Word(20, 2).Data(),
         20, true, 2, 12},
        {"pair-inside-2100-chunk-found", TagFrame().Word(0x2100, 1).Word(20, 5).Data(), 20, true, 5,
         8},
        {"pair-inside-2200-chunk-found", TagFrame().Word(0x2200, 1).Word(20, 5).Data(), 20, true, 5,
         8},
        {"2300-chunk-skipped", TagFrame().Word(0x2300, 1).Word(20, 5).Word(20, 6).Data(), 20, true,
         6, 12},
        {"2200-count-past-end-not-tested", TagFrame().Word(0x2200, 100).Word(20, 5).Data(), 20,
         true, 5, 8},
        {"2100-count-past-end-ends-walk", TagFrame().Word(0x2100, 100).Word(20, 5).Data(), 20,
         false, kUntouched, 0},
        {"4000-count-past-end-ends-walk", TagFrame().Word(0x4001, 100).Word(20, 5).Data(), 20,
         false, kUntouched, 0},
        {"header-whose-count-does-not-fit-still-matches",
         TagFrame().Word(1, 2).Word(0x4001, 100).Data(), 0x4001, true, 100, 8},
        {"chunk-filling-the-rest-exactly", TagFrame().Word(0x4001, 1).Word(20, 5).Data(), 0x4001,
         true, 1, 4},
        {"zero-count-header-skips-nothing", TagFrame().Word(0x4003, 0).Word(20, 1).Data(), 20, true,
         1, 8},
        {"stop-tag-18", TagFrame().Word(18, 0).Word(20, 5).Data(), 20, false, kUntouched, 0},
        {"stop-tag-24", TagFrame().Word(24, 0).Word(20, 5).Data(), 20, false, kUntouched, 0},
        {"negated-stop-tag-24", TagFrame().Word(-24, 0).Word(20, 5).Data(), 20, false, kUntouched,
         0},
        {"search-for-stop-tag-18", TagFrame().Word(1, 2).Word(18, 3).Data(), 18, true, 3, 8},
        {"search-for-stop-tag-24", TagFrame().Word(1, 2).Word(24, 4).Data(), 24, true, 4, 8},
        {"tag-2-skips-three-words",
         TagFrame().Word(2, 3).Word(20, 1).Word(20, 2).Word(20, 3).Word(20, 4).Data(), 20, true, 4,
         20},
        {"tag-2-count-past-end", TagFrame().Word(2, 5).Word(20, 1).Data(), 20, false, kUntouched,
         0},
        {"search-for-tag-2", TagFrame().Word(1, 2).Word(2, 5).Data(), 2, true, 5, 8},
        {"end-marker-0x0C0C", TagFrame().Word(0x0C0C, 0).Word(20, 5).Data(), 20, false, kUntouched,
         0},
        {"end-marker-256", TagFrame().Word(256, 0).Word(20, 5).Data(), 20, false, kUntouched, 0},
        {"end-marker-0x1FFF", TagFrame().Word(0x1FFF, 0).Word(20, 5).Data(), 20, false, kUntouched,
         0},
        {"search-for-end-marker-fails", TagFrame().Word(0x0C0C, 0).Data(), 0x0C0C, false,
         kUntouched, 0},
        {"tag-255-is-plain", TagFrame().Word(255, 0).Word(20, 5).Data(), 20, true, 5, 8},
        {"end-of-data-value-in-payload", TagFrame().Raw(0x0C0C0C0Cu).Word(20, 1).Data(), 20, false,
         kUntouched, 0},
        {"tag-field-0x8000-is-plain", TagFrame().Raw(0x80000007u).Word(20, 5).Data(), 20, true, 5,
         8},
        {"tag-field-0x8000-matches-nothing", TagFrame().Raw(0x80000007u).Data(), 0x8000, false,
         kUntouched, 0},
        {"loose-bytes-end-walk", TagFrame().Word(1, 2).Bytes({0x00, 0x14}).Data(), 20, false,
         kUntouched, 0},
        {"match-before-loose-bytes", TagFrame().Word(20, 5).Bytes({0x00, 0x14}).Data(), 20, true, 5,
         4},
        {"24-bit-count-skipped", LongChunkFrame(0x2301, 65538, true), 20, true, 9, longEnd},
        {"24-bit-count-entered", LongChunkFrame(0x2101, 65538, true), 20, true, 0, 8},
        {"24-bit-count-past-end", LongChunkFrame(0x2101, 65537, false), 20, false, kUntouched, 0},
    };
}

// Empty fixture; each instance gets its row through GetParam.
class FindTagTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTagTable, FindsOrMissesAsTheWalkRulesSay) {
    const FindCase& c = GetParam();
    // No spare bytes, so any read past the frame's last byte lands outside the allocation, where
    // ASan reports it.
    ExactBuffer buffer(c.frame);
    // Rows without a declared size pass the real frame size; declared-size-shorter-than-frame
    // passes 7 for its 8 bytes, which hides the whole second word and turns the hit at 8 into a
    // miss.
    const std::int32_t length = c.length.value_or(static_cast<std::int32_t>(c.frame.size()));
    std::uint16_t value = kUntouched;
    // Left null; the rows check position as an offset, so FindTag must set it on hits and misses
    // alike.
    const std::uint8_t* position = nullptr;

    const bool found = FindTag(buffer.Data(), length, c.wanted, &value, &position);

    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(position - buffer.Data(), c.after);
    // Compares the first frame.size() bytes after the call, so any write by the search into the
    // payload fails the row.
    EXPECT_EQ(buffer.Bytes(c.frame.size()), c.frame) << "the payload is only read";
}

// ValuesIn turns every row returned by FindCases into one instance of the test above.
INSTANTIATE_TEST_SUITE_P(Frames, FindTagTable, ::testing::ValuesIn(FindCases()),
                         testsupport::RowName{});

// Both out pointers may be left off: a null value pointer still yields the position, and the
// four-argument call still yields the value.
TEST(FindTagTest, PositionAndValueAreOptional) {
    ExactBuffer buffer(TagFrame().Word(1, 2).Word(69, 3).Data());
    const std::uint8_t* position = nullptr;
    // Length 8 covers both words, so the match on (69, 3) ends at offset 8.
    EXPECT_TRUE(FindTag(buffer.Data(), 8, 69, nullptr, &position));
    EXPECT_EQ(position, buffer.Data() + 8);
    std::uint16_t value = 0;
    EXPECT_TRUE(FindTag(buffer.Data(), 8, 69, &value));
    EXPECT_EQ(value, 3);
}

// Reads a key frame from the capture builder; each size tag comes back as its raw stored value,
// 1280 and 720 as given.
TEST(FindTagTest, ReadsTheSizeTagsOfAGeneratedKeyFrame) {
    capture::KeyFrameOptions options;
    options.sampleKind = 4;
    options.width = 1280;
    options.height = 720;
    options.format = 103;
    options.size = 20000;
    const std::vector<std::uint8_t> frame = capture::MakeKeyFrame(options);
    ExactBuffer buffer(frame);
    const auto length = static_cast<std::int32_t>(frame.size());

    std::uint16_t value = 0;
    // ASSERT stops the test on a miss before the stale value is compared.
    ASSERT_TRUE(FindTag(buffer.Data(), length, 1, &value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(FindTag(buffer.Data(), length, 20, &value));
    EXPECT_EQ(value, 1280);
    ASSERT_TRUE(FindTag(buffer.Data(), length, 21, &value));
    EXPECT_EQ(value, 720);
    ASSERT_TRUE(FindTag(buffer.Data(), length, 71, &value));
    EXPECT_EQ(value, 103);
    // The builder's frame with these options holds no 0x4002 word that the walk reaches.
    EXPECT_FALSE(FindTag(buffer.Data(), length, 0x4002, &value));
}

}  // namespace
