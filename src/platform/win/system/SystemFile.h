// SPDX-License-Identifier: Apache-2.0
// The system's file calls beneath the platform's file handles, in plain types only, so that a
// backend may make them next to the system's own headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Each system has its own source file for these: posix/ and windows/. Failures give the
// platform's system error code (ERROR_...) through error; 0 means none.
namespace sys {

// ERROR_DIRECTORY_NOT_SUPPORTED by its number, for backends whose system headers lack the name.
constexpr std::uint32_t kDirectoryNotSupported = 336;

// A descriptor or a system handle.
using NativeFile = std::intptr_t;
constexpr NativeFile kNoFile = -1;

// Opens a file of fixed size (a regular file; a block device where the system has them) by the
// program's path bytes. disposition is the platform's CREATE_NEW .. TRUNCATE_EXISTING; with
// neither read nor write the file is opened for queries only. A folder is refused with
// ERROR_DIRECTORY_NOT_SUPPORTED, anything else that is not a file with ERROR_NOT_SUPPORTED.
// existed tells whether CREATE_ALWAYS or OPEN_ALWAYS found the file there.
NativeFile OpenFile(const char* path, bool read, bool write, std::uint32_t disposition,
                    bool& existed, std::uint32_t& error);

// Reads at most count bytes at offset; 0 at or past the end, -1 on failure.
std::int64_t ReadAt(NativeFile file, void* buffer, std::size_t count, std::int64_t offset,
                    std::uint32_t& error);

// Writes at most count bytes at offset; the count taken, -1 on failure.
std::int64_t WriteAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t offset,
                     std::uint32_t& error);

// The file's length (a block device's too).
bool SizeOf(NativeFile file, std::int64_t& size, std::uint32_t& error);

// What tells one file from another, whatever path or link led to it.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint32_t links = 0;
};
bool IdentityOf(NativeFile file, FileIdentity& identity, std::uint32_t& error);

// The file is closed whatever this reports.
bool CloseFile(NativeFile file, std::uint32_t& error);

}  // namespace sys
