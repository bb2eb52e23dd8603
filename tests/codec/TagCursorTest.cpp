// SPDX-License-Identifier: Apache-2.0
#include "codec/TagCursor.h"

#include <gtest/gtest.h>

#include <limits>

#include "codec/ExactBuffer.h"
#include "codec/TagWord.h"

namespace {

using codectest::ExactBuffer;

// Ten bytes hold two whole words, read big-endian (0xBF 0xFE 0x00 0x09 gives 0xBFFE0009). The
// third read finds only 2 bytes left, so it returns kEndOfDataWord and sets error to -1. It moves
// neither position nor remaining.
TEST(ReadTagWordTest, ReadsBigEndianWordsUntilFewerThanFourBytesRemain) {
    ExactBuffer buffer({0xBF, 0xFE, 0x00, 0x09, 0x00, 0x14, 0x07, 0x80, 0xAA, 0xBB});
    TagCursor cursor = MakeTagCursor(buffer.Data(), 10);

    EXPECT_EQ(ReadTagWord(cursor), 0xBFFE0009u);
    EXPECT_EQ(ReadTagWord(cursor), 0x00140780u);
    EXPECT_EQ(cursor.error, 0);
    EXPECT_EQ(cursor.position, buffer.Data() + 8);
    EXPECT_EQ(cursor.remaining, 2);

    EXPECT_EQ(ReadTagWord(cursor), kEndOfDataWord);
    EXPECT_EQ(cursor.error, -1);
    EXPECT_EQ(cursor.position, buffer.Data() + 8);
    EXPECT_EQ(cursor.remaining, 2);
}

// A negative count, down to the int32 minimum, is treated as too few bytes. Nothing is read, only
// error changes, and remaining keeps the negative value it was given.
TEST(ReadTagWordTest, NegativeRemainingCountReadsNothing) {
    ExactBuffer buffer({0x00, 0x14, 0x07, 0x80});
    for (std::int32_t remaining : {-1, -4, std::numeric_limits<std::int32_t>::min()}) {
        TagCursor cursor = MakeTagCursor(buffer.Data(), remaining);
        EXPECT_EQ(ReadTagWord(cursor), kEndOfDataWord) << remaining;
        EXPECT_EQ(cursor.error, -1);
        EXPECT_EQ(cursor.position, buffer.Data());
        EXPECT_EQ(cursor.remaining, remaining);
    }
}

// The high 16 bits are a signed tag: 0xBFFE is -0x4002, whose magnitude is 0x4002. 0x8000 is
// -32768, which has no positive 16-bit counterpart, so its magnitude stays -32768.
TEST(TagWordTest, SplitsTagAndValueAndKeepsMagnitudeIn16Bits) {
    const TagWord negated = SplitTagWord(0xBFFE0009u);
    EXPECT_EQ(negated.tag, -0x4002);
    EXPECT_EQ(negated.value, 9);
    EXPECT_EQ(TagMagnitude(negated.tag), 0x4002);
    EXPECT_EQ(TagMagnitude(SplitTagWord(0x80000001u).tag), -32768);
    EXPECT_TRUE(IsEndMarkerTag(TagMagnitude(SplitTagWord(kEndOfDataWord).tag)));
    // These pairs pin the payload count: tag 0x2101 with value 2 gives 65538, tags 0x4105 and 2
    // give their value, and tag 20 gives 0 whatever the value.
    EXPECT_EQ(TagPayloadCount(0x2101, 0x0002), 65538u);
    EXPECT_EQ(TagPayloadCount(0x4105, 3), 3u);
    EXPECT_EQ(TagPayloadCount(2, 3), 3u);
    EXPECT_EQ(TagPayloadCount(20, 1920), 0u);
}

}  // namespace
