// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemPath.h"

#include <windows.h>

namespace sys {

// The system's own resolution: drive letters, both separators, UNC and device names.
std::uint32_t FullPathName(const char16_t* fileName, std::uint32_t bufferLength, char16_t* buffer,
                           char16_t** filePart, std::uint32_t& error) {
    LPWSTR part = nullptr;
    const DWORD length =
        GetFullPathNameW(reinterpret_cast<LPCWSTR>(fileName), bufferLength,
                         reinterpret_cast<LPWSTR>(buffer), filePart != nullptr ? &part : nullptr);
    if (length == 0) {
        error = GetLastError();
        return 0;
    }
    if (filePart != nullptr)
        *filePart = reinterpret_cast<char16_t*>(part);
    return length;
}

}  // namespace sys
