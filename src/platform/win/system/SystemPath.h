// SPDX-License-Identifier: Apache-2.0
// The system's full-path resolution beneath GetFullPathNameW, in plain types only.
#pragma once

#include <cstdint>

namespace sys {

// GetFullPathNameW's contract on UTF-16 text: the length written without the terminator, or
// when bufferLength is too small the size needed with it (nothing written), or 0 with error set.
// *filePart, when asked for, points at the last component or is null when the path ends in a
// separator.
std::uint32_t FullPathName(const char16_t* fileName, std::uint32_t bufferLength, char16_t* buffer,
                           char16_t** filePart, std::uint32_t& error);

}  // namespace sys
