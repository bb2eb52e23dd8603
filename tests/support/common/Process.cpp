// SPDX-License-Identifier: Apache-2.0
#include "support/common/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Owns both ends of a close-on-exec pipe and closes any end still open when it goes out of scope,
// including on an early return or throw.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fd[0] >= 0) {
            close(fd[0]);
            fd[0] = -1;
        }
    }
    void CloseWrite() {
        if (fd[1] >= 0) {
            close(fd[1]);
            fd[1] = -1;
        }
    }
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    return RunProcessBounded(argv, 0);
}

ProcessResult RunProcessBounded(const std::vector<std::string>& argv, int timeoutSeconds) {
    if (argv.empty()) {
        throw std::invalid_argument("RunProcess: empty argv");
    }
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null and its stdout and stderr are the pipe write ends; dup2
    // clears close-on-exec on these copies.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    // Its own process group, so a timeout also ends what the program started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    ProcessResult result;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends must be closed, or the read side never sees end of file after the
    // child exits.
    out.CloseWrite();
    err.CloseWrite();
    if (rc != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }

    // Drain both pipes together so a chatty child never blocks on a full pipe.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    using Clock = std::chrono::steady_clock;
    // With timeoutSeconds 0 the deadline is never checked and each poll waits without limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (open > 0) {
        int wait = -1;
        if (timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                // The pipes may stay open in a grandchild; stop reading once the child is gone.
                kill(-pid, SIGKILL);
                result.timedOut = true;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        const int ready = poll(fds, 2, wait);
        if (ready == 0) {
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal, including the timeout's SIGKILL, gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Forks a child that, before exec, makes its own process group, takes /dev/null and the pipes as
// stdio, and resets signal handling. The parent keeps the read ends for incremental reading. If
// fork fails, pid_ stays negative and both fds stay -1, so the read and wait methods return at
// once.
LiveProcess::LiveProcess(const std::vector<std::string>& argv, LiveProcessOptions options) {
    if (argv.empty())
        throw std::invalid_argument("LiveProcess: empty argv");
    Pipe out;
    Pipe err;
    // Everything the child uses is made before fork: it may only make async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_ = fork();
    if (pid_ == 0) {
        // A group of its own lets kill(-pid_) reach the program and anything it starts.
        setpgid(0, 0);
        dup2(devNull, 0);
        dup2(out.fd[1], 1);
        dup2(err.fd[1], 2);
        // exec keeps ignored signals and the blocked mask inherited from the test process, so
        // every handler and the mask are reset before it.
        for (int signal = 1; signal < NSIG; ++signal)
            std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A crashing program leaves no core file.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // 0 means no limit. Otherwise, a write past the limit fails with SIGXFSZ, whose default
        // action was restored above.
        if (options.fileSizeLimit != 0) {
            const rlimit size{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        // When runAsUid is non-negative, the child drops supplementary groups, then the gid, then
        // the uid. The uid comes last because it can remove the right to change the others. Any
        // failure exits with 126 before exec.
        if (options.runAsUid >= 0) {
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.runAsGid)) != 0 ||
                setuid(static_cast<uid_t>(options.runAsUid)) != 0)
                _exit(126);
        }
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 distinguishes this from the 126 of a failed identity
        // change.
        _exit(127);
    }
    if (devNull >= 0)
        close(devNull);
    if (pid_ < 0)
        return;
    // The parent takes the read ends; clearing Pipe's copies stops its destructor from closing
    // them, while the write ends still close on return.
    outFd_ = out.fd[0];
    errFd_ = err.fd[0];
    out.fd[0] = -1;
    err.fd[0] = -1;
}

// An unreaped child is killed and waited on so no zombie remains. The second kill reaches the
// child even if it has not yet made its own group.
LiveProcess::~LiveProcess() {
    if (pid_ > 0 && !ended_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

// Polls both pipes once for up to timeoutMs and appends whatever is ready to out_ or err_, closing
// a pipe at end of file or on error. It returns false on timeout, on a poll error, or when both
// pipes are closed. outBytes counts only stdout bytes from this call, so it is 0 when only stderr
// had data.
bool LiveProcess::ReadOnce(int timeoutMs, std::size_t& outBytes) {
    outBytes = 0;
    // A closed pipe stays in the array as -1, which poll skips.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    int ready = 0;
    do {
        ready = poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char buffer[65536];
    int* const fdOf[2] = {&outFd_, &errFd_};
    std::string* const sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        if (*fdOf[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        ssize_t n = 0;
        do {
            n = read(*fdOf[i], buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
            if (i == 0)
                outBytes = static_cast<std::size_t>(n);
        } else {
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return true;
}

// Waits up to timeoutSeconds for the next stdout chunk and returns just that chunk, which is also
// kept in out_. A round that only read stderr loops again. The result is empty on timeout or at
// the end of stdout.
std::string LiveProcess::ReadSome(int timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (outFd_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        std::size_t got = 0;
        if (!ReadOnce(static_cast<int>(left.count()), got))
            break;
        if (got > 0)
            return out_.substr(out_.size() - got);
    }
    return {};
}

// Reads until the predicate holds for all stdout so far, e.g. a done that looks for "ready" in the
// text. On timeout or end of stdout, the predicate is checked once more so the last read still
// counts.
bool LiveProcess::ReadUntil(const std::function<bool(const std::string&)>& done,
                            int timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!done(out_)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::size_t got = 0;
        if (left.count() <= 0 || outFd_ < 0 || !ReadOnce(static_cast<int>(left.count()), got))
            return done(out_);
    }
    return true;
}

// Only the child itself is signalled, not its group, and nothing is sent once Wait has reaped it.
void LiveProcess::Signal(int signal) {
    if (pid_ > 0 && !ended_)
        kill(pid_, signal);
}

// Checks waitpid without blocking and keeps draining the pipes between checks, so the child cannot
// stall on a full pipe. At the deadline it kills the group and the child, reaps it and sets
// timedOut. Later calls return the saved end_.
ProcessEnd LiveProcess::Wait(int timeoutSeconds) {
    if (pid_ <= 0 || ended_)
        return end_;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        // On an error other than EINTR, end_ is returned unchanged and ended_ stays false.
        if (done < 0 && errno != EINTR)
            return end_;
        if (Clock::now() >= deadline) {
            end_.timedOut = true;
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::size_t got = 0;
        // With both pipes closed ReadOnce returns at once, so the sleep keeps this loop from
        // spinning.
        if (!ReadOnce(50, got) && outFd_ < 0 && errFd_ < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended_ = true;
    // What the program wrote before it ended is still in the pipes.
    std::size_t got = 0;
    // A timeout of 0 makes this stop at the first poll with nothing ready, or once both pipes are
    // closed.
    while (ReadOnce(0, got)) {
    }
    // Exactly one of exitCode or signal is set from the status; any other status leaves both at
    // their defaults.
    if (WIFEXITED(status))
        end_.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end_.signal = WTERMSIG(status);
    return end_;
}

}  // namespace testsupport
