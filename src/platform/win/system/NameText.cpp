// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/NameText.h"

#include <limits>

#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

namespace sys {

std::uint32_t WideFromName(std::string_view name, std::u16string& wide) {
    wide.clear();
    // An empty name succeeds with an empty result here, because a zero length would make the
    // converter return 0, which the code below treats as failure.
    if (name.empty())
        return 0;
    // The converter takes an int length, so a longer name is refused with a code rather than cut
    // short by the cast.
    if (name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return ERROR_FILENAME_EXCED_RANGE;
    const int length = static_cast<int>(name.size());
    // The first call, with a null buffer and size 0, only measures. The explicit length (not -1)
    // means no terminator is counted or written, since the std::u16string keeps its own.
    const int units = MultiByteToWideChar(CP_UTF8, 0, name.data(), length, nullptr, 0);
    if (units == 0)
        return GetLastError();
    wide.resize(static_cast<std::size_t>(units));
    // A second count that differs from the measured one is treated as failure, with the
    // converter's last error.
    if (MultiByteToWideChar(CP_UTF8, 0, name.data(), length, wide.data(), units) != units)
        return GetLastError();
    return 0;
}

std::uint32_t NameFromWide(std::u16string_view wide, std::string& name) {
    name.clear();
    if (wide.empty())
        return 0;
    // The same int limit and two-pass measure-then-fill scheme as WideFromName, in the other
    // direction.
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return ERROR_FILENAME_EXCED_RANGE;
    const int length = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes == 0)
        return GetLastError();
    name.resize(static_cast<std::size_t>(bytes));
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, name.data(), bytes, nullptr,
                            nullptr) != bytes)
        return GetLastError();
    return 0;
}

}  // namespace sys
