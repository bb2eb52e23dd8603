// SPDX-License-Identifier: Apache-2.0
// What the signals that stop a run do to its named temporary files: they are removed first,
// then the signal takes its usual course.
#pragma once

#include <signal.h>

#include "platform/file/StopHold.h"

// The stop signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (the reader of the output went
// away). SIGKILL cannot be caught; only an unnamed temporary file leaves nothing behind it.

// Holds the stop signals back on the calling thread while it lives, so that making a name and
// registering it, or renaming it away and unregistering it, is one step for the handler. A
// signal that arrives meanwhile is handled when the deferral ends.
class StopSignalDeferral {
  public:
    StopSignalDeferral();
    ~StopSignalDeferral();
    StopSignalDeferral(const StopSignalDeferral&) = delete;
    StopSignalDeferral& operator=(const StopSignalDeferral&) = delete;

  private:
    sigset_t previous_;
};

// Has name (in the directory dirFd, which must stay open) removed if a stop signal ends the
// process while it is registered. Returns a ticket for UnregisterRemoveOnStop, or -1 when the
// name cannot be held (too long, or too many names at once). Each registration puts the
// handler in place; a stop signal that is ignored stays ignored. The handler only unlinks the
// names registered, restores the signal's earlier action and raises the signal again, so the
// process ends with the status the signal gives (an earlier handler of the program's own runs
// instead).
int RegisterRemoveOnStop(int dirFd, const char* name);
void UnregisterRemoveOnStop(int ticket);

// A write past the process's file size limit fails with EFBIG ("File too large") instead of
// ending the process with SIGXFSZ and no word of why, unless the signal was given another
// action already.
void ReportFileSizeLimitAsError();
