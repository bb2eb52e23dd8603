// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/system/ConsoleStop.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace sys {

namespace {

// Taken by the handler and never given back: once it has removed the files, nothing may make
// or rename one again before the process ends.
std::recursive_mutex& Guard() {
    static std::recursive_mutex guard;
    return guard;
}

std::map<int, std::u16string>& Registered() {
    static std::map<int, std::u16string> registered;
    return registered;
}

int nextTicket = 0;

BOOL WINAPI RemoveOnStop(DWORD) {
    Guard().lock();
    for (const auto& [ticket, path] : Registered())
        // The writer's handle shares deletion, so the name goes now and the file with the
        // handle when the process ends.
        DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
    return FALSE;  // the event takes its usual course: the process ends
}

}  // namespace

ConsoleStopDeferral::ConsoleStopDeferral() {
    Guard().lock();
}

ConsoleStopDeferral::~ConsoleStopDeferral() {
    Guard().unlock();
}

int RegisterRemoveOnConsoleStop(const std::u16string& path) {
    const std::lock_guard<std::recursive_mutex> lock(Guard());
    static const bool installed = SetConsoleCtrlHandler(RemoveOnStop, TRUE) != FALSE;
    if (!installed)
        return -1;
    const int ticket = nextTicket++;
    Registered()[ticket] = path;
    return ticket;
}

void UnregisterRemoveOnConsoleStop(int ticket) {
    const std::lock_guard<std::recursive_mutex> lock(Guard());
    Registered().erase(ticket);
}

}  // namespace sys
