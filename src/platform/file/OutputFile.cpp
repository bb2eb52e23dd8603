// SPDX-License-Identifier: Apache-2.0
#include "platform/file/OutputFile.h"

#include <cstring>
#include <utility>

#include "platform/win/FirstFailure.h"

namespace {

// Appends at least this large skip the buffer: copying them costs more than the call saves.
// They leave together with whatever the buffer holds, in one call and in file order.
constexpr std::size_t kDirectAppendBytes = 128 * 1024;

// Written data is handed to the disk in steps of this size while the run goes on, so the
// sync at Commit waits only for the last step instead of for the whole file.
constexpr std::uint64_t kWriteBackStep = 32ull << 20;

}  // namespace

OutputFile::OutputFile(std::string targetPath, std::size_t bufferBytes, TemporaryFile temporary)
    : targetPath_(std::move(targetPath)),
      temporary_(temporary),
      bufferCapacity_(bufferBytes < 4096 ? 4096 : bufferBytes) {}

OutputFile::~OutputFile() {
    Abandon();
}

HRESULT OutputFile::CheckTarget(const std::string& targetPath) {
    return HRESULT_FROM_WIN32(
        static_cast<std::int32_t>(sys::TemporaryOutput::CheckTarget(targetPath)));
}

HRESULT OutputFile::Fail(HRESULT status) {
    return KeepFirstFailure(status_, status);
}

HRESULT OutputFile::FailCode(std::uint32_t error) {
    return error == 0 ? status_ : Fail(HRESULT_FROM_WIN32(static_cast<std::int32_t>(error)));
}

HRESULT OutputFile::Open() {
    if (system_.IsOpen())
        return S_OK;
    if (FAILED(status_))
        return status_;
    const std::uint32_t error = system_.Create(targetPath_, temporary_ == TemporaryFile::Unnamed);
    if (error != 0)
        return FailCode(error);
    buffer_.reserve(bufferCapacity_);
    bufferStart_ = 0;
    size_ = 0;
    writeBackStart_ = 0;
    return S_OK;
}

HRESULT OutputFile::WriteThrough(std::uint64_t position, const std::uint8_t* data,
                                 std::size_t size) {
    return WriteGathered(position, data, size, nullptr, 0);
}

HRESULT OutputFile::WriteGathered(std::uint64_t position, const std::uint8_t* first,
                                  std::size_t firstSize, const std::uint8_t* second,
                                  std::size_t secondSize) {
    return FailCode(system_.WriteAt(position, first, firstSize, second, secondSize));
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
    system_.StartWriteBack(writeBackStart_, bufferStart_);
    writeBackStart_ = bufferStart_;
}

HRESULT OutputFile::Write(std::uint64_t position, const void* data, std::size_t size) {
    if (FAILED(status_))
        return status_;
    if (!system_.IsOpen())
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
    if (!system_.IsOpen())
        return FAILED(status_) ? status_ : E_UNEXPECTED;
    if (prepared_)
        return S_OK;
    if (FAILED(Flush()) || FAILED(FailCode(system_.MakeDurable()))) {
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
    if (FAILED(FailCode(system_.PutInPlace()))) {
        Abandon();
        return status_;
    }
    Abandon();  // the file has the target's name now: this only lets go of the buffer
    return S_OK;
}

void OutputFile::Abandon() {
    system_.Remove();
    prepared_ = false;
    buffer_.clear();
    buffer_.shrink_to_fit();
}
