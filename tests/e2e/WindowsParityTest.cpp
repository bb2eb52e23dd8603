// SPDX-License-Identifier: Apache-2.0
// The Windows build under Wine against this build, on the same inputs: every output byte for
// byte (the GUIDs a run draws fresh and a movie's creation time masked), every console line,
// exit code and report; and the failures, in the system's words on each side. Run by
// scripts/test-windows.sh with VORLIN_WINDOWS_BIN set to the folder of vorlin.exe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VorlinRun.h"
#include "capture/CaptureBuilder.h"
#include "support/atoms/StrictAtomReader.h"
#include "support/common/Process.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using capture::CaptureBuilder;
using capture::CaptureOptions;
using Bytes = std::vector<std::uint8_t>;
using e2e::Lines;

fs::path WindowsBin() {
    const char* bin = std::getenv("VORLIN_WINDOWS_BIN");
    return bin != nullptr ? fs::path(bin) : fs::path();
}

// Debian's wine64 launcher unless another is named.
std::string Wine() {
    const char* wine = std::getenv("VORLIN_WINE");
    return wine != nullptr && *wine != 0 ? wine : "/usr/lib/wine/wine64";
}

std::vector<std::string> LinuxCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {e2e::VorlinBinary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> WindowsCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Wine(), (WindowsBin() / "vorlin.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Console text as Linux writes it: Windows ends lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as the 16 bytes a file holds (Data1..3 little-endian).
Bytes GuidBytes(const std::string& text) {
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex += c;
    Bytes raw;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        raw.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    if (raw.size() != 16)
        return {};
    return {raw[3], raw[2], raw[1],  raw[0],  raw[5],  raw[4],  raw[7],  raw[6],
            raw[8], raw[9], raw[10], raw[11], raw[12], raw[13], raw[14], raw[15]};
}

// Every place where the run's fresh GUIDs stand (the report names them) reads as zeros.
void MaskFreshGuids(Bytes& file, const nlohmann::json& report) {
    const nlohmann::json& guid = report.at("guid");
    std::vector<Bytes> fresh;
    if (!guid.at("adopted").get<bool>())
        fresh.push_back(GuidBytes(guid.at("value").get<std::string>()));
    if (guid.contains("blockValue"))
        fresh.push_back(GuidBytes(guid.at("blockValue").get<std::string>()));
    for (const Bytes& value : fresh) {
        ASSERT_EQ(value.size(), 16u);
        for (auto at = std::search(file.begin(), file.end(), value.begin(), value.end());
             at != file.end(); at = std::search(at, file.end(), value.begin(), value.end()))
            std::fill_n(at, value.size(), 0);
    }
}

// The creation and modification times of the movie, track and media headers read as zeros.
// They are found by their types inside `moov` (whose sample tables hold no media bytes).
void MaskMovieTimes(Bytes& file) {
    const atoms::ReadResult read = atoms::ReadMovie(file.data(), file.size());
    ASSERT_TRUE(read.ok) << read.error;
    int masked = 0;
    for (const atoms::Atom& top : read.movie.atoms) {
        if (top.type != atoms::Type("moov"))
            continue;
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(top.offset);
        const auto end = begin + static_cast<std::ptrdiff_t>(top.size);
        for (const char* type : {"mvhd", "tkhd", "mdhd"}) {
            for (auto at = std::search(begin, end, type, type + 4); at != end;
                 at = std::search(at + 4, end, type, type + 4)) {
                const auto body = at + 4;  // version, flags, then the two times
                const std::ptrdiff_t times = *body == 1 ? 16 : 8;  // version 1: 64 bits each
                ASSERT_LE(times + 4, end - body);
                std::fill_n(body + 4, times, 0);
                ++masked;
            }
        }
    }
    EXPECT_GE(masked, 3) << "no movie, track and media header found";
}

// What may differ between two runs of one repair: where the files are, how long passes took.
nlohmann::json Comparable(nlohmann::json report) {
    report["input"].erase("path");
    report["output"].erase("path");
    for (nlohmann::json& pass : report["passes"])
        pass.erase("milliseconds");
    report["guid"].erase("value");
    report["guid"].erase("blockValue");
    return report;
}

struct RunOutcome {
    testsupport::ProcessResult result;
    std::string out;  // standard output with Linux line ends
    std::string err;  // standard error with Linux line ends
};

// Wine's own loader lost its server before the program ran (it says so on standard error and
// exits with 1): a fault of the host, not of the program, and the run is simply made again.
bool WineLostItsServer(const testsupport::ProcessResult& result) {
    return result.out.empty() && result.err.find("wine client error") != std::string::npos;
}

// One run in folder (the current directory while it runs), with relative paths as a user types.
RunOutcome RunIn(const fs::path& folder, const std::vector<std::string>& argv) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    RunOutcome run{testsupport::RunProcessBounded(argv, 600), "", ""};
    for (int again = 0; again < 2 && argv.front() == Wine() && WineLostItsServer(run.result);
         ++again) {
        std::fprintf(stderr, "Wine lost its server, running again: %s", run.result.err.c_str());
        run.result = testsupport::RunProcessBounded(argv, 600);
    }
    fs::current_path(previous);
    run.out = WithoutCarriageReturns(run.result.out);
    run.err = WithoutCarriageReturns(run.result.err);
    return run;
}

// Where a run gives its report.
enum class ReportTo {
    File,            // --report=run.json
    StandardOutput,  // --report=-: the report on standard output, the run's lines on error
};

class WindowsParity : public ::testing::Test {
  protected:
    void SetUp() override {
        if (WindowsBin().empty())
            GTEST_SKIP() << "VORLIN_WINDOWS_BIN is not set (scripts/test-windows.sh sets it)";
        ASSERT_TRUE(fs::exists(WindowsBin() / "vorlin.exe")) << WindowsBin();
    }

    // The same input in two folders, one for each build.
    void Place(const std::string& name, const Bytes& input) {
        for (const fs::path& folder : {linux_.Path(), windows_.Path()})
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(input.data()),
                       static_cast<std::streamsize>(input.size()));
    }

    // Runs both builds on the placed input and checks that they agree in everything but the
    // fresh GUIDs and the movie's creation time; returns the Linux run.
    RunOutcome ExpectSameRepair(const std::string& input, const std::string& output,
                                std::vector<std::string> switches, bool bigFile = false,
                                ReportTo reportTo = ReportTo::File) {
        std::vector<std::string> args = {input, output};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(reportTo == ReportTo::File ? "--report=run.json" : "--report=-");
        const RunOutcome onLinux = RunIn(linux_.Path(), LinuxCommand(args));
        const RunOutcome onWindows = RunIn(windows_.Path(), WindowsCommand(args));
        EXPECT_FALSE(onWindows.result.timedOut);
        EXPECT_EQ(onWindows.result.exitCode, onLinux.result.exitCode) << onWindows.result.err;
        if (reportTo == ReportTo::File) {
            EXPECT_EQ(onWindows.out, onLinux.out);
        }
        EXPECT_EQ(onWindows.err, onLinux.err);
        EXPECT_EQ(e2e::DirEntries(windows_.Path()), e2e::DirEntries(linux_.Path()));

        const auto linuxReport = nlohmann::json::parse(
            reportTo == ReportTo::File ? ReadAll(linux_ / "run.json")
                                       : Bytes(onLinux.out.begin(), onLinux.out.end()));
        const auto windowsReport = nlohmann::json::parse(
            reportTo == ReportTo::File ? ReadAll(windows_ / "run.json")
                                       : Bytes(onWindows.out.begin(), onWindows.out.end()));
        EXPECT_EQ(Comparable(windowsReport), Comparable(linuxReport));
        if (!fs::exists(linux_ / output)) {
            EXPECT_FALSE(fs::exists(windows_ / output));
            return onLinux;
        }
        if (bigFile) {  // no GUID is drawn fresh nor a time written: the files compare whole
            EXPECT_EQ(testsupport::RunProcess(
                          {"cmp", (linux_ / output).string(), (windows_ / output).string()})
                          .exitCode,
                      0);
            return onLinux;
        }
        Bytes linuxFile = ReadAll(linux_ / output);
        Bytes windowsFile = ReadAll(windows_ / output);
        MaskFreshGuids(linuxFile, linuxReport);
        MaskFreshGuids(windowsFile, windowsReport);
        if (output.ends_with(".mov")) {
            MaskMovieTimes(linuxFile);
            MaskMovieTimes(windowsFile);
        }
        EXPECT_EQ(windowsFile.size(), linuxFile.size());
        const auto [linuxAt, windowsAt] = std::mismatch(linuxFile.begin(), linuxFile.end(),
                                                        windowsFile.begin(), windowsFile.end());
        EXPECT_TRUE(windowsFile == linuxFile)
            << output << " differs from the Linux build's at byte "
            << (linuxAt - linuxFile.begin());
        return onLinux;
    }

    testsupport::TempDir linux_{"vorlin-linux"};
    testsupport::TempDir windows_{"vorlin-windows"};
};

