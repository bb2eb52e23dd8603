// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/ScratchFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file/system/TemporaryName.h"
#include "platform/win/WinError.h"

namespace sys {

namespace {

constexpr int kNameAttempts = 16;

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the file system has no unnamed files, a name that goes again at once: the open file
// stays, and nothing is left behind whatever ends the process.
int OpenNamedAndRemove(const std::string& folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = folder + "/" + TemporaryName();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(path.c_str());
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}  // namespace

NativeFile CreateScratchFile(const std::string& besidePath, std::uint32_t& error) {
    const std::string folder = FolderOf(besidePath);
    // O_EXCL: a file that can never be given a name.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = OpenNamedAndRemove(folder);
    if (fd < 0) {
        error = Win32ErrorFromErrno(errno);
        return kNoFile;
    }
    return fd;
}

bool FreeBytesBeside(const std::string& besidePath, std::uint64_t& free, std::uint32_t& error) {
    struct statvfs disk {};
    if (::statvfs(FolderOf(besidePath).c_str(), &disk) != 0) {
        error = Win32ErrorFromErrno(errno);
        return false;
    }
    free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return true;
}

}  // namespace sys
