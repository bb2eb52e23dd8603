// SPDX-License-Identifier: Apache-2.0
#include "driver/FailureReason.h"

#include "graph/FileKindOfPath.h"
#include "platform/win/FormatMessage.h"

std::string ReasonText(HRESULT status) {
    char text[256];
    // A nonzero return is the number of characters written into the 256-byte buffer; zero means
    // the system had no text for this status.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(status), 0, text, sizeof text, nullptr) > 0)
        return text;
    // With no system text, a status such as 0x80070070 prints as "Error 0x80070070", always eight
    // hex digits.
    std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(status));
    return text;
}

void PrintReason(std::FILE* out, HRESULT status) {
    if (FAILED(status))
        std::fprintf(out, "%s\n", ReasonText(status).c_str());
}

void PrintIfPathTooLong(std::FILE* out, const char* which, const char* path) {
    const PathOverlength over = OverlengthOfPath(path);
    // A limit of 0 means the path is not refused for its length, so nothing is printed.
    if (over.limit == 0)
        return;
    // Reports whichever form was too long: the full path, or the path as given.
    if (over.fullForm)
        std::fprintf(out, "The %s path is too long: %zu characters in full form, at most %zu\n",
                     which, over.length, over.limit);
    else
        std::fprintf(out, "The %s path is too long: %zu characters, at most %zu\n", which,
                     over.length, over.limit);
}
