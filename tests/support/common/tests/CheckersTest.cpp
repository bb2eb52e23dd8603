// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/common/Process.h"
#include "support/common/ProgressText.h"
#include "support/common/TempDir.h"

namespace testsupport {
namespace {

// Views the string's characters as bytes, without copying, for the Md5 calls.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Md5Case {
    const char* name;
    std::string input;
    const char* digest;
};

// Each Md5Case row becomes one test, named by the lambda after the row's name.
class Md5Vectors : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Vectors, MatchesReference) {
    EXPECT_EQ(Md5::Of(AsBytes(GetParam().input)), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Vectors,
    ::testing::Values(
        Md5Case{"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        Md5Case{"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        Md5Case{"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        Md5Case{"Digits80",
                "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                "57edf4a22be3c955ac49da2e2107b67a"},
        Md5Case{"FiftySixBytes", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"}),
    [](const ::testing::TestParamInfo<Md5Case>& info) { return info.param.name; });

TEST(Md5, IncrementalEqualsOneShot) {
    const std::string text(1000, 'x');
    Md5 md5;
    // 63 bytes leaves a partial block buffered, so the second Update must finish that block across
    // the boundary before going on; the two results must agree.
    md5.Update(AsBytes(text.substr(0, 63)));
    md5.Update(AsBytes(text.substr(63)));
    EXPECT_EQ(md5.HexDigest(), Md5::Of(AsBytes(text)));
}

TEST(RunProcess, PassesArgumentsVerbatimAndCollectsBothStreams) {
    // The outer "sh" becomes $0 and "a b;$x" becomes $1; with no shell between, its space,
    // semicolon and dollar reach the program unchanged.
    const ProcessResult r =
        RunProcess({"sh", "-c", "printf '%s' \"$1\"; printf err >&2; exit 3", "sh", "a b;$x"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "a b;$x");
    EXPECT_EQ(r.err, "err");
}

TEST(RunProcess, MissingProgramFails) {
    // A program that cannot be found must not look like a success.
    const ProcessResult r = RunProcess({"vorlin-no-such-program"});
    EXPECT_NE(r.exitCode, 0);
}

// A program that would never end is killed with what it started; output so far is kept.
TEST(RunProcess, BoundedRunKillsAHangingProgramGroup) {
    const ProcessResult r =
        RunProcessBounded({"sh", "-c", "echo started; sleep 600 & sleep 600; echo never"}, 1);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "started\n");
}

TEST(RunProcess, BoundedRunWithinTheLimitIsAnOrdinaryRun) {
    // A generous limit must not change the exit code or the output.
    const ProcessResult r = RunProcessBounded({"sh", "-c", "echo done; exit 2"}, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "done\n");
}

TEST(Ffprobe, ReportsErrorsForAFileThatIsNotMedia) {
    TempDir dir;
    const auto path = dir / "not media.avi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a capture", f);
    std::fclose(f);
    // Content that is not media must yield a failing exit, some error text and no packets.
    const ProbeResult probe = Ffprobe(path);
    EXPECT_NE(probe.exitCode, 0);
    EXPECT_NE(probe.errors, "");
    EXPECT_TRUE(probe.packets.empty());
}

TEST(TempDir, IsRemovedWithItsContents) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.Path();
        std::filesystem::create_directory(dir / "sub");
        ASSERT_TRUE(std::filesystem::is_directory(kept / "sub"));
    }
    // The path is kept outside the scope so it can be checked once the destructor has run.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(ScopedTmpfs, FillsUp) {
    // A 64 KiB tmpfs; the loop writes up to 64 blocks of 4096 bytes, 256 KiB in all, so it must
    // fill before the loop ends.
    ScopedTmpfs fs(64);
    if (!fs.Available()) {
        GTEST_SKIP() << fs.Reason();
    }
    std::FILE* f = std::fopen((fs / "big").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'z');
    bool full = false;
    for (int i = 0; i < 64 && !full; ++i) {
        // fflush pushes the stdio buffer to the file system, so a full disk shows up here even
        // when fwrite only buffered.
        full = std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0;
    }
    std::fclose(f);
    EXPECT_TRUE(full);
}

}  // namespace
}  // namespace testsupport

namespace {

struct ProgressCase {
    const char* name;
    const char* text;
    const char* expected;
};

class WithoutProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(WithoutProgressTest, KeepsOnlyTheMessages) {
    EXPECT_EQ(testsupport::WithoutProgress(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WithoutProgressTest,
    testing::Values(
        ProgressCase{.name = "Padded",
                     .text = "  0%\b\b\b\bwidth,height 1,2 format 3\n",
                     .expected = "width,height 1,2 format 3\n"},
        ProgressCase{.name = "Run",
                     .text = "  1%\b\b\b\b 50%\b\b\b\b100%\b\b\b\bfound 3 frames\n",
                     .expected = "found 3 frames\n"},
        ProgressCase{.name = "PastTheEnd", .text = "1234%\b\b\b\bDone\n", .expected = "Done\n"},
        ProgressCase{.name = "MessageDigitsKept",
                     .text = "found 12 frames\n 7%\b\b\b\b",
                     .expected = "found 12 frames\n"},
        ProgressCase{.name = "NoProgress", .text = "fps 29.970\n", .expected = "fps 29.970\n"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace
