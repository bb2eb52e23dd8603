// SPDX-License-Identifier: Apache-2.0
// The end of a run as one step: the report made ready before anything is replaced, then the
// output and the report put in place while no stop signal can come between them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "driver/RunReport.h"
#include "driver/RunState.h"
#include "graph/OutputOperations.h"
#include "platform/file/StopHold.h"

struct RunEnding {
    bool passesEnded = false;  // the passes ran to their end: "Done" is due once all is in place
    bool dryRun = false;
    std::optional<std::string> reportPath;  // as --report gave it; "-" for standard output
    HoldEnd afterRun = HoldEnd::Release;    // what becomes of the stop signals held at the end
};

// Ends a run whose repair left facts.exitCode, and, when facts.written, a completed output
// file waiting in output (which may be null otherwise). The report is made ready first (a file's
// temporary file written and synced, a stream opened); one that cannot be fails the run before
// anything is replaced, and the output is dropped. From then on the stop signals are held to the
// run's end, and those that arrive are dropped: the output is put in place, "Done" said, and the
// report put in place or written. Returns the run's exit code; facts follow what became of the
// output.
int EndRun(const RunState& state, RunFacts& facts, OutputOperations* output,
           const RunEnding& ending, std::FILE* lines, std::FILE* reportOut);
