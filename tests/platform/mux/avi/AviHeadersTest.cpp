// SPDX-License-Identifier: Apache-2.0
// Every fixed AVI header the builder writes comes out at the size the format gives it, and
// one that gained or lost a field is caught where it is written into its room, never written.
#include "platform/mux/avi/AviHeaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/mux/avi/AviFormat.h"
#include "platform/mux/riff/MemorySink.h"
#include "platform/mux/riff/RiffWriter.h"
#include "support/common/RowName.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const RiffBytes& bytes) {
    return Bytes(bytes.data(), bytes.data() + bytes.size());
}

const AviSuperIndexEntry kOneRiff[] = {{.offset = 0x1000, .size = 0x208, .duration = 30}};

struct HeaderCase {
    const char* name;
    std::function<Bytes()> bytes;
    std::size_t formatSize;  // as the AVI and OpenDML formats lay the structure out
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<HeaderCase>& HeaderCases() {
    static const std::vector<HeaderCase> cases = {
        {"MainHeader", [] { return Of(AviMainHeader{.streams = 2}.Bytes()); }, 56},
        {"StreamHeader", [] { return Of(AviStreamHeader{.rate = 25, .frame = {}}.Bytes()); }, 56},
        {"StandardIndexHeader", [] { return Of(AviStdIndexHeader{.entriesInUse = 3}.Bytes()); },
         24},
        {"OpenDmlHeader", [] { return Of(AviOpenDmlHeader{.totalFrames = 90}.Bytes()); }, 248},
        // The whole indx chunk with room for 4 entries, one in use: header, 24 + 4 x 16.
        {"SuperIndexChunk", [] { return Of(AviSuperIndexChunk(FourCCOf("00dc"), kOneRiff, 4)); },
         8 + 24 + 64},
    };
    return cases;
}

class AviHeaderSizeTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(AviHeaderSizeTest, ComesOutAtTheFormatsSizeAndFillsItsRoom) {
    const Bytes header = GetParam().bytes();
    EXPECT_EQ(header.size(), GetParam().formatSize);

    rifftest::MemorySink sink;
    RiffWriter writer(sink);
    const RiffRoom room = writer.Reserve(FourCCOf("JUNK"), GetParam().formatSize);
    EXPECT_EQ(writer.Fill(room.Payload(), header.data(), header.size()), S_OK);
    EXPECT_EQ(Bytes(sink.bytes.begin() + 8, sink.bytes.end()), header);
}

INSTANTIATE_TEST_SUITE_P(Headers, AviHeaderSizeTest, testing::ValuesIn(HeaderCases()),
                         testsupport::RowName{});

// What the builder does with avih and strh: their rooms are reserved at the format's size,
// and a header that no longer matches it stops a debug build where it is filled in.
TEST(AviHeaderSizeCheck, AMainHeaderWithAFieldAddedIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rifftest::MemorySink sink;
    RiffWriter writer(sink);
    const RiffRoom room = writer.Reserve(avi::kMainHeader, avi::kMainHeaderSize).Payload();
    RiffBytes grown = AviMainHeader{}.Bytes();
    grown.U32(0);
    const Bytes before = sink.bytes;
    EXPECT_DEBUG_DEATH(EXPECT_EQ(writer.Fill(room, grown.data(), grown.size()), E_UNEXPECTED),
                       "fixed layout came out at another size");
    EXPECT_EQ(sink.bytes, before);
}

TEST(AviHeaderSizeCheck, AStreamHeaderWithAFieldDroppedIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rifftest::MemorySink sink;
    RiffWriter writer(sink);
    const RiffRoom room = writer.Reserve(avi::kStreamHeader, avi::kStreamHeaderSize).Payload();
    const RiffBytes header = AviStreamHeader{}.Bytes();
    const std::size_t withoutFrameBottom = header.size() - 2;
    const Bytes before = sink.bytes;
    EXPECT_DEBUG_DEATH(
        EXPECT_EQ(writer.Fill(room, header.data(), withoutFrameBottom), E_UNEXPECTED),
        "fixed layout came out at another size");
    EXPECT_EQ(sink.bytes, before);
}

}  // namespace
