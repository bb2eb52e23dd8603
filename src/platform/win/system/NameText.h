// SPDX-License-Identifier: Apache-2.0
// The program's path bytes and the system's UTF-16 names, converted losslessly both ways (see
// TextConversion.h), in plain types so that a backend next to the system's headers can use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// 0, or the system error code of why the text cannot be converted.
std::uint32_t WideFromName(std::string_view name, std::u16string& wide);
std::uint32_t NameFromWide(std::u16string_view wide, std::string& name);

}  // namespace sys
