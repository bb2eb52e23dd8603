// SPDX-License-Identifier: Apache-2.0
#include "driver/InputAt.h"

#include <limits>

// The offset must fit the signed 64 bits that LARGE_INTEGER holds, and count must fit the DWORD
// that ReadFile takes; otherwise 0 is returned before the position is touched.
std::size_t ReadInputAt(HANDLE input, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        count > std::numeric_limits<DWORD>::max())
        return 0;
    LARGE_INTEGER zero{};
    LARGE_INTEGER saved{};
    // Moving zero bytes from FILE_CURRENT reports the position, so it can be put back; if that
    // fails, nothing has moved yet.
    if (!SetFilePointerEx(input, zero, &saved, FILE_CURRENT))
        return 0;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(offset);
    DWORD read = 0;
    if (!SetFilePointerEx(input, at, nullptr, FILE_BEGIN) ||
        !ReadFile(input, out, static_cast<DWORD>(count), &read, nullptr))
        read = 0;
    // The position is restored even when the seek or the read failed, and this call's own result
    // is not checked.
    SetFilePointerEx(input, saved, nullptr, FILE_BEGIN);
    return read;
}

std::uint64_t CurrentInputSize(HANDLE input, std::uint64_t sizeAtOpen) {
    LARGE_INTEGER size{};
    // A failed query or a negative size falls back to the size the caller knew at open.
    if (!GetFileSizeEx(input, &size) || size.QuadPart < 0)
        return sizeAtOpen;
    return static_cast<std::uint64_t>(size.QuadPart);
}
