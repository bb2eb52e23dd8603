// SPDX-License-Identifier: Apache-2.0
#include "support/common/TempDir.h"

#include <fcntl.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/common/Process.h"

namespace testsupport {

// mkdtemp rewrites the trailing six X's in place and creates the directory, so the pattern is
// copied into a writable buffer that ends in a NUL.
TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        // A failure throws instead of leaving path_ empty, so every constructed TempDir names a
        // directory that exists.
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is simply left behind.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = (path_ / name).string();
    // trunc replaces a file of the same name; a name whose folder part does not exist fails to
    // open, and that shows up as the throw below.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

// dir_ is declared before previous_, so the fresh directory exists before the old current
// directory is captured; create_directories also makes nested folders such as "a/b".
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::vector<std::string>& folders)
    : dir_("vorlin-cwd"), previous_(std::filesystem::current_path()) {
    for (const std::string& folder : folders)
        std::filesystem::create_directories(dir_ / folder);
    std::filesystem::current_path(dir_.Path());
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    // The directory is left here before dir_'s destructor removes it; an error such as a vanished
    // earlier directory is ignored.
    std::filesystem::current_path(previous_, ignored);
}

// Without root, or when mount fails, reason_ says why and the empty directory stays, with
// Available() false.
ScopedTmpfs::ScopedTmpfs(std::uint64_t sizeKiB, bool readOnly) : dir_("vorlin-tmpfs") {
    if (geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root";
        return;
    }
    // The size is in KiB, so 64 becomes "size=64k".
    const std::string options = "size=" + std::to_string(sizeKiB) + "k";
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (mount("tmpfs", dir_.Path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
        reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
    // The unmount runs in the body, before dir_'s destructor removes the directory it was mounted
    // on.
    if (mounted_) {
        // A lazy unmount still succeeds when a test left a file open on it.
        umount2(dir_.Path().c_str(), MNT_DETACH);
    }
}

ScopedBindfs::ScopedBindfs() : dir_("vorlin-fuse"), mountPoint_(dir_ / "mounted") {
    if (geteuid() != 0) {
        reason_ = "mounting a FUSE file system needs root here";
        return;
    }
    std::filesystem::create_directory(dir_ / "backing");
    std::filesystem::create_directory(mountPoint_);
    const ProcessResult r =
        RunProcessBounded({"bindfs", (dir_ / "backing").string(), mountPoint_.string()}, 30);
    if (r.exitCode != 0) {
        reason_ = "bindfs could not mount (is it installed?): " + r.err;
        return;
    }
    mounted_ = true;
    // The point of this file system: check that it still refuses unnamed files.
    const int fd = open(mountPoint_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        close(fd);
        reason_ = "this FUSE file system accepts O_TMPFILE";
        // A mount that accepts O_TMPFILE is taken down again and reported unavailable, since it
        // cannot serve its purpose.
        umount2(mountPoint_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
}

ScopedBindfs::~ScopedBindfs() {
    if (mounted_)
        umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
