// SPDX-License-Identifier: Apache-2.0
// The fuzzer's bytes as a real file, since the driver reads its input through the file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One file for the whole process, rewritten for every input; path() ends in name.
class FuzzInputFile {
  public:
    explicit FuzzInputFile(const std::string& name);
    ~FuzzInputFile();
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's contents with size bytes.
    void Write(const std::uint8_t* data, std::size_t size);
    const std::string& Path() const { return path_; }
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};
