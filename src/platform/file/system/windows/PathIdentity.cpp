// SPDX-License-Identifier: Apache-2.0
#include "platform/file/PathIdentity.h"

#include <windows.h>

#include <cstring>

#include "platform/file/system/windows/WidePath.h"

namespace {

using sys::WidePath;

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A file or folder as the file system knows it: the volume and the file's own number.
struct Identity {
    ULONGLONG volume = 0;
    BYTE index[16] = {};
    bool folder = false;

    bool operator==(const Identity& other) const {
        return volume == other.volume && std::memcmp(index, other.index, sizeof index) == 0;
    }
};

// Opens for no access at all, which reads nothing and takes no share from anyone; a folder too,
// and a link's target rather than the link.
HANDLE OpenForQuery(const std::u16string& path) {
    return CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityOf(const std::u16string& path, Identity& identity) {
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool known = false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // File systems with 128-bit numbers (ReFS) tell them here; the short ones are the
        // low half of the same number elsewhere.
        FILE_ID_INFO wide{};
        if (GetFileInformationByHandleEx(handle, FileIdInfo, &wide, sizeof wide)) {
            identity.volume = wide.VolumeSerialNumber;
            std::memcpy(identity.index, &wide.FileId, sizeof identity.index);
        } else {
            identity.volume = info.dwVolumeSerialNumber;
            const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
            std::memcpy(identity.index, &index, sizeof index);
        }
        known = true;
    }
    CloseHandle(handle);
    return known;
}

// Names compared as the file system compares them: blind to case, by the system's own table.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return CompareStringOrdinal(Wide(a), static_cast<int>(a.size()), Wide(b),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsFileName(const WidePath& path) {
    return path.place == WidePath::Place::File && !path.namesFolder;
}

}  // namespace

bool PathsNameOneFile(const std::string& a, const std::string& b) {
    WidePath pathA;
    WidePath pathB;
    if (sys::ResolveWidePath(a, pathA) != 0 || sys::ResolveWidePath(b, pathB) != 0 ||
        !IsFileName(pathA) || !IsFileName(pathB))
        return false;
    Identity folderA;
    Identity folderB;
    if (SameName(pathA.name, pathB.name) && IdentityOf(pathA.folder, folderA) &&
        IdentityOf(pathB.folder, folderB) && folderA == folderB)
        return true;
    // Two names of one existing file: a hard link, a short 8.3 name, a link to it.
    Identity fileA;
    Identity fileB;
    return IdentityOf(pathA.full, fileA) && IdentityOf(pathB.full, fileB) && !fileA.folder &&
           fileA == fileB;
}

PathStream StreamAtPath(const std::string& path) {
    WidePath resolved;
    if (sys::ResolveWidePath(path, resolved) != 0 || resolved.namesFolder)
        return {};
    // A pipe is never opened to be looked at: that would connect to its server.
    if (resolved.place == WidePath::Place::Pipe)
        return {PathStream::Kind::Opened, -1};
    // A device (NUL, a serial port, the console), and whatever else a name may lead to on some
    // systems (a device name in any folder). A volume or a disk is a device but no stream; a
    // device that does not open for queries (the console opens only for reading or writing)
    // is one all the same.
    const HANDLE handle = CreateFileW(
        Wide(resolved.full), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD type = handle != INVALID_HANDLE_VALUE ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    const bool stream = resolved.place == WidePath::Place::Device
                            ? type != FILE_TYPE_DISK
                            : type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
    return stream ? PathStream{PathStream::Kind::Opened, -1} : PathStream{};
}
