// SPDX-License-Identifier: Apache-2.0
// OutputFile: the temporary file it writes, how that file takes the target's place, what an
// abandoned or signalled run leaves behind, and the check of a target before anything is made.
#include "platform/file/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

constexpr gid_t kOtherGroup = 65534;  // nogroup: one the files here do not have by default
constexpr uid_t kOtherUser = 65534;   // nobody

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> EntriesOf(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether this file system gives unnamed files at all; decided here, apart from OutputFile.
bool FolderTakesUnnamedFiles(const std::string& dir) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A unix socket bound at path, as a server leaves one; the caller closes it.
int BoundSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HRESULT FromErrno(int err) {
    return HRESULT_FROM_WIN32(static_cast<std::int32_t>(Win32ErrorFromErrno(err)));
}

class OutputFileTest : public testing::TestWithParam<TemporaryFile> {
  protected:
    std::vector<std::string> Entries() const { return EntriesOf(Dir()); }
    std::string Dir() const { return dir_.Path().string(); }
    // While a file is open, the folder shows a hidden temporary name only for Named.
    std::size_t EntriesWhileOpen(std::size_t before) const {
        return GetParam() == TemporaryFile::Named ? before + 1 : before;
    }

    testsupport::TempDir dir_{"vorlin-outputfile"};
};

TEST_P(OutputFileTest, NothingExistsBeforeOpen) {
    OutputFile file(Dir() + "/out.avi", 4096, GetParam());
    EXPECT_TRUE(Entries().empty());
}

TEST_P(OutputFileTest, HoldsTheFileAsAskedWhereTheFileSystemAllows) {
    OutputFile file(Dir() + "/out.avi", 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    const bool unnamed = GetParam() == TemporaryFile::Unnamed && FolderTakesUnnamedFiles(Dir());
    EXPECT_EQ(file.Holding(), unnamed ? TemporaryFile::Unnamed : TemporaryFile::Named);
    const std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), unnamed ? 0u : 1u);
    if (!unnamed) {
        // Hidden, and of a length that does not depend on the target's.
        EXPECT_EQ(entries[0].rfind(".vorlin-", 0), 0u) << entries[0];
        EXPECT_EQ(entries[0].size(), std::string(".vorlin-0123456789.part").size());
    }
}

TEST_P(OutputFileTest, AppendsPatchesAndCommitsOverTheTarget) {
    const std::string target = Dir() + "/out.avi";
    WriteText(target, "earlier file");
    // A small buffer makes the patches land both inside and behind it.
    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        std::string piece = "chunk" + std::to_string(i) + ";";
        ASSERT_EQ(file.Append(piece.data(), piece.size()), S_OK);
        expected += piece;
    }
    std::string big(100000, 'x');
    ASSERT_EQ(file.Append(big.data(), big.size()), S_OK);
    expected += big;
    ASSERT_EQ(file.Write(0, "HEAD", 4), S_OK);  // long flushed: goes to the file
    expected.replace(0, 4, "HEAD");
    ASSERT_EQ(file.Write(expected.size() - 2, "ZZ", 2), S_OK);
    expected.replace(expected.size() - 2, 2, "ZZ");
    EXPECT_EQ(file.Size(), expected.size());
    EXPECT_EQ(Read(target), "earlier file");  // untouched until commit
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Read(target), expected);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.avi"});
}

TEST_P(OutputFileTest, CommitWithoutAnEarlierFileLeavesOnlyTheTarget) {
    const std::string target = Dir() + "/new.mov";
    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("movie", 5), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Read(target), "movie");
    EXPECT_EQ(Entries(), std::vector<std::string>{"new.mov"});
}

TEST_P(OutputFileTest, AbandonKeepsTheEarlierFileAndLeavesNoTemporary) {
    const std::string target = Dir() + "/out.mov";
    WriteText(target, "earlier file");
    {
        OutputFile file(target, 4096, GetParam());
        ASSERT_EQ(file.Open(), S_OK);
        ASSERT_EQ(file.Append("new", 3), S_OK);
        EXPECT_EQ(Entries().size(), file.Holding() == TemporaryFile::Named ? 2u : 1u);
    }  // destroyed without commit
    EXPECT_EQ(Read(target), "earlier file");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.mov"});
}

TEST_P(OutputFileTest, MissingDirectoryFailsAndTheFailureSticks) {
    OutputFile file(Dir() + "/no/such/dir/out.avi", 4096, GetParam());
    HRESULT hr = file.Open();
    EXPECT_EQ(hr, FromErrno(ENOENT));
    EXPECT_EQ(file.Append("x", 1), hr);
    EXPECT_EQ(file.Commit(), hr);
}

