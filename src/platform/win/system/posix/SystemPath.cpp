// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

namespace sys {

namespace {

// getcwd gets a buffer that starts at 256 bytes and doubles on ERANGE. Once it reaches 1 MiB and
// is still too small, the result is ERROR_FILENAME_EXCED_RANGE.
std::uint32_t CurrentDirectoryWide(std::u16string& out) {
    std::vector<char> narrow(256);
    for (;;) {
        if (getcwd(narrow.data(), narrow.size()) != nullptr)
            break;
        if (errno != ERANGE)
            return Win32ErrorFromErrno(errno);
        if (narrow.size() >= (std::size_t{1} << 20))
            return ERROR_FILENAME_EXCED_RANGE;
        narrow.resize(narrow.size() * 2);
    }
    // Length -1 includes the terminator in needed, and the resize below drops it: "/home" gives
    // needed 6 and a string of 5.
    const int needed = MultiByteToWideChar(CP_ACP, 0, narrow.data(), -1, nullptr, 0);
    if (needed == 0)
        return GetLastError();
    out.assign(static_cast<std::size_t>(needed), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, narrow.data(), -1, out.data(), needed) == 0)
        return GetLastError();
    out.resize(static_cast<std::size_t>(needed) - 1);
    return 0;
}

}  // namespace

// Only '/' separates here: a backslash is an ordinary character in a POSIX name.
std::uint32_t FullPathName(const char16_t* fileName, std::uint32_t bufferLength, char16_t* buffer,
                           char16_t** filePart, std::uint32_t& error) {
    std::u16string input(fileName);
    // An empty name is refused rather than being taken as the current directory.
    if (input.empty()) {
        error = ERROR_INVALID_NAME;
        return 0;
    }
    std::u16string joined;
    if (input[0] != u'/') {
        error = CurrentDirectoryWide(joined);
        if (error != 0)
            return 0;
        joined += u'/';
    }
    joined += input;

    std::vector<std::u16string> parts;
    std::size_t start = 0;
    // Using <= visits the empty part after a trailing slash. Empty and "." parts are dropped, and
    // ".." removes the previous part. Example: cwd "/a/b" with input "../c/./d/" gives parts a, c,
    // d, hence "/a/c/d/".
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
        error = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(full.size());
    // The buffer must hold the text plus its terminator. For a length of 6 and a bufferLength of
    // 6, the call returns 7 and writes nothing.
    if (bufferLength <= length)
        return length + 1;
    std::memcpy(buffer, full.data(), full.size() * sizeof(char16_t));
    buffer[length] = u'\0';
    if (filePart != nullptr)
        *filePart = full.back() == u'/' ? nullptr : buffer + full.rfind(u'/') + 1;
    return length;
}

}  // namespace sys
