// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/TextTarget.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor the process holds open for writing.
HRESULT CheckWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return HResultFromErrno(errno);
    return (flags & O_ACCMODE) == O_RDONLY ? HResultFromErrno(EBADF) : S_OK;
}

}  // namespace

// The path is classified once, here; OpenStream and Check switch on the same PathStream kinds, and
// StreamAtPath is given the stored path_, not the moved-from parameter.
TextTarget::TextTarget(std::string path) : path_(std::move(path)), stream_(StreamAtPath(path_)) {}

TextTarget::~TextTarget() {
    // CloseStream closes only a descriptor this object opened itself, so a descriptor handed over
    // by the caller stays open after destruction.
    CloseStream();
}

// A path that names no stream gets the regular file check, and a passed descriptor only gets its
// access mode checked. A path opened or connected at write time is checked with faccessat and
// AT_EACCESS, which uses the effective user and group IDs, as open would.
HRESULT TextTarget::Check(const std::string& path) {
    const PathStream stream = StreamAtPath(path);
    switch (stream.kind) {
        case PathStream::Kind::None:
            return OutputFile::CheckTarget(path);
        case PathStream::Kind::Descriptor:
            return CheckWritableDescriptor(stream.descriptor);
        case PathStream::Kind::Opened:
        case PathStream::Kind::Socket:
            break;
    }
    // A FIFO is not opened here: that would wait for its reader before the work is done.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? S_OK
                                                                      : HResultFromErrno(errno);
}

HRESULT TextTarget::Prepare(std::string text) {
    text_ = std::move(text);
    // A stream is opened once: a second Prepare with fd_ already set keeps it. The text waits in
    // text_ until Commit writes it.
    if (IsStream())
        return fd_ >= 0 ? S_OK : OpenStream();
    // Each call replaces any earlier file_. The text is appended and prepared only if each step
    // before it succeeded, so the first failure is the one returned.
    file_ = std::make_unique<OutputFile>(path_, text_.size());
    HRESULT hr = file_->Open();
    if (SUCCEEDED(hr))
        hr = file_->Append(text_.data(), text_.size());
    if (SUCCEEDED(hr))
        hr = file_->Prepare();
    return hr;
}

HRESULT TextTarget::Commit() {
    if (IsStream()) {
        // The stream is closed on success and on failure, so a second Commit finds fd_ at -1 and
        // returns E_UNEXPECTED.
        const HRESULT hr = fd_ >= 0 ? WriteStream() : E_UNEXPECTED;
        CloseStream();
        return hr;
    }
    if (!file_)
        return E_UNEXPECTED;
    const HRESULT hr = file_->Commit();
    // Resetting file_ makes a repeated Commit return E_UNEXPECTED instead of committing twice.
    file_.reset();
    return hr;
}

HRESULT TextTarget::OpenStream() {
    switch (stream_.kind) {
        case PathStream::Kind::None:
            return E_UNEXPECTED;
        case PathStream::Kind::Descriptor: {
            // The descriptor as the caller left it: a file keeps its position and its append
            // mode, which opening /proc/self/fd/N anew would lose.
            const HRESULT hr = CheckWritableDescriptor(stream_.descriptor);
            if (SUCCEEDED(hr))
                fd_ = stream_.descriptor;
            return hr;
        }
        case PathStream::Kind::Opened:
            // O_NOCTTY keeps a terminal from becoming the controlling terminal, and O_CLOEXEC
            // keeps the descriptor out of child processes. Opening a FIFO for writing blocks until
            // a reader opens it.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            break;
        case PathStream::Kind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path needs room for the terminating NUL, so a path exactly as long as sun_path
            // is rejected too; the memcpy copies size + 1 bytes to include it.
            if (path_.size() >= sizeof address.sun_path)
                return HResultFromErrno(ENAMETOOLONG);
            std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ >= 0 &&
                ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                // errno is saved first because close may overwrite it.
                const int err = errno;
                ::close(fd_);
                fd_ = -1;
                return HResultFromErrno(err);
            }
            break;
        }
    }
    // A failed open or socket leaves fd_ at -1 with errno still set by that call.
    if (fd_ < 0)
        return HResultFromErrno(errno);
    ownsFd_ = true;
    return S_OK;
}

HRESULT TextTarget::WriteStream() {
    // Short writes resume where they stopped: if a pipe takes 4096 of 10000 bytes, done becomes
    // 4096 and the next write offers the remaining 5904.
    std::size_t done = 0;
    while (done < text_.size()) {
        const ssize_t written = ::write(fd_, text_.data() + done, text_.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever passed it: wait until it takes more.
            pollfd ready{fd_, POLLOUT, 0};
            (void)::poll(&ready, 1, -1);
            continue;
        }
        // A write of zero bytes with text still left becomes EIO, so the loop cannot spin without
        // progress.
        return HResultFromErrno(written == 0 ? EIO : errno);
    }
    return S_OK;
}

void TextTarget::CloseStream() {
    if (fd_ >= 0 && ownsFd_)
        ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
}
