// SPDX-License-Identifier: Apache-2.0
#include "support/common/ProgressText.h"

#include <cstring>

namespace testsupport {

std::string WithoutProgress(const std::string& text) {
    static const std::string kMark = "%\b\b\b\b";
    std::string out;
    std::size_t from = 0;
    for (std::size_t mark; (mark = text.find(kMark, from)) != std::string::npos;
         from = mark + kMark.size()) {
        // The number is padded to three places but grows past them above 999 %.
        std::size_t start = mark;
        while (start > from && text[start - 1] != '\0' &&
               std::strchr("-0123456789 ", text[start - 1]) != nullptr)
            --start;
        out.append(text, from, start - from);
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace testsupport
