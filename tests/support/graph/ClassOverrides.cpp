// SPDX-License-Identifier: Apache-2.0
#include "support/graph/ClassOverrides.h"

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaGuids.h"

namespace testsupport {

// Shared by this ClassOverrides and every TestGraph it made, so a graph that outlives the
// overrides still has a valid watch.
struct ClassOverrides::GraphWatch {
    std::map<std::u16string, HRESULT> addFilterAnswers;
    IGraphBuilder* live = nullptr;
};

namespace {

// The real graph manager, watched, and with AddFilter answering the chosen status for the
// chosen names.
class TestGraph final : public CFilterGraph {
  public:
    explicit TestGraph(std::shared_ptr<ClassOverrides::GraphWatch> watch)
        : watch_(std::move(watch)) {
        watch_->live = this;
    }
    ~TestGraph() override {
        // Only the newest graph clears live, so destroying an older graph does not hide a newer
        // one that is still held.
        if (watch_->live == this)
            watch_->live = nullptr;
    }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        const auto& answers = watch_->addFilterAnswers;
        // A null name is looked up as the empty string.
        const auto found = answers.find(name ? std::u16string(name) : std::u16string());
        if (found == answers.end())
            return CFilterGraph::AddFilter(filter, name);
        // A failure answer is returned without adding the filter; a success answer is returned
        // only once the real add succeeded, otherwise the real failure comes back.
        if (FAILED(found->second))
            return found->second;
        const HRESULT added = CFilterGraph::AddFilter(filter, name);
        return FAILED(added) ? added : found->second;
    }

  private:
    std::shared_ptr<ClassOverrides::GraphWatch> watch_;
};

}  // namespace

ClassOverrides::~ClassOverrides() {
    // Each saved class is restored; one that had no factory when first overridden is unregistered
    // instead.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            RegisterComClass(it->first, it->second);
        else
            UnregisterComClass(it->first);
    }
}

void ClassOverrides::Use(REFCLSID clsid, ComClassFactory factory) {
    bool known = false;
    // Only the first Use of a class saves its earlier registration, so a second override does not
    // get saved as the original.
    for (const auto& [saved, _] : saved_)
        known = known || saved == clsid;
    if (!known)
        saved_.emplace_back(clsid, RegisteredComClass(clsid));
    RegisterComClass(clsid, std::move(factory));
}

void ClassOverrides::FailCreation(REFCLSID clsid, HRESULT status) {
    Use(clsid, [status](REFIID, void** ppv) {
        *ppv = nullptr;
        return status;
    });
}

void ClassOverrides::MakeGraphsHere() {
    // Runs once per object, so every graph it makes shares one watch.
    if (graphs_)
        return;
    graphs_ = std::make_shared<GraphWatch>();
    Use(CLSID_FilterGraph, [watch = graphs_](REFIID iid, void** ppv) {
        auto* graph = new TestGraph(watch);
        // The reference holds the new graph while QueryInterface runs; the release then leaves it
        // alive only if QueryInterface took its own reference, and frees it otherwise.
        graph->NonDelegatingAddRef();
        const HRESULT hr = graph->NonDelegatingQueryInterface(iid, ppv);
        graph->NonDelegatingRelease();
        return hr;
    });
}

void ClassOverrides::AnswerAddFilter(const std::u16string& name, HRESULT status) {
    MakeGraphsHere();
    // A later answer for the same name replaces the earlier one.
    graphs_->addFilterAnswers[name] = status;
}

void ClassOverrides::WatchGraphs() {
    MakeGraphsHere();
}

IGraphBuilder* ClassOverrides::LiveGraph() const {
    return graphs_ ? graphs_->live : nullptr;
}

}  // namespace testsupport
