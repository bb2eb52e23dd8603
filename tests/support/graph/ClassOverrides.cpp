// SPDX-License-Identifier: Apache-2.0
#include "support/graph/ClassOverrides.h"

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaGuids.h"

namespace testsupport {

namespace {

// The real graph manager, but AddFilter answers the chosen status for the chosen names.
class AnsweringGraph final : public CFilterGraph {
  public:
    explicit AnsweringGraph(std::shared_ptr<std::map<std::u16string, HRESULT>> answers)
        : answers_(std::move(answers)) {}

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        const auto found = answers_->find(name ? std::u16string(name) : std::u16string());
        if (found == answers_->end())
            return CFilterGraph::AddFilter(filter, name);
        if (FAILED(found->second))
            return found->second;
        const HRESULT added = CFilterGraph::AddFilter(filter, name);
        return FAILED(added) ? added : found->second;
    }

  private:
    std::shared_ptr<std::map<std::u16string, HRESULT>> answers_;
};

}  // namespace

ClassOverrides::~ClassOverrides() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            RegisterComClass(it->first, it->second);
        else
            UnregisterComClass(it->first);
    }
}

void ClassOverrides::Use(REFCLSID clsid, ComClassFactory factory) {
    bool known = false;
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

void ClassOverrides::AnswerAddFilter(const std::u16string& name, HRESULT status) {
    if (!addFilterAnswers_) {
        addFilterAnswers_ = std::make_shared<std::map<std::u16string, HRESULT>>();
        Use(CLSID_FilterGraph, [answers = addFilterAnswers_](REFIID iid, void** ppv) {
            auto* graph = new AnsweringGraph(answers);
            graph->NonDelegatingAddRef();
            const HRESULT hr = graph->NonDelegatingQueryInterface(iid, ppv);
            graph->NonDelegatingRelease();
            return hr;
        });
    }
    (*addFilterAnswers_)[name] = status;
}

}  // namespace testsupport
