// SPDX-License-Identifier: Apache-2.0
// Base of every filter: state changes under the state lock, pin enumeration over
// GetPinCount/GetPin, graph membership and name.
#pragma once

#include <string>

#include "platform/com/CUnknown.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/MediaInterfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
  public:
    // lock is the state lock (not owned); clsid is what GetClassID reports.
    CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IUnknown, IPersist, IMediaFilter, IBaseFilter.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT GetClassID(CLSID* classId) override;

    // IMediaFilter. Pause from stopped activates every connected pin (Active) and Run pauses
    // first when stopped, then calls Run(tStart) on each connected pin; both stop at the first
    // pin failure and return it, leaving the state as it was. Stop deactivates every connected
    // pin (Inactive), always ends stopped, and returns the first pin failure.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD milliSecsTimeout, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    // The enumerator re-reads GetPinCount/GetPin at each Next, so pins made later appear.
    HRESULT EnumPins(IEnumPins** ppEnum) override;
    HRESULT FindPin(LPCWSTR id, IPin** ppPin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

    // Stream time against the sync source; VFW_E_NO_CLOCK without one.
    virtual HRESULT StreamTime(REFERENCE_TIME& streamTime);
    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    // The pins; GetPin adds no reference and may return null.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    bool IsActive();   // paused or running
    bool IsStopped();  // stopped
    FILTER_STATE State() const { return m_State; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    const std::u16string& Name() const { return m_Name; }

  protected:
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock* m_pClock = nullptr;  // holds a reference
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::u16string m_Name;
    IFilterGraph* m_pGraph = nullptr;  // not counted: the graph holds us
    LONG m_PinVersion = 1;
};
