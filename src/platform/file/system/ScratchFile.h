// SPDX-License-Identifier: Apache-2.0
// A file for a writer's own working data (tables that outgrow memory), beside the file it
// writes and never in its place; in plain types only, so that a backend may make its calls
// next to the system's own headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Each system has its own source file for this: posix/ and windows/. Failures are the
// platform's system error codes (ERROR_...); 0 means none.
namespace sys {

class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();  // closes the file, which is then gone
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates the file in the folder of besidePath, on the same disk as what is written there,
    // never in memory-backed temporary space: without a name where the system has such
    // files, else under a hidden name that is gone once the file is closed, however the
    // process ends.
    std::uint32_t Create(const std::string& besidePath);
    bool IsOpen() const;

    // The bytes the file's disk still has free for this user.
    std::uint32_t FreeBytes(std::uint64_t& free) const;

    // Writes or reads size bytes at position, whole: a read past what was written fails.
    std::uint32_t WriteAt(std::uint64_t position, const void* data, std::size_t size);
    std::uint32_t ReadAt(std::uint64_t position, void* data, std::size_t size);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sys