// ---- Repairs: both builds write the same file ----

struct RepairRow {
    const char* name;
    CaptureOptions options{};
    std::function<void(CaptureBuilder&)> shape{};
    std::vector<std::string> switches{};
    const char* output = "out.avi";
    int exitCode = 0;
};

void PrintTo(const RepairRow& row, std::ostream* os) {
    *os << row.name;
}

CaptureOptions WithoutSound() {
    CaptureOptions o;
    o.audio = false;
    return o;
}

CaptureOptions Tag69Blocks() {
    CaptureOptions o;
    o.keyMetadata = capture::KeyMetadata::Tag69;
    return o;
}

void Damaged(CaptureBuilder& b) {
    b.UnfinalisedSizes().DropIndex().ZeroHeaders();
}

void Garbage(CaptureBuilder& b) {
    b.GarbageBeforeFrame(3, capture::DecoyZeroSizeVideo())
        .GarbageBeforeFrame(7, capture::DecoyBadSignature())
        .GarbageBeforeFrame(20, capture::DecoyListHeaders())
        .GarbageBeforeFrame(41, capture::RandomGarbage(5000, 7))
        .GarbageAtMoviEnd(capture::RandomGarbage(300, 8));
}

const RepairRow kRepairRows[] = {
    {.name = "CleanAvi"},
    {.name = "CleanMov", .output = "out.mov"},
    {.name = "DamagedAvi", .shape = Damaged},
    {.name = "DamagedMov", .shape = Damaged, .output = "out.mov"},
    {.name = "CutOffMidFrame", .shape = [](CaptureBuilder& b) { b.TruncateInFrame(80, 100); }},
    {.name = "CutOffMidFrameMov",
     .shape = [](CaptureBuilder& b) { b.TruncateInFrame(80, 100); },
     .output = "out.mov"},
    {.name = "NoSound", .options = WithoutSound()},
    {.name = "NoSoundMov", .options = WithoutSound(), .output = "out.mov"},
    {.name = "GarbageBetweenChunks", .shape = Garbage},
    {.name = "RateOverride", .switches = {"-f25"}},
    {.name = "RateOverrideMov", .switches = {"-F29.97"}, .output = "out.mov"},
    {.name = "SkipFrames", .switches = {"-s2"}},
    {.name = "NewGuid", .switches = {"-n"}},
    {.name = "NewGuidSkipOneMov", .switches = {"-n", "-s1"}, .output = "out.mov"},
    {.name = "MetadataBlocksInserted", .options = Tag69Blocks()},
    {.name = "MetadataBlocksInsertedMov", .options = Tag69Blocks(), .output = "out.mov"},
    {.name = "NoKeyFrameTellsTheSize",
     .options =
         [] {
             CaptureOptions o;
             o.sizeTags = capture::SizeTags::None;
             return o;
         }(),
     .switches = {"-f25"},
     .exitCode = 5},
};

