// SPDX-License-Identifier: Apache-2.0
// The system's text for an error code or a failure status: the reason a user is shown.
#pragma once

#include <cstdarg>

#include "platform/win/WinTypes.h"

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// Writes the system's text for messageId into buffer (size bytes, terminator included) and
// returns its length. messageId is a system error code or a status; a status made from a code
// (HRESULT_FROM_WIN32) reads as that code. The texts carry no line end. Only
// FORMAT_MESSAGE_FROM_SYSTEM, with or without FORMAT_MESSAGE_IGNORE_INSERTS, is known here;
// source, languageId and arguments must be null or 0. Returns 0 with the last error set:
// ERROR_MR_MID_NOT_FOUND when there is no text for the id, ERROR_INSUFFICIENT_BUFFER, or
// ERROR_INVALID_PARAMETER.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* arguments);
