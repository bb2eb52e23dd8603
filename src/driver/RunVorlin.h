// The program's entry: command line, path checks, the passes over the input and exit code.
#pragma once

#include <cstdio>

#include "graph/OutputOperations.h"

// Runs one repair. makeOutput is called once, after the path checks; the object it returns
// is destroyed on every way out. Returns the exit code (0 to 3).
int RunVorlin(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out = stdout,
              std::FILE* err = stderr);