class WindowsRepair : public WindowsParity, public ::testing::WithParamInterface<RepairRow> {};

TEST_P(WindowsRepair, WritesWhatTheLinuxBuildWrites) {
    const RepairRow& row = GetParam();
    CaptureBuilder builder(row.options);
    if (row.shape)
        row.shape(builder);
    Place("in.avi", builder.Build());
    const RunOutcome onLinux = ExpectSameRepair("in.avi", row.output, row.switches);
    EXPECT_EQ(onLinux.result.exitCode, row.exitCode) << onLinux.out;
    EXPECT_EQ(fs::exists(windows_ / row.output), row.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsRepair, ::testing::ValuesIn(kRepairRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that hold nothing to save: both builds say so and write nothing.
TEST_F(WindowsParity, GarbageInputSavesNothing) {
    Place("noise.avi", capture::RandomGarbage(64 * 1024, 99));
    const RunOutcome onLinux = ExpectSameRepair("noise.avi", "out.avi", {});
    EXPECT_EQ(onLinux.result.exitCode, 5);
}

// Names beyond ASCII, as a Windows user types them, reach the file system whole.
TEST_F(WindowsParity, NamesBeyondAscii) {
    Place("café ☕.avi", CaptureBuilder(CaptureOptions{}).Build());
    const RunOutcome onLinux = ExpectSameRepair("café ☕.avi", "日本語 Ünïcode.mov", {"-f25"});
    EXPECT_EQ(onLinux.result.exitCode, 0);
    EXPECT_TRUE(fs::exists(windows_ / "日本語 Ünïcode.mov"));
}

// Past 1 GiB the AVI goes on in further RIFF segments; the Windows build writes it the same.
TEST_F(WindowsParity, AviPastOneGiB) {
    const std::string sample = (fs::path(VORLIN_BINARY_DIR) / "bin" / "vorlin-sample").string();
    for (const fs::path& folder : {linux_.Path(), windows_.Path()})
        ASSERT_EQ(testsupport::RunProcess(
                      {sample, (folder / "big.avi").string(), "--size-mib", "1100", "--seed", "3"})
                      .exitCode,
                  0);
    const RunOutcome onLinux = ExpectSameRepair("big.avi", "big-fixed.avi", {}, true);
    EXPECT_EQ(onLinux.result.exitCode, 0);
    EXPECT_GT(fs::file_size(windows_ / "big-fixed.avi"), std::uint64_t{1} << 30);
}

// The report on standard output, the run's lines on standard error, as on Linux.
TEST_F(WindowsParity, ReportOnStandardOutput) {
    Place("in.avi", CaptureBuilder(CaptureOptions{}).Build());
    const RunOutcome onLinux =
        ExpectSameRepair("in.avi", "out.avi", {}, false, ReportTo::StandardOutput);
    EXPECT_EQ(onLinux.result.exitCode, 0);
    EXPECT_EQ(Lines(onLinux.err).back(), "Done");
}

// A report into the null device is written into, never replaced: no file is made for it.
TEST_F(WindowsParity, ReportIntoTheNullDevice) {
    Place("in.avi", CaptureBuilder(CaptureOptions{}).Build());
    const RunOutcome onLinux =
        RunIn(linux_.Path(), LinuxCommand({"in.avi", "out.avi", "--report=/dev/null"}));
    const RunOutcome onWindows =
        RunIn(windows_.Path(), WindowsCommand({"in.avi", "out.avi", "--report=NUL"}));
    EXPECT_EQ(onLinux.result.exitCode, 0) << onLinux.out;
    EXPECT_EQ(onWindows.result.exitCode, 0) << onWindows.out << onWindows.err;
    EXPECT_EQ(onWindows.out, onLinux.out);
    EXPECT_EQ(e2e::DirEntries(windows_.Path()), (std::set<std::string>{"in.avi", "out.avi"}));
    EXPECT_EQ(fs::file_size(windows_ / "out.avi"), fs::file_size(linux_ / "out.avi"));
}

// ---- Failures: the same exit code and line, the cause in each system's words ----

struct FailureRow {
    const char* name;
    std::function<void(const fs::path&)> setUp{};  // in each folder, beside in.avi
    std::vector<std::string> args;
    int exitCode;
    bool cause = true;  // a line with the system's reason follows
    // The reason is the program's own, in the same words on both systems.
    bool programsWords = false;
};

// A name Windows opens as a named pipe; on Linux a FIFO can be given the same name.
constexpr const char* kPipeOutput = "\\\\.\\pipe\\vorlin-parity.avi";

void MakeFolder(const fs::path& dir) {
    fs::create_directory(dir / "sub");
}

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}

const FailureRow kFailureRows[] = {
    {.name = "MissingInput", .args = {"missing.avi", "out.avi"}, .exitCode = 2},
    {.name = "OutputFolderMissing", .args = {"in.avi", "nowhere/out.avi"}, .exitCode = 3},
    {.name = "OutputFolderIsAFile",
     .setUp = [](const fs::path& dir) { std::ofstream(dir / "plain") << "x"; },
     .args = {"in.avi", "plain/out.avi"},
     .exitCode = 3},
    {.name = "OutputIsAFolder",
     .setUp = [](const fs::path& dir) { fs::create_directory(dir / "taken.avi"); },
     .args = {"in.avi", "taken.avi"},
     .exitCode = 3},
    {.name = "InputIsAFolder",
     .setUp = [](const fs::path& dir) { fs::create_directory(dir / "folder.avi"); },
     .args = {"folder.avi", "out.avi"},
     .exitCode = 2},
    {.name = "OutputIsTheInput", .args = {"in.avi", "./in.avi"}, .exitCode = 1, .cause = false},
    {.name = "OutputNamedAsAFolder", .args = {"in.avi", "in.avi/."}, .exitCode = 3},
    // Whoever reads a pipe or a FIFO would lose it to a file put in its place.
    {.name = "OutputIsAPipe",
     .setUp = [](const fs::path& dir) { ASSERT_EQ(mkfifo((dir / kPipeOutput).c_str(), 0644), 0); },
     .args = {"in.avi", kPipeOutput},
     .exitCode = 3,
     .programsWords = true},
    {.name = "ReportIsTheInput",
     .args = {"in.avi", "out.avi", "--report=./in.avi"},
     .exitCode = 1,
     .cause = false},
    {.name = "ReportIsTheOutputThroughDotDot",
     .setUp = MakeFolder,
     .args = {"in.avi", "out.avi", "--report=sub/../out.avi"},
     .exitCode = 1,
     .cause = false},
    {.name = "NotAnAviOrMov", .args = {"in.avi", "out.mp4"}, .exitCode = 1, .cause = false},
};

class WindowsFailure : public WindowsParity, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(WindowsFailure, SaysWhatLinuxSaysWithTheSystemsReason) {
    const FailureRow& row = GetParam();
    Place("in.avi", CaptureBuilder(CaptureOptions{}).Build());
    if (row.setUp) {
        row.setUp(linux_.Path());
        row.setUp(windows_.Path());
    }
    const auto before = e2e::DirEntries(windows_.Path());
    const RunOutcome onLinux = RunIn(linux_.Path(), LinuxCommand(row.args));
    const RunOutcome onWindows = RunIn(windows_.Path(), WindowsCommand(row.args));
    EXPECT_EQ(onLinux.result.exitCode, row.exitCode) << onLinux.out;
    EXPECT_EQ(onWindows.result.exitCode, row.exitCode) << onWindows.out << onWindows.err;
    const auto linuxLines = Lines(onLinux.out);
    const auto windowsLines = Lines(onWindows.out);
    ASSERT_FALSE(linuxLines.empty());
    ASSERT_EQ(windowsLines.size(), linuxLines.size()) << onWindows.out << onWindows.err;
    EXPECT_EQ(windowsLines[0], linuxLines[0]);
    if (row.cause && !row.programsWords) {
        // The system's own text for the cause, never a bare number.
        EXPECT_FALSE(windowsLines[1].empty());
        EXPECT_EQ(windowsLines[1].rfind("Error 0x", 0), std::string::npos) << windowsLines[1];
    } else {
        EXPECT_EQ(windowsLines, linuxLines);
    }
    EXPECT_EQ(e2e::DirEntries(windows_.Path()), before);
    EXPECT_EQ(ReadAll(windows_ / "in.avi"), ReadAll(linux_ / "in.avi"));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsFailure, ::testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals of Windows' own: its names are blind to case, and '\\' separates too ----

struct WindowsRefusalRow {
    const char* name;
    std::vector<std::string> args;  // in a folder with in.avi and the folder sub
    int exitCode;
    std::string firstLine;
};

void PrintTo(const WindowsRefusalRow& row, std::ostream* os) {
    *os << row.name;
}

const WindowsRefusalRow kWindowsRefusalRows[] = {
    {"OutputIsTheInputInOtherCase",
     {"in.avi", "IN.AVI"},
     1,
     "Output file is the input file: IN.AVI"},
    {"ReportIsTheOutputInOtherCase",
     {"in.avi", "out.avi", "--report=OUT.AVI"},
     1,
     "Report file is the output file: OUT.AVI"},
    {"ReportIsTheInputThroughBackslashes",
     {"in.avi", "out.avi", "--report=sub\\..\\IN.avi"},
     1,
     "Report file is the input file: sub\\..\\IN.avi"},
    {"OutputEndsInABackslash", {"in.avi", "sub\\"}, 3, "Could not build graph to make: sub\\"},
    {"ReportIntoAMissingPipe",
     {"in.avi", "out.avi", "--report=\\\\.\\pipe\\vorlin-parity-none"},
     3,
     "Could not write report: \\\\.\\pipe\\vorlin-parity-none"},
};

class WindowsRefusal : public WindowsParity,
                       public ::testing::WithParamInterface<WindowsRefusalRow> {};

TEST_P(WindowsRefusal, RefusedBeforeAnythingIsWritten) {
    const WindowsRefusalRow& row = GetParam();
    Place("in.avi", CaptureBuilder(CaptureOptions{}).Build());
    MakeFolder(windows_.Path());
    const auto before = e2e::DirEntries(windows_.Path());
    const RunOutcome onWindows = RunIn(windows_.Path(), WindowsCommand(row.args));
    EXPECT_EQ(onWindows.result.exitCode, row.exitCode) << onWindows.out << onWindows.err;
    const auto lines = Lines(onWindows.out);
    ASSERT_FALSE(lines.empty()) << onWindows.err;
    EXPECT_EQ(lines[0], row.firstLine);
    EXPECT_EQ(e2e::DirEntries(windows_.Path()), before);
    EXPECT_EQ(ReadAll(windows_ / "in.avi"), ReadAll(linux_ / "in.avi"));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsRefusal, ::testing::ValuesIn(kWindowsRefusalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up: the run fails with the cause, leaves no file and keeps the earlier one.
TEST_F(WindowsParity, FullDiskKeepsTheEarlierFile) {
    testsupport::ScopedTmpfs disk(1024);
    if (!disk.Available())
        GTEST_SKIP() << disk.Reason();
    CaptureOptions o;
    o.frameCount = 120;
    const Bytes input = CaptureBuilder(o).Build();
    ASSERT_GT(input.size(), 1024u * 1024u);
    Place("in.avi", input);
    std::ofstream(disk / "out.avi") << "earlier";
    const auto before = e2e::DirEntries(disk.Path());
    const fs::path target = disk / "out.avi";
    const RunOutcome onWindows =
        RunIn(windows_.Path(), WindowsCommand({"in.avi", target.string()}));
    EXPECT_EQ(onWindows.result.exitCode, 4) << onWindows.out << onWindows.err;
    const auto lines = Lines(onWindows.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Could not complete output file: " + target.string() + ": ", 0),
              0u)
        << lines.back();
    EXPECT_EQ(e2e::DirEntries(disk.Path()), before);
    std::string earlier;
    std::ifstream(target) >> earlier;
    EXPECT_EQ(earlier, "earlier");
}

// Ctrl-C mid-write: the hidden file goes, an earlier file stays whole, and nothing says Done.
TEST_F(WindowsParity, CtrlCLeavesNothing) {
    const std::string sample = (fs::path(VORLIN_BINARY_DIR) / "bin" / "vorlin-sample").string();
    ASSERT_EQ(testsupport::RunProcess(
                  {sample, (windows_ / "in.avi").string(), "--size-mib", "1500", "--seed", "4"})
                  .exitCode,
              0);
    std::ofstream(windows_ / "out.avi") << "earlier";
    const auto before = e2e::DirEntries(windows_.Path());
    const fs::path previous = fs::current_path();
    fs::current_path(windows_.Path());
    testsupport::LiveProcess run(WindowsCommand({"in.avi", "out.avi", "-f25"}));
    fs::current_path(previous);
    ASSERT_TRUE(run.Started());
    // Once the writing pass has begun, the hidden file is there.
    ASSERT_TRUE(run.ReadUntil(
        [](const std::string& out) { return out.find("setup output file") != std::string::npos; },
        120));
    bool hidden = false;
    for (int i = 0; i < 200 && !hidden; ++i) {
        for (const std::string& name : e2e::DirEntries(windows_.Path()))
            hidden = hidden || name.rfind(".vorlin-", 0) == 0;
        if (!hidden)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(hidden) << "no hidden file while writing";
    run.Signal(SIGINT);  // Wine hands it to the program as Ctrl-C
    const testsupport::ProcessEnd end = run.Wait(120);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(run.Out().find("Done"), std::string::npos) << "the run was not stopped";
    EXPECT_EQ(e2e::DirEntries(windows_.Path()), before);
    std::string earlier;
    std::ifstream(windows_ / "out.avi") >> earlier;
    EXPECT_EQ(earlier, "earlier");
}

}  // namespace
