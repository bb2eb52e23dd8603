// SPDX-License-Identifier: Apache-2.0
// The movie builder on its own: round trips through real files, layouts and failures.
#include "platform/mux/quicktime/QuickTimeFileBuilder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "MovieCheck.h"
#include "MovieFixture.h"
#include "MovieTools.h"
#include "platform/win/WinError.h"
#include "support/atoms/StrictAtomReader.h"
#include "support/common/TempDir.h"

using moviefixture::KeyPattern;
using moviefixture::ScratchDir;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 480;
// Stereo, 48000 Hz, 16-bit PCM: 4 bytes per sound frame.
constexpr QuickTimeAudioFormat kPcm{2, 48000, 16};

// The frame time appears to be in 100 ns units, since the cases pair 400000 with "25/1" and 333667
// with "30000/1001".
QuickTimeVideoFormat VideoFormat(std::int64_t averageFrameTime) {
    return {kWidth, kHeight, MakeAtomType("VQRZ"), averageFrameTime};
}

// Audio blocks as a capture carries them, with an empty block and a stray partial frame.
std::vector<std::size_t> AudioBlockSizes(int count) {
    // A stereo 16-bit sound frame is 4 bytes. Block 5 is empty, block 9 is 6406 bytes (1601 frames
    // plus 2 bytes), and block 13 is 2 bytes (half a frame). The rest cycle through 6400, 6404 and
    // 6408 bytes, i.e. 1600 to 1602 frames.
    std::vector<std::size_t> sizes;
    for (int i = 0; i < count; ++i)
        sizes.push_back(i == 5 ? 0 : i == 9 ? 6406 : i == 13 ? 2 : 6400 + 4 * (i % 3));
    return sizes;
}

// The timescale, sampleDelta and rFrameRate fields are the values the written video track should
// show for averageFrameTime. The AudioOnly case uses zeros and an empty string.
struct BuilderCase {
    const char* name;
    std::int64_t averageFrameTime;
    std::uint32_t timescale;
    std::uint32_t sampleDelta;
    const char* rFrameRate;
    bool video;
    bool audio;
    KeyPattern keys;
    bool wideLayout;
};

class QuickTimeBuilderRoundTrip : public testing::TestWithParam<BuilderCase> {};

// Both table settings write to the same path, so the movie is removed at the end of each pass. The
// second pass then starts with no target file, as the absence check before Finish requires.
TEST_P(QuickTimeBuilderRoundTrip, WritesWhatWasPushed) {
    const BuilderCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.File("movie.mov");

    ExpectedMovie expected;
    expected.hasVideo = c.video;
    expected.hasAudio = c.audio;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.timescale = c.timescale;
    expected.sampleDelta = c.sampleDelta;
    expected.rFrameRate = c.rFrameRate;
    expected.wideLayout = c.wideLayout;
    if (c.video)
        expected.frames = moviefixture::MakeFrames(40, c.keys, 7);
    if (c.audio)
        expected.audioBlocks = moviefixture::MakeAudioBlocks(AudioBlockSizes(40), 11);

    // As the tables are held by default, and with room for a few entries of each list in
    // memory, so that nearly all of them go through the scratch file beside the movie.
    for (const std::size_t tableBytesHeld :
         {QuickTimeSampleTable::kDefaultBytesHeld, std::size_t{16}}) {
        SCOPED_TRACE(tableBytesHeld);
        QuickTimeLayout layout;
        layout.force64Bit = c.wideLayout;
        layout.tableBytesHeld = tableBytesHeld;
        QuickTimeFileBuilder builder(path, layout);
        if (c.video) {
            ASSERT_EQ(builder.SetVideoFormat(VideoFormat(c.averageFrameTime)), S_OK);
        }
        if (c.audio) {
            ASSERT_EQ(builder.SetAudioFormat(kPcm), S_OK);
        }
        for (int i = 0; i < 40; ++i) {
            if (c.video) {
                const auto& frame = expected.frames[static_cast<std::size_t>(i)];
                ASSERT_EQ(builder.AddVideoSample(frame.bytes.data(), frame.bytes.size(), frame.key),
                          S_OK);
            }
            if (c.audio) {
                const auto& block = expected.audioBlocks[static_cast<std::size_t>(i)];
                ASSERT_EQ(builder.AddAudioBlock(block.data(), block.size()), S_OK);
            }
        }
        // Samples have been added, but the target must not exist until Finish.
        EXPECT_FALSE(moviefixture::Exists(path)) << "the target appears only when finished";
        ASSERT_EQ(builder.Finish(), S_OK);
        // A single entry shows that the scratch table file used while writing was removed.
        EXPECT_EQ(dir.List(), std::vector<std::string>{"movie.mov"});
        ASSERT_NO_FATAL_FAILURE(CheckMovie(path, expected));
        std::filesystem::remove(path);
    }
}

