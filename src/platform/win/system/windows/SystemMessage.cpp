// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemMessage.h"

#include <windows.h>

namespace sys {

// The system's text in the user's language, as UTF-8 for the program's console lines.
bool MessageText(std::uint32_t code, std::string& text) {
    wchar_t wide[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // The texts end in a line end (and some in blanks), which the program's lines add themselves.
    while (length > 0 &&
           (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' '))
        --length;
    if (length == 0)
        return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0)
        return false;
    text.assign(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr,
                        nullptr);
    return true;
}

}  // namespace sys
