// SPDX-License-Identifier: Apache-2.0
// Smart pointer for reference-counted interfaces: one reference held, released on every path.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/Unknown.h"

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on p (use Attach to adopt one already held).
    explicit ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Out-parameter slot: drops the current reference first.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    T** operator&() { return ReleaseAndGetAddressOf(); }
    // Slot without releasing, for in/out use; the caller keeps the count balanced.
    T* const* GetAddressOf() const { return &p_; }

    void Reset() {
        if (T* old = std::exchange(p_, nullptr))
            old->Release();
    }
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // Hands out a new reference.
    HRESULT CopyTo(T** out) const {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

    // QueryInterface into a raw slot; `ptr.As(&other)` with a ComPtr other lands here.
    template <class U>
    HRESULT As(U** out) const {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out));
    }
    template <class U>
    HRESULT As(ComPtr<U>* out) const {
        if (!out)
            return E_POINTER;
        if (!p_) {
            out->Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(IidOf<U>(),
                                  reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
    }

  private:
    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
    return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
    return a.Get() == nullptr;
}
