#include "platform/mux/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

// Appends at least this large skip the buffer: copying them costs more than the call saves.
// They leave together with whatever the buffer holds, in one call and in file order.
constexpr std::size_t kDirectAppendBytes = 128 * 1024;

// Written data is handed to the disk in steps of this size while the run goes on, so the
// sync at Commit waits only for the last step instead of for the whole file.
constexpr std::uint64_t kWriteBackStep = 32ull << 20;

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string RandomSuffix() {
    std::random_device device;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 10; ++i)
        suffix += kDigits[device() % 36];
    return suffix;
}

}  // namespace

OutputFile::OutputFile(std::string targetPath, std::size_t bufferBytes)
    : targetPath_(std::move(targetPath)),
      bufferCapacity_(bufferBytes < 4096 ? 4096 : bufferBytes) {}

OutputFile::~OutputFile() {
    Abandon();
}

HRESULT OutputFile::Fail(HRESULT status) {
    if (SUCCEEDED(status_))
        status_ = status;
    return status_;
}

HRESULT OutputFile::Open() {
    if (fd_ >= 0)
        return S_OK;
    if (FAILED(status_))
        return status_;
    // The temporary name sits beside the target so that the final rename stays on one
    // file system and is atomic. O_EXCL never reuses a file someone else made.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string dir = DirectoryOf(targetPath_);
        std::string base = targetPath_.substr(targetPath_.find_last_of('/') + 1);
        tempPath_ = dir + "/." + base + "." + RandomSuffix() + ".part";
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            int err = errno;
            tempPath_.clear();
            return Fail(HResultFromErrno(err));
        }
    }
    if (fd_ < 0)
        return Fail(E_FAIL);
    buffer_.reserve(bufferCapacity_);
    bufferStart_ = 0;
    size_ = 0;
    writeBackStart_ = 0;
    return S_OK;
}

HRESULT OutputFile::WriteThrough(std::uint64_t position, const std::uint8_t* data,
                                 std::size_t size) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Fail(HResultFromErrno(errno));
        }
        if (written == 0)
            return Fail(HResultFromErrno(ENOSPC));
        data += written;
        size -= static_cast<std::size_t>(written);
        position += static_cast<std::uint64_t>(written);
    }
    return S_OK;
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
            return Fail(HResultFromErrno(errno));
        }
        if (written == 0)
            return Fail(HResultFromErrno(ENOSPC));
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

HRESULT OutputFile::Commit() {
    if (fd_ < 0)
        return FAILED(status_) ? status_ : E_UNEXPECTED;
    if (FAILED(Flush())) {
        Abandon();
        return status_;
    }
    if (::fsync(fd_) != 0) {
        Fail(HResultFromErrno(errno));
        Abandon();
        return status_;
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        Fail(HResultFromErrno(errno));
        Abandon();
        return status_;
    }
    fd_ = -1;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        Fail(HResultFromErrno(errno));
        Abandon();
        return status_;
    }
    tempPath_.clear();
    // Make the rename itself durable.
    int dirFd = ::open(DirectoryOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return S_OK;
}

void OutputFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
}
