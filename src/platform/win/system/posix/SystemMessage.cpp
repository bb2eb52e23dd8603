// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemMessage.h"

#include <cstring>

#include "platform/win/WinError.h"

namespace sys {

// The C library's words for the errno value the code stands for.
bool MessageText(std::uint32_t code, std::string& text) {
    if (code > 0xFFFFu)
        return false;
    const int err = ErrnoFromWin32Error(code);
    if (err == 0 && code != ERROR_SUCCESS)
        return false;
    text = std::strerror(err);
    return true;
}

}  // namespace sys
