// SPDX-License-Identifier: Apache-2.0
// A small counted object with two interfaces, for the component runtime tests.
#pragma once

#include "platform/com/CUnknown.h"

// {2B7E1516-28AE-4D2A-A6D2-ABF715880901}
constexpr IID IID_ITestValue = {
    0x2B7E1516, 0x28AE, 0x4D2A, {0xA6, 0xD2, 0xAB, 0xF7, 0x15, 0x88, 0x09, 0x01}};
// {2B7E1516-28AE-4D2A-A6D2-ABF715880902}
constexpr IID IID_ITestName = {
    0x2B7E1516, 0x28AE, 0x4D2A, {0xA6, 0xD2, 0xAB, 0xF7, 0x15, 0x88, 0x09, 0x02}};

// Pure interface whose one method gives a fixed number, so a test can tell which interface a query
// returned.
struct ITestValue : IUnknown {
    virtual int Value() = 0;
};
struct ITestName : IUnknown {
    virtual const char* Name() = 0;
};
VORLIN_DECLARE_IID(ITestValue, IID_ITestValue);
VORLIN_DECLARE_IID(ITestName, IID_ITestName);

// Derives from CUnknown and from both test interfaces, so one object answers for two IIDs and
// shares one count.
class TestObject final : public CUnknown, public ITestValue, public ITestName {
  public:
    // The int behind destroyed must outlive the object; each destruction adds one to it, so a test
    // can see exactly when the last release deleted it.
    explicit TestObject(int* destroyed) : CUnknown("test object"), destroyed_(destroyed) {}
    ~TestObject() override { ++*destroyed_; }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Each match casts this to the matching base first, so the pointer handed out is that
        // base's subobject; every other IID is left to CUnknown.
        if (riid == IID_ITestValue)
            return GetInterface(static_cast<ITestValue*>(this), ppv);
        if (riid == IID_ITestName)
            return GetInterface(static_cast<ITestName*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    int Value() override { return 42; }
    const char* Name() override { return "test"; }

  private:
    int* destroyed_;
};
