// SPDX-License-Identifier: Apache-2.0
#include "platform/file/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr std::size_t kSignalCount = std::size(kStopSignals);

// The handler reads the slots while the program may be changing them: a slot's name is
// complete before the slot is armed, and it is disarmed before its name changes.
static_assert(std::atomic<int>::is_always_lock_free);
enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kNameBytes = 64;  // temporary names are short and of a fixed length

struct Slot {
    std::atomic<int> state{kFree};
    int dirFd = -1;
    char name[kNameBytes] = {};
};

Slot slots[kSlotCount];
struct sigaction earlierActions[kSignalCount];

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    return set;
}

// Async-signal-safe throughout: unlinkat, sigaction, sigprocmask and raise only.
void RemoveAndResignal(int signal) {
    const int savedErrno = errno;
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kArmed)
            (void)unlinkat(slot.dirFd, slot.name, 0);
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kStopSignals[i] == signal)
            (void)sigaction(signal, &earlierActions[i], nullptr);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(signal);
    errno = savedErrno;
}

// Looked at on every registration, so that an action set since (SIG_IGN, or the default
// again) is respected and the handler is in place whenever a name is.
void InstallHandlers() {
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    struct sigaction action {};
    action.sa_handler = RemoveAndResignal;
    action.sa_mask = StopSignalSet();  // one cleanup at a time
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kStopSignals[i], nullptr, &current) != 0)
            continue;
        // An ignored signal cannot stop the run (a job started in the background keeps
        // SIGINT and SIGQUIT ignored), so it stays ignored.
        if (current.sa_handler == RemoveAndResignal || current.sa_handler == SIG_IGN)
            continue;
        // The handler is not in place for this signal, so nothing reads this entry now.
        earlierActions[i] = current;
        (void)sigaction(kStopSignals[i], &action, nullptr);
    }
}

}  // namespace

StopSignalDeferral::StopSignalDeferral() {
    const sigset_t stop = StopSignalSet();
    (void)pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalDeferral::~StopSignalDeferral() {
    (void)pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

struct StopSignalHold::Held {
    sigset_t previous;
    HoldEnd end;
};

StopSignalHold::StopSignalHold(HoldEnd end) : held_(new Held{{}, end}) {
    const sigset_t stop = StopSignalSet();
    (void)pthread_sigmask(SIG_BLOCK, &stop, &held_->previous);
}

StopSignalHold::~StopSignalHold() {
    sigset_t arrived = StopSignalSet();
    for (int signal : kStopSignals) {
        if (sigismember(&held_->previous, signal) == 1)
            (void)sigdelset(&arrived, signal);
    }
    const timespec noWait{0, 0};
    for (;;) {
        if (sigtimedwait(&arrived, nullptr, &noWait) > 0 || errno == EINTR)
            continue;
        break;  // EAGAIN: none is pending any more
    }
    if (held_->end == HoldEnd::Release)
        (void)pthread_sigmask(SIG_SETMASK, &held_->previous, nullptr);
}

int RegisterRemoveOnStop(int dirFd, const char* name) {
    const std::size_t length = std::strlen(name);
    if (dirFd < 0 || length == 0 || length >= kNameBytes)
        return -1;
    InstallHandlers();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        slot.dirFd = dirFd;
        std::memcpy(slot.name, name, length + 1);
        slot.state.store(kArmed, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void UnregisterRemoveOnStop(int ticket) {
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= kSlotCount)
        return;
    slots[ticket].state.store(kFree, std::memory_order_release);
}

void ReportFileSizeLimitAsError() {
    static std::once_flag done;
    std::call_once(done, [] {
        struct sigaction earlier {};
        if (sigaction(SIGXFSZ, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_DFL &&
            (earlier.sa_flags & SA_SIGINFO) == 0)
            (void)signal(SIGXFSZ, SIG_IGN);
    });
}
