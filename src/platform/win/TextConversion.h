// SPDX-License-Identifier: Apache-2.0
// Conversion between the narrow "ANSI" text of paths (UTF-8 here) and UTF-16 wide text.
#pragma once

#include "platform/win/WinTypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Narrow to wide. cbMultiByte -1 converts up to and including the terminator; cchWideChar 0
// asks for the size needed. Returns the UTF-16 units written (or needed), 0 on failure with
// the last error set: ERROR_INVALID_PARAMETER or ERROR_INSUFFICIENT_BUFFER. A byte that is not
// part of valid UTF-8 becomes one escape unit (ByteEscape.h) that turns back into the same byte,
// so every name converts losslessly; with MB_ERR_INVALID_CHARS such a byte fails with
// ERROR_NO_UNICODE_TRANSLATION instead. Nothing is ever replaced by a guessed character: that
// could name another file.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte,
                        LPWSTR wideCharStr, int cchWideChar);

// Wide to narrow, the same conventions. An escape unit becomes its byte again (with
// WC_ERR_INVALID_CHARS it fails); any other unpaired surrogate fails with
// ERROR_NO_UNICODE_TRANSLATION. defaultChar and usedDefaultChar must be null, as for UTF-8.
// On Windows, where names are UTF-16 and any unpaired surrogate may stand in one, every unpaired
// surrogate (escape units too) is written as the three bytes UTF-8 would give its value instead,
// and MultiByteToWideChar reads those back, so every name the system has converts losslessly.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar,
                        LPSTR multiByteStr, int cbMultiByte, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