// The third case (PAL 25 fps) uses timescale 1000 with 40 units per frame, which ffprobe reports
// as "25/1". The NTSC and film cases use 1001-unit deltas.
INSTANTIATE_TEST_SUITE_P(
    Streams, QuickTimeBuilderRoundTrip,
    testing::Values(BuilderCase{"Ntsc30MixedKeys", 333667, 30000, 1001, "30000/1001", true, true,
                                KeyPattern::EveryTwelfth, false},
                    BuilderCase{"Film24AllKeys", 417083, 24000, 1001, "24000/1001", true, true,
                                KeyPattern::AllKey, false},
                    BuilderCase{"Pal25MixedKeys", 400000, 1000, 40, "25/1", true, true,
                                KeyPattern::EveryTwelfth, false},
                    BuilderCase{"VideoOnly", 333667, 30000, 1001, "30000/1001", true, false,
                                KeyPattern::EveryTwelfth, false},
                    BuilderCase{"AudioOnly", 0, 0, 0, "", false, true, KeyPattern::AllKey, false},
                    BuilderCase{"Wide64BitLayout", 333667, 30000, 1001, "30000/1001", true, true,
                                KeyPattern::EveryTwelfth, true}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    QuickTimeVideoFormat video;
    QuickTimeAudioFormat audio;
    bool videoSupported;
    bool audioSupported;
};

class QuickTimeBuilderFormats : public testing::TestWithParam<FormatCase> {};

// A refused format returns E_INVALIDARG. Video and audio are judged separately on one builder.
TEST_P(QuickTimeBuilderFormats, RefusesWhatItCannotDescribe) {
    const FormatCase& c = GetParam();
    ScratchDir dir;
    QuickTimeFileBuilder builder(dir.File("movie.mov"));
    EXPECT_EQ(builder.SetVideoFormat(c.video), c.videoSupported ? S_OK : E_INVALIDARG);
    EXPECT_EQ(builder.SetAudioFormat(c.audio), c.audioSupported ? S_OK : E_INVALIDARG);
}

// A negative height (top-down) and mono audio are accepted. A zero frame time, a zero width and
// 8-bit samples are refused. A width of 70000 and a rate of 96000 do not fit in 16 bits and are
// refused too.
INSTANTIATE_TEST_SUITE_P(
    Formats, QuickTimeBuilderFormats,
    testing::Values(
        FormatCase{"TopDownHeightAndMono",
                   {640, -480, MakeAtomType("VQRZ"), 400000},
                   {1, 44100, 16},
                   true,
                   true},
        FormatCase{"NoFrameTime", {640, 480, MakeAtomType("VQRZ"), 0}, {2, 48000, 16}, false, true},
        FormatCase{"ZeroWidthAndEightBitAudio",
                   {0, 480, MakeAtomType("VQRZ"), 400000},
                   {2, 48000, 8},
                   false,
                   false},
        FormatCase{"HugeFrameAndRateBeyondSixteenBits",
                   {70000, 480, MakeAtomType("VQRZ"), 400000},
                   {2, 96000, 16},
                   false,
                   false}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// An empty audio block is accepted, but without any data Finish succeeds and creates no file at
// all.
TEST(QuickTimeBuilder, CreatesNothingWithoutSamples) {
    ScratchDir dir;
    QuickTimeFileBuilder builder(dir.File("movie.mov"));
    ASSERT_EQ(builder.SetVideoFormat(VideoFormat(333667)), S_OK);
    ASSERT_EQ(builder.SetAudioFormat(kPcm), S_OK);
    ASSERT_EQ(builder.AddAudioBlock(nullptr, 0), S_OK);
    EXPECT_EQ(builder.Finish(), S_OK);
    EXPECT_TRUE(dir.List().empty());
}

// Neither Abandon nor destruction before Finish may touch the earlier file or leave anything else
// in the directory. Only the finished builder replaces it, and the strict reader then finds its
// three samples.
TEST(QuickTimeBuilder, ReplacesAnEarlierFileOnlyWhenFinished) {
    ScratchDir dir;
    const std::string path = dir.File("movie.mov");
    moviefixture::WriteAll(path, "earlier file");
    const auto frames = moviefixture::MakeFrames(3, KeyPattern::AllKey, 3);
    {
        QuickTimeFileBuilder abandoned(path);
        ASSERT_EQ(abandoned.SetVideoFormat(VideoFormat(400000)), S_OK);
        for (const auto& frame : frames)
            ASSERT_EQ(abandoned.AddVideoSample(frame.bytes.data(), frame.bytes.size(), true), S_OK);
        abandoned.Abandon();
    }
    {
        QuickTimeFileBuilder dropped(path);  // destroyed unfinished
        ASSERT_EQ(dropped.SetVideoFormat(VideoFormat(400000)), S_OK);
        ASSERT_EQ(dropped.AddVideoSample(frames[0].bytes.data(), frames[0].bytes.size(), true),
                  S_OK);
    }
    EXPECT_EQ(
        moviefixture::ReadAll(path),
        std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"movie.mov"});

    QuickTimeFileBuilder finished(path);
    ASSERT_EQ(finished.SetVideoFormat(VideoFormat(400000)), S_OK);
    for (const auto& frame : frames)
        ASSERT_EQ(finished.AddVideoSample(frame.bytes.data(), frame.bytes.size(), true), S_OK);
    ASSERT_EQ(finished.Finish(), S_OK);
    const auto read = atoms::ReadMovieFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.movie.tracks.at(0).sampleCount, 3u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"movie.mov"});
}

