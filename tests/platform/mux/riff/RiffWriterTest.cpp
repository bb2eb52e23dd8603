// SPDX-License-Identifier: Apache-2.0
// The RIFF chunk writer on its own: sizes patched at End, pad bytes, reserved room filled in
// later, and the first failure kept, each against bytes written out by hand.
#include "platform/mux/riff/RiffWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "capture/ByteWriter.h"
#include "platform/mux/riff/MemorySink.h"
#include "support/common/RowName.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using capture::ByteWriter;
using rifftest::MemorySink;

const HRESULT kDiskFull = MakeHResult(0x80070070u);  // ERROR_DISK_FULL

struct WriterCase {
    const char* name;
    std::function<HRESULT(RiffWriter&)> write;  // returns the last call's status
    HRESULT status;                             // that status, and the writer's after it
    Bytes bytes;                                // the sink's bytes afterwards
    std::uint64_t sinkFailsFrom = UINT64_MAX;   // a write reaching past this byte fails
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<WriterCase>& WriterCases() {
    static const std::vector<WriterCase> cases = {
        {"OddPayloadGetsAPadByte",
         [](RiffWriter& w) {
             return w.WriteChunk(FourCCOf("abcd"), Bytes{1, 2, 3}.data(), 3);
         },
         S_OK, ByteWriter().ChunkHeader("abcd", 3).Append({1, 2, 3, 0}).Data()},
        {"EmptyChunk",
         [](RiffWriter& w) {
             w.Begin(FourCCOf("JUNK"));
             return w.End();
         },
         S_OK, ByteWriter().ChunkHeader("JUNK", 0).Data()},
        // RIFF counts its type, the inner chunk's header, its byte and its pad byte.
        {"NestedChunksGetTheirSizesAtEnd",
         [](RiffWriter& w) {
             w.BeginList(FourCCOf("RIFF"), FourCCOf("AVI "));
             w.Begin(FourCCOf("xxyy"));
             w.Write(Bytes{9}.data(), 1);
             w.End();
             return w.End();
         },
         S_OK,
         ByteWriter().ChunkHeader("RIFF", 14).Id("AVI ").ChunkHeader("xxyy", 1).U8(9).U8(0).Data()},
        {"ReservedPayloadFilledLater",
         [](RiffWriter& w) {
             const RiffRoom room = w.Reserve(FourCCOf("avih"), 4);
             w.WriteChunk(FourCCOf("next"), nullptr, 0);
             return w.Fill(room.Payload(), Bytes{1, 2, 3, 4}.data(), 4);
         },
         S_OK,
         ByteWriter().ChunkHeader("avih", 4).Append({1, 2, 3, 4}).ChunkHeader("next", 0).Data()},
        // A reserved JUNK chunk becomes another chunk of the same size, header and all.
        {"ReservedChunkReplacedWhole",
         [](RiffWriter& w) {
             const RiffRoom room = w.Reserve(FourCCOf("JUNK"), 2);
             const Bytes index = ByteWriter().ChunkHeader("indx", 2).Append({7, 8}).Data();
             return w.Fill(room, index.data(), index.size());
         },
         S_OK, ByteWriter().ChunkHeader("indx", 2).Append({7, 8}).Data()},
        {"LayoutOfItsDeclaredSize",
         [](RiffWriter& w) {
             w.Begin(FourCCOf("ix00"));
             w.WriteLayout(Bytes{5, 6}.data(), 2, 2);
             return w.End();
         },
         S_OK, ByteWriter().ChunkHeader("ix00", 2).Append({5, 6}).Data()},
        // Misuse and failures: refused, kept, and returned by every later call.
        {"EndWithoutBegin",
         [](RiffWriter& w) {
             w.End();
             return w.WriteChunk(FourCCOf("abcd"), nullptr, 0);
         },
         E_UNEXPECTED,
         {}},
        {"WriteOutsideAChunk",
         [](RiffWriter& w) { return w.Write(Bytes{1}.data(), 1); },
         E_UNEXPECTED,
         {}},
        {"PatchOfBytesNotWrittenYet",
         [](RiffWriter& w) {
             w.WriteChunk(FourCCOf("abcd"), nullptr, 0);
             return w.Patch(6, Bytes{1, 2, 3}.data(), 3);
         },
         E_INVALIDARG, ByteWriter().ChunkHeader("abcd", 0).Data()},
        // The sink takes the first 10 bytes only: the chunk's size is never patched.
        {"SinkFailureIsKept",
         [](RiffWriter& w) {
             w.Begin(FourCCOf("abcd"));
             w.Write(Bytes(2, 0x11).data(), 2);
             w.Write(Bytes(4, 0x22).data(), 4);
             return w.End();
         },
         kDiskFull, ByteWriter().ChunkHeader("abcd", 0).Append({0x11, 0x11}).Data(), 10},
    };
    return cases;
}

class RiffWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(RiffWriterTest, WritesTheBytesAndKeepsTheFirstFailure) {
    const WriterCase& c = GetParam();
    MemorySink sink;
    sink.failFrom = c.sinkFailsFrom;
    sink.failure = kDiskFull;
    RiffWriter writer(sink);
    EXPECT_EQ(c.write(writer), c.status);
    EXPECT_EQ(writer.Status(), c.status);
    EXPECT_EQ(sink.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Writes, RiffWriterTest, testing::ValuesIn(WriterCases()),
                         testsupport::RowName{});

// A structure that did not come out at its declared size is never written: debug builds stop
// at it (a field was added or dropped), release builds fail the file.
struct MisSizedCase {
    const char* name;
    std::size_t written;   // bytes handed over
    std::size_t declared;  // the room's or layout's size
    bool intoRoom;         // Fill into reserved room, else WriteLayout
};

void PrintTo(const MisSizedCase& c, std::ostream* os) {
    *os << c.name;
}

const MisSizedCase kMisSizedCases[] = {
    {"FillWithAFieldAdded", 12, 8, true},
    {"FillWithAFieldDropped", 6, 8, true},
    {"LayoutWithAFieldAdded", 28, 24, false},
    {"LayoutWithAFieldDropped", 20, 24, false},
};

class MisSizedLayoutTest : public testing::TestWithParam<MisSizedCase> {};

TEST_P(MisSizedLayoutTest, IsNeverWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MisSizedCase& c = GetParam();
    MemorySink sink;
    RiffWriter writer(sink);
    const RiffRoom room = writer.Reserve(FourCCOf("room"), c.declared);
    writer.Begin(FourCCOf("next"));
    const Bytes before = sink.bytes;
    const Bytes header(c.written, 0x5A);
    const auto write = [&] {
        return c.intoRoom ? writer.Fill(room.Payload(), header.data(), header.size())
                          : writer.WriteLayout(header.data(), header.size(), c.declared);
    };
    EXPECT_DEBUG_DEATH(EXPECT_EQ(write(), E_UNEXPECTED), "fixed layout came out at another size");
    EXPECT_EQ(sink.bytes, before) << "nothing of it reached the file";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MisSizedLayoutTest, testing::ValuesIn(kMisSizedCases),
                         testsupport::RowName{});

}  // namespace
