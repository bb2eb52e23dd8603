// SPDX-License-Identifier: Apache-2.0
// What the real vorlin program leaves in the output folder when it is stopped or fails: each
// stop signal in the middle of writing (on a file system with unnamed files and on one
// without) and in the step that puts the output and its report in place (held there by
// strace), output folders and paths it must refuse before reading the input, failures with
// their causes, a report that cannot be made ready, names the temporary file must not trip
// over, and the owner and permissions of a replaced file. Also: progress reaches a pipe while
// the pass runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "VorlinRun.h"
#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/common/Process.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using capture::CaptureBuilder;
using capture::CaptureOptions;

constexpr int kNobody = 65534;  // uid and gid of nobody / nogroup
// The longest path accepted: 258 characters as given (259 in full form).
constexpr std::size_t kLongestPath = 258;

// One entry of a folder as a run may change it.
struct Entry {
    fs::file_type type = fs::file_type::none;
    std::string md5;  // regular files
    std::string linkTarget;
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "mode " << std::oct << e.mode << std::dec << " owner " << e.owner << " group " << e.group
        << " md5 " << e.md5 << (e.linkTarget.empty() ? "" : " -> " + e.linkTarget);
}

using Snapshot = std::map<std::string, Entry>;

// Read in large pieces: a folder may hold a whole output when a row fails.
std::string DigestOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    testsupport::Md5 md5;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
        md5.Update({reinterpret_cast<const std::uint8_t*>(piece.data()),
                    static_cast<std::size_t>(in.gcount())});
    return md5.HexDigest();
}

Snapshot SnapshotOf(const fs::path& dir) {
    Snapshot snapshot;
    for (const auto& item : fs::directory_iterator(dir)) {
        Entry e;
        struct stat info {};
        if (lstat(item.path().c_str(), &info) != 0)
            continue;
        e.type = item.symlink_status().type();
        e.mode = info.st_mode & 07777;
        e.owner = info.st_uid;
        e.group = info.st_gid;
        if (e.type == fs::file_type::regular)
            e.md5 = DigestOf(item.path());
        else if (e.type == fs::file_type::symlink)
            e.linkTarget = fs::read_symlink(item.path()).string();
        snapshot[item.path().filename().string()] = e;
    }
    return snapshot;
}

