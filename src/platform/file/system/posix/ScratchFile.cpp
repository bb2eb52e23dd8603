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

struct ScratchFile::State {
    int fd = -1;
};

ScratchFile::ScratchFile() : state_(std::make_unique<State>()) {}

ScratchFile::~ScratchFile() {
    if (state_->fd >= 0)
        ::close(state_->fd);
}

bool ScratchFile::IsOpen() const {
    return state_->fd >= 0;
}

std::uint32_t ScratchFile::Create(const std::string& besidePath) {
    if (state_->fd >= 0)
        return 0;
    const std::string folder = FolderOf(besidePath);
    // O_EXCL: a file that can never be given a name.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = OpenNamedAndRemove(folder);
    if (fd < 0)
        return Win32ErrorFromErrno(errno);
    state_->fd = fd;
    return 0;
}

std::uint32_t ScratchFile::FreeBytes(std::uint64_t& free) const {
    struct statvfs disk {};
    if (::fstatvfs(state_->fd, &disk) != 0)
        return Win32ErrorFromErrno(errno);
    free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return 0;
}

std::uint32_t ScratchFile::WriteAt(std::uint64_t position, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::pwrite(state_->fd, bytes, size, static_cast<off_t>(position));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return Win32ErrorFromErrno(errno);
        if (put == 0)
            return Win32ErrorFromErrno(ENOSPC);
        bytes += put;
        size -= static_cast<std::size_t>(put);
        position += static_cast<std::uint64_t>(put);
    }
    return 0;
}

std::uint32_t ScratchFile::ReadAt(std::uint64_t position, void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(state_->fd, bytes, size, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Win32ErrorFromErrno(errno);
        if (got == 0)
            return ERROR_HANDLE_EOF;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    return 0;
}

}  // namespace sys
