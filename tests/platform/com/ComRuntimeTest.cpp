// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <thread>

#include "ComTestObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "support/graph/RefCount.h"

namespace {

// {9C1D7F30-5A6B-4E2C-8D3F-102030405060}
constexpr CLSID CLSID_TestObject = {
    0x9C1D7F30, 0x5A6B, 0x4E2C, {0x8D, 0x3F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
// {9C1D7F30-5A6B-4E2C-8D3F-102030405061}
constexpr CLSID CLSID_NeverRegistered = {
    0x9C1D7F30, 0x5A6B, 0x4E2C, {0x8D, 0x3F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61}};

// {9C1D7F30-5A6B-4E2C-8D3F-102030405062}
constexpr IID IID_Unimplemented = {
    0x9C1D7F30, 0x5A6B, 0x4E2C, {0x8D, 0x3F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x62}};
constexpr HRESULT kAccessDenied = MakeHResult(0x80070005u);

// Counts deletions of the objects CreateTestObject makes; SetUp zeroes it so each fixture test
// starts from 0.
int destroyedCount = 0;

// Takes a first reference, queries, then drops it. If the query fails, the count falls to zero and
// the object is deleted, which is the one deletion the MissingInterface case expects.
HRESULT CreateTestObject(REFIID iid, void** ppv) {
    auto* object = new TestObject(&destroyedCount);
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(iid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

class ComRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(RegisterComClass(CLSID_TestObject, &CreateTestObject), S_OK);
        destroyedCount = 0;
    }
    // Restores the real factory, because some tests unregister the class or replace its factory
    // with a failing one, and then balances the CoInitialize from SetUp.
    void TearDown() override {
        RegisterComClass(CLSID_TestObject, &CreateTestObject);
        CoUninitialize();
    }
};

// Uses no fixture and drives initialisation itself. The first call on a thread answers S_OK and a
// nested one S_FALSE; each needs its own CoUninitialize.
TEST(ComInitialization, CountsPerThreadAndBalances) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // Another thread has its own count.
    HRESULT otherFirst = E_FAIL;
    HRESULT otherCreate = S_OK;
    // The second thread has its own count. Creating there before initialising fails with
    // CO_E_NOTINITIALIZED even though the main thread is initialised, and that thread's first
    // CoInitialize answers S_OK.
    std::thread other([&] {
        void* ppv = nullptr;
        otherCreate =
            CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &ppv);
        otherFirst = CoInitialize(nullptr);
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(otherCreate, CO_E_NOTINITIALIZED);
    EXPECT_EQ(otherFirst, S_OK);
    // Two calls undo the two initialisations, and only then does a new CoInitialize answer S_OK
    // again.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
    // Not initialised any more.
    void* ppv = reinterpret_cast<void*>(1);
    // ppv was seeded with a non-null value, so the check below shows that a failed creation writes
    // null.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &ppv),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(ppv, nullptr);
}

TEST_F(ComRuntimeTest, CreatesRegisteredClassWithOneReference) {
    ComPtr<ITestValue> value;
    // Both in-process flags together still find the in-process class. The object arrives with one
    // reference, so Reset deletes it.
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr,
                               CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_PPV_ARGS(&value)),
              S_OK);
    EXPECT_EQ(value->Value(), 42);
    value.Reset();
    EXPECT_EQ(destroyedCount, 1);
}

struct CreationFailureCase {
    const char* name;
    CLSID clsid;
    bool aggregate;
    DWORD context;
    IID iid;
    HRESULT factoryFails;  // the class's factory answers this failure; S_OK: it makes the object
    HRESULT expected;
};

class CreationFailure : public ComRuntimeTest,
                        public ::testing::WithParamInterface<CreationFailureCase> {};

TEST_P(CreationFailure, ReportsStatusAndNullsOutput) {
    const CreationFailureCase& c = GetParam();
    // Swaps in a factory that fails without making anything; TearDown puts the real one back.
    if (c.factoryFails != S_OK)
        RegisterComClass(c.clsid, [status = c.factoryFails](REFIID, void** ppv) {
            *ppv = nullptr;
            return status;
        });
    int outerDestroyed = 0;
    // The stack object serves only as an owner when a case asks for aggregation.
    TestObject outer(&outerDestroyed);
    void* ppv = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(c.clsid, c.aggregate ? outer.GetOwner() : nullptr, c.context, c.iid, &ppv),
        c.expected);
    EXPECT_EQ(ppv, nullptr);
    // Only MissingInterface expects an object to be made and then deleted when the query fails. In
    // every other case the test expects no object at all.
    EXPECT_EQ(destroyedCount, c.expected == E_NOINTERFACE ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreationFailure,
                         ::testing::Values(CreationFailureCase{.name = "UnknownClass",
                                                               .clsid = CLSID_NeverRegistered,
                                                               .aggregate = false,
                                                               .context = CLSCTX_INPROC_SERVER,
                                                               .iid = IID_IUnknown,
                                                               .factoryFails = S_OK,
                                                               .expected = REGDB_E_CLASSNOTREG},
                                           CreationFailureCase{.name = "OutOfProcessOnly",
                                                               .clsid = CLSID_TestObject,
                                                               .aggregate = false,
                                                               .context = CLSCTX_LOCAL_SERVER,
                                                               .iid = IID_IUnknown,
                                                               .factoryFails = S_OK,
                                                               .expected = REGDB_E_CLASSNOTREG},
                                           CreationFailureCase{.name = "Aggregation",
                                                               .clsid = CLSID_TestObject,
                                                               .aggregate = true,
                                                               .context = CLSCTX_INPROC_SERVER,
                                                               .iid = IID_IUnknown,
                                                               .factoryFails = S_OK,
                                                               .expected = CLASS_E_NOAGGREGATION},
                                           CreationFailureCase{.name = "MissingInterface",
                                                               .clsid = CLSID_TestObject,
                                                               .aggregate = false,
                                                               .context = CLSCTX_INPROC_SERVER,
                                                               .iid = IID_Unimplemented,
                                                               .factoryFails = S_OK,
                                                               .expected = E_NOINTERFACE},
                                           CreationFailureCase{.name = "FactoryFailure",
                                                               .clsid = CLSID_TestObject,
                                                               .aggregate = false,
                                                               .context = CLSCTX_INPROC_SERVER,
                                                               .iid = IID_IUnknown,
                                                               .factoryFails = E_OUTOFMEMORY,
                                                               .expected = E_OUTOFMEMORY}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComRuntimeTest, AnUnregisteredClassIsUnknownAgain) {
    ComPtr<IUnknown> unknown;
    // Unregistering removes the class from both lookups and from creation; registering it again
    // restores creation.
    UnregisterComClass(CLSID_TestObject);
    EXPECT_FALSE(IsComClassRegistered(CLSID_TestObject));
    EXPECT_FALSE(RegisteredComClass(CLSID_TestObject));
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&unknown)),
        REGDB_E_CLASSNOTREG);
    ASSERT_EQ(RegisterComClass(CLSID_TestObject, &CreateTestObject), S_OK);
    EXPECT_TRUE(RegisteredComClass(CLSID_TestObject));
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&unknown)),
        S_OK);
}