// Size and change times: any write to the file changes them.
std::string StampOf(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return "(missing)";
    return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

std::string Describe(const Snapshot& s) {
    std::string text;
    for (const auto& [name, e] : s)
        text += name + " mode " + std::to_string(e.mode) + " " + e.md5 + "\n";
    return text;
}

void WriteText(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// Where the output folder is.
enum class Where {
    TempDir,   // a fresh folder on the usual file system, which has unnamed files
    Fuse,      // a FUSE file system without unnamed files: the named fallback
    ReadOnly,  // a read-only tmpfs
    FullDisk,  // a tmpfs far smaller than the output
};

// When the stop signal is sent.
enum class StopAt {
    Writing,       // in the delivery pass, with some of the output written
    OutputRename,  // while the rename of the output over the earlier one is held up
    ReportRename,  // with the output in place, while the rename of the report is held up
};

// Where --report points.
enum class ReportAt {
    None,
    Beside,    // out.json in the output folder
    FullDisk,  // out.json on a tmpfs with no room left
};

// What the folder holds after the run, against what it held before.
enum class Result {
    Unchanged,   // exactly as before: names, bytes, modes
    Written,     // as before, with the output added or put in its place, readable by ffprobe
    LeftHidden,  // as before but for one hidden temporary name (SIGKILL where none is unnamed)
};

struct SafetyCase {
    const char* name;
    Where where = Where::TempDir;
    std::string output = "out.avi";  // in the output folder
    std::function<void(const fs::path& folder)> prepare = {};
    bool bigInput = false;  // large enough to be stopped in the middle of writing
    int stopSignal = 0;     // sent once the delivery pass is writing, or as stopAt says
    StopAt stopAt = StopAt::Writing;
    ReportAt report = ReportAt::None;
    bool asNobody = false;  // run as nobody, so that permissions apply
    bool needsRoot = false;
    std::uint64_t fileSizeLimit = 0;
    std::string inputName = "in.avi";
    // The run ends with this code (when not stopped) and these lines, progress removed;
    // {out} is the output path, {outlen} its length, {report} the report's path.
    int exitCode = 0;
    std::vector<std::string> lines = {};
    Result result = Result::Unchanged;
};

void PrintTo(const SafetyCase& c, std::ostream* os) {
    *os << c.name;
}

const char kEarlier[] = "an earlier output that must survive";
const char kEarlierReport[] = "an earlier report";

// The name that makes the full path exactly as long as the limit allows; longer than the old
// temporary name ('.' NAME '.' 10 characters ".part") could take within 255 bytes.
std::string LongestName(const fs::path& folder) {
    return std::string(kLongestPath - folder.string().size() - 1 - 4, 'l') + ".avi";
}

std::string Expand(std::string text, const fs::path& folder) {
    const auto at = text.find("{longest}");
    if (at != std::string::npos)
        text.replace(at, 9, LongestName(folder));
    return text;
}

// Who an earlier output belongs to, as root can make it.
enum class Owner { Runner, OtherGroup, OtherOwnerAndGroup };

// An earlier output at the target, with permissions and an owner or group other than a new
// file's.
std::function<void(const fs::path&)> EarlierOutput(const std::string& name, fs::perms perms,
                                                   Owner owner = Owner::Runner) {
    return [=](const fs::path& folder) {
        const fs::path path = folder / Expand(name, folder);
        WriteText(path, kEarlier, perms);
        if (owner != Owner::Runner && geteuid() == 0) {
            const auto user = owner == Owner::OtherOwnerAndGroup ? kNobody : static_cast<uid_t>(-1);
            ASSERT_EQ(chown(path.c_str(), user, kNobody), 0);
        }
    };
}

// The same with an earlier report beside it.
std::function<void(const fs::path&)> EarlierOutputAndReport(const std::string& name,
                                                            fs::perms perms) {
    return [=](const fs::path& folder) {
        EarlierOutput(name, perms)(folder);
        WriteText(folder / "out.json", kEarlierReport, perms);
    };
}

// Something other than a folder or a file at the output path.
std::function<void(const fs::path&)> FifoAt(const std::string& name) {
    return [=](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / name).c_str(), 0644), 0); };
}

std::function<void(const fs::path&)> FolderAt(const std::string& name) {
    return [=](const fs::path& folder) { fs::create_directory(folder / name); };
}

const auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
const auto kGroupRead = kOwnerOnly | fs::perms::group_read;

const std::vector<std::string> kWritten = {"width,height 1280,720 format 1", "setup output file",
                                           "found 90 frames", "Done"};

