// SPDX-License-Identifier: Apache-2.0
// The AVI builder writing straight into an OutputFile, read back by every reader we have.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/file/OutputFile.h"
#include "platform/mux/avi/AviFileBuilder.h"
#include "platform/mux/avi/AviTestStreams.h"
#include "platform/mux/riff/RiffByteSink.h"
#include "support/common/Ffprobe.h"
#include "support/common/TempDir.h"
#include "support/riff/StrictAviReader.h"

namespace {

using avitest::AviCase;
using avitest::PushedChunk;

// Builds the case's file at path, holding entryBytesHeld of index entries in memory and the
// rest in a scratch file beside it; returns the first failure.
HRESULT BuildFile(const std::string& path, const AviCase& c, const std::vector<PushedChunk>& chunks,
                  std::size_t entryBytesHeld = AviFileBuilder::kDefaultEntryBytesHeld) {
    OutputFile file(path);
    RiffOutputFileSink sink(file);
    // A case whose riffThreshold is 0 gets the default threshold, so only the cases that set
    // kSmallRiff split the file into several RIFFs early.
    AviFileBuilder builder(
        sink, c.riffThreshold ? c.riffThreshold : AviFileBuilder::kDefaultRiffThreshold,
        AviFileBuilder::kDefaultSuperIndexEntries, path, entryBytesHeld);
    // Each number stays 0 unless its stream is added. WriteChunk below picks between the two by
    // each chunk's video flag, so a chunk is only sent to a stream the case declared.
    unsigned video = 0, audio = 0;
    if (c.video) {
        const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
        if (HRESULT hr = builder.AddVideoStream(bih.data(), bih.size(), c.frameTime, &video);
            FAILED(hr))
            return hr;
    }
    if (c.audio) {
        const auto wfx = avitest::MakeWaveFormat();
        if (HRESULT hr = builder.AddAudioStream(wfx.data(), wfx.size(), &audio); FAILED(hr))
            return hr;
    }
    // Begin must follow every Add call. The misuse test shows that Begin with no stream, and any
    // Add after Begin, are both refused with E_UNEXPECTED.
    if (HRESULT hr = builder.Begin(); FAILED(hr))
        return hr;
    for (const PushedChunk& p : chunks) {
        HRESULT hr =
            builder.WriteChunk(p.video ? video : audio, p.bytes.data(), p.bytes.size(), p.key);
        if (FAILED(hr))
            return hr;
    }
    // Finish comes before Commit. Every failure above returns before reaching Commit, which is how
    // the fault tests find an older file at path untouched.
    if (HRESULT hr = builder.Finish(); FAILED(hr))
        return hr;
    return file.Commit();
}

// The braced {} is a default-constructed istreambuf_iterator, which marks the end, so the whole
// file is read. A file that cannot be opened yields an empty vector.
std::vector<char> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class AviFileBuilderRoundTrip : public testing::TestWithParam<AviCase> {};

TEST_P(AviFileBuilderRoundTrip, EveryReaderSeesWhatWasWritten) {
    const AviCase& c = GetParam();
    const testsupport::TempDir scratch(std::string("builder-") + c.name);
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    const auto chunks = avitest::MakeChunks(c);
    // Built with the default number of index bytes held in memory, this file is the reference that
    // the spilled build below must match byte for byte.
    ASSERT_EQ(BuildFile(path, c, chunks), S_OK);
    avitest::ExpectFileMatches(path, c, chunks);
    // Nothing but the target is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // With room for two entries in memory, nearly every index entry goes through the scratch
    // file: the file is the same, and the scratch file is gone.
    const std::string spilled = dir + "/spilled.avi";
    // With 24 bytes held, as the comment above puts it, nearly every index entry is spilled to the
    // scratch file. Equal bytes show that spilling changes nothing in the output.
    ASSERT_EQ(BuildFile(spilled, c, chunks, 24), S_OK);
    EXPECT_EQ(ReadWhole(spilled), ReadWhole(path));
    // The two entries are out.avi and spilled.avi, so the second build's scratch file was removed
    // as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// 256 × 1024 = 262,144 bytes. That is small enough that the cases with 300 or 400 chunks open more
// than one RIFF.
constexpr std::uint64_t kSmallRiff = 256 * 1024;

// Frame times are in 100-ns units and agree with the rate strings. For example, 10,000,000 × 1001
// / 30000 = 333,666.7 becomes 333667, and 25/1 gives exactly 400000. The name generator turns each
// case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AviFileBuilderRoundTrip,
    testing::Values(
        AviCase{"one_riff", true, true, 333667, "30000/1001", 90, 15, false, 0, false},
        AviCase{"several_riffs", true, true, 333667, "30000/1001", 400, 12, false, kSmallRiff,
                true},
        AviCase{"odd_sized_frames", true, true, 417083, "24000/1001", 50, 5, true, 0, false},
        AviCase{"odd_frames_several_riffs", true, true, 400000, "25/1", 300, 1, true, kSmallRiff,
                true},
        AviCase{"audio_only", false, true, 400000, "", 120, 1, false, 0, false},
        AviCase{"audio_only_several_riffs", false, true, 400000, "", 400, 1, false, kSmallRiff,
                true},
        AviCase{"video_only", true, false, 400000, "25/1", 60, 1, false, 0, false},
        AviCase{"video_only_several_riffs", true, false, 333678, "29969/1000", 300, 30, true,
                kSmallRiff, true},
        AviCase{"key_and_non_key", true, true, 333678, "29969/1000", 40, 4, false, 0, false},
        AviCase{"rate_60000_1001", true, true, 166833, "60000/1001", 30, 1, false, 0, false},
        AviCase{"rate_25_2", true, true, 800000, "25/2", 30, 1, false, 0, false},
        // Streams declared but never given a chunk are left out; the rest are numbered down.
        AviCase{"declared_audio_without_chunks", true, true, 333667, "30000/1001", 90, 15, false, 0,
                false, true, false},
        AviCase{"declared_video_without_chunks", true, true, 333667, "", 90, 15, false, 0, false,
                false},
        AviCase{"declared_video_without_chunks_several_riffs", true, true, 333667, "", 400, 12,
                false, kSmallRiff, true, false},
        AviCase{"audio_leads_several_riffs", true, true, 333667, "30000/1001", 400, 12, false,
                kSmallRiff, true, true, true, true}),
    [](const testing::TestParamInfo<AviCase>& info) { return std::string(info.param.name); });

TEST(AviFileBuilder, RefusesARiffItsSuperIndexCannotList) {
    const testsupport::TempDir scratch("builder-super-index-full");
    const std::string dir = scratch.Path().string();
    OutputFile file(dir + "/out.avi");
    RiffOutputFileSink sink(file);
    // The minimum RIFF threshold, with a super index listing only 2 entries, means 3000-byte
    // frames soon fill each RIFF. The write that would need a third RIFF is the one refused.
    AviFileBuilder builder(sink, AviFileBuilder::kMinRiffThreshold, 2);
    const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
    ASSERT_EQ(builder.AddVideoStream(bih.data(), bih.size(), 400000, nullptr), S_OK);
    ASSERT_EQ(builder.Begin(), S_OK);
    const std::vector<std::uint8_t> frame(3000, 0x5A);
    HRESULT hr = S_OK;
    int written = 0;
    // The loop stops at the first failed write, or after ten writes if none fails.
    for (; written < 10 && SUCCEEDED(hr); ++written)
        hr = builder.WriteChunk(0, frame.data(), frame.size(), true);
    EXPECT_TRUE(FAILED(hr));
    // A count of two shows that the refused write did not open the third RIFF it had no room to
    // list.
    EXPECT_EQ(builder.RiffCount(), 2u);
    EXPECT_TRUE(FAILED(builder.Finish()));  // the failure sticks
}

TEST(AviFileBuilder, RefusesBadFormatsAndMisuse) {
    const testsupport::TempDir scratch("builder-misuse");
    const std::string dir = scratch.Path().string();
    OutputFile file(dir + "/out.avi");
    RiffOutputFileSink sink(file);
    AviFileBuilder builder(sink);
    const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
    auto wfx = avitest::MakeWaveFormat();
    EXPECT_EQ(builder.Begin(), E_UNEXPECTED);  // no stream
    // 39 bytes is one short of the 40-byte BITMAPINFOHEADER, so the format block is refused.
    EXPECT_EQ(builder.AddVideoStream(bih.data(), 39, 400000, nullptr), E_INVALIDARG);
    // A frame time of 0 is refused as well, since the stream needs a positive duration per frame.
    EXPECT_EQ(builder.AddVideoStream(bih.data(), bih.size(), 0, nullptr), E_INVALIDARG);
    wfx[12] = wfx[13] = 0;  // block align 0 would divide by zero in the stream length
    EXPECT_EQ(builder.AddAudioStream(wfx.data(), wfx.size(), nullptr), E_INVALIDARG);
    // At this point no stream has been added and Begin has not run, so even stream 0 cannot take a
    // chunk.
    EXPECT_EQ(builder.WriteChunk(0, bih.data(), 1, true), E_UNEXPECTED);
    ASSERT_EQ(builder.AddVideoStream(bih.data(), bih.size(), 400000, nullptr), S_OK);
    ASSERT_EQ(builder.Begin(), S_OK);
    // Only one stream was added, so 1 is out of range.
    EXPECT_EQ(builder.WriteChunk(1, bih.data(), 1, true), E_INVALIDARG);
    EXPECT_EQ(builder.WriteChunk(0, nullptr, 1, true), E_POINTER);
    EXPECT_EQ(
        builder.WriteChunk(0, bih.data(), std::size_t{AviFileBuilder::kMaxChunkBytes} + 1, true),
        E_INVALIDARG);
    // Once Begin has run the set of streams is fixed, even for a well-formed format.
    EXPECT_EQ(builder.AddAudioStream(wfx.data(), wfx.size(), nullptr), E_UNEXPECTED);
    EXPECT_EQ(builder.Status(), S_OK);  // refused calls do not poison the file
}

// Three declared streams, the first never given a chunk, over several RIFFs: the other two
// become streams 00 and 01, and every chunk id, index entry and index header says so.
TEST(AviFileBuilder, StreamsAfterAnEmptyOneAreNumberedDown) {
    const testsupport::TempDir scratch("builder-numbered-down");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::vector<std::uint8_t>> blocks;
    {
        // These objects live in an inner scope, so the builder and the OutputFile are destroyed
        // before the file is read back below.
        OutputFile file(path);
        RiffOutputFileSink sink(file);
        AviFileBuilder builder(sink, 64 * 1024);
        const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
        const auto wfx = avitest::MakeWaveFormat();
        unsigned empty = 0, video = 0, audio = 0;
        // The stream declared first is never written to. So video, declared second, and the second
        // audio stream must be renumbered 00 and 01 in the output.
        ASSERT_EQ(builder.AddAudioStream(wfx.data(), wfx.size(), &empty), S_OK);
        ASSERT_EQ(builder.AddVideoStream(bih.data(), bih.size(), 400000, &video), S_OK);
        ASSERT_EQ(builder.AddAudioStream(wfx.data(), wfx.size(), &audio), S_OK);
        ASSERT_EQ(builder.Begin(), S_OK);
        for (int i = 0; i < 60; ++i) {
            // The last stream starts first, so its first chunks are written as stream 02.
            blocks.emplace_back(7680, static_cast<std::uint8_t>(i));
            ASSERT_EQ(builder.WriteChunk(audio, blocks.back().data(), blocks.back().size(), true),
                      S_OK);
            // The sizes 3000 + i alternate between even and odd, and RIFF pads odd chunks to an
            // even length. Each frame's fill byte differs, so a payload read from the wrong place
            // fails the memcmp. Key frames fall on i = 0, 10, …, 50.
            frames.emplace_back(3000 + i, static_cast<std::uint8_t>(0x80 + i));
            ASSERT_EQ(
                builder.WriteChunk(video, frames.back().data(), frames.back().size(), i % 10 == 0),
                S_OK);
        }
        ASSERT_GT(builder.RiffCount(), 2u);
        ASSERT_EQ(builder.Finish(), S_OK);
        ASSERT_EQ(file.Commit(), S_OK);
    }

    const std::vector<std::uint8_t> file = riffcheck::ReadWholeFile(path);
    const riffcheck::AviReport report = riffcheck::ReadAviStrict(file);
    ASSERT_TRUE(report.Ok()) << report.ErrorText();
    EXPECT_EQ(report.main.streams, 2u);
    ASSERT_EQ(report.streams.size(), 2u);
    EXPECT_EQ(report.streams[0].chunkId, FourCCOf("00dc"));
    EXPECT_EQ(report.streams[1].chunkId, FourCCOf("01wb"));
    // Video comes first because, once the empty stream is dropped, it was declared before the
    // remaining audio stream.
    const std::vector<std::vector<std::uint8_t>>* written[] = {&frames, &blocks};
    for (std::size_t s = 0; s < 2; ++s) {
        const auto& packets = report.streams[s].packets;
        ASSERT_EQ(packets.size(), written[s]->size()) << "stream " << s;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const auto& want = (*written[s])[i];
            ASSERT_EQ(packets[i].size, want.size());
            // Each payloadPosition is an offset into the whole file's bytes, so the payload is
            // compared in place, without any parsing.
            EXPECT_EQ(
                0, std::memcmp(file.data() + packets[i].payloadPosition, want.data(), want.size()))
                << "stream " << s << " chunk " << i;
        }
    }
    // Ffprobe is run as an independent reader. It must exit cleanly, report no errors and see the
    // same two streams in the same order.
    const testsupport::ProbeResult probe = testsupport::Ffprobe(path);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.errors, "");
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(probe.streams[0].codecType, "video");
    EXPECT_EQ(probe.streams[1].codecType, "audio");
}

