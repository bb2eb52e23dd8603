// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/BaseFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/ComRuntime.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/ListEnumerator.h"
#include "platform/win/FirstFailure.h"

namespace {

// A filter's pins by position, asking the filter afresh at every step so that pins made
// after the enumerator was created are listed too. The enumerator holds the filter.
class FilterPins {
  public:
    // The enumerator takes its own reference so the filter outlives it. The copy constructor takes
    // another reference, so each copy releases exactly once in its destructor; assignment is
    // deleted so that balance cannot be broken.
    explicit FilterPins(CBaseFilter* filter) : filter_(filter) { filter_->AddRef(); }
    FilterPins(const FilterPins& other) : FilterPins(other.filter_) {}
    FilterPins& operator=(const FilterPins&) = delete;
    ~FilterPins() { filter_->Release(); }

    bool Has(std::size_t position) const {
        // The pin count is re-read on every call and a negative count is treated as zero. For
        // example, GetPinCount returning -1 makes Has false for every position, so the enumeration
        // is empty.
        return position < static_cast<std::size_t>(std::max(filter_->GetPinCount(), 0));
    }
    // GetPin adds no reference, so the pin is AddRef'd here for the caller. A null pin at a
    // position gives S_FALSE and leaves *pin unwritten.
    HRESULT Take(std::size_t position, IPin** pin) const {
        CBasePin* found = filter_->GetPin(static_cast<int>(position));
        if (!found)
            return S_FALSE;
        found->AddRef();
        *pin = found;
        return S_OK;
    }

  private:
    CBaseFilter* filter_;
};

// Copies at most capacity-1 characters and always writes the terminator, so capacity must be at
// least 1. For example, capacity 4 and name "Video" give "Vid" followed by 0.
void CopyName(WCHAR* dst, std::size_t capacity, const std::u16string& name) {
    const std::size_t n = std::min(name.size(), capacity - 1);
    std::memcpy(dst, name.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

}  // namespace

// The state lock is only borrowed, never freed here. The filter starts stopped, with no clock and
// no graph.
CBaseFilter::CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(objectName, outer), m_clsid(clsid), m_pLock(lock) {}

// Releases the one reference taken by SetSyncSource.
CBaseFilter::~CBaseFilter() {
    if (m_pClock)
        m_pClock->Release();
}

// All three ids hand out the same IBaseFilter pointer. Any other id falls through to CUnknown.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* classId) {
    if (!classId)
        return E_POINTER;
    *classId = m_clsid;
    return S_OK;
}

// Pins are deactivated only when the filter was paused or running. Every connected pin is visited
// even after a failure, and only the first failure is kept. For example, pin 0 failing with E_FAIL
// and pin 1 failing otherwise still visits both, returns E_FAIL and ends stopped.
HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                KeepFirstFailure(result, pin->Inactive());
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// Pins are activated only on the way from stopped. Going from running to paused calls no pin. The
// first failing Active is returned at once, before m_State changes.
HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// The start time is stored first, even if a later step fails. StreamTime subtracts it.
HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // A stopped filter must first pass through Pause so the pins are activated. If Pause
        // fails, Run returns its failure and the filter stays stopped.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // A filter that is already running does not call Run on its pins again.
    if (m_State != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout is unused because state changes finish under the lock before Stop, Pause or Run
// return.
HRESULT CBaseFilter::GetState(DWORD /*milliSecsTimeout*/, FILTER_STATE* state) {
    if (!state)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *state = m_State;
    return S_OK;
}

// The new clock is AddRef'd before the old one is released. This keeps a reference alive when the
// same clock is set again. A null clock clears the sync source.
HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    if (clock)
        clock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

// The caller receives its own reference. With no clock it gets null and still S_OK.
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

// *ppEnum is nulled first so that a failed Create leaves no stale pointer.
HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    return ListEnumerator<IEnumPins, IPin, FilterPins>::Create(FilterPins(this), ppEnum);
}

// Pins are compared by exact name and the first match wins. The caller gets a reference.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** ppPin) {
    if (!id || !ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    const std::u16string wanted(id);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        if (pin && pin->Name() == wanted) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// The name is cut to MAX_FILTER_NAME-1 characters. The graph is AddRef'd for the caller even
// though the filter itself holds no reference to it.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info)
        return E_POINTER;
    CopyName(info->achName, MAX_FILTER_NAME, m_Name);
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// A null name stores an empty name. A null graph detaches the filter.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_Name = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

// The out parameter is nulled before E_NOTIMPL, so callers never see garbage.
HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* vendorInfo) {
    if (vendorInfo)
        *vendorInfo = nullptr;
    return E_NOTIMPL;
}

// For example, a clock time of 5,000,000 and m_tStart of 2,000,000 give a stream time of
// 3,000,000.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& streamTime) {
    CAutoLock lock(m_pLock);
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&streamTime);
    if (FAILED(hr))
        return hr;
    streamTime -= m_tStart;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion() {
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion() {
    ++m_PinVersion;
}

// Unlike IsStopped, this read takes the state lock.
bool CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

bool CBaseFilter::IsStopped() {
    return m_State == State_Stopped;
}
