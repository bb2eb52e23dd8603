// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/FileSinkSettings.h"

#include <cstdint>
#include <cstring>

#include "platform/com/ComRuntime.h"
#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

HRESULT FileSinkSettings::SetFileName(LPCOLESTR fileName) {
    if (fileName == nullptr)
        return E_POINTER;
    // With length -1 the count includes the terminator, so "a.avi" needs 6 and only an empty name
    // gives 1.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, fileName, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return HRESULT_FROM_WIN32(static_cast<std::int32_t>(GetLastError()));
    if (needed == 1)
        return E_INVALIDARG;
    // The second pass writes into a buffer of exactly that size; a count other than needed is
    // treated as a failure.
    std::string path(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, fileName, -1, path.data(), needed, nullptr, nullptr) !=
        needed)
        return HRESULT_FROM_WIN32(static_cast<std::int32_t>(GetLastError()));
    path.pop_back();  // the terminator
    // Both names change only after both passes succeed, so a failed call keeps the earlier name
    // and path.
    path_ = std::move(path);
    fileName_ = fileName;
    return S_OK;
}

HRESULT FileSinkSettings::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt,
                                     REFGUID majorType) const {
    if (fileName == nullptr)
        return E_POINTER;
    *fileName = nullptr;
    // The outputs are cleared before the empty check, so even on E_FAIL the name pointer is null
    // and mt holds only the major type.
    if (mt != nullptr) {
        *mt = AM_MEDIA_TYPE{};
        mt->majortype = majorType;
    }
    if (fileName_.empty())
        return E_FAIL;
    // The copy includes the terminator; it comes from CoTaskMemAlloc, so the caller frees it with
    // CoTaskMemFree.
    const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, fileName_.c_str(), bytes);
    *fileName = copy;
    return S_OK;
}

HRESULT FileSinkSettings::SetMode(DWORD flags) {
    // Only the AM_FILE_OVERWRITE bit or zero is accepted; any other bit leaves the mode unchanged.
    if ((flags & ~AM_FILE_OVERWRITE) != 0)
        return E_INVALIDARG;
    mode_ = flags;
    return S_OK;
}

HRESULT FileSinkSettings::GetMode(DWORD* flags) const {
    if (flags == nullptr)
        return E_POINTER;
    *flags = mode_;
    return S_OK;
}
