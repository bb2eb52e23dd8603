// SPDX-License-Identifier: Apache-2.0
// The cause behind a refusal or a failure, in the lines the user reads.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win/HResult.h"

// The system's text for a failure status ("No space left on device"), or "Error 0x8007XXXX"
// when the system has none.
std::string ReasonText(HRESULT status);

// The reason for a failure status on a line of its own; nothing for a success status.
void PrintReason(std::FILE* out, HRESULT status);

// When only its length keeps path from being accepted, a line saying so and giving the limit.
// which is "output" or "input".
void PrintIfPathTooLong(std::FILE* out, const char* which, const char* path);
