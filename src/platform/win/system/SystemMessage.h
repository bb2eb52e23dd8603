// SPDX-License-Identifier: Apache-2.0
// The system's own text for a system error code, in plain types only.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// The text the system has for code (a system error code, or a status the system knows), as
// UTF-8 without a line end; false when the system has none.
bool MessageText(std::uint32_t code, std::string& text);

}  // namespace sys