TEST_P(OutputFileTest, FolderInTheTargetsPlaceFailsTheCommitAndCleansUp) {
    const std::string target = Dir() + "/taken";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((target + "/inside").c_str(), 0755), 0);
    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("data", 4), S_OK);
    EXPECT_EQ(file.Commit(), FromErrno(EISDIR));
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
    EXPECT_EQ(EntriesOf(target), std::vector<std::string>{"inside"});
}

// The temporary name does not grow with the target's: a target name as long as the file
// system allows still works.
TEST_P(OutputFileTest, LongestNameTheFileSystemTakes) {
    const std::string name = std::string(251, 'n') + ".avi";
    const std::string target = Dir() + "/" + name;
    WriteText(target, "earlier");
    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("data", 4), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Read(target), "data");
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

// Prepared, the file is complete and synced but nothing is in the target's place; dropped
// then, it leaves the earlier file as it was.
TEST_P(OutputFileTest, PreparedFileWaitsForItsCommit) {
    const std::string target = Dir() + "/out.avi";
    WriteText(target, "earlier file");
    {
        OutputFile file(target, 4096, GetParam());
        ASSERT_EQ(file.Open(), S_OK);
        ASSERT_EQ(file.Append("prepared", 8), S_OK);
        ASSERT_EQ(file.Prepare(), S_OK);
        EXPECT_EQ(file.Size(), 8u);
        EXPECT_EQ(Read(target), "earlier file");
        EXPECT_EQ(Entries().size(), EntriesWhileOpen(1));
    }
    EXPECT_EQ(Read(target), "earlier file");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.avi"});

    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("prepared", 8), S_OK);
    ASSERT_EQ(file.Prepare(), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    EXPECT_EQ(Read(target), "prepared");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.avi"});
}

// As root, the earlier file's owner too: a user's file replaced by root stays the user's.
TEST_P(OutputFileTest, ReplacementKeepsTheEarlierFilesModeOwnerAndGroup) {
    const std::string target = Dir() + "/out.avi";
    WriteText(target, "earlier");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const bool mayChangeOwner = geteuid() == 0;
    if (mayChangeOwner) {
        ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherGroup), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("data", 4), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
}

// A symbolic link at the target is replaced itself; the file it led to stays as it was.
TEST_P(OutputFileTest, SymbolicLinkAtTheTargetIsReplacedNotFollowed) {
    const std::string elsewhere = Dir() + "/elsewhere.avi";
    const std::string target = Dir() + "/out.avi";
    WriteText(elsewhere, "the file the link led to");
    ASSERT_EQ(symlink("elsewhere.avi", target.c_str()), 0);
    OutputFile file(target, 4096, GetParam());
    ASSERT_EQ(file.Open(), S_OK);
    ASSERT_EQ(file.Append("data", 4), S_OK);
    ASSERT_EQ(file.Commit(), S_OK);
    struct stat info {};
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Read(target), "data");
    EXPECT_EQ(Read(elsewhere), "the file the link led to");
}

