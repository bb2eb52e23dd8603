// SPDX-License-Identifier: Apache-2.0
// The stop requests held back from the commit of a run's files to the run's end: on POSIX the
// stop signals, on Windows the console's control events (Ctrl-C, Ctrl-Break, the console
// closed, logoff, shutdown).
#pragma once

#include <memory>

// What becomes of the stop requests when a hold ends.
enum class HoldEnd {
    Release,     // the thread gets them back, as they were before the hold
    KeepToExit,  // they stay held: the process ends with the work held, and its exit drops any
                 // that arrive after the hold, so none can turn a completed run into a stopped one
};

// Holds the stop requests back from the commit of a run's files to the run's end. Unlike a
// deferral, it drops those that arrived meanwhile when it ends: what they would have stopped
// is complete, its files whole and in place, so the run ends as a completed run. On POSIX,
// signals the thread held back before are left as they were. On Windows, the system ends the
// process a few seconds after the console is closed or the user logs off whatever the program
// does: such an event is held until the hold ends (or, kept to the exit, until the exit).
class StopSignalHold {
  public:
    explicit StopSignalHold(HoldEnd end = HoldEnd::Release);
    ~StopSignalHold();
    StopSignalHold(const StopSignalHold&) = delete;
    StopSignalHold& operator=(const StopSignalHold&) = delete;

  private:
    struct Held;
    std::unique_ptr<Held> held_;
};
