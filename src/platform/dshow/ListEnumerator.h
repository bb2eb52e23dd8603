// SPDX-License-Identifier: Apache-2.0
// The one enumerator of the kit's lists (a filter's pins, a pin's media types, a graph's
// filters): Next, Skip, Reset and Clone over a source that hands out the item at a position.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/com/CUnknown.h"

// Source must offer:
//   bool Has(std::size_t position)    - the list reaches that far;
//   HRESULT Take(std::size_t position, Item** item)
//                                     - S_OK with the item (a reference or a copy the caller
//                                       owns), S_FALSE for a position without an item (passed
//                                       over), or a failure that ends the walk.
// Cloning copies the source, so a source holds its list by reference count or by value.
template <typename Interface, typename Item, typename Source>
class ListEnumerator final : public CUnknown, public Interface {
  public:
    ListEnumerator(Source source, std::size_t position)
        : CUnknown("list enumerator"), source_(std::move(source)), position_(position) {}

    // A new enumerator at the start of the list, handed out as Interface.
    static HRESULT Create(Source source, Interface** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* made = new (std::nothrow) ListEnumerator(std::move(source), 0);
        if (!made)
            return E_OUTOFMEMORY;
        return made->NonDelegatingQueryInterface(IidOf<Interface>(), reinterpret_cast<void**>(out));
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IidOf<Interface>())
            return GetInterface(static_cast<Interface*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override {
        if (!items)
            return E_POINTER;
        if (!fetched && count > 1)
            return E_INVALIDARG;
        ULONG got = 0;
        while (got < count && source_.Has(position_)) {
            const HRESULT taken = source_.Take(position_, &items[got]);
            if (FAILED(taken))
                break;
            ++position_;
            if (taken == S_OK)
                ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        for (; count > 0; --count, ++position_)
            if (!source_.Has(position_))
                return S_FALSE;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        auto* clone = new (std::nothrow) ListEnumerator(source_, position_);
        if (!clone)
            return E_OUTOFMEMORY;
        return clone->NonDelegatingQueryInterface(IidOf<Interface>(),
                                                  reinterpret_cast<void**>(ppEnum));
    }

  private:
    Source source_;
    std::size_t position_;
};
