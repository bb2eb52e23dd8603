// SPDX-License-Identifier: Apache-2.0
#include "platform/win/ProgramStart.h"

#include <windows.h>
// after <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string_view>

#include "platform/win/system/NameText.h"

namespace {

// Ctrl-C and a closed console end the process without running destructors; the console's code
// page goes back to what it was all the same.
UINT earlierCodePage = 0;

BOOL WINAPI GiveBackCodePage(DWORD) {
    if (earlierCodePage != 0)
        SetConsoleOutputCP(earlierCodePage);
    return FALSE;  // the event takes its usual course
}

}  // namespace

ProgramStart::ProgramStart(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            const std::u16string_view text(reinterpret_cast<const char16_t*>(wide[i]));
            std::string name;
            // A name that cannot be converted is passed on empty, which no path check
            // accepts, rather than as another name.
            (void)sys::NameFromWide(text, name);
            arguments_.push_back(std::move(name));
        }
        LocalFree(wide);
        for (std::string& argument : arguments_)
            pointers_.push_back(argument.data());
    } else {
        for (int i = 0; i < argc; ++i)
            pointers_.push_back(argv[i]);
    }
    pointers_.push_back(nullptr);

    // Only a console needs its code page set; a file or a pipe takes the bytes as they are.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        const UINT codePage = GetConsoleOutputCP();
        if (codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            consoleCodePage_ = codePage;
            earlierCodePage = codePage;
            SetConsoleCtrlHandler(GiveBackCodePage, TRUE);
        }
    }
}

ProgramStart::~ProgramStart() {
    if (consoleCodePage_ != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        SetConsoleOutputCP(consoleCodePage_);
        SetConsoleCtrlHandler(GiveBackCodePage, FALSE);
    }
}
