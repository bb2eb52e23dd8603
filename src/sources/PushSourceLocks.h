// SPDX-License-Identifier: Apache-2.0
// The two re-entrant locks of a push source, held in a base that outlives the filter base.
#pragma once

#include "platform/dshow/CritSec.h"

// Constructed before and destroyed after CBaseFilter, which keeps a pointer to the filter lock
// as its state lock for its whole life.
class PushSourceLocks {
  protected:
    PushSourceLocks() = default;
    ~PushSourceLocks() = default;

    CCritSec filterLock;
    CCritSec pinLock;
};
