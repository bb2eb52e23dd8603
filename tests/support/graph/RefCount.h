// SPDX-License-Identifier: Apache-2.0
// An object's reference count as its own AddRef and Release report it.
#pragma once

#include "platform/com/ComPtr.h"

namespace testsupport {

// The count the object holds now; it is left as it was.
template <typename T>
ULONG RefCount(T* object) {
    object->AddRef();
    return object->Release();
}

template <typename T>
ULONG RefCount(const ComPtr<T>& object) {
    return RefCount(object.Get());
}

}  // namespace testsupport
