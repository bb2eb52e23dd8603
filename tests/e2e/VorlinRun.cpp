// SPDX-License-Identifier: Apache-2.0
#include "VorlinRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "capture/TagFrame.h"
#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/common/TempDir.h"

namespace e2e {

namespace fs = std::filesystem;

using capture::CaptureBuilder;
using capture::ExpectedChunk;
using Guid = std::array<std::uint8_t, 16>;

// A non-empty VORLIN_E2E_BINARY wins. An unset or empty variable falls back to bin/vorlin under
// the build directory.
std::filesystem::path VorlinBinary() {
    if (const char* other = std::getenv("VORLIN_E2E_BINARY"); other != nullptr && *other != 0)
        return other;
    return std::filesystem::path(VORLIN_BINARY_DIR) / "bin" / "vorlin";
}

// The command line is built outermost first: an optional shell that sets the address-space limit,
// then /usr/bin/time if present, then the binary and its arguments. Because the shell wraps
// everything, the limit applies to both time and vorlin. The time program writes the peak resident
// size (%M) into the report file, which is read once the process has ended.
VorlinResult RunVorlinProgram(const std::vector<std::string>& args, int timeoutSeconds,
                              long addressSpaceKiB) {
    const fs::path timer = "/usr/bin/time";
    testsupport::TempDir scratch("vorlin-time");
    const fs::path report = scratch / "rss";
    std::vector<std::string> argv;
    // The shell sets the limit and then becomes the rest of the command line.
    if (addressSpaceKiB > 0)
        argv = {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"",
                std::to_string(addressSpaceKiB)};
    // Without /usr/bin/time no report file is written, so the parsing loop below reads no lines
    // and leaves signal and maxRssKiB as the result was constructed.
    if (fs::exists(timer))
        argv.insert(argv.end(), {timer.string(), "-f", "%M", "-o", report.string()});
    argv.push_back(VorlinBinary().string());
    argv.insert(argv.end(), args.begin(), args.end());

    VorlinResult result;
    // Only the ProcessResult base is assigned, so the extra signal and memory fields stay free to
    // be filled from the time report.
    static_cast<testsupport::ProcessResult&>(result) =
        testsupport::RunProcessBounded(argv, timeoutSeconds);
    // "Command terminated by signal N" or "Command exited with ..." may come before the number.
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        const std::string killed = "Command terminated by signal ";
        // rfind with position 0 is a prefix test. A line such as "Command terminated by signal 9"
        // sets signal from the text after the prefix.
        if (line.rfind(killed, 0) == 0)
            result.signal = std::atoi(line.c_str() + killed.size());
        else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            result.maxRssKiB = std::atol(line.c_str());
    }
    return result;
}

// Splits on '\n' without keeping separators. A trailing newline adds no empty last element: "a\nb"
// and "a\nb\n" both give {"a","b"}, "\n\n" gives {"",""}, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline remains, end is npos and end - start wraps to a huge count, which substr
        // clamps to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Lists only the direct children by file name, sorted and without duplicates; subdirectories are
// not entered.
std::set<std::string> DirEntries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string FileMd5(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return testsupport::Md5::Of(bytes);
}

// An orderly end means no timeout, no signal, an exit code from 0 to 127, and peak memory below
// kMaxRssKiB. Each is a separate EXPECT, so all failures are reported together.
void ExpectOrderlyEnd(const VorlinResult& r) {
    EXPECT_FALSE(r.timedOut) << "vorlin did not finish";
    EXPECT_EQ(r.signal, 0) << "vorlin ended by a signal\n" << r.err;
    EXPECT_TRUE(r.exitCode >= 0 && r.exitCode < 128) << r.exitCode << "\n" << r.err;
    EXPECT_LT(r.maxRssKiB, kMaxRssKiB) << "peak memory " << r.maxRssKiB << " KiB";
}

