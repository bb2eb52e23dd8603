// SPDX-License-Identifier: Apache-2.0
// Re-entrant critical section and its scoped lock, as the filter and pin kit uses them.
#pragma once

#include <mutex>

class CCritSec {
  public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds the section for its scope; a null section is not locked.
class CAutoLock {
  public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) {
        if (lock_)
            lock_->Lock();
    }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    ~CAutoLock() {
        if (lock_)
            lock_->Unlock();
    }

  private:
    CCritSec* lock_;
};