const SafetyCase kSafetyCases[] = {
    // Stop signals in the middle of writing, where the output is an unnamed file.
    {.name = "InterruptNewOutput", .bigInput = true, .stopSignal = SIGINT},
    {.name = "TerminateEarlierOutputKept",
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGTERM},
    {.name = "HangUpEarlierOutputKept",
     .output = "out.mov",
     .prepare = EarlierOutput("out.mov", kOwnerOnly),
     .bigInput = true,
     .stopSignal = SIGHUP},
    {.name = "QuitEarlierOutputKept",
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGQUIT},
    {.name = "KillLeavesNothingAtAll",
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGKILL},
    // The same where the file system refuses unnamed files and a named one is removed by the
    // signal handler; only SIGKILL, which no handler sees, leaves the hidden name.
    {.name = "FallbackInterrupt",
     .where = Where::Fuse,
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGINT},
    {.name = "FallbackTerminate", .where = Where::Fuse, .bigInput = true, .stopSignal = SIGTERM},
    {.name = "FallbackHangUp",
     .where = Where::Fuse,
     .output = "out.mov",
     .prepare = EarlierOutput("out.mov", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGHUP},
    {.name = "FallbackQuit",
     .where = Where::Fuse,
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGQUIT},
    {.name = "FallbackKillLeavesOnlyAHiddenName",
     .where = Where::Fuse,
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .bigInput = true,
     .stopSignal = SIGKILL,
     .result = Result::LeftHidden},
    {.name = "FallbackWritesTheOutput",
     .where = Where::Fuse,
     .prepare = EarlierOutput("out.avi", kOwnerOnly),
     .lines = kWritten,
     .result = Result::Written},

    // Folders refused when the path is set, before the input is read: no "found" line.
    {.name = "MissingFolder",
     .output = "missing/out.avi",
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "No such file or directory"}},
    {.name = "FolderPartIsAFile",
     .output = "notes.txt/out.avi",
     .prepare = [](const fs::path& f) { WriteText(f / "notes.txt", "notes", kGroupRead); },
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Not a directory"}},
    {.name = "FolderNotWritable",
     .asNobody = true,
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Permission denied"}},
    {.name = "ReadOnlyFileSystem",
     .where = Where::ReadOnly,
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Read-only file system"}},
    {.name = "FolderInTheTargetsPlace",
     .prepare =
         [](const fs::path& f) {
             fs::create_directory(f / "out.avi");
             WriteText(f / "out.avi" / "inside", "inside", kGroupRead);
         },
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Is a directory"}},
    // A path that names a folder names no file, whatever its extension says.
    {.name = "DotAfterAFolder",
     .output = "d.avi/.",
     .prepare = FolderAt("d.avi"),
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Is a directory"}},
    {.name = "DotAfterAMovFolder",
     .output = "bar.mov/.",
     .prepare = FolderAt("bar.mov"),
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Is a directory"}},
    {.name = "DotDotAfterAFolder",
     .output = "d.avi/..",
     .prepare = FolderAt("d.avi"),
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Is a directory"}},
    {.name = "TrailingSlash",
     .output = "d.avi/",
     .prepare = FolderAt("d.avi"),
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}", "Is a directory"}},
    // What is not a file is never replaced: a FIFO or a device at the output path.
    {.name = "FifoAtTheOutput",
     .prepare = FifoAt("out.avi"),
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}",
               "Not a regular file: a FIFO, device or socket is never replaced"}},
    {.name = "DeviceNodeAtTheOutput",
     .prepare =
         [](const fs::path& f) {
             ASSERT_EQ(mknod((f / "out.avi").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
     .needsRoot = true,
     .exitCode = 3,
     .lines = {"Could not build graph to make: {out}",
               "Not a regular file: a FIFO, device or socket is never replaced"}},

    // Failures while writing, with their causes; the earlier output is kept.
    {.name = "FullDisk",
     .where = Where::FullDisk,
     .output = "out.mov",
     .prepare = EarlierOutput("out.mov", kOwnerOnly),
     .exitCode = 4,
     .lines = {"width,height 1280,720 format 1", "setup output file", "found 90 frames",
               "Could not complete output file: {out}: No space left on device"}},
    {.name = "FileTooLarge",
     .prepare = EarlierOutput("out.avi", kOwnerOnly),
     .fileSizeLimit = 256 * 1024,
     .exitCode = 4,
     .lines = {"width,height 1280,720 format 1", "setup output file", "found 90 frames",
               "Could not complete output file: {out}: File too large"}},
    // A report that cannot be made ready fails the run before anything is replaced: the
    // earlier output stays, and so does the earlier report.
    {.name = "ReportThatCannotBeMadeReadyReplacesNothing",
     .prepare = EarlierOutput("out.avi", kGroupRead),
     .report = ReportAt::FullDisk,
     .exitCode = 1,
     .lines = {"width,height 1280,720 format 1", "setup output file", "found 90 frames",
               "Could not write report: {report}: No space left on device",
               "Output file not written: {out}"}},

    // A stop signal in the step that puts the output and its report in place: from the
    // output's rename on, the files are whole and the run ends as a completed run.
    {.name = "TerminateDuringTheOutputsRename",
     .prepare = EarlierOutputAndReport("out.avi", kGroupRead),
     .stopSignal = SIGTERM,
     .stopAt = StopAt::OutputRename,
     .report = ReportAt::Beside,
     .lines = kWritten,
     .result = Result::Written},
    {.name = "InterruptAfterTheOutputsRename",
     .prepare = EarlierOutputAndReport("out.avi", kOwnerOnly),
     .stopSignal = SIGINT,
     .stopAt = StopAt::ReportRename,
     .report = ReportAt::Beside,
     .lines = kWritten,
     .result = Result::Written},
    {.name = "HangUpAfterTheOutputsRename",
     .output = "out.mov",
     .prepare = EarlierOutputAndReport("out.mov", kGroupRead),
     .stopSignal = SIGHUP,
     .stopAt = StopAt::ReportRename,
     .report = ReportAt::Beside,
     .lines = kWritten,
     .result = Result::Written},

    // Names.
    {.name = "LongestFullPath",
     .output = "{longest}",
     .prepare = EarlierOutput("{longest}", kGroupRead),
     .lines = kWritten,
     .result = Result::Written},
    {.name = "NamesThatAreNotUtf8",
     .output = "caf\xe9.avi",
     .inputName = "in\xff.avi",
     .lines = kWritten,
     .result = Result::Written},
    {.name = "PathTooLong",
     .output = std::string(300, 'p') + ".avi",
     .exitCode = 1,
     .lines = {"The output path is too long: {outlen} characters in full form, at most 259",
               "Need an AVI or MOV file for Output"}},

    // A replaced file keeps its permissions and group; a link at the target is replaced, and
    // the file it led to is kept.
    {.name = "ReplacementKeepsModeAndGroup",
     .prepare = EarlierOutput("out.avi", kGroupRead, Owner::OtherGroup),
     .lines = kWritten,
     .result = Result::Written},
    // Run as root over a user's file, the replacement stays the user's.
    {.name = "ReplacementKeepsTheOwner",
     .prepare = EarlierOutput("out.avi", kOwnerOnly, Owner::OtherOwnerAndGroup),
     .needsRoot = true,
     .lines = kWritten,
     .result = Result::Written},
    {.name = "SymbolicLinkReplacedItsFileKept",
     .prepare =
         [](const fs::path& f) {
             WriteText(f / "elsewhere.avi", kEarlier, kOwnerOnly);
             fs::create_symlink("elsewhere.avi", f / "out.avi");
         },
     .lines = kWritten,
     .result = Result::Written},
};

// Percentages printed after the given position of the output, in order.
std::vector<int> PercentsAfter(const std::string& out, std::size_t from) {
    std::vector<int> percents;
    static const std::string kMark = "%\b\b\b\b";
    for (std::size_t mark; (mark = out.find(kMark, from)) != std::string::npos;
         from = mark + kMark.size()) {
        if (mark >= 3)
            percents.push_back(std::atoi(out.substr(mark - 3, 3).c_str()));
    }
    return percents;
}

// The descriptors of a process that lead to files without a name in folder.
int UnnamedFilesIn(pid_t pid, const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind(folder.string() + "/", 0) == 0 && target.size() >= 10 &&
            target.compare(target.size() - 10, 10, " (deleted)") == 0)
            ++count;
    }
    return count;
}

// One large capture, made on first use, for the rows stopped in the middle of writing.
fs::path BigCapture() {
    static const testsupport::TempDir dir("vorlin-big");
    static const fs::path path = [] {
        CaptureOptions o;
        o.frameCount = 2400;
        o.minFrameBytes = 40000;
        o.maxFrameBytes = 80000;
        CaptureBuilder(o).WriteTo(dir / "big.avi");
        return dir / "big.avi";
    }();
    return path;
}

class OutputSafetyTest : public ::testing::TestWithParam<SafetyCase> {};

// Fills a file system up to its last byte.
void FillUp(const fs::path& folder) {
    const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> piece(4096, 'f');
    while (write(fd, piece.data(), piece.size()) > 0) {
    }
    while (write(fd, piece.data(), 1) > 0) {
    }
    close(fd);
}

// The program vorlin runs under strace, with the renameat that puts the output (the first)
// or the report (the second) in place held up for two seconds: a real run held in the step a
// stop signal must not be able to split.
std::vector<std::string> HeldAtRename(StopAt stopAt, std::vector<std::string> run) {
    // A sanitizer build's leak check cannot work under ptrace; the rest of its checks can. The
    // last setting of an option wins.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string noLeakCheck = "ASAN_OPTIONS=";
    if (sanitizer != nullptr && *sanitizer != '\0')
        noLeakCheck += std::string(sanitizer) + ":";
    noLeakCheck += "detect_leaks=0";
    const std::string inject = std::string("inject=renameat:delay_enter=2000000:when=") +
                               (stopAt == StopAt::OutputRename ? "1" : "2");
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-E", noLeakCheck};
    for (const std::string& filter : {std::string("trace=renameat"), inject})
        argv.insert(argv.end(), {"-e", filter});
    argv.insert(argv.end(), run.begin(), run.end());
    return argv;
}

// The child of a process that runs program (vorlin under strace, which also starts short-lived
// children of its own to learn what the kernel offers); 0 when there is none yet.
pid_t ChildRunning(pid_t parent, const fs::path& program) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    std::error_code error;
    for (pid_t child = 0; in >> child;) {
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) ==
            fs::canonical(program))
            return child;
    }
    return 0;
}

// Waits (at most 60 s) until holds() is true.
bool WaitFor(const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_P(OutputSafetyTest, FolderHoldsWhatTheRunPromises) {
    const SafetyCase& c = GetParam();
    if ((c.asNobody || c.needsRoot || c.where != Where::TempDir ||
         c.report == ReportAt::FullDisk) &&
        geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const bool heldByStrace = c.stopAt != StopAt::Writing;
    if (heldByStrace && !fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "needs strace";
    // Short folder names, so the longest full path leaves a long file name.
    testsupport::TempDir inputDir("vi");
    testsupport::TempDir outputDir("vo");
    std::optional<testsupport::ScopedTmpfs> tmpfs;
    std::optional<testsupport::ScopedBindfs> fuse;
    fs::path folder = outputDir.Path();
    if (c.where == Where::ReadOnly || c.where == Where::FullDisk) {
        tmpfs.emplace(c.where == Where::FullDisk ? 128 : 64, c.where == Where::ReadOnly);
        if (!tmpfs->Available())
            GTEST_SKIP() << tmpfs->Reason();
        folder = tmpfs->Path();
    } else if (c.where == Where::Fuse) {
        fuse.emplace();
        if (!fuse->Available())
            GTEST_SKIP() << fuse->Reason();
        folder = fuse->Path();
    }
    // The report's folder: the output's, or a tmpfs already full.
    std::optional<testsupport::ScopedTmpfs> reportDisk;
    fs::path reportFolder = folder;
    if (c.report == ReportAt::FullDisk) {
        reportDisk.emplace(64);
        if (!reportDisk->Available())
            GTEST_SKIP() << reportDisk->Reason();
        reportFolder = reportDisk->Path();
        WriteText(reportFolder / "out.json", kEarlierReport, kGroupRead);
        FillUp(reportFolder);
    }
    const fs::path report = reportFolder / "out.json";
    // The input, readable by nobody too.
    fs::permissions(inputDir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    fs::path input = inputDir / c.inputName;
    if (c.bigInput)
        input = BigCapture();
    else
        CaptureBuilder().WriteTo(input);
    fs::path program = e2e::VorlinBinary();
    if (c.asNobody) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
        // Where the build lives may be closed to nobody; a copy beside the input is not.
        fs::copy_file(program, inputDir / "vorlin");
        program = inputDir / "vorlin";
    }

    // The large capture is only looked at, not hashed: reading it costs more than a row.
    const std::string inputHash = c.bigInput ? "" : e2e::FileMd5(input);
    const std::string inputStamp = StampOf(input);
    if (c.prepare)
        c.prepare(folder);
    const fs::path output = folder / Expand(c.output, folder);
    if (c.output == "{longest}") {
        ASSERT_GE(output.filename().string().size(), 240u) << "temp folder path too long";
    }
    const Snapshot before = SnapshotOf(folder);
    const Snapshot reportFolderBefore = SnapshotOf(reportFolder);
    const ino_t earlierOutput = InodeOf(output);

    testsupport::LiveProcessOptions options;
    if (c.asNobody) {
        options.runAsUid = kNobody;
        options.runAsGid = kNobody;
    }
    options.fileSizeLimit = c.fileSizeLimit;
    // No counting pass: the delivery pass comes second.
    std::vector<std::string> argv = {program.string(), input.string(), output.string(), "-f29.97"};
    if (c.report != ReportAt::None)
        argv.push_back("--report=" + report.string());
    testsupport::LiveProcess run(heldByStrace ? HeldAtRename(c.stopAt, argv) : argv, options);
    ASSERT_TRUE(run.Started());

    const bool stoppedMidWrite = c.stopSignal != 0 && !heldByStrace;
    if (stoppedMidWrite) {
        // In the delivery pass, with some of the output written.
        const auto writing = [](const std::string& out) {
            const std::size_t setUp = out.find("setup output file\n");
            if (setUp == std::string::npos)
                return false;
            const std::vector<int> percents = PercentsAfter(out, setUp);
            return !percents.empty() && percents.back() >= 5;
        };
        ASSERT_TRUE(run.ReadUntil(writing, 120)) << "never reached the delivery pass\n"
                                                 << e2e::WithoutProgress(run.Out()) << run.Err();
        // Held still while the folder is looked at, so what is seen is the state the
        // signal meets.
        run.Signal(SIGSTOP);
        const Snapshot during = SnapshotOf(folder);
        if (c.where == Where::TempDir) {
            EXPECT_EQ(during, before) << "a name appeared while writing\n" << Describe(during);
            EXPECT_EQ(UnnamedFilesIn(run.Pid(), folder), 1) << "no unnamed file being written";
        } else {
            EXPECT_EQ(during.size(), before.size() + 1) << "no hidden file being written";
        }
        run.Signal(c.stopSignal);
        run.Signal(SIGCONT);
    } else if (c.stopSignal != 0) {
        pid_t vorlin = 0;
        ASSERT_TRUE(WaitFor([&] { return (vorlin = ChildRunning(run.Pid(), program)) > 0; }))
            << "strace started no vorlin";
        // The output's rename is held up once its passing name has been linked; the report's
        // once the output has its new inode.
        const auto inTheWindow = [&] {
            if (c.stopAt == StopAt::ReportRename)
                return InodeOf(output) != earlierOutput;
            for (const auto& item : fs::directory_iterator(folder))
                if (item.path().filename().string().rfind(".vorlin-", 0) == 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitFor(inTheWindow)) << "the run never reached the rename";
        kill(vorlin, c.stopSignal);
    }
    const testsupport::ProcessEnd end = run.Wait(180);
    ASSERT_FALSE(end.timedOut) << e2e::WithoutProgress(run.Out());
    const std::string out = e2e::WithoutProgress(run.Out());

    if (stoppedMidWrite) {
        EXPECT_EQ(end.signal, c.stopSignal) << "exit code " << end.exitCode << "\n" << out;
        EXPECT_EQ(out.find("Done"), std::string::npos) << "the run finished before the signal";
    } else {
        EXPECT_EQ(end.signal, 0) << out << run.Err();
        EXPECT_EQ(end.exitCode, c.exitCode) << out << run.Err();
        std::vector<std::string> want;
        for (std::string line : c.lines) {
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"{outlen}",
                                                      std::to_string(output.string().size())},
                  {"{out}", output.string()},
                  {"{report}", report.string()}}) {
                const auto at = line.find(key);
                if (at != std::string::npos)
                    line.replace(at, key.size(), value);
            }
            want.push_back(line);
        }
        EXPECT_EQ(e2e::Lines(out), want) << run.Err();
        EXPECT_EQ(run.Err(), "");
    }
    EXPECT_EQ(StampOf(input), inputStamp) << "the input changed";
    if (!c.bigInput) {
        EXPECT_EQ(e2e::FileMd5(input), inputHash) << "the input changed";
    }
    if (reportFolder != folder) {
        EXPECT_EQ(SnapshotOf(reportFolder), reportFolderBefore) << "the report's folder changed";
    }

    const Snapshot after = SnapshotOf(folder);
    const std::string outputName = output.filename().string();
    switch (c.result) {
        case Result::Unchanged:
            EXPECT_EQ(after, before) << "before:\n"
                                     << Describe(before) << "after:\n"
                                     << Describe(after);
            break;
        case Result::LeftHidden: {
            Snapshot hiddenGone = after;
            std::erase_if(hiddenGone, [](const auto& item) {
                return item.first.rfind(".vorlin-", 0) == 0 && item.first.size() == 23;
            });
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(hiddenGone, before) << Describe(after);
            break;
        }
        case Result::Written: {
            Snapshot others = after;
            Snapshot othersBefore = before;
            for (const std::string& name : {outputName, report.filename().string()}) {
                others.erase(name);
                othersBefore.erase(name);
            }
            EXPECT_EQ(others, othersBefore) << "other files changed:\n" << Describe(after);
            ASSERT_TRUE(after.count(outputName)) << Describe(after);
            const Entry& written = after.at(outputName);
            EXPECT_EQ(written.type, fs::file_type::regular);
            const auto earlier = before.find(outputName);
            if (earlier != before.end() && earlier->second.type == fs::file_type::regular) {
                EXPECT_EQ(written.mode, earlier->second.mode) << "the mode was not kept";
                EXPECT_EQ(written.group, earlier->second.group) << "the group was not kept";
                EXPECT_EQ(written.owner, earlier->second.owner) << "the owner was not kept";
            }
            const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
            EXPECT_EQ(probe.exitCode, 0);
            EXPECT_EQ(probe.errors, "");
            const testsupport::ProbeStream* video = probe.StreamOfType("video");
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(probe.PacketsOf(video->index).size(), 90u);
            if (c.report == ReportAt::Beside) {
                // The report is the new run's and tells of the file now in place.
                std::ifstream in(report);
                const nlohmann::json account = nlohmann::json::parse(in, nullptr, false);
                ASSERT_FALSE(account.is_discarded()) << "the report is not the new one";
                EXPECT_EQ(account["exitCode"], 0);
                EXPECT_EQ(account["output"]["written"], true);
                EXPECT_EQ(account["output"]["bytes"], fs::file_size(output));
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputSafetyTest, ::testing::ValuesIn(kSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Progress reaches a pipe while the pass runs, not all at once at the end, and its bytes are
// the usual ones: each print a three-place percentage and four backspaces.
TEST(ProgressTest, PercentagesArriveWhileThePassRuns) {
    testsupport::TempDir dir("vorlin-progress");
    CaptureOptions o;
    o.frameCount = 1200;
    o.minFrameBytes = 40000;
    o.maxFrameBytes = 80000;
    CaptureBuilder(o).WriteTo(dir / "in.avi");
    testsupport::LiveProcess run(
        {e2e::VorlinBinary().string(), (dir / "in.avi").string(), (dir / "out.avi").string()});
    ASSERT_TRUE(run.Started());

    std::string first;
    while (first.find('%') == std::string::npos) {
        const std::string more = run.ReadSome(60);
        ASSERT_FALSE(more.empty()) << "the output ended without a percentage:\n" << run.Out();
        first += more;
    }
    EXPECT_EQ(first.find("found"), std::string::npos)
        << "the first percentage came only with the end of the pass:\n"
        << e2e::WithoutProgress(first);

    const testsupport::ProcessEnd end = run.Wait(180);
    ASSERT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
    const std::string out = run.Out();
    EXPECT_EQ(e2e::WithoutProgress(out).find_first_of("%\b"), std::string::npos)
        << "a progress print of another form";
    // Three passes (probe, count, write), each at most 0..100.
    const std::vector<int> percents = PercentsAfter(out, 0);
    EXPECT_LE(percents.size(), 3u * 101u);
    EXPECT_EQ(percents.back(), 100);
    const std::vector<std::string> lines = e2e::Lines(e2e::WithoutProgress(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Done");
}

}  // namespace
