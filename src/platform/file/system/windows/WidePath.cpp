// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/windows/WidePath.h"

#include <windows.h>

#include <string_view>

#include "platform/win/system/NameText.h"

namespace sys {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool NamesFolder(std::string_view given) {
    std::size_t last = given.size();
    while (last > 0 && !IsSeparator(given[last - 1]))
        --last;
    const std::string_view name = given.substr(last);
    return name.empty() || name == "." || name == "..";
}

// Case-blind for the ASCII prefixes below, as the system reads them.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool IsDriveLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Where a full path leads, by its form: "\\.\" and "\\?\" open the device namespace, where
// only a drive's or volume's own folders, shares and pipes are told apart from devices.
WidePath::Place PlaceOf(std::u16string_view full) {
    if (StartsWith(full, u"\\\\.\\") || StartsWith(full, u"\\\\?\\")) {
        const std::u16string_view rest = full.substr(4);
        if (StartsWith(rest, u"pipe\\"))
            return WidePath::Place::Pipe;
        if (rest.size() >= 3 && IsDriveLetter(rest[0]) && rest[1] == u':' && rest[2] == u'\\')
            return WidePath::Place::File;
        if (StartsWith(rest, u"unc\\")) {
            const std::size_t share = rest.find(u'\\', 4);
            return share != std::u16string_view::npos && StartsWith(rest.substr(share), u"\\pipe\\")
                       ? WidePath::Place::Pipe
                       : WidePath::Place::File;
        }
        if (StartsWith(rest, u"volume{") && rest.find(u"}\\") != std::u16string_view::npos)
            return WidePath::Place::File;
        return WidePath::Place::Device;
    }
    if (StartsWith(full, u"\\\\")) {
        const std::size_t share = full.find(u'\\', 2);
        if (share != std::u16string_view::npos && StartsWith(full.substr(share), u"\\pipe\\"))
            return WidePath::Place::Pipe;
    }
    return WidePath::Place::File;
}

}  // namespace

std::uint32_t ResolveWidePath(const std::string& path, WidePath& resolved) {
    std::u16string given;
    if (const std::uint32_t error = WideFromName(path, given); error != 0)
        return error;
    if (given.empty())
        return ERROR_PATH_NOT_FOUND;
    resolved = WidePath{};
    resolved.namesFolder = NamesFolder(path);
    const auto* name = reinterpret_cast<const wchar_t*>(given.c_str());
    const DWORD needed = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (needed == 0)
        return GetLastError();
    std::u16string full(needed, u'\0');
    wchar_t* filePart = nullptr;
    const DWORD length =
        GetFullPathNameW(name, needed, reinterpret_cast<wchar_t*>(full.data()), &filePart);
    if (length == 0 || length >= needed)
        return length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    full.resize(length);
    resolved.place = PlaceOf(full);
    if (resolved.place != WidePath::Place::File) {
        resolved.full = full;
        return 0;
    }
    if (filePart == nullptr) {  // the path ends in a separator: it names a folder
        resolved.namesFolder = true;
        resolved.full = full;
        return 0;
    }
    const auto folderLength =
        static_cast<std::size_t>(reinterpret_cast<char16_t*>(filePart) - full.data());
    // The hidden name beside a target of the longest accepted path is longer than the length
    // limit: "\\?\" and "\\.\" paths are taken as they are; "\\server\share" becomes
    // "\\?\UNC\server\share", and a drive's path "\\?\C:\...".
    std::u16string prefix;
    std::size_t skip = 0;
    if (!StartsWith(full, u"\\\\?\\") && !StartsWith(full, u"\\\\.\\")) {
        if (StartsWith(full, u"\\\\")) {
            prefix = u"\\\\?\\UNC\\";
            skip = 2;
        } else {
            prefix = u"\\\\?\\";
        }
    }
    resolved.full = prefix + full.substr(skip);
    resolved.folder = prefix + full.substr(skip, folderLength - skip);
    resolved.name = full.substr(folderLength);
    return 0;
}

}  // namespace sys
