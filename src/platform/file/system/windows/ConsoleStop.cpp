// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/ConsoleStop.h"

#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/file/StopHold.h"

namespace sys {

namespace {

// What the handler shares with the program. Never destroyed: the handler's thread may still be
// waiting on it while the process exits.
struct ConsoleStop {
    // Taken by the handler, and never given back once it has removed the files: nothing may
    // make or rename one again before the process ends.
    std::recursive_mutex guard;
    std::condition_variable_any holdEnded;
    std::map<int, std::u16string> registered;
    int nextTicket = 0;
    int holds = 0;            // holds alive now
    bool heldToExit = false;  // a hold ended that keeps the events held until the exit
    bool installed = false;
};

ConsoleStop& Shared() {
    static ConsoleStop* const shared = new ConsoleStop;
    return *shared;
}

bool Holding(const ConsoleStop& stop) {
    return stop.holds > 0 || stop.heldToExit;
}

BOOL WINAPI RemoveOnStop(DWORD) {
    ConsoleStop& stop = Shared();
    stop.guard.lock();
    if (Holding(stop)) {
        // The run's files are being put in place or are there: the event changes nothing.
        // It waits for the hold's end and is then dropped (a closed console still ends the
        // process then, as the system does after its handlers return).
        stop.holdEnded.wait(stop.guard, [&stop] { return !Holding(stop); });
        stop.guard.unlock();
        return TRUE;
    }
    for (const auto& [ticket, path] : stop.registered)
        // The writer's handle shares deletion, so the name goes now and the file with the
        // handle when the process ends.
        DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
    return FALSE;  // the event takes its usual course: the process ends
}

// Called with the guard held.
bool Install(ConsoleStop& stop) {
    if (!stop.installed)
        stop.installed = SetConsoleCtrlHandler(RemoveOnStop, TRUE) != FALSE;
    return stop.installed;
}

}  // namespace

ConsoleStopDeferral::ConsoleStopDeferral() {
    Shared().guard.lock();
}

ConsoleStopDeferral::~ConsoleStopDeferral() {
    Shared().guard.unlock();
}

int RegisterRemoveOnConsoleStop(const std::u16string& path) {
    ConsoleStop& stop = Shared();
    const std::lock_guard<std::recursive_mutex> lock(stop.guard);
    if (!Install(stop))
        return -1;
    const int ticket = stop.nextTicket++;
    stop.registered[ticket] = path;
    return ticket;
}

void UnregisterRemoveOnConsoleStop(int ticket) {
    ConsoleStop& stop = Shared();
    const std::lock_guard<std::recursive_mutex> lock(stop.guard);
    stop.registered.erase(ticket);
}

}  // namespace sys

struct StopSignalHold::Held {
    HoldEnd end;
};

StopSignalHold::StopSignalHold(HoldEnd end) : held_(new Held{end}) {
    sys::ConsoleStop& stop = sys::Shared();
    const std::lock_guard<std::recursive_mutex> lock(stop.guard);
    // Without the handler the system's own would end the process at once.
    sys::Install(stop);
    ++stop.holds;
}

StopSignalHold::~StopSignalHold() {
    sys::ConsoleStop& stop = sys::Shared();
    {
        const std::lock_guard<std::recursive_mutex> lock(stop.guard);
        --stop.holds;
        if (held_->end == HoldEnd::KeepToExit)
            stop.heldToExit = true;
    }
    stop.holdEnded.notify_all();
}
