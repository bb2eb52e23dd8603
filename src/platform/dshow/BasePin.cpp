// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/BasePin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/ListEnumerator.h"
#include "platform/win/FirstFailure.h"

namespace {

// A pin's offered types, asking GetMediaType at each step. The enumerator holds the pin.
class PinMediaTypes {
  public:
    // Holds the pin, and through its delegated AddRef the filter, while the enumerator lives.
    // Copies take their own reference.
    explicit PinMediaTypes(CBasePin* pin) : pin_(pin) { pin_->AddRef(); }
    PinMediaTypes(const PinMediaTypes& other) : PinMediaTypes(other.pin_) {}
    PinMediaTypes& operator=(const PinMediaTypes&) = delete;
    ~PinMediaTypes() { pin_->Release(); }

    // Only S_OK counts as present. The VFW_S_NO_MORE_ITEMS from the default GetMediaType ends the
    // list.
    bool Has(std::size_t position) const {
        CMediaType mt;
        return pin_->GetMediaType(static_cast<int>(position), &mt) == S_OK;
    }
    // The type is built afresh with CreateMediaType. The receiver frees it, as TryMediaTypes does
    // with DeleteMediaType.
    HRESULT Take(std::size_t position, AM_MEDIA_TYPE** type) const {
        CMediaType mt;
        if (pin_->GetMediaType(static_cast<int>(position), &mt) != S_OK)
            return E_FAIL;
        *type = CreateMediaType(&mt);
        return *type ? S_OK : E_OUTOFMEMORY;
    }

  private:
    CBasePin* pin_;
};

// Statuses that only say "this type was not taken": a later candidate may still succeed and
// they must not hide a more specific failure.
bool IsTypeRefusal(HRESULT hr) {
    // Any status outside this set is treated as a specific failure and kept by TryMediaTypes.
    return hr == S_FALSE || hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_NO_ACCEPTABLE_TYPES ||
           hr == VFW_E_INVALIDMEDIATYPE || hr == VFW_E_INVALIDSUBTYPE;
}

}  // namespace

// The pin is created with no outer object. Its reference count is the filter's, via
// NonDelegatingAddRef and NonDelegatingRelease. A null name becomes an empty one.
CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* /*phr*/,
                   LPCWSTR pinName, PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr),
      m_Name(pinName ? pinName : u""),
      m_dir(dir),
      m_pLock(lock),
      m_pFilter(filter) {}

CBasePin::~CBasePin() {
    // A pin destroyed while connected drops its reference to the other pin.
    DisconnectInternal();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Pins share the filter's count, so a reference to a pin keeps the whole filter, and all its pins,
// alive.
ULONG CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

// Refused while connected or while the filter is not stopped. The given type is copied so
// AgreeMediaType works on a CMediaType.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    CMediaType wanted;
    if (mt && FAILED(wanted.Set(*mt)))
        return E_OUTOFMEMORY;
    return AgreeMediaType(receivePin, mt ? &wanted : nullptr);
}

// A fully specified type gets exactly one attempt. Otherwise the receiving pin's types are tried
// first, then ours, each filtered by the partial type. For example, if type A is refused with
// S_FALSE and type B fails with E_OUTOFMEMORY in ReceiveConnection, the result is E_OUTOFMEMORY
// rather than VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* mt) {
    if (mt && !mt->IsPartiallySpecified())
        return AttemptConnection(receivePin, mt);

    HRESULT specificFailure = S_OK;
    ComPtr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && theirs) {
        if (TryMediaTypes(receivePin, mt, theirs.Get(), &specificFailure) == S_OK)
            return S_OK;
    }
    ComPtr<IEnumMediaTypes> ours;
    if (SUCCEEDED(EnumMediaTypes(&ours)) && ours) {
        if (TryMediaTypes(receivePin, mt, ours.Get(), &specificFailure) == S_OK)
            return S_OK;
    }
    return FAILED(specificFailure) ? specificFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types,
                                HRESULT* specificFailure) {
    // Reset first because the enumerator may already have been advanced. The loop ends when Next
    // fails to yield exactly one type.
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        CMediaType candidate;
        HRESULT hr = candidate.Set(*next);
        // The enumerator's copy is freed before the attempt, so nothing leaks on any path.
        DeleteMediaType(next);
        if (FAILED(hr))
            return hr;
        if (partial && !candidate.MatchesPartial(partial))
            continue;
        hr = AttemptConnection(receivePin, &candidate);
        if (hr == S_OK)
            return S_OK;
        if (!IsTypeRefusal(hr))
            KeepFirstFailure(*specificFailure, hr);
    }
}

