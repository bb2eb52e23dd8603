// SPDX-License-Identifier: Apache-2.0
// What the two push sources share: their two locks, the kit filter that runs on the filter
// lock, the single "Output" pin made on the first request, and end of stream.
#pragma once

#include <new>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/CritSec.h"

// The output pin of a push source: named "Output", living as long as its source, offering one
// media type, and deaf to quality messages (a source that pushes what it is handed has nothing
// to adjust).
template <typename Source>
class PushPin : public CBaseOutputPin {
  public:
    PushPin(Source* owner, CCritSec* lock, HRESULT* status)
        : CBaseOutputPin(nullptr, owner, lock, status, u"Output"), owner_(owner) {}

    // The one type, at position 0.
    HRESULT GetMediaType(int position, CMediaType* type) final {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        if (!type)
            return E_POINTER;
        return MakeMediaType(type);
    }
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

  protected:
    // Fills in the offered type from the source's format; E_FAIL while it has none.
    virtual HRESULT MakeMediaType(CMediaType* type) = 0;

    Source* owner_;  // made the pin and deletes it
};

// The two re-entrant locks of a push source, in a base constructed before and destroyed after
// CBaseFilter, which keeps a pointer to the filter lock as its state lock for its whole life.
class PushSourceLocks {
  protected:
    // The kit's state lock, also held by GetPin, the deliveries and end of stream.
    CCritSec filterLock_;
    // The pin's connection lock.
    CCritSec pinLock_;
};

// Source is the filter itself; Pin its pin, made as Pin(source, pin lock, status).
template <typename Source, typename Pin>
class PushSource : protected PushSourceLocks, public CBaseFilter {
  public:
    int GetPinCount() override { return 1; }

    // The one pin, made on the first request; no reference is added (the kit's contract).
    CBasePin* GetPin(int n) override {
        if (n != 0)
            return nullptr;
        CAutoLock lock(&filterLock_);
        if (!pin_) {
            HRESULT status = S_OK;
            pin_ = new (std::nothrow) Pin(static_cast<Source*>(this), &pinLock_, &status);
        }
        return pin_;
    }

    // End of stream down the pin, if it was ever made; what the pin answers is not passed on.
    // Under the filter lock, so that it never meets a delivery or a state change halfway.
    HRESULT SignalEndOfStream() {
        CAutoLock lock(&filterLock_);
        if (pin_)
            (void)pin_->DeliverEndOfStream();
        return S_OK;
    }

  protected:
    PushSource() : CBaseFilter(nullptr, nullptr, &filterLock_, GUID_NULL) {}
    ~PushSource() override {
        delete pin_;
        pin_ = nullptr;
    }

    Pin* pin_ = nullptr;
};
