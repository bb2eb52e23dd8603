// SPDX-License-Identifier: Apache-2.0
// What the tests need to see of a file that the platform's own calls do not tell, in plain
// types: the tests include the platform's headers, which cannot stand beside <windows.h>.
#pragma once

#include <cstdint>
#include <string>

namespace windows_test {

// The file's attributes (FILE_ATTRIBUTE_...), or 0xFFFFFFFF when there is no such file.
std::uint32_t AttributesOf(const std::u16string& path);
bool SetAttributes(const std::u16string& path, std::uint32_t attributes);

// The file's access list in the system's text form (SDDL), or "" when it cannot be read.
std::u16string AccessListOf(const std::u16string& path);
// Sets a protected access list given in that form.
bool SetAccessList(const std::u16string& path, const std::u16string& list);

// A second name for an existing file.
bool MakeHardLink(const std::u16string& link, const std::u16string& existing);

constexpr std::uint32_t kReadOnly = 0x1;
constexpr std::uint32_t kHidden = 0x2;
constexpr std::uint32_t kSystem = 0x4;

}  // namespace windows_test