namespace {

struct Switches {
    bool rateOverride = false;
    bool newGuid = false;
    int skipCount = 0;
};

// Only the character after '-' is read, case-insensitively, so "-F" and "-fast" both set
// rateOverride. "-s3" gives skipCount 3, and a bare "-s" gives 0 because atoi of an empty tail is
// 0.
Switches ReadSwitches(const std::vector<std::string>& args) {
    Switches s;
    for (const std::string& a : args) {
        if (a.size() < 2 || a[0] != '-')
            continue;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
        if (letter == 'f')
            s.rateOverride = true;
        else if (letter == 'n')
            s.newGuid = true;
        else if (letter == 's')
            s.skipCount = std::atoi(a.c_str() + 2);
    }
    return s;
}

// A frame is kept when its one-based number is a multiple of skipCount + 1. With skipCount 2,
// frames 2, 5 and 8 pass. With 0, every frame passes, and a negative count keeps none.
bool Delivered(int frameNumber, int skipCount) {
    if (skipCount < 0)
        return false;
    return (frameNumber + 1) % (skipCount + 1) == 0;
}

std::string Format(const char* format, double value) {
    char text[64];
    // Output longer than 63 characters is cut off by snprintf and still ends with a terminator.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

Guid GuidAt(const std::string& bytes, std::size_t offset) {
    Guid g{};
    // The range check is written so that offset + 16 cannot overflow. If fewer than 16 bytes
    // remain, the result is left zero-filled rather than reading past the end.
    if (offset <= bytes.size() && bytes.size() - offset >= g.size())
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), g.size(), g.begin());
    return g;
}

// Index of the first byte where two byte strings differ, for a readable failure.
std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != static_cast<std::uint8_t>(b[i]))
            return i;
    }
    return n;
}

}  // namespace

