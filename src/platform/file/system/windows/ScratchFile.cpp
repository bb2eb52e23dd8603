// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/ScratchFile.h"

#include <windows.h>

#include "platform/file/system/TemporaryName.h"
#include "platform/file/system/windows/WidePath.h"

namespace sys {

namespace {

constexpr int kNameAttempts = 16;

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The folder of besidePath, with its trailing separator, as the calls below take it.
std::uint32_t FolderOf(const std::string& besidePath, std::u16string& folder) {
    WidePath paths;
    if (const std::uint32_t error = ResolveWidePath(besidePath, paths); error != 0)
        return error;
    if (paths.place != WidePath::Place::File || paths.folder.empty())
        return ERROR_BAD_FILE_TYPE;
    folder = paths.folder;
    return 0;
}

}  // namespace

NativeFile CreateScratchFile(const std::string& besidePath, std::uint32_t& error) {
    std::u16string folder;
    if ((error = FolderOf(besidePath, folder)) != 0)
        return kNoFile;
    // Hidden, kept in the cache where the system can, and removed by the system as its handle
    // closes, whatever ends the process.
    for (int attempt = 0;; ++attempt) {
        const std::string name = TemporaryName();  // ASCII letters and digits only
        const HANDLE file = CreateFileW(
            Wide(folder + std::u16string(name.begin(), name.end())), GENERIC_READ | GENERIC_WRITE,
            0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return reinterpret_cast<NativeFile>(file);
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt + 1 == kNameAttempts)
            return kNoFile;
    }
}

bool FreeBytesBeside(const std::string& besidePath, std::uint64_t& free, std::uint32_t& error) {
    std::u16string folder;
    if ((error = FolderOf(besidePath, folder)) != 0)
        return false;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(Wide(folder), &available, nullptr, nullptr)) {
        error = GetLastError();
        return false;
    }
    free = available.QuadPart;
    return true;
}

}  // namespace sys
