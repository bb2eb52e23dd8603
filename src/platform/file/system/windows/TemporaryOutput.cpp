// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/TemporaryOutput.h"

#include <windows.h>
// after <windows.h>
#include <aclapi.h>

#include <string>

#include "platform/file/system/ConsoleStop.h"
#include "platform/file/system/TemporaryName.h"
#include "platform/file/system/windows/WidePath.h"
#include "platform/win/system/NameText.h"
#include "platform/win/system/SystemFile.h"

namespace sys {

namespace {

constexpr int kNameAttempts = 16;

// A replaced file's attributes that the new file takes over; read-only is not among them, as
// a read-only file is never replaced.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string WideTemporaryName() {
    const std::string name = TemporaryName();  // ASCII letters and digits only
    return std::u16string(name.begin(), name.end());
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The target as a full path, and the folder it is in: a path that names a folder, a device or a
// pipe is no file's.
std::uint32_t PathsOf(const std::string& targetPath, WidePath& paths) {
    if (const std::uint32_t error = ResolveWidePath(targetPath, paths); error != 0)
        return error;
    if (paths.namesFolder)
        return kDirectoryNotSupported;
    // Renaming over a device or a pipe would take it from whoever uses it.
    return paths.place == WidePath::Place::File ? 0 : ERROR_BAD_FILE_TYPE;
}

// Whether the list holds entries of the file's own; the inherited ones are the folder's.
bool HasOwnEntries(PACL list) {
    if (list == nullptr)
        return true;  // no list at all: everyone may do anything, which the folder's would not say
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (GetAce(list, i, &entry) &&
            (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0)
            return true;
    }
    return false;
}

// As editors do, the replacement keeps who may use it: the earlier file's access list. One
// made only of the folder's inherited entries is what the new file, made in the same folder,
// has already, and is left alone. The owner stays the user's: only a privilege the program
// does not take could give the file to another.
void TakeAccessList(const std::u16string& target, HANDLE file) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(target), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return;  // not ours to read: the new file keeps the folder's
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
        if (isProtected || HasOwnEntries(list)) {
            const SECURITY_INFORMATION what =
                DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
            // A file system without access lists (FAT) refuses, and the file stays as made.
            (void)SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
        }
    }
    LocalFree(descriptor);
}

}  // namespace

struct TemporaryOutput::State {
    WidePath paths;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::u16string tempPath;  // the hidden file while it exists
    int stopTicket = -1;      // its registration for removal on a console event

    std::uint32_t WriteWhole(std::uint64_t& position, const std::uint8_t* data, std::size_t size);
    std::uint32_t TakeTargetAttributes();
};

TemporaryOutput::TemporaryOutput() : state_(std::make_unique<State>()) {}

TemporaryOutput::~TemporaryOutput() {
    Remove();
}

