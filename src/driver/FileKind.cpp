#include "driver/FileKind.h"

#include <string_view>

#include "platform/win/PathApi.h"
#include "platform/win/TextConversion.h"

FileKind FileKindOfPath(const char* path) {
    if (path == nullptr)
        return FileKind::Other;
    WCHAR wide[MAX_PATH - 1];  // 258 characters and the terminator
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH - 1) == 0)
        return FileKind::Other;
    WCHAR full[MAX_PATH];
    const DWORD length = GetFullPathNameW(wide, MAX_PATH, full, nullptr);
    // A result of MAX_PATH or more is the size the full path would need.
    if (length == 0 || length >= MAX_PATH)
        return FileKind::Other;

    std::u16string_view text(full, length);
    const auto dot = text.rfind(u'.');
    std::u16string_view ext = dot == std::u16string_view::npos ? text : text.substr(dot + 1);
    if (ext.size() > 4)
        return FileKind::Other;
    char lower[5] = {};
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i];
        // Only ASCII letters fold: no other character may turn into one of the names below.
        if (c >= u'A' && c <= u'Z')
            lower[i] = static_cast<char>(c - u'A' + 'a');
        else if (c < 0x80)
            lower[i] = static_cast<char>(c);
        else
            return FileKind::Other;
    }
    const std::string_view name(lower);
    if (name == "avi")
        return FileKind::Avi;
    if (name == "mov")
        return FileKind::Mov;
    if (name == "dpx")
        return FileKind::Dpx;
    if (name == "cin" || name == "cine")
        return FileKind::Cine;
    return FileKind::Other;
}
