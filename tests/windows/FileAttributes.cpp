// SPDX-License-Identifier: Apache-2.0
#include "FileAttributes.h"

#include <windows.h>

namespace windows_test {

std::uint32_t AttributesOf(const std::u16string& path) {
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

bool SetAttributes(const std::u16string& path, std::uint32_t attributes) {
    return SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()), attributes) != 0;
}

}  // namespace windows_test
