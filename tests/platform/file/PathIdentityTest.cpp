// SPDX-License-Identifier: Apache-2.0
// Whether two paths name one file, decided by the file system on real folders, links and a
// bind mount; and which paths lead to a stream (descriptors, devices, FIFOs, sockets).
#include "platform/file/PathIdentity.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder the rows' paths lead into:
//   file.avi, hard.avi (a hard link of it), soft.avi -> file.avi, here -> .,
//   a/b/ and L -> a/b, fifo, socket, toStderr -> /dev/stderr
class Scratch {
  public:
    // The links are relative (file.avi, ., a/b, fifo), so they resolve inside the scratch folder
    // wherever TempDir puts it; only toStderr leads outside, to /dev/stderr.
    Scratch() {
        std::ofstream(dir_ / "file.avi") << "a file";
        fs::create_hard_link(dir_ / "file.avi", dir_ / "hard.avi");
        fs::create_symlink("file.avi", dir_ / "soft.avi");
        fs::create_directory_symlink(".", dir_ / "here");
        fs::create_directories(dir_ / "a" / "b");
        // L leads two levels down, so L/.. in the file system is a, while cutting the text alone
        // would give the scratch folder itself; the DotDotAfterALink row rests on that difference.
        fs::create_directory_symlink("a/b", dir_ / "L");
        mkfifo((dir_ / "fifo").c_str(), 0644);
        fs::create_symlink("fifo", dir_ / "toFifo");
        fs::create_symlink("/dev/stderr", dir_ / "toStderr");
        // Binding a Unix socket leaves a socket node at dir_/socket for the Socket row; socket_
        // keeps the descriptor until the destructor closes it.
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf copies the path into the fixed sun_path array, cutting it short but still
        // ending it with a NUL if the scratch path is too long.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "socket").c_str());
        (void)bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~Scratch() { close(socket_); }

    // Joins a row's relative name onto the scratch folder as text, e.g. "a/b/../new.avi" becomes
    // "<folder>/a/b/../new.avi", with the dot-dot left in for the function under test.
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
    const fs::path& Path() const { return dir_.Path(); }

  private:
    testsupport::TempDir dir_{"vorlin-identity"};
    int socket_ = -1;
};

struct SameCase {
    const char* name;
    const char* a;  // under the scratch folder
    const char* b;
    // The expected answer, checked with a and b in both orders.
    bool same;
};

void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.name;
}

// Most rows name new.avi, which the Scratch never creates, so the answer for a file not yet made
// rests on its folder; a missing folder gives false even for one path twice.
const SameCase kSameCases[] = {
    {"OnePath", "new.avi", "new.avi", true},
    {"ThroughALinkToTheFolder", "here/new.avi", "new.avi", true},
    {"DotDotAfterALink", "L/../new.avi", "a/new.avi", true},
    {"DotDotInTheText", "a/b/../new.avi", "a/new.avi", true},
    {"SameNameInAnotherFolder", "a/new.avi", "a/b/new.avi", false},
    {"OtherName", "new.avi", "other.avi", false},
    {"HardLink", "hard.avi", "file.avi", true},
    {"SymbolicLinkToTheFile", "soft.avi", "file.avi", true},
    {"SymbolicLinkToTheFileThroughALinkedFolder", "L/../../soft.avi", "here/file.avi", true},
    {"FolderNamesNoFile", "a/.", "a/.", false},
    {"MissingFolderNamesNoFile", "missing/new.avi", "missing/new.avi", false},
};

class PathsNameOneFileTest : public testing::TestWithParam<SameCase> {};

TEST_P(PathsNameOneFileTest, DecidedByTheFileSystem) {
    const SameCase& c = GetParam();
    // A fresh scratch folder for each row, so no row sees entries another row made.
    const Scratch scratch;
    EXPECT_EQ(PathsNameOneFile(scratch / c.a, scratch / c.b), c.same);
    // The swapped call checks that the answer does not depend on argument order.
    EXPECT_EQ(PathsNameOneFile(scratch / c.b, scratch / c.a), c.same);
}

// The row's name becomes the test name's suffix, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, PathsNameOneFileTest, testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bind mount of a folder shows the same folder: the same device and inode.
TEST(PathsNameOneFile, ThroughABindMount) {
    const Scratch scratch;
    fs::create_directory(scratch.Path() / "bound");
    // MS_BIND makes bound show a's contents; without the privilege to mount, the call fails and
    // the test is skipped rather than failed.
    if (mount((scratch / "a").c_str(), (scratch / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "needs root to bind-mount a folder";
    EXPECT_TRUE(PathsNameOneFile(scratch / "bound/new.avi", scratch / "a/new.avi"));
    // bound shows a, not the scratch root, so its new.avi is not the top-level one.
    EXPECT_FALSE(PathsNameOneFile(scratch / "bound/new.avi", scratch / "new.avi"));
    // Undone before the Scratch is destroyed, so bound is an ordinary empty folder again by then.
    umount((scratch / "bound").c_str());
}

struct StreamCase {
    const char* name;
    std::string path;  // "{s}" stands for the scratch folder
    PathStream::Kind kind;
    // Given only for Descriptor rows; every other row expects -1.
    int descriptor = -1;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// Links to a FIFO or to /dev/stderr are expected to be judged by what they lead to, while a link
// to a file stays None like the file.
const StreamCase kStreamCases[] = {
    {"DevNull", "/dev/null", PathStream::Kind::Opened},
    {"Fifo", "{s}/fifo", PathStream::Kind::Opened},
    {"LinkToAFifo", "{s}/toFifo", PathStream::Kind::Opened},
    {"Socket", "{s}/socket", PathStream::Kind::Socket},
    {"DevStdout", "/dev/stdout", PathStream::Kind::Descriptor, 1},
    {"DevFd", "/dev/fd/0", PathStream::Kind::Descriptor, 0},
    {"ProcSelfFd", "/proc/self/fd/2", PathStream::Kind::Descriptor, 2},
    {"LinkToDevStderr", "{s}/toStderr", PathStream::Kind::Descriptor, 2},
    // Not open: still a descriptor, which the writer then finds closed.
    {"DescriptorNotOpen", "/proc/self/fd/987", PathStream::Kind::Descriptor, 987},
    {"File", "{s}/file.avi", PathStream::Kind::None},
    {"LinkToAFile", "{s}/soft.avi", PathStream::Kind::None},
    {"Nothing", "{s}/new.json", PathStream::Kind::None},
    {"Folder", "{s}/a", PathStream::Kind::None},
};

class StreamAtPathTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamAtPathTest, FindsWhatThePathLeadsTo) {
    const StreamCase& c = GetParam();
    const Scratch scratch;
    std::string path = c.path;
    // A leading "{s}" is swapped for the scratch folder: substr(3) drops those three characters,
    // so "{s}/fifo" becomes "<folder>/fifo"; absolute rows such as /dev/null pass unchanged.
    if (path.rfind("{s}", 0) == 0)
        path = scratch.Path().string() + path.substr(3);
    const PathStream stream = StreamAtPath(path);
    EXPECT_EQ(stream.kind, c.kind);
    // Checked for every row, so a result of any other kind must also leave descriptor at -1.
    EXPECT_EQ(stream.descriptor, c.descriptor);
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamAtPathTest, testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
