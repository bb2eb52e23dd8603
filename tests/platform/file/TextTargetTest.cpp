// SPDX-License-Identifier: Apache-2.0
// A whole text written to a path: streams (a FIFO with its reader, a pipe behind /proc/self/fd,
// a descriptor in append mode, a socket, /dev/null) are written into and stay what they were;
// a file is replaced only at the commit; and the check made before the work.
#include "platform/file/TextTarget.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/WinError.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kText = "{\"report\": true}\n";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Everything a descriptor gives until its end.
std::string ReadAll(int fd) {
    std::string text;
    char piece[4096];
    for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(n));
    return text;
}

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

HRESULT FromErrno(int err) {
    return HRESULT_FROM_WIN32(static_cast<std::int32_t>(Win32ErrorFromErrno(err)));
}

TEST(TextTarget, FifoGetsTheTextAndStaysAFifo) {
    testsupport::TempDir dir("vorlin-text");
    const fs::path fifo = dir / "report.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The reader comes when it comes; the writer waits for it in Prepare.
    std::future<std::string> reader = std::async(std::launch::async, [&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        const std::string text = ReadAll(fd);
        close(fd);
        return text;
    });
    TextTarget target(fifo.string());
    EXPECT_TRUE(target.IsStream());
    ASSERT_EQ(target.Prepare(kText), S_OK);
    ASSERT_EQ(target.Commit(), S_OK);
    EXPECT_EQ(reader.get(), kText);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The way a shell's >(jq .) hands a pipe over: a descriptor path.
TEST(TextTarget, PipeBehindADescriptorPath) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        TextTarget target(DescriptorPath(ends[1]));
        EXPECT_TRUE(target.IsStream());
        ASSERT_EQ(target.Prepare(kText), S_OK);
        ASSERT_EQ(target.Commit(), S_OK);
    }
    // The descriptor is the caller's: still open after the text went through it.
    EXPECT_GE(fcntl(ends[1], F_GETFD), 0);
    close(ends[1]);
    EXPECT_EQ(ReadAll(ends[0]), kText);
    close(ends[0]);
}

// A file behind a descriptor (>> report.json): written where the descriptor stands, in its
// append mode; the file keeps its name, inode and what it held.
TEST(TextTarget, FileBehindADescriptorIsAppendedTo) {
    testsupport::TempDir dir("vorlin-text");
    const fs::path log = dir / "log.json";
    std::ofstream(log) << "earlier lines\n";
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    TextTarget target(DescriptorPath(fd));
    ASSERT_EQ(target.Prepare(kText), S_OK);
    ASSERT_EQ(target.Commit(), S_OK);
    close(fd);
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Read(log), "earlier lines\n" + kText);
}

TEST(TextTarget, SocketIsConnectedToAndWrittenInto) {
    testsupport::TempDir dir("vorlin-text");
    const std::string path = (dir / "report.sock").string();
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    {
        TextTarget target(path);
        EXPECT_TRUE(target.IsStream());
        ASSERT_EQ(target.Prepare(kText), S_OK);
        ASSERT_EQ(target.Commit(), S_OK);
    }
    const int connection = accept(server, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(ReadAll(connection), kText);
    close(connection);
    close(server);
}

TEST(TextTarget, DevNullTakesTheText) {
    TextTarget target("/dev/null");
    EXPECT_TRUE(target.IsStream());
    ASSERT_EQ(target.Prepare(kText), S_OK);
    EXPECT_EQ(target.Commit(), S_OK);
}

// A file is replaced only at the commit; prepared again, the new text is the one that lands;
// dropped, it leaves the earlier file.
TEST(TextTarget, FileIsReplacedOnlyAtTheCommit) {
    testsupport::TempDir dir("vorlin-text");
    const fs::path file = dir / "report.json";
    std::ofstream(file) << "earlier report";
    {
        TextTarget dropped(file.string());
        EXPECT_FALSE(dropped.IsStream());
        ASSERT_EQ(dropped.Prepare(kText), S_OK);
    }
    EXPECT_EQ(Read(file), "earlier report");

    TextTarget target(file.string());
    ASSERT_EQ(target.Prepare("first text"), S_OK);
    ASSERT_EQ(target.Prepare(kText), S_OK);
    EXPECT_EQ(Read(file), "earlier report");
    ASSERT_EQ(target.Commit(), S_OK);
    EXPECT_EQ(Read(file), kText);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(TextTarget, CheckFindsWhatWouldFail) {
    testsupport::TempDir dir("vorlin-text");
    const int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(TextTarget::Check(DescriptorPath(readOnly)), FromErrno(EBADF));
    close(readOnly);
    EXPECT_EQ(TextTarget::Check("/proc/self/fd/987"), FromErrno(EBADF));
    EXPECT_EQ(TextTarget::Check("/dev/null"), S_OK);
    EXPECT_EQ(TextTarget::Check("/dev/stderr"), S_OK);
    EXPECT_EQ(TextTarget::Check((dir / "new.json").string()), S_OK);
    EXPECT_EQ(TextTarget::Check((dir / "missing" / "new.json").string()), FromErrno(ENOENT));
    EXPECT_EQ(TextTarget::Check((dir.Path() / "").string()), FromErrno(EISDIR));
}

}  // namespace
