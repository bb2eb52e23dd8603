// SPDX-License-Identifier: Apache-2.0
// The filter graph manager: holds the filters added to it, connects pins directly, and runs
// and stops its filters in stream order.
#pragma once

#include <string>
#include <vector>

#include "platform/com/CUnknown.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/MediaInterfaces.h"

class CFilterGraph : public CUnknown, public IGraphBuilder, public IMediaControl {
  public:
    CFilterGraph();
    // Stops the filters if needed, disconnects their pins, and releases them.
    ~CFilterGraph() override;

    // Factory for the class registry (CLSID_FilterGraph).
    static HRESULT CreateInstance(REFIID iid, void** ppv);

    DECLARE_IUNKNOWN
    // IUnknown, IFilterGraph, IGraphBuilder, IMediaControl.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    // Holds a reference and calls JoinFilterGraph(this, name). A taken name gets a " 0001"
    // style suffix and the status VFW_S_DUPLICATE_NAME; a null name becomes "0001" style.
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    // Disconnects the filter's pins, leaves the graph and releases the graph's reference.
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override;
    HRESULT Reconnect(IPin* pin) override;  // E_NOTIMPL
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;  // S_OK: no clock is used

    // IGraphBuilder: output->Connect(input, nullptr), status unchanged; pins given the wrong
    // way round fail with VFW_E_INVALID_DIRECTION before either is touched.
    HRESULT Connect(IPin* output, IPin* input) override;

    // IMediaControl
    // Pauses every filter then runs it, downstream filters before upstream ones. The first
    // failure is returned (filters after a failed Pause are not run).
    HRESULT Run() override;
    HRESULT Pause() override;
    // Stops every filter, each after all filters that feed it, and returns the first failure
    // a filter's Stop returned (the others are still stopped), else S_OK.
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* state) override;

  private:
    struct Entry {
        ComPtr<IBaseFilter> filter;
        std::u16string name;
    };

    // Filters in upstream-before-downstream order (ties keep the order of adding).
    std::vector<IBaseFilter*> UpstreamFirstLocked();
    bool NameTakenLocked(const std::u16string& name) const;
    void DisconnectPinsOf(IBaseFilter* filter);

    CCritSec lock_;
    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
};
