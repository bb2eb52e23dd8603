// SPDX-License-Identifier: Apache-2.0
// Options of the form --name or --name=value: taken out of the command line before the paths
// and the short switches are looked at, so those behave as they always have.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LongOptions {
    bool help = false;
    bool version = false;
    bool dryRun = false;
    std::optional<std::string> reportPath;  // "-" for standard output
    std::string error;                      // set when an option is unknown or malformed
};

// The command line with the long options taken out. Arguments after "--" are never options,
// and those of them that stand in a path's place are never short switches either.
struct CommandLine {
    std::vector<char*> args;  // the program name first, as argv has it
    std::vector<bool> pathOnly;
    LongOptions options;
};

CommandLine SplitCommandLine(int argc, char** argv);

// One line per long option, for --help.
extern const char* const kLongOptionHelp;
