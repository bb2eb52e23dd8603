// SPDX-License-Identifier: Apache-2.0
// What the console events that end a Windows process (Ctrl-C, Ctrl-Break, the console window
// closed, logoff, shutdown) do to a run's hidden temporary files: they are removed first, then
// the event takes its usual course, unless a StopSignalHold (StopHold.h) holds the events at the
// run's end. In plain types only.
#pragma once

#include <string>

namespace sys {

// The system calls the handler on a thread of its own. While a deferral lives, the handler
// waits for it, so that making a name and registering it, or renaming it away and unregistering
// it, is one step for the handler.
class ConsoleStopDeferral {
  public:
    ConsoleStopDeferral();
    ~ConsoleStopDeferral();
    ConsoleStopDeferral(const ConsoleStopDeferral&) = delete;
    ConsoleStopDeferral& operator=(const ConsoleStopDeferral&) = delete;
};

// Has the file at path (a full UTF-16 path) removed if a console event ends the process while
// it is registered; returns a ticket for UnregisterRemoveOnConsoleStop. An event the process
// was started to ignore (a Ctrl-C of a program started in the background) stays ignored.
int RegisterRemoveOnConsoleStop(const std::u16string& path);
void UnregisterRemoveOnConsoleStop(int ticket);

}  // namespace sys
