// SPDX-License-Identifier: Apache-2.0
// What a stop signal that arrives while the stop signals are held back does, in a child
// process with a real signal: a deferral delivers it when it ends, a hold drops it, and a
// signal the thread held back before either is left pending.
#include "platform/file/StopSignals.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

namespace {

enum class Holding { Deferral, Hold, HoldToExit };

struct HoldCase {
    const char* name;
    Holding holding;
    int signal;
    bool blockedBefore = false;  // the child held the signal back itself before
    // How the child ends: by the signal, or exiting 0 (with the signal still pending when
    // it was held back before, since that is the child's own business).
    bool endsBySignal;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

const HoldCase kHoldCases[] = {
    {.name = "DeferralDeliversTerminate",
     .holding = Holding::Deferral,
     .signal = SIGTERM,
     .endsBySignal = true},
    {.name = "HoldDropsTerminate",
     .holding = Holding::Hold,
     .signal = SIGTERM,
     .endsBySignal = false},
    {.name = "HoldDropsInterrupt",
     .holding = Holding::Hold,
     .signal = SIGINT,
     .endsBySignal = false},
    {.name = "HoldDropsHangUp", .holding = Holding::Hold, .signal = SIGHUP, .endsBySignal = false},
    {.name = "HoldDropsBrokenPipe",
     .holding = Holding::Hold,
     .signal = SIGPIPE,
     .endsBySignal = false},
    {.name = "HoldLeavesASignalHeldBeforePending",
     .holding = Holding::Hold,
     .signal = SIGTERM,
     .blockedBefore = true,
     .endsBySignal = false},
    // Kept to the exit, the hold also holds a signal that comes after it, which the exit
    // then drops.
    {.name = "HoldKeptToTheExit",
     .holding = Holding::HoldToExit,
     .signal = SIGTERM,
     .endsBySignal = false},
};

class StopSignalHoldTest : public testing::TestWithParam<HoldCase> {};

TEST_P(StopSignalHoldTest, SignalDuringTheHold) {
    const HoldCase& c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(c.signal, SIG_DFL);
        sigset_t mask;
        sigemptyset(&mask);
        if (c.blockedBefore)
            sigaddset(&mask, c.signal);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        if (c.holding == Holding::Hold) {
            const StopSignalHold hold;
            kill(getpid(), c.signal);
        } else if (c.holding == Holding::HoldToExit) {
            {
                const StopSignalHold hold(HoldEnd::KeepToExit);
                kill(getpid(), c.signal);
            }
            kill(getpid(), c.signal);
            _exit(0);
        } else {
            const StopSignalDeferral deferral;
            kill(getpid(), c.signal);
        }
        // Still here: the signal was dropped, or is held back by the child itself.
        sigset_t pending;
        sigpending(&pending);
        _exit(sigismember(&pending, c.signal) == (c.blockedBefore ? 1 : 0) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.endsBySignal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the signal's pending state is not as it should be";
    }
}

INSTANTIATE_TEST_SUITE_P(Holdings, StopSignalHoldTest, testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