// The file is created lazily, so the missing directory is reported at the first sample as ENOENT,
// and Finish returns the same error again.
TEST(QuickTimeBuilder, ReportsAnUnwritableDirectory) {
    ScratchDir dir;
    const std::string path = dir.File("missing/movie.mov");
    QuickTimeFileBuilder builder(path);
    ASSERT_EQ(builder.SetVideoFormat(VideoFormat(400000)), S_OK);
    const std::uint8_t frame[16] = {};
    EXPECT_EQ(builder.AddVideoSample(frame, sizeof(frame), true), HResultFromErrno(ENOENT));
    EXPECT_EQ(builder.Finish(), HResultFromErrno(ENOENT));
    EXPECT_TRUE(dir.List().empty());
}

// Past what its tables can count, a movie is too large, as an AVI is past its index: the
// cause says so, and an earlier file stays. Tables that hold five frames or five blocks of
// sound stand in for the 32-bit counts.
struct TableLimitCase {
    const char* name;
    bool video;  // else sound blocks
    std::uint64_t maxTableEntries;
};

class QuickTimeBuilderTableLimit : public testing::TestWithParam<TableLimitCase> {};

// With room for five entries, five adds succeed and the sixth fails with ERROR_FILE_TOO_LARGE.
// Finish repeats that error and leaves the earlier 12-byte file in place.
TEST_P(QuickTimeBuilderTableLimit, FullTablesMakeTheFileTooLarge) {
    ScratchDir dir;
    const std::string path = dir.File("movie.mov");
    moviefixture::WriteAll(path, "earlier file");
    const HRESULT tooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    QuickTimeFileBuilder builder(path,
                                 QuickTimeLayout{.maxTableEntries = GetParam().maxTableEntries});
    const auto frames = moviefixture::MakeFrames(6, KeyPattern::AllKey, 7);
    const auto blocks = moviefixture::MakeAudioBlocks(std::vector<std::size_t>(6, 6400), 7);
    if (GetParam().video) {
        ASSERT_EQ(builder.SetVideoFormat(VideoFormat(400000)), S_OK);
    } else {
        ASSERT_EQ(builder.SetAudioFormat(kPcm), S_OK);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const HRESULT added =
            GetParam().video
                ? builder.AddVideoSample(frames[i].bytes.data(), frames[i].bytes.size(), true)
                : builder.AddAudioBlock(blocks[i].data(), blocks[i].size());
        EXPECT_EQ(added, i < 5 ? S_OK : tooLarge) << "sample " << i;
    }
    EXPECT_EQ(builder.Finish(), tooLarge);
    EXPECT_EQ(moviefixture::ReadAll(path).size(), std::string("earlier file").size());
    EXPECT_EQ(dir.List(), std::vector<std::string>{"movie.mov"});
}

