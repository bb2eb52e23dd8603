// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/mux/file/StopSignals.h"
#include "platform/win/WinError.h"

namespace {

// Appends at least this large skip the buffer: copying them costs more than the call saves.
// They leave together with whatever the buffer holds, in one call and in file order.
constexpr std::size_t kDirectAppendBytes = 128 * 1024;

// Written data is handed to the disk in steps of this size while the run goes on, so the
// sync at Commit waits only for the last step instead of for the whole file.
constexpr std::uint64_t kWriteBackStep = 32ull << 20;

constexpr int kNameAttempts = 16;

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// A hidden name whose length does not depend on the target's, so any target name that fits
// the file system leaves room for it.
std::string TemporaryName() {
    std::random_device device;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".vorlin-";
    for (int i = 0; i < 10; ++i)
        name += kDigits[device() % 36];
    return name + ".part";
}

// The path through which an unnamed file can be linked without special privileges.
std::string ProcPathOf(int fd) {
    char text[48];
    std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
    return text;
}

// An unnamed file can only be put in place through /proc; without it the file would be lost
// at commit, so it must be there before anything is written.
bool CanLinkLater(int fd) {
    struct stat byFd {};
    struct stat byPath {};
    return ::fstat(fd, &byFd) == 0 && ::stat(ProcPathOf(fd).c_str(), &byPath) == 0 &&
           byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

// The file system has no unnamed files (or the kernel does not know them).
bool RefusesUnnamed(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

}  // namespace

OutputFile::OutputFile(std::string targetPath, std::size_t bufferBytes, TemporaryFile temporary)
    : targetPath_(std::move(targetPath)),
      targetName_(NameOf(targetPath_)),
      temporary_(temporary),
      bufferCapacity_(bufferBytes < 4096 ? 4096 : bufferBytes) {}

OutputFile::~OutputFile() {
    Abandon();
}

HRESULT OutputFile::CheckTarget(const std::string& targetPath) {
    const std::string name = NameOf(targetPath);
    if (name.empty() || name == "." || name == "..")
        return HResultFromErrno(EISDIR);
    // Through "." a folder part that is a file fails as "not a directory", not as a
    // permission problem.
    const std::string folder = DirectoryOf(targetPath) + "/.";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return HResultFromErrno(errno);
    struct stat target {};
    if (::fstatat(AT_FDCWD, targetPath.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? S_OK : HResultFromErrno(errno);  // e.g. a name too long
    if (S_ISDIR(target.st_mode))
        return HResultFromErrno(EISDIR);
    // Renaming over a FIFO or a device would take it away from whoever uses it (as root, even
    // /dev/null); a symbolic link is the user's own and is replaced like a file.
    if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    return S_OK;
}

HRESULT OutputFile::Fail(HRESULT status) {
    if (SUCCEEDED(status_))
        status_ = status;
    return status_;
}

HRESULT OutputFile::FailErrno(int err) {
    return Fail(HResultFromErrno(err));
}

HRESULT OutputFile::Open() {
    if (fd_ >= 0)
        return S_OK;
    if (FAILED(status_))
        return status_;
    ReportFileSizeLimitAsError();
    if (targetName_.empty())
        return FailErrno(EISDIR);
    // Everything happens in the target's folder, so the final rename stays on one file
    // system and is atomic.
    if (dirFd_ < 0) {
        dirFd_ = ::open(DirectoryOf(targetPath_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0)
            return FailErrno(errno);
    }
    const HRESULT hr = temporary_ == TemporaryFile::Unnamed ? OpenUnnamed() : S_OK;
    if (FAILED(hr))
        return hr;
    if (fd_ < 0 && FAILED(OpenNamed()))
        return status_;
    TakeTargetAttributes();
    buffer_.reserve(bufferCapacity_);
    bufferStart_ = 0;
    size_ = 0;
    writeBackStart_ = 0;
    return S_OK;
}

HRESULT OutputFile::OpenUnnamed() {
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return RefusesUnnamed(errno) ? S_OK : FailErrno(errno);
    if (!CanLinkLater(fd_)) {
        ::close(fd_);
        fd_ = -1;
        return S_OK;
    }
    unnamed_ = true;
    return S_OK;
}

HRESULT OutputFile::OpenNamed() {
    // O_EXCL never reuses a file someone else made. The name is registered for removal in
    // the same step as it is made, so no stop signal can fall between the two.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName();
        StopSignalDeferral deferral;
        fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = name;
            stopTicket_ = RegisterRemoveOnStop(dirFd_, tempName_.c_str());
            return S_OK;
        }
        if (errno != EEXIST)
            return FailErrno(errno);
    }
    return FailErrno(EEXIST);
}

void OutputFile::TakeTargetAttributes() {
    struct stat target {};
    if (::fstatat(dirFd_, targetName_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(target.st_mode))
        return;
    // As editors do: the replacement keeps who may read it. Only root may give the file to
    // the earlier file's owner (a user's file run over by root stays the user's); others keep
    // the group where they may set it, and the file stays theirs.
    struct stat own {};
    if (::fstat(fd_, &own) == 0 && (own.st_uid != target.st_uid || own.st_gid != target.st_gid) &&
        ::fchown(fd_, target.st_uid, target.st_gid) != 0 && own.st_gid != target.st_gid)
        (void)::fchown(fd_, static_cast<uid_t>(-1), target.st_gid);
    // After the owner: a change of owner clears bits that must come back.
    (void)::fchmod(fd_, target.st_mode & 0777);
}

HRESULT OutputFile::WriteThrough(std::uint64_t position, const std::uint8_t* data,
                                 std::size_t size) {
    return WriteGathered(position, data, size, nullptr, 0);
}

HRESULT OutputFile::WriteGathered(std::uint64_t position, const std::uint8_t* first,
                                  std::size_t firstSize, const std::uint8_t* second,
                                  std::size_t secondSize) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(first), firstSize},
                      {const_cast<std::uint8_t*>(second), secondSize}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        if (part->iov_len == 0) {
            ++part;
            --count;
            continue;
        }
        const ssize_t written = ::pwritev(fd_, part, count, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return FailErrno(errno);
        }
        if (written == 0)
            return FailErrno(ENOSPC);
        position += static_cast<std::uint64_t>(written);
        // A short write: go on from the first byte not taken.
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<std::uint8_t*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return S_OK;
}

HRESULT OutputFile::Flush() {
    if (buffer_.empty())
        return status_;
    HRESULT hr = WriteThrough(bufferStart_, buffer_.data(), buffer_.size());
    bufferStart_ += buffer_.size();
    buffer_.clear();
    StartWriteBack();
    return hr;
}

void OutputFile::StartWriteBack() {
    if (bufferStart_ <= writeBackStart_ || bufferStart_ - writeBackStart_ < kWriteBackStep)
        return;
    // Only starts the writing and does not wait for it; a failure shows at the final sync.
    (void)::sync_file_range(fd_, static_cast<off_t>(writeBackStart_),
                            static_cast<off_t>(bufferStart_ - writeBackStart_),
                            SYNC_FILE_RANGE_WRITE);
    writeBackStart_ = bufferStart_;
}

HRESULT OutputFile::Write(std::uint64_t position, const void* data, std::size_t size) {
    if (FAILED(status_))
        return status_;
    if (fd_ < 0)
        return Fail(E_UNEXPECTED);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint64_t bufferEnd = bufferStart_ + buffer_.size();

    if (position == size_ && position == bufferEnd) {
        // Append: gather small writes, pass large ones straight through.
        if (size >= kDirectAppendBytes) {
            const HRESULT hr =
                WriteGathered(bufferStart_, buffer_.data(), buffer_.size(), bytes, size);
            buffer_.clear();
            bufferStart_ = position + size;
            size_ = bufferStart_;
            StartWriteBack();
            return hr;
        }
        if (buffer_.size() + size > bufferCapacity_) {
            if (FAILED(Flush()))
                return status_;
            if (size >= bufferCapacity_ / 2) {
                if (FAILED(WriteThrough(position, bytes, size)))
                    return status_;
                bufferStart_ = position + size;
                size_ = bufferStart_;
                StartWriteBack();
                return S_OK;
            }
        }
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        size_ += size;
        return S_OK;
    }

    // A write behind the end (a header patch) or a jump past it.
    if (position >= bufferStart_ && position + size <= bufferEnd) {
        std::memcpy(buffer_.data() + (position - bufferStart_), bytes, size);
        return S_OK;
    }
    if (FAILED(Flush()))
        return status_;
    if (FAILED(WriteThrough(position, bytes, size)))
        return status_;
    if (position + size > size_)
        size_ = position + size;
    bufferStart_ = size_;
    return S_OK;
}

HRESULT OutputFile::Prepare() {
    if (fd_ < 0)
        return FAILED(status_) ? status_ : E_UNEXPECTED;
    if (prepared_)
        return S_OK;
    if (FAILED(Flush())) {
        Abandon();
        return status_;
    }
    // The target may have changed while the file was written.
    TakeTargetAttributes();
    if (::fsync(fd_) != 0) {
        FailErrno(errno);
        Abandon();
        return status_;
    }
    prepared_ = true;
    return S_OK;
}

HRESULT OutputFile::Commit() {
    const HRESULT ready = Prepare();
    if (FAILED(ready))
        return ready;
    const HRESULT placed = unnamed_ ? LinkUnnamedIntoPlace() : RenameNamedIntoPlace();
    if (FAILED(placed)) {
        Abandon();
        return status_;
    }
    SyncDirectory();
    Abandon();  // the file has the target's name now: this only closes what is open
    return S_OK;
}

HRESULT OutputFile::LinkUnnamedIntoPlace() {
    const std::string self = ProcPathOf(fd_);
    // Without an earlier file the complete file appears under the target's name in one step
    // and no other name ever exists.
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, targetName_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return S_OK;
    if (errno != EEXIST)
        return FailErrno(errno);
    // An earlier file is replaced in one step by a rename. The stop signals are held back
    // while the file has its passing name, so none can leave that name behind.
    StopSignalDeferral deferral;
    std::string name;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kNameAttempts)
            return FailErrno(EEXIST);
        name = TemporaryName();
        if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        if (errno != EEXIST)
            return FailErrno(errno);
    }
    if (::renameat(dirFd_, name.c_str(), dirFd_, targetName_.c_str()) != 0) {
        const int err = errno;
        (void)::unlinkat(dirFd_, name.c_str(), 0);
        return FailErrno(err);
    }
    return S_OK;
}

HRESULT OutputFile::RenameNamedIntoPlace() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return FailErrno(errno);
    StopSignalDeferral deferral;
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, targetName_.c_str()) != 0)
        return FailErrno(errno);
    // The name is the target's now: a stop signal must not remove it any more.
    UnregisterRemoveOnStop(stopTicket_);
    stopTicket_ = -1;
    tempName_.clear();
    return S_OK;
}

void OutputFile::SyncDirectory() {
    // Makes the new name itself durable.
    const int dirFd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

void OutputFile::ForgetTemporaryName() {
    if (tempName_.empty())
        return;
    StopSignalDeferral deferral;
    (void)::unlinkat(dirFd_, tempName_.c_str(), 0);
    UnregisterRemoveOnStop(stopTicket_);
    stopTicket_ = -1;
    tempName_.clear();
}

void OutputFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);  // an unnamed file is gone with its last descriptor
        fd_ = -1;
    }
    ForgetTemporaryName();
    unnamed_ = false;
    prepared_ = false;
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
}
