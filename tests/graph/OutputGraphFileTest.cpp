// SPDX-License-Identifier: Apache-2.0
// Whole runs of the output graph into real files through the real multiplexers, read back
// with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graph/OutputClasses.h"
#include "graph/OutputGraph.h"
#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/common/TempDir.h"

namespace {

// One run of the file test. Cases with held set end through FinishOutput and then CommitOutput.
// The others end through StopGraph.
struct FileCase {
    const char* name;
    const char* pathGiven;    // relative to the test's directory
    const char* pathWritten;  // where the file must appear
    bool replaceExisting;     // a file is already there
    bool held = false;        // FinishOutput, then CommitOutput, instead of StopGraph
};

// The rows cover both containers, replaced and new files, and held and direct endings. The
// upper-case "clip.MOV" row shows that the extension still picks a container whose file ffprobe
// can read.
const FileCase kFileCases[] = {
    {.name = "Avi", .pathGiven = "clip.avi", .pathWritten = "clip.avi", .replaceExisting = false},
    {.name = "Mov", .pathGiven = "clip.MOV", .pathWritten = "clip.MOV", .replaceExisting = false},
    {.name = "AviHeldUntilCommitted",
     .pathGiven = "clip.avi",
     .pathWritten = "clip.avi",
     .replaceExisting = true,
     .held = true},
    {.name = "MovHeldUntilCommitted",
     .pathGiven = "clip.mov",
     .pathWritten = "clip.mov",
     .replaceExisting = true,
     .held = true},
    {.name = "NewMovHeldUntilCommitted",
     .pathGiven = "clip.mov",
     .pathWritten = "clip.mov",
     .replaceExisting = false,
     .held = true},
    {.name = "ExistingAviReplaced",
     .pathGiven = "clip.avi",
     .pathWritten = "clip.avi",
     .replaceExisting = true},
    {.name = "ExistingMovReplaced",
     .pathGiven = "clip.mov",
     .pathWritten = "clip.mov",
     .replaceExisting = true},
};

// Counts the direct entries of dir without descending into subfolders. Files and folders both
// count. The tests use it to show that no temporary or extra file is left beside the target.
std::size_t EntriesIn(const std::filesystem::path& dir) {
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++entries;
    return entries;
}

// Reads the whole file in binary mode, so an earlier file's text can be compared byte for byte. A
// file that cannot be opened gives an empty string, because both iterators are at end from the
// start.
std::string TextOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each frame is 37 bytes longer than the one before: frame 0 is 500 bytes and frame 11 is 907. The
// cast wraps every value into 0 to 255. Together these make every frame distinct, so per-packet
// hashes also show the packets' order.
std::vector<std::uint8_t> FrameBytes(int index) {
    std::vector<std::uint8_t> bytes(500 + static_cast<std::size_t>(index) * 37);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(index * 31 + i * 5);
    return bytes;
}

// Every block is 6400 bytes. At 48000 Hz, 2 channels and 16 bits per sample, that is 1600 sample
// frames, or 1/30 of a second. The i >> 7 term shifts the pattern every 128 bytes, so blocks are
// not simple repeats.
std::vector<std::uint8_t> AudioBytes(int index) {
    std::vector<std::uint8_t> bytes(6400);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(index * 17 + i * 3 + (i >> 7));
    return bytes;
}

class OutputGraphFileTest : public ::testing::TestWithParam<FileCase> {
  protected:
    void SetUp() override { RegisterOutputClasses(); }
};

// Writes 12 frames and 12 audio blocks, then reads the file back. The test checks the stream
// formats, every video packet's bytes and key flag, and the exact audio bytes.
TEST_P(OutputGraphFileTest, DeliveredStreamsComeBackFromTheFile) {
    const FileCase& c = GetParam();
    testsupport::TempDir dir("vorlin-graph");
    const auto written = dir / c.pathWritten;
    const std::string earlier = "an older file that must not survive";
    // Writing the earlier text first lets the test show that the run replaced the file rather than
    // appending to it or leaving it alone.
    if (c.replaceExisting)
        std::ofstream(written, std::ios::binary) << earlier;

    constexpr int kFrames = 12;
    // Hashes are kept in delivery order so they can be matched one to one against the packets in
    // the order ffprobe lists them.
    std::vector<std::string> frameHashes;
    std::vector<std::uint8_t> allAudio;
    {
        // The graph lives only in this block, so it is destroyed before the file is probed and
        // before the final directory count.
        OutputGraph graph;
        // The second argument is the interleave period in milliseconds.
        ASSERT_EQ(graph.SetOutputFile((dir / c.pathGiven).string().c_str(), 1000), S_OK);
        // S_OK is zero, so the OR equals S_OK only when both registrations return S_OK exactly.
        // The video rate is given as denominator 1001, numerator 30000, which is 29.97 frames per
        // second.
        ASSERT_EQ(graph.AddVideoSource(64, 32, 1001, 30000) | graph.AddAudioSource(48000, 2, 16),
                  S_OK);
        // Audio first: the graph starts on whichever block comes first.
        for (int i = 0; i < kFrames; ++i) {
            const auto audio = AudioBytes(i);
            ASSERT_EQ(graph.DeliverAudio(static_cast<std::int32_t>(audio.size()), audio.data()),
                      S_OK);
            allAudio.insert(allAudio.end(), audio.begin(), audio.end());
            // Frames 0 and 6 are marked as key frames (i % 6 == 0). The probe checks that the same
            // flags come back.
            const auto frame = FrameBytes(i);
            ASSERT_EQ(graph.DeliverVideo(frame.data(), static_cast<std::int32_t>(frame.size()),
                                         i % 6 == 0),
                      S_OK);
            frameHashes.push_back(testsupport::Md5::Of(frame));
        }
        if (!c.held) {
            ASSERT_EQ(graph.StopGraph(), S_OK);
        } else {
            std::uint64_t bytes = 0;
            // FinishOutput reports the byte count of the completed file. After commit, that count
            // must equal the size of the file in the target's place.
            ASSERT_EQ(graph.FinishOutput(&bytes), S_OK);
            // Complete, but nothing is in the target's place yet.
            EXPECT_EQ(std::filesystem::exists(written), c.replaceExisting);
            if (c.replaceExisting) {
                EXPECT_EQ(TextOf(written), earlier);
            }
            // Only the earlier file, if there is one, is in the folder, so the finished output is
            // held outside it until CommitOutput moves it into place.
            EXPECT_EQ(EntriesIn(dir.Path()), c.replaceExisting ? 1u : 0u);
            ASSERT_EQ(graph.CommitOutput(), S_OK);
            EXPECT_EQ(bytes, std::filesystem::file_size(written));
        }
    }

    // Checked after the graph's destruction, so every ending, held or not, must leave the file in
    // place.
    ASSERT_TRUE(std::filesystem::exists(written));
    const auto probe = testsupport::Ffprobe(written);
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(probe.errors, "");
    const auto* video = probe.StreamOfType("video");
    const auto* audio = probe.StreamOfType("audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->width, 64);
    EXPECT_EQ(video->height, 32);
    // ffprobe gives the rate as numerator/denominator, the reverse of the argument order passed to
    // AddVideoSource.
    EXPECT_EQ(video->rFrameRate, "30000/1001");
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 2);
    // The 16 bits per sample given at registration must come back as signed 16-bit samples.
    EXPECT_EQ(audio->sampleFmt, "s16");

    const auto videoPackets = probe.PacketsOf(video->index);
    ASSERT_EQ(videoPackets.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(videoPackets[i].dataHash, frameHashes[i]) << "frame " << i;
        EXPECT_EQ(videoPackets[i].key, i % 6 == 0) << "frame " << i;
    }
    const auto audioPackets = probe.PacketsOf(audio->index);
    // The packet sizes must add up to the 12 × 6400 = 76800 bytes delivered, so no block was
    // dropped or padded.
    std::int64_t audioBytes = 0;
    for (const auto& packet : audioPackets)
        audioBytes += packet.size;
    EXPECT_EQ(audioBytes, static_cast<std::int64_t>(allAudio.size()));
    // The stream hash is searched for the MD5 of the concatenated input, which shows that the
    // audio decodes to exactly the bytes delivered.
    const auto hash = testsupport::AudioStreamHash(written);
    ASSERT_EQ(hash.exitCode, 0) << hash.errors;
    EXPECT_NE(hash.text.find(testsupport::Md5::Of(allAudio)), std::string::npos) << hash.text;

    // Nothing else was left beside the file: no temporary, no file under the given name.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Each instance is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(Containers, OutputGraphFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A graph that is stopped before any delivery must not create a file, so the folder stays empty.
TEST(OutputGraphNoDeliveryTest, StopWithoutDeliveryWritesNoFile) {
    RegisterOutputClasses();
    testsupport::TempDir dir("vorlin-graph");
    {
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile((dir / "clip.avi").string().c_str(), 1000), S_OK);
        ASSERT_EQ(graph.AddVideoSource(64, 32, 1, 25) | graph.AddAudioSource(48000, 2, 16), S_OK);
        EXPECT_EQ(graph.StopGraph(), S_OK);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A run that lost data gives its file up, and one whose completed file is never committed
// (its report could not be made ready) drops it: nothing new appears and an earlier file of the
// name stays byte for byte, in either container, after however many samples went in.
struct DropCase {
    // A way of dropping the output, named for test output.
    const char* name;
    const char* file;
    bool finished;  // FinishOutput and no commit, instead of DiscardOutput
};

// Lets gtest print the case's name in failure messages instead of the struct's raw bytes.
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscardOutputTest : public ::testing::TestWithParam<DropCase> {
  protected:
    void SetUp() override { RegisterOutputClasses(); }
};

TEST_P(DiscardOutputTest, TheEarlierFileStaysAndNothingElseAppears) {
    testsupport::TempDir dir("vorlin-graph");
    const auto target = dir / GetParam().file;
    const std::string earlier = "an earlier repair that must survive";
    // The target exists before the run, so the test can show that it survives byte for byte.
    std::ofstream(target, std::ios::binary) << earlier;
    {
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile(target.string().c_str(), 1000), S_OK);
        ASSERT_EQ(graph.AddVideoSource(64, 32, 1, 25) | graph.AddAudioSource(48000, 2, 16), S_OK);
        // Six frames, of which only the first is a key frame. Each frame is followed by one audio
        // block.
        for (int i = 0; i < 6; ++i) {
            const auto frame = FrameBytes(i);
            ASSERT_EQ(
                graph.DeliverVideo(frame.data(), static_cast<std::int32_t>(frame.size()), i == 0),
                S_OK);
            const auto audio = AudioBytes(i);
            ASSERT_EQ(graph.DeliverAudio(static_cast<std::int32_t>(audio.size()), audio.data()),
                      S_OK);
        }
        if (GetParam().finished) {
            std::uint64_t bytes = 0;
            EXPECT_EQ(graph.FinishOutput(&bytes), S_OK);
            // The six frames alone are at least 6 × 500 bytes, so a larger count shows the
            // completed file held the delivered data before it was dropped.
            EXPECT_GT(bytes, 6u * 500u);
        } else {
            EXPECT_EQ(graph.DiscardOutput(), S_OK);
        }
    }
    // The earlier file must be the only entry in the folder, with its text unchanged.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    EXPECT_EQ(TextOf(target), earlier);
}

const DropCase kDropCases[] = {
    {"AviDiscarded", "clip.avi", false},
    {"MovDiscarded", "clip.mov", false},
    {"AviFinishedNeverCommitted", "clip.avi", true},
    {"MovFinishedNeverCommitted", "clip.mov", true},
};

INSTANTIATE_TEST_SUITE_P(Containers, DiscardOutputTest, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file timed by a rate given after its frames (RetimeVideo) is the file set up with that rate
// from the start, byte for byte: only the headers written at the end hold the rate. A rate the
// output refuses leaves the file as the first rate made it.
struct RetimeCase {
    const char* name;
    const char* file;
    std::int32_t denominator;
    std::int32_t numerator;
    int framesBeforeRetime;  // 0: before the graph has started
    // Whether RetimeVideo is expected to succeed. The NotARate rows set it to false.
    bool taken = true;
};

void PrintTo(const RetimeCase& c, std::ostream* os) {
    *os << c.name;
}

// The movie's creation and modification times (mvhd, tkhd, mdhd, version 0) zeroed: two files
// made a second apart differ there and nowhere else.
std::string WithoutMovieTimes(std::string bytes) {
    // Every occurrence of each box type is handled, and the search resumes four bytes past the
    // match. In version 0 the type is followed by 4 bytes of version and flags, then a 4-byte
    // creation time and a 4-byte modification time. Those 8 bytes start at at + 8, and the bound
    // at + 16 keeps the write inside the string.
    for (const char* type : {"mvhd", "tkhd", "mdhd"}) {
        for (std::size_t at = bytes.find(type); at != std::string::npos;
             at = bytes.find(type, at + 4)) {
            if (at + 16 <= bytes.size())
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), 8, '\0');
        }
    }
    return bytes;
}

// Writes 8 frames and 8 audio blocks with the given starting rate and returns the file's bytes
// with the movie times zeroed. RetimeVideo is called just before frame framesBeforeRetime, or
// after the loop when that value is 8. A null retime means it is never called. EXPECT is used
// instead of ASSERT because gtest's ASSERT macros only work in functions returning void.
std::string WriteRetimed(const std::filesystem::path& path, std::int32_t setUpDenominator,
                         std::int32_t setUpNumerator, const RetimeCase* retime) {
    OutputGraph graph;
    EXPECT_EQ(graph.SetOutputFile(path.string().c_str(), 1000), S_OK);
    EXPECT_EQ(graph.AddVideoSource(64, 32, setUpDenominator, setUpNumerator) |
                  graph.AddAudioSource(48000, 2, 16),
              S_OK);
    for (int i = 0; i < 8; ++i) {
        // With framesBeforeRetime 0 the call comes before the first delivery, while the graph has
        // not yet started.
        if (retime && i == retime->framesBeforeRetime) {
            EXPECT_EQ(SUCCEEDED(graph.RetimeVideo(retime->denominator, retime->numerator)),
                      retime->taken);
        }
        const auto frame = FrameBytes(i);
        EXPECT_EQ(graph.DeliverVideo(frame.data(), static_cast<std::int32_t>(frame.size()), i == 0),
                  S_OK);
        const auto audio = AudioBytes(i);
        EXPECT_EQ(graph.DeliverAudio(static_cast<std::int32_t>(audio.size()), audio.data()), S_OK);
    }
    if (retime && retime->framesBeforeRetime == 8) {
        EXPECT_EQ(SUCCEEDED(graph.RetimeVideo(retime->denominator, retime->numerator)),
                  retime->taken);
    }
    // The file is read only after StopGraph, when the closing headers are written.
    EXPECT_EQ(graph.StopGraph(), S_OK);
    return WithoutMovieTimes(TextOf(path));
}

class RetimeVideoTest : public ::testing::TestWithParam<RetimeCase> {
  protected:
    void SetUp() override { RegisterOutputClasses(); }
};

TEST_P(RetimeVideoTest, TheFileIsTheOneSetUpWithTheRateItEndsWith) {
    const RetimeCase& c = GetParam();
    testsupport::TempDir dir("vorlin-graph");
    // The "a" file always starts at 25 frames per second (1/25) and is retimed during or after the
    // run.
    const std::string retimed = WriteRetimed(dir / (std::string("a") + c.file), 1, 25, &c);
    // A refused rate must leave the file as the starting rate made it, so the comparison file then
    // uses 1/25 as well.
    const std::int32_t denominator = c.taken ? c.denominator : 1;
    const std::int32_t numerator = c.taken ? c.numerator : 25;
    const std::string direct =
        WriteRetimed(dir / (std::string("b") + c.file), denominator, numerator, nullptr);
    // Without this check, two empty reads, for example from files that were never written, would
    // compare equal.
    ASSERT_FALSE(direct.empty());
    // A plain boolean keeps gtest from printing two whole binary files when they differ.
    EXPECT_TRUE(retimed == direct) << "the files differ";
    const auto probe = testsupport::Ffprobe(dir / (std::string("a") + c.file));
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(probe.errors, "");
}

// For example, 7500/1000 is 7.5 frames per second and 120000/1001 is about 119.88. The NotARate
// rows give a zero numerator or a zero denominator, and the output must refuse both.
const RetimeCase kRetimeCases[] = {
    {"AviAfterTheLastFrame", ".avi", 1001, 30000, 8},
    {"MovAfterTheLastFrame", ".mov", 1001, 30000, 8},
    {"AviSlowRate", ".avi", 1000, 7500, 8},
    {"MovSlowRate", ".mov", 1000, 7500, 8},
    {"AviHighRate", ".avi", 1001, 120000, 8},
    {"MovHighRate", ".mov", 1001, 120000, 8},
    {"AviMidStream", ".avi", 1001, 24000, 3},
    {"MovBeforeTheGraphStarted", ".mov", 1001, 24000, 0},
    {"AviNotARate", ".avi", 1, 0, 8, false},
    {"MovNotARate", ".mov", 0, 30, 8, false},
};

INSTANTIATE_TEST_SUITE_P(Containers, RetimeVideoTest, ::testing::ValuesIn(kRetimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
