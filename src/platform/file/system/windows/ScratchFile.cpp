// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/ScratchFile.h"

#include <windows.h>

#include "platform/file/system/TemporaryName.h"
#include "platform/file/system/windows/WidePath.h"

namespace sys {

namespace {

constexpr int kNameAttempts = 16;
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

OVERLAPPED At(std::uint64_t position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

}  // namespace

struct ScratchFile::State {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::u16string folder;  // with its trailing separator, as GetDiskFreeSpaceExW takes it
};

ScratchFile::ScratchFile() : state_(std::make_unique<State>()) {}

ScratchFile::~ScratchFile() {
    if (state_->file != INVALID_HANDLE_VALUE)
        CloseHandle(state_->file);
}

bool ScratchFile::IsOpen() const {
    return state_->file != INVALID_HANDLE_VALUE;
}

std::uint32_t ScratchFile::Create(const std::string& besidePath) {
    if (state_->file != INVALID_HANDLE_VALUE)
        return 0;
    WidePath paths;
    if (const std::uint32_t error = ResolveWidePath(besidePath, paths); error != 0)
        return error;
    if (paths.place != WidePath::Place::File || paths.folder.empty())
        return ERROR_BAD_FILE_TYPE;
    // Hidden, kept in the cache where the system can, and removed by the system as its handle
    // closes, whatever ends the process.
    for (int attempt = 0;; ++attempt) {
        const std::string name = TemporaryName();  // ASCII letters and digits only
        const std::u16string path = paths.folder + std::u16string(name.begin(), name.end());
        const HANDLE file = CreateFileW(
            reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
            nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            state_->file = file;
            state_->folder = paths.folder;
            return 0;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt + 1 == kNameAttempts)
            return error;
    }
}

std::uint32_t ScratchFile::FreeBytes(std::uint64_t& free) const {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(state_->folder.c_str()), &available,
                             nullptr, nullptr))
        return GetLastError();
    free = available.QuadPart;
    return 0;
}

std::uint32_t ScratchFile::WriteAt(std::uint64_t position, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at = At(position);
        DWORD put = 0;
        if (!WriteFile(state_->file, bytes, static_cast<DWORD>(size < kMaxCall ? size : kMaxCall),
                       &put, &at))
            return GetLastError();
        if (put == 0)
            return ERROR_DISK_FULL;
        bytes += put;
        size -= put;
        position += put;
    }
    return 0;
}

std::uint32_t ScratchFile::ReadAt(std::uint64_t position, void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at = At(position);
        DWORD got = 0;
        if (!ReadFile(state_->file, bytes, static_cast<DWORD>(size < kMaxCall ? size : kMaxCall),
                      &got, &at))
            return GetLastError();
        if (got == 0)
            return ERROR_HANDLE_EOF;
        bytes += got;
        size -= got;
        position += got;
    }
    return 0;
}

}  // namespace sys
