// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/dshow/ListEnumerator.h"
#include "platform/win/FirstFailure.h"

namespace {

// A snapshot of the graph's filters at the time of the call.
class GraphFilters {
  public:
    // Each entry holds its own reference, so this snapshot stays valid after filters leave the
    // graph, and a clone, which copies the source, gets the same references.
    explicit GraphFilters(std::vector<ComPtr<IBaseFilter>> filters)
        : filters_(std::move(filters)) {}

    bool Has(std::size_t position) const { return position < filters_.size(); }
    // ListEnumerator calls this only after Has has accepted the position, so there is no bounds
    // check here, and the result is always S_OK.
    HRESULT Take(std::size_t position, IBaseFilter** filter) const {
        filters_[position].CopyTo(filter);
        return S_OK;
    }

  private:
    std::vector<ComPtr<IBaseFilter>> filters_;
};

// Appends n as four zero-padded ASCII digits after a space. For example, base "Mux" and n = 3 give
// "Mux 0003", and an empty base gives "0003". Widening each char to char16_t is exact for digits.
std::u16string Numbered(const std::u16string& base, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    std::u16string name = base;
    if (!name.empty())
        name += u' ';
    for (const char* c = digits; *c; ++c)
        name += static_cast<char16_t>(*c);
    return name;
}

}  // namespace

CFilterGraph::CFilterGraph() : CUnknown("filter graph") {}

// Stop takes the same recursive lock, so calling it here does not deadlock. Every connection is
// cut before any filter is told to leave, and clearing the list then drops the graph's references.
CFilterGraph::~CFilterGraph() {
    CAutoLock lock(&lock_);
    if (state_ != State_Stopped)
        Stop();
    // Connections hold references across filters; they are cut before the filters go.
    for (Entry& entry : filters_)
        DisconnectPinsOf(entry.filter.Get());
    for (Entry& entry : filters_)
        entry.filter->JoinFilterGraph(nullptr, nullptr);
    filters_.clear();
}

HRESULT CFilterGraph::CreateInstance(REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* graph = new (std::nothrow) CFilterGraph();
    if (!graph)
        return E_OUTOFMEMORY;
    // The AddRef/Release pair gives the object a count while it is queried. On success, the
    // reference the query took is the one handed out.
    graph->NonDelegatingAddRef();
    HRESULT hr = graph->NonDelegatingQueryInterface(iid, ppv);
    graph->NonDelegatingRelease();
    return hr;
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // Both interfaces are answered with the IGraphBuilder pointer.
    if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
        return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IMediaControl)
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// An exact, case-sensitive match against every entry. Callers hold lock_, as AddFilter does.
bool CFilterGraph::NameTakenLocked(const std::u16string& name) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Entry& entry) { return entry.name == name; });
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter)
        return E_POINTER;
    // The name is copied before the lock, and a null name is treated like an empty one.
    const std::u16string wanted = name ? std::u16string(name) : std::u16string();
    CAutoLock lock(&lock_);
    // The same filter object added twice is refused, whatever name is given.
    for (const Entry& entry : filters_) {
        if (entry.filter.Get() == filter)
            return E_INVALIDARG;
    }
    std::u16string finalName = wanted;
    HRESULT result = S_OK;
    // Example: if "Mux" and "Mux 0001" are both taken, n = 2 gives "Mux 0002" and the status
    // VFW_S_DUPLICATE_NAME. An empty or null name starts at "0001" and keeps S_OK.
    if (finalName.empty() || NameTakenLocked(finalName)) {
        for (int n = 1; n < 10000; ++n) {
            finalName = Numbered(wanted, n);
            if (!NameTakenLocked(finalName))
                break;
        }
        // The loop ran out at n = 9999 with that name still taken, so the add fails.
        if (NameTakenLocked(finalName))
            return VFW_E_DUPLICATE_NAME;
        if (!wanted.empty())
            result = VFW_S_DUPLICATE_NAME;
    }
    // The filter is listed before it joins. If the join fails, the entry is taken back out and the
    // filter's own error is returned.
    filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), finalName});
    HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), finalName.c_str());
    if (FAILED(hr)) {
        filters_.pop_back();
        return hr;
    }
    return result;
}

// Both ends are disconnected so that neither keeps its reference to the other. Pins whose
// ConnectedTo fails or yields nothing are skipped, and any Disconnect results are ignored.
void CFilterGraph::DisconnectPinsOf(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> other;
        if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            other->Disconnect();
            pin->Disconnect();
        }
    }
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter)
        return E_POINTER;
    CAutoLock lock(&lock_);
    auto found = std::find_if(filters_.begin(), filters_.end(),
                              [&](const Entry& entry) { return entry.filter.Get() == filter; });
    if (found == filters_.end())
        return VFW_E_NOT_FOUND;
    // held keeps the filter alive once its entry is erased, until it has left the graph. The
    // results of Disconnect and JoinFilterGraph are ignored, so a filter that was found always
    // gives S_OK.
    ComPtr<IBaseFilter> held = found->filter;
    filters_.erase(found);
    DisconnectPinsOf(filter);
    held->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    // References are copied under the lock and the enumerator is built outside it. Later adds or
    // removes do not change what this enumerator walks.
    std::vector<ComPtr<IBaseFilter>> snapshot;
    {
        CAutoLock lock(&lock_);
        for (const Entry& entry : filters_)
            snapshot.push_back(entry.filter);
    }
    return ListEnumerator<IEnumFilters, IBaseFilter, GraphFilters>::Create(
        GraphFilters(std::move(snapshot)), ppEnum);
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter)
        return E_POINTER;
    *filter = nullptr;
    CAutoLock lock(&lock_);
    // AddFilter keeps names unique, so at most one entry matches.
    for (const Entry& entry : filters_) {
        if (entry.name == name)
            return entry.filter.CopyTo(filter);
    }
    return VFW_E_NOT_FOUND;
}