// --- Faults: the target is only ever replaced by a complete file. ---

void WriteText(const std::string& path, const std::string& text) {
    // The temporary ofstream is flushed and closed at the end of the statement, so the text is on
    // disk before the build starts.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AviFileBuilderFaults, MissingTargetDirectoryFailsWithoutCreatingAnything) {
    const testsupport::TempDir scratch("fault-missing-dir");
    const std::string dir = scratch.Path().string();
    const AviCase c{"x", true, true, 400000, "25/1", 10, 1, false, 0, false};
    const HRESULT hr = BuildFile(dir + "/absent/out.avi", c, avitest::MakeChunks(c));
    // The missing directory surfaces as ENOENT. The count of 0 shows that neither the target nor
    // any scratch file was created in its parent.
    EXPECT_EQ(hr, HResultFromErrno(ENOENT));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

TEST(AviFileBuilderFaults, ReadOnlyTargetDirectoryFails) {
    // A root user bypasses the permission bits, so the refusal this test expects could not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    const testsupport::TempDir scratch("fault-read-only");
    const std::string dir = scratch.Path().string();
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const AviCase c{"x", true, true, 400000, "25/1", 10, 1, false, 0, false};
    const HRESULT hr = BuildFile(dir + "/out.avi", c, avitest::MakeChunks(c));
    // Write permission is restored before the check, so the temporary directory can still be
    // removed if the expectation fails.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(hr, HResultFromErrno(EACCES));
}

TEST(AviFileBuilderFaults, ExistingTargetIsReplacedOnSuccess) {
    const testsupport::TempDir scratch("fault-replace");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    WriteText(path, "an older file");
    const AviCase c{"x", true, true, 400000, "25/1", 10, 1, false, 0, false};
    const auto chunks = avitest::MakeChunks(c);
    ASSERT_EQ(BuildFile(path, c, chunks), S_OK);
    avitest::ExpectFileMatches(path, c, chunks);
    // One entry means the older file was replaced in place, leaving no temporary or scratch file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A 1 MiB tmpfs fills up half-way through the file.
class AviFileBuilderFullDisk : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body.
        if (!small_.Available())
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        dir_ = small_.Path().string();
    }
    // The size is given in KiB, 1024 here, to match the 1 MiB the class comment states.
    testsupport::ScopedTmpfs small_{1024};
    std::string dir_;
};

TEST_F(AviFileBuilderFullDisk, FailsAndKeepsTheEarlierFile) {
    const std::string path = dir_ + "/out.avi";
    WriteText(path, "an older file");
    const AviCase c{"x", true, true, 400000, "25/1", 400, 1, false, 0, false};  // ~4 MiB
    const HRESULT hr = BuildFile(path, c, avitest::MakeChunks(c));
    // ENOSPC from the full tmpfs is the first failure, and BuildFile returns it before ever
    // reaching Commit.
    EXPECT_EQ(hr, HResultFromErrno(ENOSPC));
    EXPECT_EQ(ReadText(path), "an older file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temp file
}

}  // namespace
