// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/TextStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/WinError.h"

namespace sys {

namespace {

// Every failure below goes through this conversion, so the methods return a converted code rather
// than a raw errno, and 0 means success.
std::uint32_t Failed(int err) {
    return Win32ErrorFromErrno(err);
}

// A descriptor the process holds open for writing.
std::uint32_t CheckWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Failed(errno);
    // O_ACCMODE keeps only the access bits: O_WRONLY or O_RDWR passes, while O_RDONLY is refused
    // with EBADF, the error a write to it would give.
    return (flags & O_ACCMODE) == O_RDONLY ? Failed(EBADF) : 0;
}

}  // namespace

// Open, Write and Close share this state: fd is -1 whenever nothing is open, and ownsFd says
// whether Close may close fd.
struct TextStream::State {
    int fd = -1;
    // This stays false for a descriptor the caller passed in, so Close leaves that descriptor open
    // for its owner.
    bool ownsFd = false;
};

TextStream::TextStream() : state_(std::make_unique<State>()) {}

TextStream::~TextStream() {
    Close();
}

// Nothing is opened here: a descriptor is judged by its access mode, and a path by write
// permission for the effective user (AT_EACCESS).
std::uint32_t TextStream::Check(const std::string& path, const PathStream& stream) {
    if (stream.kind == PathStream::Kind::Descriptor)
        return CheckWritableDescriptor(stream.descriptor);
    // A FIFO is not opened here: that would wait for its reader before the work is done.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : Failed(errno);
}

bool TextStream::IsOpen() const {
    return state_->fd >= 0;
}

std::uint32_t TextStream::Open(const std::string& path, const PathStream& stream) {
    State& s = *state_;
    switch (stream.kind) {
        case PathStream::Kind::None:
            return ERROR_INVALID_PARAMETER;
        case PathStream::Kind::Descriptor: {
            // The descriptor as the caller left it: a file keeps its position and its append
            // mode, which opening /proc/self/fd/N anew would lose.
            const std::uint32_t error = CheckWritableDescriptor(stream.descriptor);
            if (error == 0)
                s.fd = stream.descriptor;
            return error;
        }
        case PathStream::Kind::Opened:
            s.fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            break;
        case PathStream::Kind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path also needs room for the terminating NUL. If sun_path holds 108 bytes, a
            // 107-byte path is the longest accepted and a 108-byte path is refused.
            if (path.size() >= sizeof address.sun_path)
                return Failed(ENAMETOOLONG);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s.fd >= 0 &&
                ::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                // errno is saved first, because close may overwrite it.
                const int err = errno;
                ::close(s.fd);
                s.fd = -1;
                return Failed(err);
            }
            break;
        }
    }
    // Reached after open, or after a failed socket call; errno still holds that call's error.
    if (s.fd < 0)
        return Failed(errno);
    // Only descriptors made here are owned; the Descriptor case returned earlier with ownsFd still
    // false.
    s.ownsFd = true;
    return 0;
}

// Loops because write may take fewer bytes than asked. An empty text writes nothing and returns 0.
std::uint32_t TextStream::Write(const std::string& text) {
    const int fd = state_->fd;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever passed it: wait until it takes more.
            pollfd ready{fd, POLLOUT, 0};
            (void)::poll(&ready, 1, -1);
            continue;
        }
        // A zero return on a nonempty request would loop forever, so it is reported as EIO.
        return Failed(written == 0 ? EIO : errno);
    }
    return 0;
}

void TextStream::Close() {
    State& s = *state_;
    // Close may run again, for example from the destructor: fd is already -1, so nothing is closed
    // twice.
    if (s.fd >= 0 && s.ownsFd)
        ::close(s.fd);
    s.fd = -1;
    s.ownsFd = false;
}

}  // namespace sys
