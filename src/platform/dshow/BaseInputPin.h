// SPDX-License-Identifier: Apache-2.0
// Input pin that receives samples through IMemInputPin; derived pins override Receive and
// call this base first.
#pragma once

#include "platform/dshow/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
  public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                  LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // Adds IMemInputPin.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // Our allocator (a CMemAllocator made on first request) unless one was notified.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    // E_NOTIMPL: no requirements.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // The checks every receive needs (CheckStreaming); S_OK when the sample may be taken.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override;

    // VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE while the filter is stopped, S_FALSE while
    // flushing, VFW_E_RUNTIME_ERROR after a runtime error; else S_OK.
    virtual HRESULT CheckStreaming();

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    bool IsFlushing() const { return m_bFlushing; }
    IMemAllocator* Allocator() const { return m_pAllocator; }  // no reference added

  protected:
    IMemAllocator* m_pAllocator = nullptr;  // holds a reference
    bool m_bReadOnly = false;
    bool m_bFlushing = false;
    bool m_bRunTimeError = false;
};