TEST_F(ComRuntimeTest, RegisteringAgainIsHarmless) {
    EXPECT_EQ(RegisterComClass(CLSID_TestObject, &CreateTestObject), S_OK);
    EXPECT_TRUE(IsComClassRegistered(CLSID_TestObject));
    EXPECT_FALSE(IsComClassRegistered(CLSID_NeverRegistered));
    // A null factory is refused with E_POINTER and leaves the id unregistered.
    EXPECT_EQ(RegisterComClass(CLSID_NeverRegistered, nullptr), E_POINTER);
    EXPECT_FALSE(IsComClassRegistered(CLSID_NeverRegistered));
}

TEST(CUnknownCounting, StartsAtZeroSharesIdentityAndDeletesAtZero) {
    int destroyed = 0;
    auto* object = new TestObject(&destroyed);

    // A new object holds no reference: the first interface handed out makes the first one.
    ComPtr<ITestValue> value;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value)),
              S_OK);
    // The first query made the object's first reference.
    EXPECT_EQ(testsupport::RefCount(value.Get()), 1u);
    ComPtr<ITestName> name;
    ASSERT_EQ(value.As(&name), S_OK);
    EXPECT_STREQ(name->Name(), "test");
    // Both interfaces share one count on the object, so it now stands at 2.
    EXPECT_EQ(testsupport::RefCount(value.Get()), 2u);

    // IUnknown from either interface is the same object.
    ComPtr<IUnknown> fromValue, fromName;
    ASSERT_EQ(value.As(&fromValue), S_OK);
    ASSERT_EQ(name.As(&fromName), S_OK);
    // IUnknown obtained through either interface is the same pointer.
    EXPECT_EQ(fromValue.Get(), fromName.Get());

    void* missing = reinterpret_cast<void*>(1);
    EXPECT_EQ(value->QueryInterface(IID_Unimplemented, &missing), E_NOINTERFACE);
    // A failed query also writes null to its output.
    EXPECT_EQ(missing, nullptr);

    fromValue.Reset();
    fromName.Reset();
    value.Reset();
    // The references can be dropped in any order; only the last release deletes the object.
    EXPECT_EQ(destroyed, 0);
    name.Reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
