// SPDX-License-Identifier: Apache-2.0
// The output file's fate through the real vorlin program: a full disk, an output that is the
// input under another name, and an earlier file at the output path.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "VorlinRun.h"
#include "support/common/Ffprobe.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using capture::CaptureBuilder;

// Checks what happens at the output path. A run onto a tiny tmpfs must end with exit code 4, leave
// no partial output, keep any earlier file and still write its JSON report. Outputs that reach the
// input by the same path, another spelling or a link are refused with exit code 1 before anything
// changes. A successful run replaces an earlier file. WriteCapture builds the default capture and
// returns its frame count for comparison with the report, and kOldOutput is the earlier file's
// content, compared byte for byte.
const char kOldOutput[] = "an earlier output that must survive a failed run";

// Binary mode keeps the comparison exact; a file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A capture of a few hundred KB, more than the small file system below holds; returns how
// many frames it holds.
std::size_t WriteCapture(const fs::path& path) {
    CaptureBuilder b;
    b.WriteTo(path);
    // The frame count the capture was built with, which the report's found and delivered counts
    // must equal.
    return b.ExpectedVideo().size();
}

struct FullDiskCase {
    const char* name;
    const char* output;
    bool earlierFile;
};

const FullDiskCase kFullDiskCases[] = {
    {.name = "Avi", .output = "out.avi", .earlierFile = false},
    {.name = "Mov", .output = "out.mov", .earlierFile = false},
    {.name = "EarlierAviKept", .output = "out.avi", .earlierFile = true},
    {.name = "EarlierMovKept", .output = "out.mov", .earlierFile = true},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDiskTest, FailsClearlyAndLeavesNoPartialFile) {
    const FullDiskCase& c = GetParam();
    testsupport::ScopedTmpfs disk(128);
    // The test is skipped, with the reason given, when the small file system cannot be provided.
    if (!disk.Available())
        GTEST_SKIP() << disk.Reason();
    testsupport::TempDir dir("vorlin-full");
    const fs::path input = dir / "in.avi";
    const std::size_t frames = WriteCapture(input);
    const std::string inputHash = e2e::FileMd5(input);
    const fs::path output = disk / c.output;
    // The earlier file is placed on the small disk itself, so a failed run could destroy it if it
    // wrote in place.
    if (c.earlierFile)
        std::ofstream(output, std::ios::binary) << kOldOutput;

    // The report goes to the ordinary temporary directory, not the full disk, so it can still be
    // written.
    const fs::path report = dir / "report.json";
    const e2e::VorlinResult r =
        e2e::RunVorlinProgram({input.string(), output.string(), "--report=" + report.string()});
    e2e::ExpectOrderlyEnd(r);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    // The message names the output path followed by the system's text for a full device, on
    // standard output.
    EXPECT_NE(r.out.find("Could not complete output file: " + output.string() +
                         ": No space left on device\n"),
              std::string::npos)
        << r.out;
    // The report is written all the same: what was found, and that nothing was saved.
    const nlohmann::json account = nlohmann::json::parse(ReadText(report));
    EXPECT_EQ(account["exitCode"], 4);
    EXPECT_EQ(account["output"]["written"], false);
    EXPECT_EQ(account["video"]["framesFound"], frames);
    // Every frame was handed on before the disk filled, and none of them was saved.
    EXPECT_EQ(account["video"]["framesDelivered"], frames);
    EXPECT_EQ(account["video"]["framesSaved"], 0);
    EXPECT_EQ(account["audio"]["bytesSaved"], 0);
    EXPECT_EQ(e2e::FileMd5(input), inputHash) << "the input changed";
    if (c.earlierFile) {
        // Only the earlier file remains, with its old bytes, so the failed run neither truncated
        // nor removed it.
        EXPECT_EQ(e2e::DirEntries(disk.Path()), std::set<std::string>{c.output});
        EXPECT_EQ(ReadText(output), kOldOutput);
    } else {
        EXPECT_TRUE(e2e::DirEntries(disk.Path()).empty()) << "partial output left";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDiskTest, ::testing::ValuesIn(kFullDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output path leads to the input file: refused before anything is opened for writing.
struct SameFileCase {
    const char* name;
    const char* output;
    // A null link means the output path is only a different spelling of the input, with no file
    // created for it.
    void (*link)(const fs::path& input, const fs::path& output);
};

const SameFileCase kSameFileCases[] = {
    {"SamePath", "in.avi", nullptr},
    {"OtherSpelling", "./in.avi", nullptr},
    {"HardLink", "link.avi",
     [](const fs::path& in, const fs::path& out) { fs::create_hard_link(in, out); }},
    {"SymbolicLink", "link.mov",
     [](const fs::path& in, const fs::path& out) { fs::create_symlink(in, out); }},
};

void PrintTo(const SameFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTest, OutputNamingTheInputIsRefused) {
    const SameFileCase& c = GetParam();
    testsupport::TempDir dir("vorlin-same");
    const fs::path input = dir / "in.avi";
    WriteCapture(input);
    const std::string inputHash = e2e::FileMd5(input);
    const fs::path output = dir / c.output;
    if (c.link != nullptr)
        c.link(input, output);
    // Taken after any link is made, so the link counts as already present.
    const std::set<std::string> before = e2e::DirEntries(dir.Path());

    const e2e::VorlinResult r = e2e::RunVorlinProgram({input.string(), output.string()});
    e2e::ExpectOrderlyEnd(r);
    EXPECT_EQ(r.exitCode, 1);
    // Standard output must be exactly this one line, so nothing was scanned or written before the
    // refusal.
    EXPECT_EQ(r.out, "Output file is the input file: " + output.string() + "\n");
    EXPECT_EQ(e2e::FileMd5(input), inputHash) << "the input changed";
    EXPECT_EQ(e2e::DirEntries(dir.Path()), before);
    if (c.link != nullptr) {
        // fs::equivalent holds only if both paths still reach the same file, so the link was not
        // replaced by a new file.
        EXPECT_TRUE(fs::equivalent(input, output)) << "the link was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A successful run replaces what was at the output path.
TEST(ExistingOutputTest, ReplacedOnSuccess) {
    for (const char* name : {"out.avi", "out.mov"}) {
        // Tags every failure inside the loop with the container name being tested.
        SCOPED_TRACE(name);
        testsupport::TempDir dir("vorlin-replace");
        const fs::path input = dir / "in.avi";
        const fs::path output = dir / name;
        WriteCapture(input);
        std::ofstream(output, std::ios::binary) << kOldOutput;
        const e2e::VorlinResult r =
            e2e::RunVorlinProgram({input.string(), output.string(), "-f29.97"});
        e2e::ExpectOrderlyEnd(r);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(e2e::DirEntries(dir.Path()), (std::set<std::string>{"in.avi", name}));
        // The old bytes must be gone, so the run replaced the file rather than leaving it or
        // appending to it.
        EXPECT_NE(ReadText(output), kOldOutput);
        const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
        EXPECT_EQ(probe.errors, "");
        ASSERT_NE(probe.StreamOfType("video"), nullptr);
        EXPECT_EQ(probe.PacketsOf(probe.StreamOfType("video")->index).size(), 90u);
    }
}

}  // namespace
