// SPDX-License-Identifier: Apache-2.0
// Test-side classes in the class registry: a class whose creation fails with a chosen status,
// and graph managers whose AddFilter answers a chosen status for one filter name. Everything
// is put back as it was when the object goes, so the program itself carries no test switch.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/dshow/DShowTypes.h"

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

  private:
    std::vector<std::pair<CLSID, ComClassFactory>> saved_;  // each class as it was first found
    std::shared_ptr<std::map<std::u16string, HRESULT>> addFilterAnswers_;
};

}  // namespace testsupport