// Each 6400-byte block is 1600 stereo 16-bit frames, so 8000 entries hold exactly five blocks.
INSTANTIATE_TEST_SUITE_P(Tracks, QuickTimeBuilderTableLimit,
                         testing::Values(TableLimitCase{"Video", true, 5},
                                         // 1600 sound frames to a block
                                         TableLimitCase{"Sound", false, 5 * 1600}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tiny file system fills up part-way through the media data.
TEST(QuickTimeBuilder, ReportsAFullDiskAndLeavesNothingBehind) {
    // 100 blocks of 192000 bytes, 19.2 MB in all, are offered to the small tmpfs. The loop stops
    // at the first failing add.
    testsupport::ScopedTmpfs small(256);
    if (!small.Available())
        GTEST_SKIP() << "needs root and a mountable tmpfs";
    const std::string mountPoint = small.Path().string();

    const std::string path = mountPoint + "/movie.mov";
    moviefixture::WriteAll(path, "earlier file");
    QuickTimeFileBuilder builder(path);
    ASSERT_EQ(builder.SetAudioFormat(kPcm), S_OK);
    const auto blocks = moviefixture::MakeAudioBlocks(std::vector<std::size_t>(100, 192000), 5);
    HRESULT firstFailure = S_OK;
    for (const auto& block : blocks) {
        firstFailure = builder.AddAudioBlock(block.data(), block.size());
        if (FAILED(firstFailure))
            break;
    }
    // Finish must report ENOSPC whether the space ran out during an add or only while finishing.
    // When an add failed first, both return the same code.
    const HRESULT finished = builder.Finish();
    EXPECT_EQ(finished, HResultFromErrno(ENOSPC));
    if (FAILED(firstFailure)) {
        EXPECT_EQ(firstFailure, finished);
    }
    EXPECT_EQ(moviefixture::ReadAll(path).size(), std::string("earlier file").size());
    // The tmpfs is not a ScratchDir, so the mount point is listed directly to confirm no temporary
    // file is left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"movie.mov"});
}

// A real movie past 4 GiB. Slow and large, so it runs only when asked for:
// VORLIN_QT_LARGE_DIR=<dir with 5 GB free> bin/quicktime_tests --gtest_filter='*PastFourGiB*'
TEST(QuickTimeBuilder, MoviePastFourGiBTakesSixtyFourBitOffsets) {
    const char* where = std::getenv("VORLIN_QT_LARGE_DIR");
    if (where == nullptr || *where == '\0')
        GTEST_SKIP() << "set VORLIN_QT_LARGE_DIR to run";
    const std::string path = std::string(where) + "/past-4-gib.mov";
    // 4200 frames of 1 MiB each make 4200 MiB of video, more than the 4096 MiB a 32-bit offset can
    // reach.
    constexpr int kFrames = 4200;
    std::vector<std::uint8_t> frame(1u << 20);
    std::vector<std::uint8_t> block(6400);
    std::vector<std::string> frameHashes;
    {
        QuickTimeFileBuilder builder(path);
        ASSERT_EQ(builder.SetVideoFormat(VideoFormat(333667)), S_OK);
        ASSERT_EQ(builder.SetAudioFormat(kPcm), S_OK);
        for (int i = 0; i < kFrames; ++i) {
            // Only the first 68 bytes change per frame: 64 bytes of i & 0xFF, then i itself. The
            // rest stay zero.
            std::memset(frame.data(), i & 0xFF, 64);
            std::memcpy(frame.data() + 64, &i, sizeof(i));
            // Only the first and last frames are hashed, to compare with ffprobe's first and last
            // packet hashes.
            if (i == 0 || i == kFrames - 1)
                frameHashes.push_back(movietools::Md5Hex(frame.data(), frame.size()));
            // Key frames are every 12th frame, starting with frame 0.
            ASSERT_EQ(builder.AddVideoSample(frame.data(), frame.size(), i % 12 == 0), S_OK);
            ASSERT_EQ(builder.AddAudioBlock(block.data(), block.size()), S_OK);
        }
        ASSERT_EQ(builder.Finish(), S_OK);
    }
    const auto read = atoms::ReadMovieFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(read.movie.largeMediaData);
    ASSERT_EQ(read.movie.tracks.size(), 2u);
    EXPECT_TRUE(read.movie.tracks[0].wideOffsets);
    EXPECT_TRUE(read.movie.tracks[1].wideOffsets);
    // The last video sample must start beyond 0xFFFFFFFF, which proves the 64-bit offsets are
    // actually needed.
    EXPECT_GT(read.movie.tracks[0].samples.back().offset, 0xFFFFFFFFull);

    const auto probe = movietools::ProbeMovie(path);
    ASSERT_TRUE(probe.ok) << probe.warnings;
    EXPECT_EQ(probe.warnings, "");
    ASSERT_EQ(probe.streams.size(), 2u);
    ASSERT_EQ(probe.streams[0].packets.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(probe.streams[0].packets.front().md5, frameHashes.front());
    EXPECT_EQ(probe.streams[0].packets.back().md5, frameHashes.back());
    EXPECT_EQ(probe.streams[0].rFrameRate, "30000/1001");
    EXPECT_EQ(movietools::MediaInfoFindings(path), std::vector<std::string>{});
    std::remove(path.c_str());
}

}  // namespace
