// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemFile.h"

#include <windows.h>

#include <string>

#include "platform/win/system/NameText.h"

namespace sys {

namespace {

HANDLE HandleOf(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

// Each call moves at most this much, so a count always fits the system's 32-bit one.
constexpr std::size_t kMaxCall = std::size_t{1} << 30;

}  // namespace

NativeFile OpenFile(const char* path, bool read, bool write, std::uint32_t disposition,
                    bool& existed, std::uint32_t& error) {
    existed = false;
    std::u16string wide;
    if (const std::uint32_t failed = WideFromName(path, wide); failed != 0) {
        error = failed;
        return kNoFile;
    }
    const auto* name = reinterpret_cast<const wchar_t*>(wide.c_str());
    const DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    // Shared every way, as on POSIX: a capture still being recorded opens and reads.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        // A folder is refused by the open itself ("access denied"); say what it is instead.
        const DWORD attributes = GetFileAttributesW(name);
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            error = kDirectoryNotSupported;
        return kNoFile;
    }
    existed = GetLastError() == ERROR_ALREADY_EXISTS &&
              (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    // Only files on a disk have a fixed size: a console, a printer port or a pipe has none.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = ERROR_NOT_SUPPORTED;
        return kNoFile;
    }
    return reinterpret_cast<NativeFile>(file);
}

std::int64_t ReadAt(NativeFile file, void* buffer, std::size_t count, std::int64_t offset,
                    std::uint32_t& error) {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(count < kMaxCall ? count : kMaxCall);
    if (!::ReadFile(HandleOf(file), buffer, wanted, &got, &at)) {
        const DWORD failed = GetLastError();
        if (failed == ERROR_HANDLE_EOF)  // a read from a position at or past the end
            return 0;
        error = failed;
        return -1;
    }
    return got;
}

std::int64_t WriteAt(NativeFile file, const void* buffer, std::size_t count, std::int64_t offset,
                     std::uint32_t& error) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    const DWORD wanted = static_cast<DWORD>(count < kMaxCall ? count : kMaxCall);
    if (!::WriteFile(HandleOf(file), buffer, wanted, &put, &at)) {
        error = GetLastError();
        return -1;
    }
    return put;
}

bool SizeOf(NativeFile file, std::int64_t& size, std::uint32_t& error) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(HandleOf(file), &length)) {
        error = GetLastError();
        return false;
    }
    size = length.QuadPart;
    return true;
}

bool IdentityOf(NativeFile file, FileIdentity& identity, std::uint32_t& error) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(HandleOf(file), &information)) {
        error = GetLastError();
        return false;
    }
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    identity.links = information.nNumberOfLinks;
    return true;
}

bool CloseFile(NativeFile file, std::uint32_t& error) {
    if (!CloseHandle(HandleOf(file))) {
        error = GetLastError();
        return false;
    }
    return true;
}

}  // namespace sys
