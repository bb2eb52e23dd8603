// SPDX-License-Identifier: Apache-2.0
// Base of every component object: one intrusive reference count, QueryInterface dispatch, and
// the owner to which derived interfaces forward IUnknown.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

class CUnknown {
  public:
    // objectName is a debugging label only; outer, when set, becomes the controlling object.
    explicit CUnknown(const char* objectName, IUnknown* outer = nullptr);
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;
    virtual ~CUnknown();

    // The object QueryInterface, AddRef and Release of every interface forward to.
    IUnknown* GetOwner() const { return outer_ ? outer_ : const_cast<Inner*>(&inner_); }

    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);
    virtual ULONG NonDelegatingAddRef();
    // Deletes the object when the count reaches 0.
    virtual ULONG NonDelegatingRelease();

  protected:
    std::atomic<ULONG> refCount_{0};

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(CUnknown* self) : self_(self) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return self_->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
        ULONG Release() override { return self_->NonDelegatingRelease(); }

      private:
        CUnknown* self_;
    };

    Inner inner_{this};
    IUnknown* outer_;
};

// Hands out an interface pointer with a new reference; E_POINTER when ppv is null.
HRESULT GetInterface(IUnknown* unknown, void** ppv);

// Forwards the three IUnknown methods of a derived interface to the object's owner.
#define DECLARE_IUNKNOWN                                       \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { \
        return GetOwner()->QueryInterface(riid, ppv);          \
    }                                                          \
    ULONG AddRef() override {                                  \
        return GetOwner()->AddRef();                           \
    }                                                          \
    ULONG Release() override {                                 \
        return GetOwner()->Release();                          \
    }
