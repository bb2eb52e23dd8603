// SPDX-License-Identifier: Apache-2.0
// Status codes in the component convention: negative fails, 0 is S_OK.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

constexpr HRESULT MakeHResult(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHResult(0x80040209u);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHResult(0x00040103u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A system error code as a failure status: 0x8007xxxx with the code's low 16 bits.
// A code of 0 or less is not an error and passes through unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(std::int32_t code) {
    return code <= 0 ? code
                     : MakeHResult(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

// An errno value as a failure status: the system error code that stands for it
// (Win32ErrorFromErrno), in the same facility, so the status still names the cause.
HRESULT HResultFromErrno(int err);
