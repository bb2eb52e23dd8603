// The file a multiplexer writes: positioned writes through a large buffer into a temporary
// file beside the target, renamed over the target only when the multiplexer commits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/HResult.h"

class OutputFile {
  public:
    explicit OutputFile(std::string targetPath, std::size_t bufferBytes = 8u << 20);
    ~OutputFile();  // an uncommitted file is abandoned
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& TargetPath() const { return targetPath_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Creates the temporary file. Nothing exists on disk before this call.
    HRESULT Open();

    // Writes at an absolute position. Small appends at the end are gathered in the buffer,
    // large ones go out at once together with it;
    // writes behind it (header patches) go to the buffer when they fall inside it and to
    // the file otherwise. The first failure is kept and returned by every later call.
    HRESULT Write(std::uint64_t position, const void* data, std::size_t size);
    HRESULT Append(const void* data, std::size_t size) { return Write(size_, data, size); }

    // Bytes written so far, counting the buffer: the next append position.
    std::uint64_t Size() const { return size_; }

    // Flushes, syncs and renames the temporary file over the target.
    HRESULT Commit();

    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

    HRESULT Status() const { return status_; }

  private:
    HRESULT Flush();
    HRESULT WriteThrough(std::uint64_t position, const std::uint8_t* data, std::size_t size);
    HRESULT WriteGathered(std::uint64_t position, const std::uint8_t* first, std::size_t firstSize,
                          const std::uint8_t* second, std::size_t secondSize);
    HRESULT Fail(HRESULT status);
    void StartWriteBack();

    std::string targetPath_;
    std::string tempPath_;
    int fd_ = -1;
    HRESULT status_ = S_OK;
    std::uint64_t size_ = 0;            // logical file length
    std::uint64_t bufferStart_ = 0;     // file position of buffer_[0]
    std::uint64_t writeBackStart_ = 0;  // bytes before it were handed to the disk
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferCapacity_;
};
