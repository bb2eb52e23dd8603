// SPDX-License-Identifier: Apache-2.0
// Output pin that delivers samples from an agreed allocator to the connected IMemInputPin.
#pragma once

#include "platform/dshow/BasePin.h"

class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                   LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // Needs IMemInputPin on the other pin.
    HRESULT CheckConnect(IPin* pin) override;
    // Agrees the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* receivePin) override;
    // Decommits and drops the allocator and the input pin.
    HRESULT BreakConnect() override;
    // Commit (VFW_E_NO_ALLOCATOR without an allocator) / decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins answer E_UNEXPECTED to these (they are sent downstream, not received).
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // The input pin's requirements, then its own allocator and ours second, each sized by
    // DecideBufferSize and announced with NotifyAllocator. The last failure is returned.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    // E_NOINTERFACE without an allocator; else the allocator's GetBuffer.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* end, DWORD flags);
    // The connected IMemInputPin's Receive; VFW_E_NOT_CONNECTED when none.
    virtual HRESULT Deliver(IMediaSample* sample);
    // The connected pin's EndOfStream; VFW_E_NOT_CONNECTED when none.
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate);

    IMemAllocator* Allocator() const { return m_pAllocator; }  // no reference added

  protected:
    IMemAllocator* m_pAllocator = nullptr;  // holds a reference
    IMemInputPin* m_pInputPin = nullptr;    // holds a reference
};
