// SPDX-License-Identifier: Apache-2.0
// The program's entry: command line, path checks, the passes over the input and exit code.
#pragma once

#include <cstdio>

#include "graph/OutputOperations.h"

// Runs one repair. makeOutput is called once, after the path checks; the object it returns
// is destroyed on every way out. Returns the exit code: 0 a file was written, 1 usage, a
// refused path or lost data, 2 the input cannot be opened, 3 the output path cannot be
// used, 4 the output could not be completed, 5 nothing could be saved.
int RunVorlin(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out = stdout,
              std::FILE* err = stderr);
