// SPDX-License-Identifier: Apache-2.0
// Base of every pin: identity, direction, the connection procedure with its hooks, and the
// IPin queries. Its reference count is its filter's; the filter deletes its pins.
#pragma once

#include <string>

#include "platform/com/CUnknown.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/MediaInterfaces.h"
#include "platform/dshow/MediaType.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
  public:
    // lock is the connection lock (not owned), held during Connect and ReceiveConnection.
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
             LPCWSTR pinName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    // IUnknown, IPin, IQualityControl.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Counted on the filter.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // IPin
    // With a complete mt only that type is tried. Otherwise the candidates are the receiving
    // pin's EnumMediaTypes, then our GetMediaType(0..), each filtered by a partial mt, checked
    // with CheckMediaType (only S_OK accepts) and offered through ReceiveConnection. Fails
    // with the first specific failure of an attempt, else VFW_E_NO_ACCEPTABLE_TYPES.
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    // S_FALSE when not connected; VFW_E_NOT_STOPPED while the filter is active.
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;  // E_NOTIMPL
    // Output pins answer E_UNEXPECTED, input pins S_OK.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;

    // IQualityControl: Notify answers E_NOTIMPL unless overridden.
    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // Hooks of the connection procedure.
    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    // Offered types by position: S_OK, VFW_S_NO_MORE_ITEMS past the end, a failure otherwise.
    virtual HRESULT GetMediaType(int position, CMediaType* mt);
    virtual LONG GetMediaTypeVersion();
    // Stores the agreed type in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* mt);
    // Checks the other pin's direction is opposite (VFW_E_INVALID_DIRECTION).
    virtual HRESULT CheckConnect(IPin* pin);
    // Undoes CheckConnect/CompleteConnect work after a failure or on disconnection.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receivePin);

    // Called by the filter on state changes (only for connected pins).
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }  // no reference added
    bool IsStopped() const;
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::u16string& Name() const { return m_Name; }
    PIN_DIRECTION Direction() const { return m_dir; }

    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

  protected:
    virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* mt);
    virtual HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial,
                                  IEnumMediaTypes* types, HRESULT* specificFailure);
    virtual HRESULT AttemptConnection(IPin* receivePin, const CMediaType* mt);
    // Releases the connected pin without telling it.
    void DisconnectInternal();

    std::u16string m_Name;
    IPin* m_Connected = nullptr;  // holds a reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    CBaseFilter* m_pFilter;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    double m_dRate = 1.0;
    LONG m_TypeVersion = 1;
};
