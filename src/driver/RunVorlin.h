// SPDX-License-Identifier: Apache-2.0
// The program's entry: command line, path checks, the passes over the input and exit code.
#pragma once

#include <cstdio>

#include "graph/OutputOperations.h"
#include "platform/file/StopHold.h"

// Runs one repair. makeOutput is called once, after the path checks; the object it returns
// is destroyed on every way out. Returns the exit code: 0 a file was written, 1 usage, a
// refused path or lost data, 2 the input cannot be opened, 3 the output path cannot be
// used, 4 the output could not be completed, 5 nothing could be saved. The stop signals are
// held from the run's commit to its end; afterRun says whether the caller gets them back (a
// caller that goes on) or they stay held until the process exits (the program, which ends
// with the run: a signal at its very end then cannot turn a completed run into a stopped one).
int RunVorlin(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out = stdout,
              std::FILE* err = stderr, HoldEnd afterRun = HoldEnd::Release);
