/*
 * Runs a program without a shell: stdin comes from /dev/null, and stdout and stderr go through two
 * pipes whose read ends the parent drains together with poll until both reach end of file. The
 * process is then reaped for its exit code. Order matters: spawn, close the parent's write ends,
 * read, and only then waitpid. With a positive timeout, the loop kills the child's whole process
 * group at the deadline, stops reading and marks the result as timed out.
 */
#include "support/capture/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// Owns both ends of one pipe. O_CLOEXEC keeps them out of the program; only the dup2 copies made
// by the file actions reach it. The destructor closes whatever is still open, also when a later
// step throws.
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
    // dup2 clears close-on-exec on the new descriptor, so fds 1 and 2 survive exec while the
    // original pipe ends close.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    // Its own process group, so a timeout also ends what the program started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the group id equal to the child's pid, which is what kill(-pid, ...) below
    // relies on.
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
    // Without these closes the parent would hold a writer open, read would never return 0, and the
    // loop would run until the deadline, or forever with no timeout.
    out.CloseWrite();
    err.CloseWrite();
    if (rc != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }

    // Drain both pipes together so a chatty child never blocks on a full pipe.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts pipes not yet at end of file; a finished pipe is set to fd -1, which poll ignores.
    int open = 2;
    char buffer[65536];
    using Clock = std::chrono::steady_clock;
    // With timeoutSeconds 0 this deadline is never consulted and poll blocks with -1.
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
            // The remaining milliseconds bound each poll; for example, 1.5 s left gives a wait of
            // 1500.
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
            // POLLHUP and POLLERR are read too, because the read that returns 0 or fails is what
            // retires the pipe.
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
    // A child ended by a signal, including the SIGKILL at the timeout, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
