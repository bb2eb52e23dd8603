// SPDX-License-Identifier: Apache-2.0
// Bytes appended in order and read back, kept in a scratch file beside a file being written:
// where a writer's tables go once they outgrow the memory it allows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/HResult.h"
#include "platform/win/system/SystemFile.h"

class SpillFile {
  public:
    // besidePath: a file in the folder that takes the scratch file, made at the first append.
    explicit SpillFile(std::string besidePath);
    ~SpillFile();  // closes the file, which is then gone
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    HRESULT Append(const void* data, std::size_t size);
    // Reads size bytes at position, all appended before.
    HRESULT ReadAt(std::uint64_t position, void* data, std::size_t size) const;
    std::uint64_t Size() const { return size_; }
    // Whether appending size more bytes leaves the disk at least floor free, besides as much
    // again as the file would then hold: room the output may still need.
    bool LeavesRoom(std::size_t size, std::uint64_t floor) const;
    // Forgets what was appended; the file stays for the next appends.
    void Clear() { size_ = 0; }

  private:
    std::string besidePath_;
    sys::NativeFile file_ = sys::kNoFile;
    std::uint64_t size_ = 0;
};
