// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/TemporaryOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file/StopSignals.h"
#include "platform/file/system/TemporaryName.h"
#include "platform/win/WinError.h"

namespace sys {

namespace {

constexpr int kNameAttempts = 16;

std::uint32_t Failed(int err) {
    return Win32ErrorFromErrno(err);
}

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

struct TemporaryOutput::State {
    std::string targetName;  // the last component, in the folder dirFd refers to
    int dirFd = -1;
    int fd = -1;
    bool unnamed = false;
    std::string tempName;  // the named temporary file while it exists
    int stopTicket = -1;   // its registration for removal on a stop signal

    std::uint32_t OpenUnnamed();
    std::uint32_t OpenNamed();
    void TakeTargetAttributes();
    std::uint32_t LinkUnnamedIntoPlace();
    std::uint32_t RenameNamedIntoPlace();
    void SyncDirectory();
    void ForgetTemporaryName();
};

TemporaryOutput::TemporaryOutput() : state_(std::make_unique<State>()) {}

TemporaryOutput::~TemporaryOutput() {
    Remove();
}

std::uint32_t TemporaryOutput::CheckTarget(const std::string& targetPath) {
    const std::string name = NameOf(targetPath);
    if (name.empty() || name == "." || name == "..")
        return Failed(EISDIR);
    // Through "." a folder part that is a file fails as "not a directory", not as a
    // permission problem.
    const std::string folder = DirectoryOf(targetPath) + "/.";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Failed(errno);
    struct stat target {};
    if (::fstatat(AT_FDCWD, targetPath.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : Failed(errno);  // e.g. a name too long
    if (S_ISDIR(target.st_mode))
        return Failed(EISDIR);
    // Renaming over a FIFO or a device would take it away from whoever uses it (as root, even
    // /dev/null); a symbolic link is the user's own and is replaced like a file.
    if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode))
        return ERROR_BAD_FILE_TYPE;
    return 0;
}

bool TemporaryOutput::IsOpen() const {
    return state_->fd >= 0;
}

bool TemporaryOutput::IsUnnamed() const {
    return state_->unnamed;
}

std::uint32_t TemporaryOutput::Create(const std::string& targetPath, bool unnamed) {
    State& s = *state_;
    if (s.fd >= 0)
        return 0;
    ReportFileSizeLimitAsError();
    s.targetName = NameOf(targetPath);
    if (s.targetName.empty())
        return Failed(EISDIR);
    // Everything happens in the target's folder, so the final rename stays on one file
    // system and is atomic.
    if (s.dirFd < 0) {
        s.dirFd = ::open(DirectoryOf(targetPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (s.dirFd < 0)
            return Failed(errno);
    }
    if (unnamed) {
        if (const std::uint32_t error = s.OpenUnnamed(); error != 0)
            return error;
    }
    if (s.fd < 0) {
        if (const std::uint32_t error = s.OpenNamed(); error != 0)
            return error;
    }
    s.TakeTargetAttributes();
    return 0;
}

std::uint32_t TemporaryOutput::State::OpenUnnamed() {
    fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return RefusesUnnamed(errno) ? 0 : Failed(errno);
    if (!CanLinkLater(fd)) {
        ::close(fd);
        fd = -1;
        return 0;
    }
    unnamed = true;
    return 0;
}

std::uint32_t TemporaryOutput::State::OpenNamed() {
    // O_EXCL never reuses a file someone else made. The name is registered for removal in
    // the same step as it is made, so no stop signal can fall between the two.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = TemporaryName();
        StopSignalDeferral deferral;
        fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tempName = name;
            stopTicket = RegisterRemoveOnStop(dirFd, tempName.c_str());
            return 0;
        }
        if (errno != EEXIST)
            return Failed(errno);
    }
    return Failed(EEXIST);
}

void TemporaryOutput::State::TakeTargetAttributes() {
    struct stat target {};
    if (::fstatat(dirFd, targetName.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(target.st_mode))
        return;
    // As editors do: the replacement keeps who may read it. Only root may give the file to
    // the earlier file's owner (a user's file run over by root stays the user's); others keep
    // the group where they may set it, and the file stays theirs.
    struct stat own {};
    if (::fstat(fd, &own) == 0 && (own.st_uid != target.st_uid || own.st_gid != target.st_gid) &&
        ::fchown(fd, target.st_uid, target.st_gid) != 0 && own.st_gid != target.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
    // After the owner: a change of owner clears bits that must come back.
    (void)::fchmod(fd, target.st_mode & 0777);
}

std::uint32_t TemporaryOutput::WriteAt(std::uint64_t position, const std::uint8_t* first,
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
        const ssize_t written = ::pwritev(state_->fd, part, count, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Failed(errno);
        }
        if (written == 0)
            return Failed(ENOSPC);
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
    return 0;
}

void TemporaryOutput::StartWriteBack(std::uint64_t from, std::uint64_t to) {
    // Only starts the writing and does not wait for it; a failure shows at the final sync.
    (void)::sync_file_range(state_->fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                            SYNC_FILE_RANGE_WRITE);
}

std::uint32_t TemporaryOutput::MakeDurable() {
    State& s = *state_;
    s.TakeTargetAttributes();
    return ::fsync(s.fd) == 0 ? 0 : Failed(errno);
}

std::uint32_t TemporaryOutput::PutInPlace() {
    State& s = *state_;
    const std::uint32_t placed = s.unnamed ? s.LinkUnnamedIntoPlace() : s.RenameNamedIntoPlace();
    if (placed != 0)
        return placed;
    s.SyncDirectory();
    Remove();  // the file has the target's name now: this only closes what is open
    return 0;
}

std::uint32_t TemporaryOutput::State::LinkUnnamedIntoPlace() {
    const std::string self = ProcPathOf(fd);
    // Without an earlier file the complete file appears under the target's name in one step
    // and no other name ever exists.
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, targetName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST)
        return Failed(errno);
    // An earlier file is replaced in one step by a rename. The stop signals are held back
    // while the file has its passing name, so none can leave that name behind.
    StopSignalDeferral deferral;
    std::string name;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kNameAttempts)
            return Failed(EEXIST);
        name = TemporaryName();
        if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        if (errno != EEXIST)
            return Failed(errno);
    }
    if (::renameat(dirFd, name.c_str(), dirFd, targetName.c_str()) != 0) {
        const int err = errno;
        (void)::unlinkat(dirFd, name.c_str(), 0);
        return Failed(err);
    }
    return 0;
}

std::uint32_t TemporaryOutput::State::RenameNamedIntoPlace() {
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0)
        return Failed(errno);
    StopSignalDeferral deferral;
    if (::renameat(dirFd, tempName.c_str(), dirFd, targetName.c_str()) != 0)
        return Failed(errno);
    // The name is the target's now: a stop signal must not remove it any more.
    UnregisterRemoveOnStop(stopTicket);
    stopTicket = -1;
    tempName.clear();
    return 0;
}

void TemporaryOutput::State::SyncDirectory() {
    // Makes the new name itself durable.
    const int folder = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

void TemporaryOutput::State::ForgetTemporaryName() {
    if (tempName.empty())
        return;
    StopSignalDeferral deferral;
    (void)::unlinkat(dirFd, tempName.c_str(), 0);
    UnregisterRemoveOnStop(stopTicket);
    stopTicket = -1;
    tempName.clear();
}

void TemporaryOutput::Remove() {
    State& s = *state_;
    if (s.fd >= 0) {
        ::close(s.fd);  // an unnamed file is gone with its last descriptor
        s.fd = -1;
    }
    s.ForgetTemporaryName();
    s.unnamed = false;
    if (s.dirFd >= 0) {
        ::close(s.dirFd);
        s.dirFd = -1;
    }
}

}  // namespace sys