std::uint32_t TemporaryOutput::CheckTarget(const std::string& targetPath) {
    WidePath paths;
    if (const std::uint32_t error = PathsOf(targetPath, paths); error != 0)
        return error;
    // Asked without its trailing separator (but for a drive's root), so that a file in the
    // folder's place reads as one.
    std::u16string folderName = paths.folder;
    if (folderName.size() > 1 && folderName[folderName.size() - 2] != u':')
        folderName.pop_back();
    const DWORD folder = GetFileAttributesW(Wide(folderName));
    if (folder == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if ((folder & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_DIRECTORY;
    // Whether the folder takes a file only shows by making one (permissions, read-only media):
    // a hidden one that the system removes as its handle closes, whatever ends the process.
    for (int attempt = 0;; ++attempt) {
        const std::u16string name = paths.folder + WideTemporaryName();
        const HANDLE file = CreateFileW(Wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt + 1 == kNameAttempts)
            return error;
    }
    const DWORD target = GetFileAttributesW(Wide(paths.full));
    if (target == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return IsMissing(error) ? 0 : error;  // e.g. a name the file system does not take
    }
    if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return kDirectoryNotSupported;
    // What a file's path may still lead to on some systems (a device name in any folder).
    const HANDLE existing =
        CreateFileW(Wide(paths.full), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (type != FILE_TYPE_DISK)
            return ERROR_BAD_FILE_TYPE;
    }
    // A read-only file is protected from being replaced; better said now than after the passes.
    if ((target & FILE_ATTRIBUTE_READONLY) != 0)
        return ERROR_ACCESS_DENIED;
    return 0;
}

bool TemporaryOutput::IsOpen() const {
    return state_->file != INVALID_HANDLE_VALUE;
}

bool TemporaryOutput::IsUnnamed() const {
    return false;  // Windows has no files without a name
}

std::uint32_t TemporaryOutput::Create(const std::string& targetPath, bool /*unnamed*/) {
    State& s = *state_;
    if (s.file != INVALID_HANDLE_VALUE)
        return 0;
    if (const std::uint32_t error = PathsOf(targetPath, s.paths); error != 0)
        return error;
    // CREATE_NEW never reuses a file someone else made. The name is registered for removal in
    // the same step as it is made, so no console event can fall between the two. The handle
    // shares deletion, so that the console handler can remove the name while it is open.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::u16string path = s.paths.folder + WideTemporaryName();
        ConsoleStopDeferral deferral;
        // WRITE_DAC, which a file's owner always has, to hand on the earlier file's access list.
        s.file = CreateFileW(Wide(path), GENERIC_WRITE | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (s.file != INVALID_HANDLE_VALUE) {
            s.tempPath = path;
            s.stopTicket = RegisterRemoveOnConsoleStop(path);
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return GetLastError();
    }
    return ERROR_FILE_EXISTS;
}

std::uint32_t TemporaryOutput::State::WriteWhole(std::uint64_t& position, const std::uint8_t* data,
                                                 std::size_t size) {
    constexpr std::size_t kMaxCall = std::size_t{1} << 30;
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD put = 0;
        const DWORD wanted = static_cast<DWORD>(size < kMaxCall ? size : kMaxCall);
        if (!WriteFile(file, data, wanted, &put, &at))
            return GetLastError();
        if (put == 0)
            return ERROR_DISK_FULL;
        position += put;
        data += put;
        size -= put;
    }
    return 0;
}

std::uint32_t TemporaryOutput::WriteAt(std::uint64_t position, const std::uint8_t* first,
                                       std::size_t firstSize, const std::uint8_t* second,
                                       std::size_t secondSize) {
    if (const std::uint32_t error = state_->WriteWhole(position, first, firstSize); error != 0)
        return error;
    return state_->WriteWhole(position, second, secondSize);
}

void TemporaryOutput::StartWriteBack(std::uint64_t, std::uint64_t) {
    // Windows has no call that starts writing a range without waiting for it; the system's
    // own write-behind does that, and FlushFileBuffers at PutInPlace waits for the rest.
}

std::uint32_t TemporaryOutput::State::TakeTargetAttributes() {
    // As editors do: the replacement keeps the earlier file's attributes; a new file is plain.
    // Either way the temporary file's own hidden attribute goes.
    // A symbolic link at the target is replaced itself and hands nothing on.
    const DWORD target = GetFileAttributesW(Wide(paths.full));
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (target != INVALID_FILE_ATTRIBUTES &&
        (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        attributes = target & kKeptAttributes;
        TakeAccessList(paths.full, file);
    }
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    return 0;
}

std::uint32_t TemporaryOutput::MakeDurable() {
    State& s = *state_;
    if (const std::uint32_t error = s.TakeTargetAttributes(); error != 0)
        return error;
    return FlushFileBuffers(s.file) ? 0 : GetLastError();
}

std::uint32_t TemporaryOutput::PutInPlace() {
    State& s = *state_;
    const HANDLE closing = s.file;
    s.file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing))
        return GetLastError();
    // One step, an earlier file replaced whole, and written through before the call returns.
    ConsoleStopDeferral deferral;
    if (!MoveFileExW(Wide(s.tempPath), Wide(s.paths.full),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    // The name is the target's now: a console event must not remove it any more.
    UnregisterRemoveOnConsoleStop(s.stopTicket);
    s.stopTicket = -1;
    s.tempPath.clear();
    return 0;
}

void TemporaryOutput::Remove() {
    State& s = *state_;
    if (s.file != INVALID_HANDLE_VALUE) {
        CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
    }
    if (s.tempPath.empty())
        return;
    ConsoleStopDeferral deferral;
    DeleteFileW(Wide(s.tempPath));
    UnregisterRemoveOnConsoleStop(s.stopTicket);
    s.stopTicket = -1;
    s.tempPath.clear();
}

}  // namespace sys