namespace {

// The connection is always started by the output pin; reversed pins would otherwise connect.
HRESULT CheckDirections(IPin* output, IPin* input) {
    PIN_DIRECTION outDir, inDir;
    HRESULT hr = output->QueryDirection(&outDir);
    if (FAILED(hr))
        return hr;
    hr = input->QueryDirection(&inDir);
    if (FAILED(hr))
        return hr;
    return outDir == PINDIR_OUTPUT && inDir == PINDIR_INPUT ? S_OK : VFW_E_INVALID_DIRECTION;
}

}  // namespace

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
    if (!output || !input)
        return E_POINTER;
    HRESULT hr = CheckDirections(output, input);
    if (FAILED(hr))
        return hr;
    // mt is passed through unchanged. A null mt leaves the choice of type to the output pin's
    // Connect.
    return output->Connect(input, mt);
}

HRESULT CFilterGraph::Reconnect(IPin* /*pin*/) {
    return E_NOTIMPL;
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin)
        return E_POINTER;
    // Only this pin's Disconnect is called. Its peer is not touched here.
    return pin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    return S_OK;
}

HRESULT CFilterGraph::Connect(IPin* output, IPin* input) {
    if (!output || !input)
        return E_POINTER;
    HRESULT hr = CheckDirections(output, input);
    if (FAILED(hr))
        return hr;
    return output->Connect(input, nullptr);
}

std::vector<IBaseFilter*> CFilterGraph::UpstreamFirstLocked() {
    const std::size_t count = filters_.size();
    std::vector<std::vector<std::size_t>> downstream(count);
    std::vector<int> feeders(count, 0);
    // Edges run from each filter's connected output pins to the listed filter that owns the peer.
    // Peers outside the graph and connections back to the same filter add no edge. feeders[j]
    // counts the edges into j, one per connection.
    for (std::size_t i = 0; i < count; ++i) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filters_[i].filter->EnumPins(&pins)) || !pins)
            continue;
        ComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION dir;
            ComPtr<IPin> other;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT ||
                FAILED(pin->ConnectedTo(&other)) || !other)
                continue;
            PIN_INFO info{};
            if (FAILED(other->QueryPinInfo(&info)))
                continue;
            ComPtr<IBaseFilter> target;
            // Attach takes over the reference QueryPinInfo placed in info.pFilter, so it is
            // released when target goes out of scope.
            target.Attach(info.pFilter);
            for (std::size_t j = 0; j < count; ++j) {
                if (j != i && filters_[j].filter.Get() == target.Get()) {
                    downstream[i].push_back(j);
                    ++feeders[j];
                }
            }
        }
    }
    // Repeatedly take the earliest-added filter that nothing unvisited feeds.
    std::vector<IBaseFilter*> order;
    std::vector<bool> done(count, false);
    // Example: if C, B, A are added in that order and A feeds B, which feeds C, then feeders are C
    // = 1, B = 1, A = 0. So A is taken, then B, then C. Each pass marks one filter, so the loop
    // ends after count passes, even with cycles.
    while (order.size() < count) {
        std::size_t next = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (!done[i] && feeders[i] == 0) {
                next = i;
                break;
            }
        }
        if (next == count) {
            // A cycle: fall back on the order of adding for what is left.
            for (std::size_t i = 0; i < count; ++i) {
                if (!done[i]) {
                    next = i;
                    break;
                }
            }
        }
        done[next] = true;
        order.push_back(filters_[next].filter.Get());
        for (std::size_t j : downstream[next])
            --feeders[j];
    }
    return order;
}

HRESULT CFilterGraph::Pause() {
    CAutoLock lock(&lock_);
    std::vector<IBaseFilter*> order = UpstreamFirstLocked();
    // The order is walked in reverse, so downstream filters pause before the ones that feed them.
    // On a failure the walk stops: state_ is left as it was, and filters already paused stay
    // paused.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        HRESULT hr = (*it)->Pause();
        if (FAILED(hr))
            return hr;
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run() {
    CAutoLock lock(&lock_);
    // Only a stopped graph is paused first, under the same recursive lock. A paused or running
    // graph goes straight to Run.
    if (state_ == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    std::vector<IBaseFilter*> order = UpstreamFirstLocked();
    HRESULT result = S_OK;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // Every filter gets Run(0), even after a failure. state_ becomes Running even if some
        // filter failed.
        KeepFirstFailure(result, (*it)->Run(0));
    }
    state_ = State_Running;
    return result;
}

HRESULT CFilterGraph::Stop() {
    CAutoLock lock(&lock_);
    HRESULT result = S_OK;
    // Unlike Pause and Run, this walk goes upstream first. state_ becomes Stopped whatever the
    // filters return.
    for (IBaseFilter* filter : UpstreamFirstLocked()) {
        KeepFirstFailure(result, filter->Stop());
    }
    state_ = State_Stopped;
    return result;
}

// msTimeout is not used. The state recorded by the last Pause, Run or Stop is returned at once.
HRESULT CFilterGraph::GetState(LONG /*msTimeout*/, OAFilterState* state) {
    if (!state)
        return E_POINTER;
    CAutoLock lock(&lock_);
    *state = state_;
    return S_OK;
}
