// SPDX-License-Identifier: Apache-2.0
#include "graph/FileKindOfPath.h"

#include <string>
#include <string_view>

#include "platform/win/PathApi.h"
#include "platform/win/TextConversion.h"

namespace {

// Both bounds count characters without the terminating null; the full form may run one character
// longer than the path as given.
constexpr std::size_t kMaxGivenLength = MAX_PATH - 2;  // 258 characters as given
constexpr std::size_t kMaxFullLength = MAX_PATH - 1;

// The extension is what follows the last dot; with no dot the whole path is tried. For example,
// C:\v\clip.CINE gives CINE, which folds to cine, so Cine; clip.avi2 has five units and is Other
// before any folding.
FileKind KindOfFullPath(std::u16string_view text) {
    const auto dot = text.rfind(u'.');
    std::u16string_view ext = dot == std::u16string_view::npos ? text : text.substr(dot + 1);
    if (ext.size() > 4)
        return FileKind::Other;
    // At most four of these bytes are written, so the last one always ends the string.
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

// What the path checks need to know of a path: its kind by extension, and how long it is as
// given and in full form. Known is false when it cannot be converted or made a full path.
struct PathShape {
    bool known = false;
    FileKind kind = FileKind::Other;
    std::size_t given = 0;
    std::size_t full = 0;
};

// The text is converted from the system ANSI code page; with length -1 the count includes the
// null, so "a.avi" gives 6 units and a given length of 5.
PathShape ShapeOf(const char* path) {
    if (path == nullptr)
        return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (units <= 0)
        return {};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), units) != units)
        return {};
    // The first call returns the buffer size needed, null included. A second result not below that
    // size means the buffer no longer suffices, and the path is treated as unknown.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::u16string full(needed, u'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return {};
    return {.known = true,
            .kind = KindOfFullPath(std::u16string_view(full.data(), length)),
            .given = static_cast<std::size_t>(units) - 1,
            .full = length};
}

}  // namespace

// A path over either bound, or one that cannot be shaped, reads Other even with an avi or mov
// extension.
FileKind FileKindOfPath(const char* path) {
    const PathShape shape = ShapeOf(path);
    if (!shape.known || shape.given > kMaxGivenLength || shape.full > kMaxFullLength)
        return FileKind::Other;
    return shape.kind;
}

FileKind ExtensionKindOfPath(const char* path) {
    return ShapeOf(path).kind;
}

// This is judged on the text alone: an empty last part, "." or ".." names a folder, so "out\" and
// "" are folders.
bool NamesFolder(const char* path) {
    if (path == nullptr)
        return false;
    const std::string_view text(path);
    std::size_t start = text.size();
    while (start > 0 && !IsPathSeparator(text[start - 1]))
        --start;
    const std::string_view last = text.substr(start);
    return last.empty() || last == "." || last == "..";
}

// The full form is checked first, so a path with a given length of 250 and a full length of 270
// gives {270, 259, true}.
PathOverlength OverlengthOfPath(const char* path) {
    const PathShape shape = ShapeOf(path);
    if (!shape.known || (shape.kind != FileKind::Avi && shape.kind != FileKind::Mov))
        return {};
    if (shape.full > kMaxFullLength)
        return {shape.full, kMaxFullLength, true};
    if (shape.given > kMaxGivenLength)
        return {shape.given, kMaxGivenLength, false};
    return {};
}
