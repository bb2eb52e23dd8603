// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/BaseInputPin.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MemAllocator.h"

// Fixes the direction as input. CheckConnect therefore accepts only output pins.
CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock,
                             HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT) {}

// Drops the reference taken by GetAllocator or NotifyAllocator.
CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates a memory allocator on first request and keeps it for later calls. If NotifyAllocator
// already chose one, that allocator is returned instead. Each call gives the caller a new
// reference.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr))
            return hr;
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

// The new allocator is AddRef'd before the old one is released, so notifying the same allocator
// twice keeps it alive.
HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*props*/) {
    return E_NOTIMPL;
}

// The order of checks decides which status wins. For example, a pin that is flushing while the
// filter is stopped reports VFW_E_WRONG_STATE, not S_FALSE.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Derived Receive calls this first and handles the sample only when it returns S_OK.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    return CheckStreaming();
}

// Processing stops at the first status other than S_OK, and that includes S_FALSE while flushing.
// For example, with count 3 and the second sample refused with S_FALSE, *processed is 1 and
// S_FALSE is returned. A count of zero or less gives S_OK with nothing processed.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    // Set under the state lock. From here on, CheckStreaming refuses samples with S_FALSE.
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    // Ending a flush also clears a runtime error, so streaming may resume.
    m_bRunTimeError = false;
    return S_OK;
}

// The allocator is decommitted before it is dropped. The next connection then gets a fresh one
// from GetAllocator or NotifyAllocator.
HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Stopping clears the flush and error flags, so the next run starts clean.
    m_bRunTimeError = false;
    m_bFlushing = false;
    // A pin fed through another transport has no allocator; stopping it is still fine.
    if (!m_pAllocator)
        return S_OK;
    return m_pAllocator->Decommit();
}
