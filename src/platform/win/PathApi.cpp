// SPDX-License-Identifier: Apache-2.0
#include "platform/win/PathApi.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win/WinError.h"
#include "platform/win/system/SystemPath.h"

namespace {

// Both '/' and '\\' end a component here on every system, as _splitpath_s documents, unlike
// IsPathSeparator, which takes '\\' only on Windows.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Only 'A'..'Z' are folded. Bytes above 0x7F pass unchanged, so non-ASCII letters compare by exact
// byte.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies [begin, end) with its terminator if it fits size bytes.
bool CopyPart(const char* begin, const char* end, char* out, std::size_t size) {
    if (out == nullptr)
        return true;
    const auto length = static_cast<std::size_t>(end - begin);
    // The terminator needs one byte more: "abc" fits a size of 4 but not 3.
    if (length >= size)
        return false;
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

void ClearPart(char* out, std::size_t size) {
    if (out != nullptr && size > 0)
        out[0] = '\0';
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    // A zero bufferLength with a null buffer is allowed, since that call only asks for the size
    // needed.
    if (fileName == nullptr || (bufferLength > 0 && buffer == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (fileName[0] == u'\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::uint32_t error = 0;
    const DWORD length = sys::FullPathName(fileName, bufferLength, buffer, filePart, error);
    // A buffer that is too small returns the size needed, not 0, so the last error is set only
    // when 0 comes back.
    if (length == 0)
        SetLastError(error);
    return length;
}

errno_t _splitpath_s(const char* path, char* drive, std::size_t driveSize, char* dir,
                     std::size_t dirSize, char* fname, std::size_t fnameSize, char* ext,
                     std::size_t extSize) {
    // Each output and its size must be either null and 0 or both set. A mismatch gives EINVAL, the
    // same as a null path.
    const bool sizesValid =
        (drive == nullptr) == (driveSize == 0) && (dir == nullptr) == (dirSize == 0) &&
        (fname == nullptr) == (fnameSize == 0) && (ext == nullptr) == (extSize == 0);
    if (path == nullptr || !sizesValid) {
        ClearPart(drive, driveSize);
        ClearPart(dir, dirSize);
        ClearPart(fname, fnameSize);
        ClearPart(ext, extSize);
        return EINVAL;
    }
    const char* end = path + std::strlen(path);
    const char* nameStart = path;
    for (const char* p = path; p != end; ++p) {
        if (IsSeparator(*p))
            nameStart = p + 1;
    }
    // The dot is searched for only in the last component. "dir/file.tar.gz" gives the name
    // "file.tar" and the extension ".gz", "a.b/c" has no extension, and ".profile" gives an empty
    // name with the extension ".profile". With no dot, dot stays at end and the extension is
    // empty.
    const char* dot = end;
    for (const char* p = nameStart; p != end; ++p) {
        if (*p == '.')
            dot = p;
    }
    // A leading "c:" stays part of the directory or name, on every system alike.
    const bool fits =
        CopyPart(path, path, drive, driveSize) && CopyPart(path, nameStart, dir, dirSize) &&
        CopyPart(nameStart, dot, fname, fnameSize) && CopyPart(dot, end, ext, extSize);
    // The && chain stops at the first part that does not fit, and every output is then emptied, so
    // a split is never left half written.
    if (!fits) {
        ClearPart(drive, driveSize);
        ClearPart(dir, dirSize);
        ClearPart(fname, fnameSize);
        ClearPart(ext, extSize);
        return ERANGE;
    }
    return 0;
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    _splitpath_s(path, drive, drive != nullptr ? _MAX_DRIVE : 0, dir, dir != nullptr ? _MAX_DIR : 0,
                 fname, fname != nullptr ? _MAX_FNAME : 0, ext, ext != nullptr ? _MAX_EXT : 0);
}

errno_t _makepath_s(char* path, std::size_t pathSize, const char* drive, const char* dir,
                    const char* fname, const char* ext) {
    if (path == nullptr || pathSize == 0)
        return EINVAL;
    std::string joined;
    // Only the first character of drive is used: "c" and "c:" both give "c:".
    if (drive != nullptr && drive[0] != '\0') {
        joined += drive[0];
        joined += ':';
    }
    if (dir != nullptr && dir[0] != '\0') {
        joined += dir;
        if (!IsSeparator(joined.back()))
            joined += '/';
    }
    if (fname != nullptr)
        joined += fname;
    if (ext != nullptr && ext[0] != '\0') {
        if (ext[0] != '.')
            joined += '.';
        joined += ext;
    }
    if (joined.size() >= pathSize) {
        path[0] = '\0';
        return ERANGE;
    }
    std::memcpy(path, joined.c_str(), joined.size() + 1);
    return 0;
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
    _makepath_s(path, _MAX_PATH, drive, dir, fname, ext);
}

int _stricmp(const char* a, const char* b) {
    // The largest size_t as the count lets only a difference or a shared terminator end the
    // comparison.
    return _strnicmp(a, b, static_cast<std::size_t>(-1));
}

int _strnicmp(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        // A difference is caught before the terminator check, so the loop never reads past the
        // shorter string. The result is the difference of the lower-cased unsigned bytes: "Abc"
        // against "abd" gives 'c' - 'd' = -1.
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}
