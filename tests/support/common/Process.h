// SPDX-License-Identifier: Apache-2.0
// Runs a program with an argument vector (no shell) and collects its exit code and output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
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

struct LiveProcessOptions {
    int runAsUid = -1;  // drop to this user and its group before exec, when >= 0
    int runAsGid = -1;
    std::uint64_t fileSizeLimit = 0;  // RLIMIT_FSIZE in bytes, when not 0
};

struct ProcessEnd {
    int exitCode = -1;  // when it exited
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timedOut = false;
};

// A program running while a test watches its output and signals it. Its standard output and
// error are pipes read as the test asks, standard input is /dev/null, every signal has its
// default action and none is blocked (a background job otherwise starts with SIGINT and
// SIGQUIT ignored), and it dumps no core. Killed and reaped on destruction if still running.
class LiveProcess {
  public:
    explicit LiveProcess(const std::vector<std::string>& argv, LiveProcessOptions options = {});
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The bytes of the next read of standard output, as the program's writes brought them;
    // empty when the output has ended or nothing came within timeoutSeconds.
    std::string ReadSome(int timeoutSeconds);
    // Reads standard output until done(everything read so far) holds; false when the output
    // ended or the time ran out first.
    bool ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutSeconds);

    void Signal(int signal);
    // Reads what is left of both outputs and waits for the program to end; one still running
    // after timeoutSeconds is killed.
    ProcessEnd Wait(int timeoutSeconds);

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    // One read from whichever pipe is ready first; false when both have ended or time ran out.
    bool ReadOnce(int timeoutMs, std::size_t& outBytes);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    bool ended_ = false;
    ProcessEnd end_;
};

}  // namespace testsupport
