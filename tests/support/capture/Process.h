// Runs a program with an argument vector (no shell) and collects its exit code and output.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not start or was killed by a signal
    std::string out;
    std::string err;
};

// argv[0] is looked up on PATH. The child's stdin is /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace testsupport
