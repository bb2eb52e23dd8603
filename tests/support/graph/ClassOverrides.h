// SPDX-License-Identifier: Apache-2.0
// Test-side classes in the class registry: a class whose creation fails with a chosen status,
// and graph managers that are watched (which one lives) or whose AddFilter answers a chosen
// status for one filter name. Everything is put back as it was when the object goes, so the
// program itself carries no test switch.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/MediaInterfaces.h"

namespace testsupport {

class ClassOverrides {
  public:
    ClassOverrides() = default;
    ~ClassOverrides();
    ClassOverrides(const ClassOverrides&) = delete;
    ClassOverrides& operator=(const ClassOverrides&) = delete;

    // Creating clsid calls factory instead.
    void Use(REFCLSID clsid, ComClassFactory factory);
    // Creating clsid fails with status.
    void FailCreation(REFCLSID clsid, HRESULT status);
    // Graph managers created from now on answer status to AddFilter under name: a success
    // status after the filter was added, a failure instead of adding it.
    void AnswerAddFilter(const std::u16string& name, HRESULT status);
    // Graph managers created from now on are watched: LiveGraph is the last one made, while
    // something still holds it; null before the first and once it has been released.
    void WatchGraphs();
    IGraphBuilder* LiveGraph() const;

    // What graph managers made by this object are told and show.
    struct GraphWatch;

  private:
    void MakeGraphsHere();

    std::vector<std::pair<CLSID, ComClassFactory>> saved_;  // each class as it was first found
    std::shared_ptr<GraphWatch> graphs_;
};

}  // namespace testsupport
