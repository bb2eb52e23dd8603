// SPDX-License-Identifier: Apache-2.0
#include "FileAttributes.h"

#include <windows.h>
// after <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace windows_test {

// Gives the tests a file's attributes, access list and hard links through UTF-16 paths, passed on
// as wchar_t, which uses the same 16-bit units on Windows. Access lists travel as SDDL text.
// AccessListOf turns the file's DACL into that text, or returns an empty string if either call
// fails. SetAccessList parses the text into a descriptor and applies its DACL as protected. Each
// descriptor and string the system allocates is freed with LocalFree.
std::uint32_t AttributesOf(const std::u16string& path) {
    // A missing path yields INVALID_FILE_ATTRIBUTES, with every bit set.
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

bool SetAttributes(const std::u16string& path, std::uint32_t attributes) {
    return SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()), attributes) != 0;
}

namespace {

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

std::u16string AccessListOf(const std::u16string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return u"";
    LPWSTR text = nullptr;
    std::u16string list;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        list = reinterpret_cast<const char16_t*>(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return list;
}

bool SetAccessList(const std::u16string& path, const std::u16string& list) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(list), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool set =
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
        SetNamedSecurityInfoW(const_cast<LPWSTR>(Wide(path)), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

bool MakeHardLink(const std::u16string& link, const std::u16string& existing) {
    return CreateHardLinkW(Wide(link), Wide(existing), nullptr) != 0;
}

}  // namespace windows_test
