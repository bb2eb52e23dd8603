// SPDX-License-Identifier: Apache-2.0
// Large appends leave OutputFile without passing through its buffer, together with what the
// buffer holds, and written data is handed to the disk in steps while the file grows. Each
// row is a sequence of appends and patches checked byte for byte against a model.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file/OutputFile.h"
#include "support/common/TempDir.h"

namespace {

// One step of a row: an append of size bytes at the end, or a patch that overwrites size bytes at
// position.
struct Op {
    bool patch;              // false: append
    std::uint64_t position;  // patches only
    std::size_t size;
};

// A row of the table: its name, the buffer size handed to OutputFile, and its steps in order.
struct Case {
    const char* name;
    std::size_t bufferBytes;
    std::vector<Op> ops;
};

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * 1024;

Op Append(std::size_t size) {
    return {false, 0, size};
}
Op Patch(std::uint64_t position, std::size_t size) {
    return {true, position, size};
}

// Bytes vary with offset and seed, and the i / 4099 term shifts the pattern every 4099 bytes so it
// does not repeat every 256; a block landing at a wrong offset then shows. With seed 1, byte 0 is
// 17 and byte 1 is 148.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 4099) & 0xFF);
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OutputFileLargeWrites : public ::testing::TestWithParam<Case> {};

TEST_P(OutputFileLargeWrites, FileHoldsExactlyWhatWasWritten) {
    const Case& c = GetParam();
    testsupport::TempDir dir("vorlin-perf");
    const auto target = dir / "out.bin";
    OutputFile file(target.string(), c.bufferBytes);
    ASSERT_EQ(file.Open(), S_OK);
    // expected models the file: appends extend it, patches replace bytes in place, and the file's
    // size must match it after every step.
    std::string expected;
    unsigned seed = 0;
    for (const Op& op : c.ops) {
        const std::string bytes = Pattern(op.size, ++seed);
        if (op.patch) {
            // A patch must lie inside what was already written; a row breaking that is a fault in
            // the table.
            ASSERT_LE(op.position + op.size, expected.size()) << "bad row";
            ASSERT_EQ(file.Write(op.position, bytes.data(), bytes.size()), S_OK);
            expected.replace(op.position, op.size, bytes);
        } else {
            ASSERT_EQ(file.Append(bytes.data(), bytes.size()), S_OK);
            expected += bytes;
        }
        ASSERT_EQ(file.Size(), expected.size());
    }
    // The target is read back and compared whole only after Commit.
    ASSERT_EQ(file.Commit(), S_OK);
    const std::string written = ReadAll(target);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "content differs";
}

// Chunk-like traffic: an 8-byte header, a payload of about a frame, a patch of the header.
std::vector<Op> Frames(int count, std::size_t payload) {
    // end tracks where the current frame's header starts, so end + 4 overwrites the last four
    // bytes of that 8-byte header. Payloads grow by 4099 bytes for each step of i % 7; for 560 KiB
    // and i = 3, size is 573440 + 12297 = 585737.
    std::vector<Op> ops;
    std::uint64_t end = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t size = payload + static_cast<std::size_t>(i % 7) * 4099;
        ops.push_back(Append(8));
        ops.push_back(Append(size));
        ops.push_back(Patch(end + 4, 4));
        ops.push_back(Append(6400));  // an audio block stays in the buffer
        // Each frame adds 8 + size + 6400 bytes to the file.
        end += 8 + size + 6400;
    }
    ops.push_back(Patch(0, 64));  // headers filled in at the end
    return ops;
}

// Rows put appends just under and at 128 KiB, patches in data written long before and in data
// written just before, and a 4096-byte buffer smaller than single appends.
INSTANTIATE_TEST_SUITE_P(
    Sequences, OutputFileLargeWrites,
    ::testing::Values(
        Case{"LargeFirstWithEmptyBuffer", 8 * MiB, {Append(128 * KiB), Append(1 * MiB)}},
        Case{"BufferedBytesGoOutBeforeTheLargeOne",
             8 * MiB,
             {Append(10), Append(3), Append(200 * KiB), Append(5), Append(128 * KiB)}},
        Case{"JustBelowTheDirectSizeIsBuffered",
             8 * MiB,
             {Append(128 * KiB - 1), Append(17), Append(128 * KiB)}},
        Case{"PatchesInsideAndBehindTheBuffer",
             8 * MiB,
             {Append(100), Append(300 * KiB), Append(50), Patch(2, 10), Patch(300 * KiB + 120, 20),
              Patch(300 * KiB + 95, 20)}},
        Case{"SmallBufferAndLargeWrites",
             4096,
             {Append(3000), Append(3000), Append(129 * KiB), Append(4000), Patch(2990, 20)}},
        Case{"FramesPastTheFirstWriteBackStep", 8 * MiB, Frames(64, 560 * KiB)}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(OutputFileLargeWritesFull, AFailedLargeWriteSticksAndLeavesNoFile) {
    // The test is skipped, with the reason, when the small file system cannot be had.
    testsupport::ScopedTmpfs fs(512);
    if (!fs.Available())
        GTEST_SKIP() << fs.Reason();
    const auto target = fs / "out.bin";
    OutputFile file(target.string());
    ASSERT_EQ(file.Open(), S_OK);
    const std::string small = Pattern(100, 1);
    ASSERT_EQ(file.Append(small.data(), small.size()), S_OK);
    const std::string large = Pattern(2 * MiB, 2);  // more than the file system holds
    const HRESULT failed = file.Append(large.data(), large.size());
    // After one failed append, later appends and Commit return that same HRESULT, and neither the
    // target nor any temporary is left in the folder.
    EXPECT_TRUE(FAILED(failed));
    EXPECT_EQ(file.Append(small.data(), small.size()), failed);
    EXPECT_EQ(file.Commit(), failed);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(fs.Path()));
}

}  // namespace
