// SPDX-License-Identifier: Apache-2.0
// The hidden name an output file has beside its target while it is written, where it needs one.
#pragma once

#include <string>

namespace sys {

// ".vorlin-" and ten random letters and digits, then ".part": its length does not depend on
// the target's, so any target name that fits the file system leaves room for it.
std::string TemporaryName();

}  // namespace sys