// Builds a capture file, runs vorlin on it, and checks in turn the console text, the exit code,
// the untouched input, the directory contents, the streams, the audio bytes and every video
// packet. Early returns stop the checks once there is no output file or no kept frame.
void CheckRepair(const RepairCase& c) {
    if (c.addressSpaceKiB > 0 && kAddressSanitizerBuild)
        GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
    testsupport::TempDir dir("vorlin-e2e");
    CaptureBuilder builder(c.options);
    if (c.shape)
        c.shape(builder);
    const auto input = dir / "in.avi";
    const auto output = dir / c.output;
    builder.WriteTo(input);
    // The input hash is taken before the run so that any write to the input by vorlin is detected
    // afterwards.
    const std::string inputHash = FileMd5(input);

    std::vector<std::string> args{input.string(), output.string()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const VorlinResult r = RunVorlinProgram(args, 120, c.addressSpaceKiB);
    ExpectOrderlyEnd(r);

    const Switches sw = ReadSwitches(c.switches);
    if (c.everyPlantedChunk) {
        EXPECT_TRUE(builder.ExpectsEveryPlantedChunk());
    }
    const std::vector<ExpectedChunk> video = builder.ExpectedVideo();
    const std::vector<ExpectedChunk> audio = builder.ExpectedAudio();
    const double audioSampleFrames = builder.ExpectedAudioSampleFrames();
    // A case with a rate expects an output file; a null rate expects the "No output written" path
    // and exit code 5.
    const bool written = c.rate != nullptr;
    const int width = c.options.width;
    const int height = c.options.height;

    // The frames that reach the file, as they must read back: every one the skip rule keeps.
    struct OutFrame {
        const ExpectedChunk* chunk;
        std::uint32_t frameNumber;
    };
    std::vector<OutFrame> outFrames;
    for (std::size_t i = 0; i < video.size(); ++i) {
        if (Delivered(static_cast<int>(i), sw.skipCount))
            outFrames.push_back({&video[i], static_cast<std::uint32_t>(i)});
    }

    // Console.
    const std::string found = "found " + std::to_string(video.size()) + " frames\n";
    std::string estimate;
    // The estimate divides the frame count by the seconds of audio at 48000 sample frames per
    // second. For example, 240 frames with 96000 sample frames span 2 s and print "fps 120.000".
    // The double is narrowed to float first, so the printed digits match a float computation.
    if (!sw.rateOverride && audioSampleFrames != 0.0) {
        const double fps = static_cast<double>(video.size()) / (audioSampleFrames / 48000.0);
        estimate = Format("fps %3.3f\n", static_cast<double>(static_cast<float>(fps)));
        if (c.estimated != nullptr)
            estimate += std::string("estimated framerate ") + c.estimated + "\n";
    }
    std::string expected;
    // With an output, the header line comes first and the frame count is printed again after
    // "setup output file". A rate override drops the first count and the estimate.
    if (written) {
        expected += "width,height " + std::to_string(width) + "," + std::to_string(height) +
                    " format " + std::to_string(c.options.format.value_or(0)) + "\n";
        if (!sw.rateOverride)
            expected += found + estimate;
        expected += "setup output file\n" + found;
    } else {
        expected += found + estimate;
        expected += std::string("No output written: ") + (c.noOutput ? c.noOutput : "?") + "\n";
    }
    expected += "Done\n";
    EXPECT_EQ(WithoutProgress(r.out), expected);
    EXPECT_EQ(r.exitCode, written ? 0 : 5) << r.out << r.err;

    EXPECT_EQ(FileMd5(input), inputHash) << "the input changed";
    std::set<std::string> entries{"in.avi"};
    if (written)
        entries.insert(c.output);
    // Only the input and, when written, the output may remain, so temporary files left in the
    // directory fail the test.
    EXPECT_EQ(DirEntries(dir.Path()), entries);
    if (!written || !std::filesystem::exists(output))
        return;

    // Streams.
    const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_EQ(probe.errors, "") << "ffprobe complained";
    const testsupport::ProbeStream* v = probe.StreamOfType("video");
    const testsupport::ProbeStream* a = probe.StreamOfType("audio");
    // A stream with nothing in it is left out: no sound stream without a whole sample frame
    // of sound, and no video stream when every frame was skipped.
    const bool sound = audioSampleFrames > 0.0;
    EXPECT_EQ(a != nullptr, sound) << "sound stream";
    if (outFrames.empty()) {
        EXPECT_EQ(v, nullptr) << "a video stream without frames";
    } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codecTagString, "VQRZ");
        EXPECT_EQ(v->width, width);
        EXPECT_EQ(v->height, height);
        // An AVI stores the rate as rate/scale, which avg_frame_rate reads back; its
        // r_frame_rate is ffprobe's guess from the timestamps (120/1 for 120000/1001).
        const bool avi = output.extension() == ".avi";
        // For non-AVI outputs the rate is compared against ffprobe's r_frame_rate instead.
        EXPECT_EQ(avi ? v->avgFrameRate : v->rFrameRate, c.rate);
    }
    if (a != nullptr) {
        EXPECT_EQ(a->codecName, "pcm_s16le");
        EXPECT_EQ(a->sampleRate, 48000);
        EXPECT_EQ(a->channels, 2);
    }
    const testsupport::CommandOutput info = testsupport::MediaInfo(output);
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    EXPECT_EQ(info.text.find("IsTruncated"), std::string::npos) << info.text;
    EXPECT_EQ(info.text.find("\nAudio\n") != std::string::npos, sound) << info.text;
    EXPECT_EQ(info.text.find("\nVideo\n") != std::string::npos, !outFrames.empty()) << info.text;

    // All audio, every byte, in order: the whole sample frames of each block, as the builder
    // made them. A partial frame after them cannot be played and is not carried.
    if (sound) {
        testsupport::Md5 md5;
        for (const ExpectedChunk& block : audio) {
            // A block whose size matches the builder's plan contributes its planned sample frames
            // at 4 bytes each. Any other block is cut down to a multiple of 4, so a 1002-byte
            // block contributes 1000 bytes.
            const bool planned =
                block.index >= 0 && block.size == builder.AudioBlockBytes(block.index);
            const std::size_t whole = planned ? builder.AudioSampleFramesInBlock(block.index) * 4u
                                              : block.size - block.size % 4u;
            md5.Update(std::span<const std::uint8_t>(block.payload).first(whole));
        }
        const std::string expectedSound = md5.HexDigest();
        const testsupport::CommandOutput packets = testsupport::AudioPacketHash(output);
        ASSERT_EQ(packets.exitCode, 0) << packets.errors;
        // The stored packet bytes and the decoded stream must both hash to the same digest of the
        // whole sample frames.
        EXPECT_EQ(packets.text, expectedSound) << "stored sound bytes";
        const testsupport::CommandOutput hash = testsupport::AudioStreamHash(output);
        ASSERT_EQ(hash.exitCode, 0) << hash.errors;
        EXPECT_EQ(hash.errors, "") << "the decoder complained";
        EXPECT_EQ(hash.text, expectedSound) << "decoded sound";
    }
    if (outFrames.empty())
        return;

    // Every video packet against the frame that went in, stamps included.
    const std::vector<testsupport::ProbePacket> packets = probe.PacketsOf(v->index);
    // There must be exactly one video packet per kept frame, in the same order as outFrames.
    ASSERT_EQ(packets.size(), outFrames.size());
    const testsupport::CommandOutput data = testsupport::VideoPacketData(output);
    ASSERT_EQ(data.exitCode, 0) << data.errors;
    std::vector<std::string> packetBytes;
    // The packet data arrives concatenated, so it is cut into pieces by each packet's size. The
    // ASSERT stops the test before substr could read past the end, and the final check rejects
    // trailing bytes.
    std::size_t at = 0;
    for (const testsupport::ProbePacket& p : packets) {
        ASSERT_LE(static_cast<std::size_t>(p.size), data.text.size() - at);
        packetBytes.push_back(data.text.substr(at, static_cast<std::size_t>(p.size)));
        at += static_cast<std::size_t>(p.size);
    }
    EXPECT_EQ(at, data.text.size());

    // The run's fresh GUID is not known here: take it from the first frame that must carry
    // it, then every other frame must carry the same.
    std::optional<Guid> newGuid;
    // Only key frames that the builder planted as key frames can carry the GUID. Its offset
    // depends on whether the frame has the GUID field itself (used only with the new-GUID switch)
    // or only tag 69. The first such frame settles the value.
    for (std::size_t i = 0; i < outFrames.size() && !newGuid; ++i) {
        const ExpectedChunk& chunk = *outFrames[i].chunk;
        if (!chunk.key || chunk.index < 0 || !builder.IsKeyFrame(chunk.index))
            continue;
        const capture::KeyFrameOptions k = builder.KeyFrameOptionsFor(chunk.index);
        if (k.guid && sw.newGuid)
            newGuid = GuidAt(packetBytes[i], capture::KeyFrameGuidValueOffset(k));
        else if (!k.guid && k.tag69)
            newGuid = GuidAt(packetBytes[i], capture::KeyFrameTag69Offset(k) + 8 + 12);
    }
    if (newGuid) {
        EXPECT_NE(*newGuid, Guid{}) << "the run's GUID is all zero";
        EXPECT_NE(*newGuid, c.options.guid) << "the run's GUID is the input's";
    }
    const Guid fresh = newGuid.value_or(Guid{});
    // Frames are stamped with the fresh GUID when the new-GUID switch is given and with the
    // input's GUID otherwise. When no frame yielded a fresh GUID, it stays zero-filled.
    const Guid stamp = sw.newGuid ? fresh : c.options.guid;
    for (std::size_t i = 0; i < outFrames.size(); ++i) {
        const ExpectedChunk& chunk = *outFrames[i].chunk;
        const std::vector<std::uint8_t> want =
            builder.StampedPayload(chunk, outFrames[i].frameNumber, stamp, fresh);
        EXPECT_EQ(packets[i].key, chunk.key) << "packet " << i;
        EXPECT_EQ(packets[i].size, static_cast<std::int64_t>(want.size())) << "packet " << i;
        // On a hash mismatch, the first differing byte between the expected payload and the stored
        // packet is printed. If one is a prefix of the other, that position is the shorter length.
        EXPECT_EQ(packets[i].dataHash, testsupport::Md5::Of(want))
            << "packet " << i << " (frame " << outFrames[i].frameNumber << ") differs from byte "
            << FirstDifference(want, packetBytes[i]);
    }
}

}  // namespace e2e
