// SPDX-License-Identifier: Apache-2.0
#include "platform/win/PathApi.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

namespace {

bool CurrentDirectoryWide(std::u16string& out) {
    std::vector<char> narrow(256);
    for (;;) {
        if (getcwd(narrow.data(), narrow.size()) != nullptr)
            break;
        if (errno != ERANGE) {
            SetLastErrorFromErrno(errno);
            return false;
        }
        if (narrow.size() >= (std::size_t{1} << 20)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        narrow.resize(narrow.size() * 2);
    }
    const int needed = MultiByteToWideChar(CP_ACP, 0, narrow.data(), -1, nullptr, 0);
    if (needed == 0)
        return false;
    out.assign(static_cast<std::size_t>(needed), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, narrow.data(), -1, out.data(), needed) == 0)
        return false;
    out.resize(static_cast<std::size_t>(needed) - 1);
    return true;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies [begin, end) with its terminator if it fits size bytes.
bool CopyPart(const char* begin, const char* end, char* out, std::size_t size) {
    if (out == nullptr)
        return true;
    const auto length = static_cast<std::size_t>(end - begin);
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
    if (fileName == nullptr || (bufferLength > 0 && buffer == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string input(fileName);
    if (input.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::u16string joined;
    if (input[0] != u'/') {
        if (!CurrentDirectoryWide(joined))
            return 0;
        joined += u'/';
    }
    joined += input;

    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find(u'/', start);
        if (slash == std::u16string::npos)
            slash = joined.size();
        std::u16string part = joined.substr(start, slash - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();  // ".." at the root stays at the root
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::u16string full;
    for (const auto& part : parts) {
        full += u'/';
        full += part;
    }
    // A trailing separator is kept, as the platform keeps it: the name is a directory's.
    if (full.empty() || joined.back() == u'/')
        full += u'/';

    if (full.size() > 0xFFFFFFFEu) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    const auto length = static_cast<DWORD>(full.size());
    if (bufferLength <= length)
        return length + 1;
    std::memcpy(buffer, full.data(), full.size() * sizeof(WCHAR));
    buffer[length] = u'\0';
    if (filePart != nullptr)
        *filePart = full.back() == u'/' ? nullptr : buffer + full.rfind(u'/') + 1;
    return length;
}

errno_t _splitpath_s(const char* path, char* drive, std::size_t driveSize, char* dir,
                     std::size_t dirSize, char* fname, std::size_t fnameSize, char* ext,
                     std::size_t extSize) {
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
    const char* dot = end;
    for (const char* p = nameStart; p != end; ++p) {
        if (*p == '.')
            dot = p;
    }
    // No drive letters on this system: a leading "c:" is part of the directory or name.
    const bool fits =
        CopyPart(path, path, drive, driveSize) && CopyPart(path, nameStart, dir, dirSize) &&
        CopyPart(nameStart, dot, fname, fnameSize) && CopyPart(dot, end, ext, extSize);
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
    return _strnicmp(a, b, static_cast<std::size_t>(-1));
}

int _strnicmp(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}