INSTANTIATE_TEST_SUITE_P(Holdings, OutputFileTest,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const auto& info) {
                             return info.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

// A stop signal while the file is written: in a child process, a real signal, the child's
// end by that signal, and nothing of the run left in the folder.
struct SignalCase {
    const char* name;
    TemporaryFile temporary;
    int signal;
    bool ignored = false;    // the child starts with the signal ignored (a background job)
    bool committed = false;  // the file was committed before the signal: it must stay
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

const SignalCase kSignalCases[] = {
    {"NamedInterrupt", TemporaryFile::Named, SIGINT},
    {"NamedTerminate", TemporaryFile::Named, SIGTERM},
    {"NamedHangUp", TemporaryFile::Named, SIGHUP},
    {"NamedQuit", TemporaryFile::Named, SIGQUIT},
    {"NamedBrokenPipe", TemporaryFile::Named, SIGPIPE},
    {"NamedIgnoredInterruptStaysIgnored", TemporaryFile::Named, SIGINT, true},
    {"UnnamedTerminate", TemporaryFile::Unnamed, SIGTERM},
    {"NamedTerminateAfterCommit", TemporaryFile::Named, SIGTERM, false, true},
};

class OutputFileSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(OutputFileSignalTest, StopSignalLeavesNothingAndEndsTheProcess) {
    const SignalCase& c = GetParam();
    testsupport::TempDir dir("vorlin-outputfile-signal");
    const std::string target = (dir / "out.avi").string();
    WriteText(target, "earlier file");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(s, SIG_DFL);
        if (c.ignored)
            std::signal(c.signal, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        OutputFile file(target, 4096, c.temporary);
        if (file.Open() != S_OK || file.Append("partial", 7) != S_OK)
            _exit(2);
        const char holding = file.Holding() == TemporaryFile::Named && !c.committed ? 'N' : 'U';
        if (c.committed && file.Commit() != S_OK)
            _exit(2);
        if (write(ready[1], &holding, 1) != 1)
            _exit(3);
        for (;;)
            pause();
    }
    close(ready[1]);
    char holding = 0;
    ASSERT_EQ(read(ready[0], &holding, 1), 1) << "the child could not open its file";
    close(ready[0]);
    EXPECT_EQ(EntriesOf(dir.Path()).size(), holding == 'N' ? 2u : 1u);

    kill(child, c.signal);
    // An ignored signal does nothing; the one after it ends the child. Had the first been
    // handled, it would be the one the child ended by (lower signals are delivered first).
    if (c.ignored)
        kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.ignored ? SIGTERM : c.signal);
    EXPECT_EQ(EntriesOf(dir.Path()), std::vector<std::string>{"out.avi"});
    EXPECT_EQ(Read(target), c.committed ? "partial" : "earlier file");
}

INSTANTIATE_TEST_SUITE_P(Signals, OutputFileSignalTest, testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check made when the output path is set, before the input is read.
struct TargetCase {
    const char* name;
    const char* target;     // under the test's folder
    int err;                // 0: accepted
    bool notAFile = false;  // refused as what it is: a FIFO, a device or a socket
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

const TargetCase kTargetCases[] = {
    {"NewFileInAFolder", "out.avi", 0},
    {"EarlierFile", "earlier.avi", 0},
    {"MissingFolder", "missing/out.avi", ENOENT},
    {"FolderPartIsAFile", "earlier.avi/out.avi", ENOTDIR},
    {"FolderInTheTargetsPlace", "folder", EISDIR},
    // A path that names a folder as it is written is refused as one.
    {"DotAfterAFolder", "folder/.", EISDIR},
    {"DotDotAfterAFolder", "folder/..", EISDIR},
    {"TrailingSlash", "folder/", EISDIR},
    {"FifoInTheTargetsPlace", "fifo.avi", 0, true},
    {"SocketInTheTargetsPlace", "socket.avi", 0, true},
    // A link is the user's own: it is replaced, and the FIFO it leads to is left alone.
    {"LinkToAFifo", "link.avi", 0},
    {"NameLongerThanTheFileSystemTakes",
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.avi",
     ENAMETOOLONG},
};

class CheckTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(CheckTargetTest, FindsWhatWouldFailAndMakesNothing) {
    const TargetCase& c = GetParam();
    testsupport::TempDir dir("vorlin-checktarget");
    WriteText((dir / "earlier.avi").string(), "earlier");
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.avi").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.avi", (dir / "link.avi").c_str()), 0);
    const int socketFd = BoundSocket((dir / "socket.avi").string());
    ASSERT_GE(socketFd, 0);
    const std::vector<std::string> before = EntriesOf(dir.Path());
    const HRESULT expected = c.notAFile   ? HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)
                             : c.err == 0 ? S_OK
                                          : FromErrno(c.err);
    EXPECT_EQ(OutputFile::CheckTarget((dir / c.target).string()), expected);
    close(socketFd);
    EXPECT_EQ(EntriesOf(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, CheckTargetTest, testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A device node is refused like a FIFO: as root, replacing one would take it from everyone.
TEST(CheckTarget, DeviceNodeIsRefused) {
    testsupport::TempDir dir("vorlin-checktarget");
    const std::string node = (dir / "null.avi").string();
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "needs root to make a device node";
    EXPECT_EQ(OutputFile::CheckTarget(node), HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE));
    struct stat info {};
    ASSERT_EQ(lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(CheckTarget, ReadOnlyFolderIsRefused) {
    testsupport::ScopedTmpfs readOnly(64, true);
    if (!readOnly.Available())
        GTEST_SKIP() << readOnly.Reason();
    EXPECT_EQ(OutputFile::CheckTarget((readOnly / "out.avi").string()), FromErrno(EROFS));
}

}  // namespace