// Each failure path calls BreakConnect so state built by CheckConnect is dropped. m_Connected is
// set before SetMediaType and ReceiveConnection and is cleared again on every later failure.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* mt) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(mt);
    if (hr != S_OK) {
        BreakConnect();
        // A success status other than S_OK from CheckMediaType means the type was not taken.
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, mt);
        if (hr == S_OK) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // The other side already accepted, so it is told to disconnect when CompleteConnect
            // fails.
            receivePin->Disconnect();
        } else if (SUCCEEDED(hr)) {
            // A success status other than S_OK from ReceiveConnection counts as a refusal.
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    DisconnectInternal();
    BreakConnect();
    return hr;
}

// Mirrors AttemptConnection on the receiving side. The pin connects only if CheckConnect succeeds
// and CheckMediaType returns exactly S_OK. Failures call BreakConnect.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (!connector || !mt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType offered;
    hr = offered.Set(*mt);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(&offered);
        if (hr == S_OK) {
            m_Connected = connector;
            m_Connected->AddRef();
            hr = SetMediaType(&offered);
            if (SUCCEEDED(hr))
                hr = CompleteConnect(connector);
            if (SUCCEEDED(hr))
                return S_OK;
            DisconnectInternal();
        } else if (SUCCEEDED(hr)) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    BreakConnect();
    return hr;
}

// std::exchange clears the field before Release, so the pin never holds a released pointer.
// Calling it twice does nothing.
void CBasePin::DisconnectInternal() {
    if (IPin* other = std::exchange(m_Connected, nullptr))
        other->Release();
}

// Refused unless stopped. Returns S_FALSE when not connected. A failing BreakConnect leaves the
// pin connected. Success also resets the stored media type.
HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    DisconnectInternal();
    m_mt.InitMediaType();
    return S_OK;
}

// *pin is written even when not connected, so the caller gets null with VFW_E_NOT_CONNECTED.
HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin)
        return E_POINTER;
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The caller's block is zeroed so it holds no stale pointers when there is no connection.
    if (!m_Connected) {
        std::memset(mt, 0, sizeof(*mt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info)
        return E_POINTER;
    // The caller owns the added filter reference. The name is cut to MAX_PIN_NAME-1 characters and
    // terminated.
    info->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    info->dir = m_dir;
    const std::size_t n = std::min<std::size_t>(m_Name.size(), MAX_PIN_NAME - 1);
    std::memcpy(info->achName, m_Name.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir)
        return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
    if (!id)
        return E_POINTER;
    // The size includes the terminator. For example, the name "In" copies 3 characters. The block
    // comes from CoTaskMemAlloc for the caller to free with CoTaskMemFree.
    const std::size_t bytes = (m_Name.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::memcpy(*id, m_Name.c_str(), bytes);
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt)
        return E_POINTER;
    CMediaType offered;
    if (FAILED(offered.Set(*mt)))
        return E_OUTOFMEMORY;
    // Any answer from CheckMediaType other than S_OK, failures included, becomes S_FALSE. Only a
    // failed copy gives E_OUTOFMEMORY.
    return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    return ListEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE, PinMediaTypes>::Create(
        PinMediaTypes(this), ppEnum);
}

HRESULT CBasePin::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
    return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream() {
    // These calls arrive from upstream, so only input pins accept them.
    return m_dir == PINDIR_OUTPUT ? E_UNEXPECTED : S_OK;
}

HRESULT CBasePin::BeginFlush() {
    return m_dir == PINDIR_OUTPUT ? E_UNEXPECTED : S_OK;
}

HRESULT CBasePin::EndFlush() {
    return m_dir == PINDIR_OUTPUT ? E_UNEXPECTED : S_OK;
}

// Stores the segment for derived pins. It is not forwarded anywhere from here.
HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* /*self*/, Quality /*q*/) {
    return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* /*sink*/) {
    // No quality messages are ever sent upstream here, so there is no sink to keep.
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType* /*mt*/) {
    // By default the pin offers no types. A negative position is invalid, and any other position
    // reports the end of the list.
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

LONG CBasePin::GetMediaTypeVersion() {
    return m_TypeVersion;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt) {
    // Copies into m_mt. ConnectionMediaType reports this copy.
    return m_mt.Set(*mt);
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION theirs;
    HRESULT hr = pin->QueryDirection(&theirs);
    if (FAILED(hr))
        return hr;
    // Two pins of the same direction can never connect.
    return theirs == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin* /*receivePin*/) {
    return S_OK;
}

HRESULT CBasePin::Active() {
    return S_OK;
}

HRESULT CBasePin::Inactive() {
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) {
    return S_OK;
}

bool CBasePin::IsStopped() const {
    // The pin has no state of its own. Its stopped state is the filter's.
    return m_pFilter->IsStopped();
}
