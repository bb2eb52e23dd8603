// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/BaseOutputPin.h"

#include "platform/dshow/MemAllocator.h"

// Fixes the direction as output. CheckConnect therefore accepts only input pins.
CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock,
                               HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    // The qualified call runs this class's BreakConnect, which decommits the allocator and
    // releases both held interfaces.
    CBaseOutputPin::BreakConnect();
}

// The base direction check runs first. Any IMemInputPin kept from an earlier attempt is released
// before the new one is queried. If the other pin lacks IMemInputPin, the QueryInterface failure
// is returned, and AttemptConnection then calls BreakConnect.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*receivePin*/) {
    // Runs only after the other pin accepted the connection. It needs the IMemInputPin stored by
    // CheckConnect.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Called by CBaseFilter::Pause when leaving stopped. Without an allocator the pause fails.
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // Nothing to give back; a stop must not fail for it.
    if (!m_pAllocator)
        return S_OK;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

// Any allocator already held is released first, so a repeated negotiation leaks no reference.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin || !allocator)
        return E_POINTER;
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    ALLOCATOR_PROPERTIES props{0, 0, 0, 0};
    // A pin without requirements leaves the zeros.
    pin->GetAllocatorRequirements(&props);
    // An alignment of 0 is raised to 1, so zeros from a pin without requirements still ask for
    // byte alignment.
    if (props.cbAlign == 0)
        props.cbAlign = 1;

    // The input pin's allocator is tried first. It must be sized by DecideBufferSize and then
    // accepted through NotifyAllocator.
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // The refused allocator is dropped before falling back to one of our own.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }

    // The fallback reuses the same requirements, including the raised alignment.
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    // A success status here means an allocator came back null. For example, InitAllocator
    // returning S_OK with no allocator yields E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    return CreateMemoryAllocator(allocator);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* end, DWORD flags) {
    // Before CompleteConnect agrees an allocator, no buffer can be handed out.
    if (!m_pAllocator)
        return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

// Samples go through the IMemInputPin queried in CheckConnect. Stream events go through
// m_Connected.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // The end of stream is forwarded to the connected pin, whose status is returned unchanged.
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double rate) {
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, rate);
}
