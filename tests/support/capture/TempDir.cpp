/*
 * Creates uniquely named directories under the system temp dir with mkdtemp and removes them
 * recursively on destruction. ScopedTmpfs uses such a directory as a mount point and mounts a
 * size-limited tmpfs on it only when running as root. Otherwise it records a reason and leaves
 * Available() false.
 */
#include "support/capture/TempDir.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot escape the destructor.
    std::filesystem::remove_all(path_, ignored);
}

ScopedTmpfs::ScopedTmpfs(std::uint64_t sizeKiB) : dir_("vorlin-tmpfs") {
    if (geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root";
        return;
    }
    // The size is in KiB: 1024 gives "size=1024k".
    const std::string options = "size=" + std::to_string(sizeKiB) + "k";
    if (mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

ScopedTmpfs::~ScopedTmpfs() {
    // This runs before the member dir_ is destroyed, so the tmpfs is detached before remove_all
    // reaches its mount point.
    if (mounted_) {
        // A lazy unmount still succeeds when a test left a file open on it.
        umount2(dir_.Path().c_str(), MNT_DETACH);
    }
}

}  // namespace testsupport
