// SPDX-License-Identifier: Apache-2.0
#include "platform/win/FormatMessage.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/win/HResult.h"
#include "platform/win/WinError.h"
#include "platform/win/system/SystemMessage.h"

namespace {

struct MessageText {
    DWORD id;
    const char* text;
};

// Codes and component statuses the system may have no text for, in the platform's words.
constexpr MessageText kOwnTexts[] = {
    {ERROR_HANDLE_EOF, "Reached the end of the file"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
    {ERROR_INVALID_NAME, "The file name, directory name, or volume label syntax is incorrect"},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file"},
    {ERROR_DIRECTORY_NOT_SUPPORTED, "An operation is not supported on a directory"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error"},
    {static_cast<DWORD>(E_UNEXPECTED), "Unexpected failure"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
    {static_cast<DWORD>(VFW_E_NOT_CONNECTED),
     "The operation cannot be performed because the pins are not connected"},
};

// Codes the program gives a meaning of its own, which the system's text for them would not
// tell (Windows reads this one as a file type blocked from being saved).
constexpr MessageText kProgramTexts[] = {
    // What stands where a file should be written is a FIFO, a device or a socket.
    {ERROR_BAD_FILE_TYPE, "Not a regular file: a FIFO, device or socket is never replaced"},
};

constexpr DWORD kWin32FacilityBits = 0x80070000u;

bool Find(const MessageText* begin, const MessageText* end, DWORD id, std::string& text) {
    for (const MessageText* own = begin; own != end; ++own) {
        if (own->id == id) {
            text = own->text;
            return true;
        }
    }
    return false;
}

bool TextOf(DWORD id, std::string& text) {
    // A status made from a system error code reads as the code.
    if ((id & 0xFFFF0000u) == kWin32FacilityBits)
        id &= 0xFFFFu;
    return Find(std::begin(kProgramTexts), std::end(kProgramTexts), id, text) ||
           sys::MessageText(id, text) || Find(std::begin(kOwnTexts), std::end(kOwnTexts), id, text);
}

}  // namespace

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* arguments) {
    if ((flags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)) != 0 ||
        (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || source != nullptr || languageId != 0 ||
        arguments != nullptr || buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    if (!TextOf(messageId, text)) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    if (text.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}
