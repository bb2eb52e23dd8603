// SPDX-License-Identifier: Apache-2.0
#include "platform/com/CUnknown.h"

// The count starts at 0, so the creator's first AddRef brings it to 1.
CUnknown::CUnknown(const char* /*objectName*/, IUnknown* outer) : outer_(outer) {}

CUnknown::~CUnknown() = default;

// Only IID_IUnknown is answered here, with the nondelegating inner object and a new reference; any
// other identifier clears *ppv and gives E_NOINTERFACE.
HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(&inner_, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
    return ++refCount_;
}

ULONG CUnknown::NonDelegatingRelease() {
    const ULONG left = --refCount_;
    if (left == 0) {
        // A destructor that AddRefs and Releases itself must not delete us twice.
        refCount_ = 1;
        delete this;
        return 0;
    }
    return left;
}

HRESULT GetInterface(IUnknown* unknown, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = unknown;
    unknown->AddRef();
    return S_OK;
}
