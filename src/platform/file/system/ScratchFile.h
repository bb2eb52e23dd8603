// SPDX-License-Identifier: Apache-2.0
// A file for a writer's own working data (tables that outgrow memory), beside the file it
// writes and never in its place; in plain types only, so that a backend may make its calls
// next to the system's own headers. It is read, written and closed with the system file calls
// (SystemFile.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/system/SystemFile.h"

// Each system has its own source file for this: posix/ and windows/. Failures are the
// platform's system error codes (ERROR_...); 0 means none.
namespace sys {

// Creates the file in the folder of besidePath, on the same disk as what is written there,
// never in memory-backed temporary space: without a name where the system has such files, else
// under a hidden name that is gone once the file is closed, however the process ends.
// kNoFile on failure.
NativeFile CreateScratchFile(const std::string& besidePath, std::uint32_t& error);

// The bytes the disk that holds besidePath's folder still has free for this user.
bool FreeBytesBeside(const std::string& besidePath, std::uint64_t& free, std::uint32_t& error);

}  // namespace sys
