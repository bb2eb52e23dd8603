// SPDX-License-Identifier: Apache-2.0
// The first failure of a series of operations, kept: neither a later failure nor a success
// replaces it, so what is reported is the cause that started the trouble, not a consequence.
#pragma once

#include "platform/win/HResult.h"

// Takes status into kept when status fails and kept holds no failure yet; returns kept.
constexpr HRESULT KeepFirstFailure(HRESULT& kept, HRESULT status) {
    if (FAILED(status) && SUCCEEDED(kept))
        kept = status;
    return kept;
}
