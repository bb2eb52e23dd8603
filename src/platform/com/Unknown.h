// SPDX-License-Identifier: Apache-2.0
// The root interface of every reference-counted component, and the map from interface type to id.
#pragma once

#include <type_traits>

#include "platform/win/Guid.h"
#include "platform/win/HResult.h"
#include "platform/win/WinTypes.h"

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

// IidOf<I>() gives the id of interface I; each interface header specialises it once.
template <class I>
struct InterfaceId;

#define VORLIN_DECLARE_IID(Interface, iidConstant)       \
    template <>                                          \
    struct InterfaceId<Interface> {                      \
        static constexpr const IID& value = iidConstant; \
    }

template <class I>
constexpr const IID& IidOf() {
    return InterfaceId<I>::value;
}

VORLIN_DECLARE_IID(IUnknown, IID_IUnknown);

// Typed out-parameter for QueryInterface / CoCreateInstance: Query(p, IID_PPV_ARGS(&q)).
template <class I>
void** PpvArgs(I** pp) {
    return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(pp) \
    IidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(), PpvArgs(pp)
