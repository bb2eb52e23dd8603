// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <utility>

#include "ComTestObject.h"
#include "platform/com/ComPtr.h"

namespace {

// A fresh object held by one ComPtr; `destroyed` counts its deletion.
ComPtr<ITestValue> MakeHeld(int* destroyed) {
    // A new TestObject holds no reference. The query makes the only one, into held, so the
    // returned pointer is the object's sole owner and releasing it deletes the object.
    ComPtr<ITestValue> held;
    auto* object = new TestObject(destroyed);
    object->NonDelegatingQueryInterface(IID_ITestValue, reinterpret_cast<void**>(&held));
    return held;
}

TEST(ComPtr, CopyMoveAndScopeKeepTheCountBalanced) {
    int destroyed = 0;
    {
        ComPtr<ITestValue> a = MakeHeld(&destroyed);
        {
            // The copy, the move and the assignment each balance their references, so after this
            // scope the object is still alive with only a.
            ComPtr<ITestValue> copy = a;
            ComPtr<ITestValue> moved = std::move(copy);
            // A moved-from pointer is left empty.
            EXPECT_FALSE(copy);
            EXPECT_EQ(moved.Get(), a.Get());
            ComPtr<ITestValue> assigned;
            assigned = a;
            EXPECT_EQ(assigned->Value(), 42);
        }
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ComPtr, AddressOfReleasesThePreviousObject) {
    int first = 0;
    int second = 0;
    ComPtr<ITestValue> slot = MakeHeld(&first);
    ComPtr<ITestValue> other = MakeHeld(&second);
    ITestValue** out = &slot;  // out-parameter use drops the old reference
    EXPECT_EQ(first, 1);
    // CopyTo adds a reference for out, so slot keeps the second object alive after other is reset.
    ASSERT_EQ(other.CopyTo(out), S_OK);
    other.Reset();
    EXPECT_EQ(second, 0);
    slot = nullptr;
    EXPECT_EQ(second, 1);
}

TEST(ComPtr, AttachAdoptsAndDetachHandsOver) {
    int destroyed = 0;
    ComPtr<ITestValue> held = MakeHeld(&destroyed);
    ITestValue* raw = held.Detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(destroyed, 0);
    {
        ComPtr<ITestValue> adopted;
        adopted.Attach(raw);  // no new reference: the scope end deletes the object
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ComPtr, AsQueriesAndFailsCleanly) {
    int destroyed = 0;
    ComPtr<ITestValue> value = MakeHeld(&destroyed);
    ComPtr<ITestName> name;
    ASSERT_EQ(value.As(&name), S_OK);
    EXPECT_STREQ(name->Name(), "test");

    ComPtr<ITestValue> empty;
    ComPtr<ITestName> none;
    // Asking through an empty pointer answers E_POINTER and leaves the target empty.
    EXPECT_EQ(empty.As(&none), E_POINTER);
    EXPECT_FALSE(none);
    value.Reset();
    EXPECT_EQ(destroyed, 0);
    name.Reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
