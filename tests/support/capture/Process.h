// Runs a program with an argument vector (no shell) and collects its exit code and output.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not start or was killed by a signal
    std::string out;
    std::string err;
    bool timedOut = false;  // killed because it ran past the time limit
};

// argv[0] is looked up on PATH. The child's stdin is /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// The same with a time limit: a program still running after timeoutSeconds is killed with its
// whole process group, so a hanging program fails a test instead of stalling it.
ProcessResult RunProcessBounded(const std::vector<std::string>& argv, int timeoutSeconds);

}  // namespace testsupport
