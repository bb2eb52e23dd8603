// SPDX-License-Identifier: Apache-2.0
// Hostile inputs and faults through the real vorlin program: each run must end with its
// message and exit code, within time and memory, leaving the input as it was and no partial
// output behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "VorlinRun.h"
#include "capture/ByteWriter.h"
#include "support/common/Ffprobe.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using capture::CaptureBuilder;
using capture::CaptureOptions;

// Builds damaged, truncated, missing or unreadable inputs in a temporary directory and runs vorlin
// on each, with optional switches. Each run checks the exit code and the expected output lines. It
// also checks that the input's MD5 and the directory listing are unchanged apart from the expected
// output, and that any written output stays bounded in size and reads back under ffprobe. Each
// HostileCase supplies a make function that creates the input at a given path; Capture and Bytes
// adapt capture builders and raw byte generators to that signature. A separate test shrinks the
// input from another thread while a run reads it.
enum class Output { Written, None };

struct HostileCase {
    const char* name;
    // Receives the input path and may create a file, a directory or nothing at all; the later
    // checks adapt to which it was.
    std::function<void(const fs::path& input)> make;
    std::vector<int> exitCodes;       // any of these
    std::vector<std::string> lines;   // in this order among the output lines; {in} / {out}
    Output output = Output::Written;  // a readable output file, or none at all
    bool exactLines = false;          // the lines are the whole output
    // This path is relative to the temporary directory, and may name a missing subdirectory or the
    // input itself.
    const char* outputName = "out.avi";
    std::vector<std::string> switches = {};
    bool needsNonRoot = false;  // root reads anything, so permissions cannot refuse it
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

// Sixty frames keep each run short; kAllFrames expects exactly this count.
CaptureOptions Small() {
    CaptureOptions o;
    o.frameCount = 60;
    return o;
}

// Defers building until the test knows its path. The returned function builds a capture from
// Small(), passes the optional options edit and the shape to ShapedCapture, and writes the result
// to the input path.
std::function<void(const fs::path&)> Capture(std::function<void(CaptureBuilder&)> shape,
                                             void (*edit)(CaptureOptions&) = nullptr) {
    return [shape, edit](const fs::path& input) {
        capture::ShapedCapture(Small(), edit, shape).WriteTo(input);
    };
}

// Writes the generated bytes in binary mode; an empty vector yields an empty file, which EmptyFile
// relies on.
std::function<void(const fs::path&)> Bytes(std::function<std::vector<std::uint8_t>()> make) {
    return [make](const fs::path& input) {
        const std::vector<std::uint8_t> bytes = make();
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
}

// Returns the first length bytes of a healthy 60-frame capture; e.g. 4095 is one byte short of the
// 4096-byte minimum named in the expected message.
std::vector<std::uint8_t> Prefix(std::size_t length) {
    CaptureBuilder b(Small());
    return b.ReadBytes(0, length);
}

// Candidates everywhere: every few bytes a media chunk id that fails its further test.
std::vector<std::uint8_t> DenseDecoys(std::size_t length) {
    std::vector<std::uint8_t> out;
    const auto a = capture::DecoyZeroSizeVideo();
    const auto b = capture::DecoyBadSignature();
    const auto c = capture::DecoyZeroSizeAudio();
    // Whole triples are appended until the length is reached, so the result can overshoot length
    // by less than one triple.
    while (out.size() < length) {
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// A bare chunk header with the given id and size and no body. Inserted as garbage, its size claims
// far more data than follows it.
std::vector<std::uint8_t> Le32Header(const char* id, std::uint32_t size) {
    return capture::ByteWriter().ChunkHeader(id, size).Data();
}

// Checks only setup and completion, for damage where the number of frames found may vary.
const std::vector<std::string> kDone = {"setup output file", "Done"};

// Written with every one of the 60 frames: a damaged size costs no frame, its own kept up to
// where the next real chunk starts.
const std::vector<std::string> kAllFrames = {"setup output file", "found 60 frames", "Done"};

// The exact lines expected when nothing is written; the reason is appended to the fixed prefix.
std::vector<std::string> Nothing(const std::string& reason) {
    return {"found 0 frames", "No output written: " + reason, "Done"};
}

const HostileCase kHostileCases[] = {
    {.name = "NegativeAudioSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptAudioSize(5, 0xFFFFFFF0u); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "NegativeFrameSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(7, 0x80000000u); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "NegativeKeyFrameSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(15, 0xFFFFFFFFu); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    // Sizes no frame or sound block can have: the chunk is kept up to the next real one.
    {.name = "HugeFrameSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(40, 0x7FFFFFF0u); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "HugeKeyFrameSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(30, 0x7FFFFFF0u); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "HugeAudioSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptAudioSize(10, 0x7FFFFF00u); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "FrameSizePastEndOfFile",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(59, b.Frame(59).size + 1000000); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "AudioSizePastEndOfFile",
     .make = Capture([](CaptureBuilder& b) {
         // The audio size grows by a million bytes and the file is then cut 4000 bytes short, so
         // the size could equally be a real cut. Only the setup and Done lines are checked.
         b.CorruptAudioSize(59, b.AudioBlock(59).size + 1000000).TruncateAt(b.FileSize() - 4000);
     }),
     .exitCodes = {0},
     .lines = kDone},
    // A size far past the end is a damaged size, not a cut file: no 200 MiB of silence.
    {.name = "AudioSizeFarPastEndOfFile",
     .make = Capture([](CaptureBuilder& b) { b.CorruptAudioSize(59, 200u << 20); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "FrameSizeFarPastEndOfFile",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(59, 200u << 20); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    // One damaged size in front of real chunks: they are all still found.
    {.name = "AudioHeaderOneGiBPastTheEnd",
     .make = Capture(
         [](CaptureBuilder& b) { b.GarbageBeforeFrame(20, Le32Header("01wb", 0x40000000u)); }),
     .exitCodes = {0},
     .lines = {"found 60 frames", "fps 29.970", "estimated framerate 29.970", "setup output file",
               "found 60 frames", "Done"}},
    {.name = "FrameSizeTwentyMiBPastTheEnd",
     .make =
         Capture([](CaptureBuilder& b) { b.CorruptFrameSize(10, b.Frame(10).size + (20u << 20)); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "ZeroFrameSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptFrameSize(5, 0); }),
     .exitCodes = {0},
     .lines = kDone},
    {.name = "ZeroAudioSize",
     .make = Capture([](CaptureBuilder& b) { b.CorruptAudioSize(5, 0); }),
     .exitCodes = {0},
     .lines = kDone},
    {.name = "JunkSizeAllOnes",
     .make = Capture(
         [](CaptureBuilder& b) { b.GarbageBeforeFrame(20, Le32Header("JUNK", 0xFFFFFFFFu)); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "IndexSizeTopBitSet",
     .make = Capture(
         [](CaptureBuilder& b) { b.GarbageBeforeFrame(20, Le32Header("idx1", 0x80000000u)); }),
     .exitCodes = {0},
     .lines = kAllFrames},
    {.name = "File4095Bytes",
     .make = Bytes([] { return Prefix(4095); }),
     .exitCodes = {5},
     .lines = Nothing("the input holds fewer than 4096 bytes"),
     .output = Output::None,
     .exactLines = true},
    {.name = "EmptyFile",
     .make = Bytes([] { return std::vector<std::uint8_t>{}; }),
     .exitCodes = {5},
     .lines = Nothing("the input holds fewer than 4096 bytes"),
     .output = Output::None,
     .exactLines = true},
    {.name = "AllGarbage",
     .make = Bytes([] { return capture::RandomGarbage(2 << 20, 5); }),
     .exitCodes = {5},
     .lines = Nothing("no video frame was found"),
     .output = Output::None,
     .exactLines = true},
    {.name = "DenseDecoys",
     .make = Bytes([] { return DenseDecoys(1 << 20); }),
     .exitCodes = {5},
     .lines = Nothing("no video frame was found"),
     .output = Output::None,
     .exactLines = true},
    // A first key frame reading 65535 x 65535: the output still takes every frame, quickly.
    {.name = "HugeProbedFrameSize",
     .make = Capture([](CaptureBuilder&) {},
                     [](CaptureOptions& o) {
                         o.width = 65535;
                         o.height = 65535;
                     }),
     .exitCodes = {0},
     .lines = {"width,height 65535,65535 format 1", "setup output file", "found 60 frames", "Done"},
     .output = Output::Written,
     .exactLines = false,
     .outputName = "out.mov",
     .switches = {"-f25"}},
    {.name = "DirectoryAsInput",
     .make = [](const fs::path& input) { fs::create_directory(input); },
     .exitCodes = {2},
     .lines = {"{in} file could not be opened", "Is a directory"},
     .output = Output::None,
     .exactLines = true},
    {.name = "MissingInput",
     .make = [](const fs::path&) {},
     .exitCodes = {2},
     .lines = {"{in} file could not be opened", "No such file or directory"},
     .output = Output::None,
     .exactLines = true},
    {.name = "UnreadableInput",
     .make =
         [](const fs::path& input) {
             // Writes a healthy capture, then removes every permission so that opening it fails
             // unless the process is root.
             Capture([](CaptureBuilder&) {})(input);
             fs::permissions(input, fs::perms::none);
         },
     .exitCodes = {2},
     .lines = {"{in} file could not be opened", "Permission denied"},
     .output = Output::None,
     .exactLines = true,
     .outputName = "out.avi",
     .switches = {},
     .needsNonRoot = true},
    // Refused before the input is read: no "found" line, no progress.
    {.name = "MissingOutputDirectory",
     .make = Capture([](CaptureBuilder&) {}),
     .exitCodes = {3},
     .lines = {"Could not build graph to make: {out}", "No such file or directory"},
     .output = Output::None,
     .exactLines = true,
     .outputName = "missing/out.avi"},
    {.name = "OutputIsInput",
     .make = Capture([](CaptureBuilder&) {}),
     .exitCodes = {1},
     .lines = {"Output file is the input file: {out}"},
     .output = Output::None,
     .exactLines = true,
     .outputName = "in.avi"},
};

// Replaces only the first occurrence of each placeholder. E.g. "{in} file could not be opened"
// with input /tmp/d/in.avi becomes "/tmp/d/in.avi file could not be opened".
std::string Substitute(std::string line, const fs::path& input, const fs::path& output) {
    for (const auto& [key, value] : {std::pair{std::string("{in}"), input.string()},
                                     std::pair{std::string("{out}"), output.string()}}) {
        const auto at = line.find(key);
        if (at != std::string::npos)
            line.replace(at, key.size(), value);
    }
    return line;
}

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, EndsCleanly) {
    const HostileCase& c = GetParam();
    if (c.needsNonRoot && geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    testsupport::TempDir dir("vorlin-hostile");
    const fs::path input = dir / "in.avi";
    const fs::path output = dir / c.outputName;
    c.make(input);
    // The value is false for the directory and missing-input cases, so hashing and sizing are
    // skipped there.
    const bool inputIsFile = fs::is_regular_file(input);
    const std::string inputHash = inputIsFile ? e2e::FileMd5(input) : "";
    const std::uint64_t inputSize = inputIsFile ? fs::file_size(input) : 0;
    // Taken after make, so the created input is part of the baseline.
    const std::set<std::string> before = e2e::DirEntries(dir.Path());

    std::vector<std::string> args{input.string(), output.string()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const e2e::VorlinResult r = e2e::RunVorlinProgram(args, 60);
    // Permissions are restored before any assertion, since a failing ASSERT below returns early
    // and would otherwise leave a file the cleanup cannot remove.
    if (c.needsNonRoot)
        fs::permissions(input, fs::perms::owner_all);  // so the temp dir can be removed
    e2e::ExpectOrderlyEnd(r);
    // Passes if the exit code matches any of the listed codes.
    EXPECT_TRUE(std::find(c.exitCodes.begin(), c.exitCodes.end(), r.exitCode) != c.exitCodes.end())
        << "exit code " << r.exitCode << "\n"
        << r.out << r.err;

    // Progress output is removed before splitting, so only message lines are compared.
    const std::vector<std::string> lines = e2e::Lines(e2e::WithoutProgress(r.out));
    std::vector<std::string> want;
    for (const std::string& line : c.lines)
        want.push_back(Substitute(line, input, output));
    if (c.exactLines) {
        EXPECT_EQ(lines, want);
        // Under one window nothing is scanned, so no progress either.
        if (inputIsFile && inputSize < 4096) {
            EXPECT_EQ(r.out.find('%'), std::string::npos) << "progress printed";
        }
    } else {
        // Each search starts at the previous match, so the expected lines must appear in that
        // order, with other lines allowed between them. After one miss, every later expected line
        // is reported missing too.
        auto at = lines.begin();
        for (const std::string& line : want) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << "missing line \"" << line << "\" in\n" << r.out;
        }
    }

    // Unreadable inputs skip this check, as their permissions were only restored after the run.
    if (inputIsFile && !c.needsNonRoot) {
        EXPECT_EQ(e2e::FileMd5(input), inputHash) << "the input changed";
    }
    // The expected listing is the baseline plus the output name, only when a written output is
    // expected.
    std::set<std::string> after = before;
    if (c.output == Output::Written)
        after.insert(output.filename().string());
    EXPECT_EQ(e2e::DirEntries(dir.Path()), after) << "leftover or missing files";
    if (c.output == Output::Written && fs::exists(output)) {
        // Damaged sizes must not turn into gigabytes of made-up data.
        const std::uint64_t outputSize = fs::file_size(output);
        // Sets the bound at the input size plus 16 MiB (16u << 20 = 16,777,216 bytes). Filling a
        // claimed 200 MiB sound block would exceed it. ASSERT stops the test before ffprobe reads
        // such a file.
        ASSERT_LT(outputSize, inputSize + (16u << 20)) << "the output grew past the input";
        const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
        EXPECT_EQ(probe.exitCode, 0);
        EXPECT_EQ(probe.errors, "") << "ffprobe complained";
        EXPECT_NE(probe.StreamOfType("video"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The input loses its tail while the run reads it: the run still ends in order, with "Done",
// and whatever it wrote reads back cleanly. When the cut lands is up to the scheduler; every
// moment must be safe.
TEST(ShrinkingInputTest, RunEndsCleanlyWhileTheInputIsCut) {
    testsupport::TempDir dir("vorlin-shrink");
    const fs::path input = dir / "in.avi";
    const fs::path output = dir / "out.avi";
    CaptureOptions o;
    // 3000 frames of 4000 to 12000 bytes give at least 12 MB of video, so the run lasts long
    // enough for the cuts to land during it.
    o.frameCount = 3000;
    o.minFrameBytes = 4000;
    o.maxFrameBytes = 12000;
    CaptureBuilder b(o);
    b.WriteTo(input);
    const std::uint64_t size = fs::file_size(input);

    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        std::uint64_t length = size;
        // Makes up to six cuts 15 ms apart, each keeping two thirds of the length, so after six
        // the file holds (2/3)^6, about 8.8%, of its size. The stop flag ends the loop early once
        // the run has finished, and the error_code overload keeps a failed resize from throwing.
        for (int step = 0; step < 6 && !stop; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            length = length / 3 * 2;
            std::error_code ignored;
            fs::resize_file(input, length, ignored);
        }
    });
    const e2e::VorlinResult r = e2e::RunVorlinProgram({input.string(), output.string()}, 120);
    // The flag is set before joining, so the cutter exits after at most one more sleep rather than
    // running out all six steps.
    stop = true;
    cutter.join();

    e2e::ExpectOrderlyEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = e2e::Lines(e2e::WithoutProgress(r.out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Done");
    const std::set<std::string> entries = e2e::DirEntries(dir.Path());
    // Either no output at all or the finished output alone; no partial or temporary file may
    // remain.
    EXPECT_TRUE(entries == std::set<std::string>{"in.avi"} ||
                entries == (std::set<std::string>{"in.avi", "out.avi"}))
        << "leftover files";
    if (fs::exists(output)) {
        const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
        EXPECT_EQ(probe.exitCode, 0);
        EXPECT_EQ(probe.errors, "") << "ffprobe complained";
    }
}

}  // namespace
