// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/FileApi.h"
#include "platform/win/WinError.h"

namespace sys {

namespace {

// Maps errno through the shared table; an errno value not listed there becomes ERROR_GEN_FAILURE.
std::uint32_t Failed(int err) {
    return Win32ErrorFromErrno(err);
}

}  // namespace

NativeFile OpenFile(const char* path, bool read, bool write, std::uint32_t disposition,
                    bool& existed, std::uint32_t& error) {
    // Cleared first, so it is true only after the EEXIST retry below.
    existed = false;
    int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a FIFO must not hang the open
    // Neither read nor write gives O_PATH: a descriptor good for fstat-based queries but not for
    // data access.
    if (write)
        flags |= read ? O_RDWR : O_WRONLY;
    else
        flags |= read ? O_RDONLY : O_PATH;
    int fd = -1;
    switch (disposition) {
        case OPEN_EXISTING:
            fd = open(path, flags);
            break;
        case TRUNCATE_EXISTING:
            fd = open(path, flags | O_TRUNC);
            break;
        case CREATE_NEW:
            fd = open(path, flags | O_CREAT | O_EXCL, 0666);
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            // An exclusive create is tried first so that existed can be told apart. On EEXIST the
            // file is opened again without O_CREAT, and truncated only for CREATE_ALWAYS.
            fd = open(path, flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) {
                existed = true;
                const int extra = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
                fd = open(path, flags | extra);
            }
            break;
        default:
            // An unknown disposition is rejected before anything is opened, so no file is created
            // or changed.
            error = ERROR_INVALID_PARAMETER;
            return kNoFile;
    }
    if (fd < 0) {
        error = Failed(errno);
        return kNoFile;
    }
    struct stat info {};
    // fstat runs on the descriptor rather than the path, so the type checked is that of the very
    // file that was opened.
    if (fstat(fd, &info) != 0) {
        error = Failed(errno);
        close(fd);
        return kNoFile;
    }
    // Only things with a fixed size are files here; a directory, FIFO or terminal is not.
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        close(fd);
        // A folder gets its own code so callers can tell it from a FIFO, socket or terminal.
        error = S_ISDIR(info.st_mode) ? ERROR_DIRECTORY_NOT_SUPPORTED : ERROR_NOT_SUPPORTED;
        return kNoFile;
    }
    // O_NONBLOCK was needed only during open, so it is cleared to make later reads and writes
    // block normally. O_PATH descriptors are skipped. If F_GETFL fails, the flag simply stays set.
    if ((flags & O_PATH) == 0) {
        const int fileFlags = fcntl(fd, F_GETFL);
        if (fileFlags >= 0)
            fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    }
    return fd;
}

std::int64_t ReadAt(NativeFile file, void* buffer, std::size_t count, std::int64_t offset,
                    std::uint32_t& error) {
    // pread is retried on EINTR. A short count is returned as it is, and 0 means the offset is at
    // or past the end.
    for (;;) {
        const ssize_t got =
            pread(static_cast<int>(file), buffer, count, static_cast<off_t>(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            error = Failed(errno);
            return -1;
        }
    }
}

std::int64_t WriteAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t offset,
                     std::uint32_t& error) {
    // The same EINTR retry as ReadAt. A short write is returned as the count taken, and the caller
    // must write the rest.
    for (;;) {
        const ssize_t put =
            pwrite(static_cast<int>(file), buffer, count, static_cast<off_t>(offset));
        if (put >= 0)
            return put;
        if (errno != EINTR) {
            error = Failed(errno);
            return -1;
        }
    }
}

bool SizeOf(NativeFile file, std::int64_t& size, std::uint32_t& error) {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) != 0) {
        error = Failed(errno);
        return false;
    }
    size = info.st_size;
    // A block device's st_size does not give its length, so it is measured by seeking to the end.
    // This moves the file offset, which pread and pwrite ignore.
    if (S_ISBLK(info.st_mode)) {
        const off_t end = lseek(static_cast<int>(file), 0, SEEK_END);
        if (end < 0) {
            error = Failed(errno);
            return false;
        }
        size = end;
    }
    return true;
}

bool IdentityOf(NativeFile file, FileIdentity& identity, std::uint32_t& error) {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) != 0) {
        error = Failed(errno);
        return false;
    }
    const auto device = static_cast<std::uint64_t>(info.st_dev);
    // The device number folded to 32 bits: both halves take part, so no two mounted
    // devices of one machine share a serial in practice.
    identity.volume = static_cast<std::uint32_t>(device ^ (device >> 32));
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.links = static_cast<std::uint32_t>(info.st_nlink);
    return true;
}

bool CloseFile(NativeFile file, std::uint32_t& error) {
    // The descriptor is gone whatever close reports (EINTR included).
    if (close(static_cast<int>(file)) != 0 && errno != EINTR) {
        // Other errors, such as EIO, are reported, though the descriptor is closed all the same.
        error = Failed(errno);
        return false;
    }
    return true;
}

}  // namespace sys
