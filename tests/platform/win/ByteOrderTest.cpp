// SPDX-License-Identifier: Apache-2.0
// Integers in both byte orders, against bytes written out by hand: each width read from and
// written to one stretch of bytes, and written between guard bytes it must leave alone.
#include "platform/win/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/common/RowName.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct OrderCase {
    const char* name;
    Bytes bytes;  // the integer as it stands in a file
    std::uint64_t value;
    std::uint64_t (*read)(const std::uint8_t*);
    void (*write)(std::uint8_t*, std::uint64_t);
};

template <typename T, T (*Read)(const std::uint8_t*)>
std::uint64_t Widened(const std::uint8_t* p) {
    return Read(p);
}
template <typename T, void (*Write)(std::uint8_t*, T)>
void Narrowed(std::uint8_t* p, std::uint64_t value) {
    Write(p, static_cast<T>(value));
}

const OrderCase kOrderCases[] = {
    {"LE16",
     {0x34, 0x12},
     0x1234,
     Widened<std::uint16_t, ReadLE16>,
     Narrowed<std::uint16_t, WriteLE16>},
    {"LE24",
     {0x56, 0x34, 0x12},
     0x123456,
     Widened<std::uint32_t, ReadLE24>,
     Narrowed<std::uint32_t, WriteLE24>},
    {"LE32",
     {0x78, 0x56, 0x34, 0x12},
     0x12345678,
     Widened<std::uint32_t, ReadLE32>,
     Narrowed<std::uint32_t, WriteLE32>},
    {"LE32TopBitSet",
     {0x01, 0x00, 0x00, 0x80},
     0x80000001,
     Widened<std::uint32_t, ReadLE32>,
     Narrowed<std::uint32_t, WriteLE32>},
    {"LE64",
     {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12},
     0x123456789ABCDEF0,
     Widened<std::uint64_t, ReadLE64>,
     Narrowed<std::uint64_t, WriteLE64>},
    {"BE16",
     {0x12, 0x34},
     0x1234,
     Widened<std::uint16_t, ReadBE16>,
     Narrowed<std::uint16_t, WriteBE16>},
    {"BE32",
     {0x12, 0x34, 0x56, 0x78},
     0x12345678,
     Widened<std::uint32_t, ReadBE32>,
     Narrowed<std::uint32_t, WriteBE32>},
    // The end-of-data word of a frame's tag words.
    {"BE32EndOfData",
     {0x0C, 0x0C, 0x0C, 0x0C},
     0x0C0C0C0C,
     Widened<std::uint32_t, ReadBE32>,
     Narrowed<std::uint32_t, WriteBE32>},
    {"BE64",
     {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
     0x123456789ABCDEF0,
     Widened<std::uint64_t, ReadBE64>,
     Narrowed<std::uint64_t, WriteBE64>},
    {"BE64TopBitSet",
     {0x80, 0, 0, 0, 0, 0, 0, 0x01},
     0x8000000000000001,
     Widened<std::uint64_t, ReadBE64>,
     Narrowed<std::uint64_t, WriteBE64>},
};

class ByteOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ByteOrderTest, ReadsAndWritesTheBytesAsTheyStandInAFile) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(c.read(c.bytes.data()), c.value);

    // Written between guard bytes, at an odd offset: nothing is aligned in a file.
    Bytes written(c.bytes.size() + 3, 0xEE);
    c.write(written.data() + 1, c.value);
    Bytes expected = {0xEE};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    expected.insert(expected.end(), {0xEE, 0xEE});
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, ByteOrderTest, testing::ValuesIn(kOrderCases),
                         testsupport::RowName{});

// A write keeps only the bytes of its width: a 24-bit size drops the top byte of its argument.
TEST(ByteOrder, TwentyFourBitWriteKeepsTheLowThreeBytes) {
    Bytes written(4, 0xEE);
    WriteLE24(written.data(), 0xAA123456);
    EXPECT_EQ(written, (Bytes{0x56, 0x34, 0x12, 0xEE}));
}

}  // namespace
