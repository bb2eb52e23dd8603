// SPDX-License-Identifier: Apache-2.0
// The run's console text without its progress prints, for comparing the lines that matter.
#pragma once

#include <string>

namespace testsupport {

// Drops every "%3d%%" progress print and the four backspaces that follow it.
std::string WithoutProgress(const std::string& text);

}  // namespace testsupport
