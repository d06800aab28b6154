// The signals that end the program as Exit does: each one caught arrives through the pipe
// instead of ending the process; a hang-up ignored at start (nohup) stays ignored, and every
// signal gets its earlier action back when the catcher goes.
#include "shell/termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>

using zi::shell::TerminationSignals;

namespace {

// The action of a signal now.
void (*HandlerOf(int signal))(int) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// Puts a signal's action back whatever the test's end.
class SavedAction {
public:
    explicit SavedAction(int signal) : signal_(signal) { ::sigaction(signal, nullptr, &saved_); }
    ~SavedAction() { ::sigaction(signal_, &saved_, nullptr); }

private:
    int signal_;
    struct sigaction saved_ {};
};

} // namespace

TEST(TerminationSignals, EachSignalArrivesThroughThePipe) {
    const SavedAction hup(SIGHUP);
    ::signal(SIGHUP, SIG_DFL);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<TerminationSignals> catcher = TerminationSignals::Install();
        ASSERT_NE(catcher, nullptr);
        EXPECT_EQ(catcher->TakeSignal(), 0);
        ASSERT_EQ(std::raise(signal), 0); // the process lives on
        EXPECT_EQ(catcher->TakeSignal(), signal);
        EXPECT_EQ(catcher->TakeSignal(), 0);
        catcher.reset();
        EXPECT_EQ(HandlerOf(signal), SIG_DFL);
    }
}

TEST(TerminationSignals, AHangUpIgnoredAtStartStaysIgnored) {
    const SavedAction hup(SIGHUP);
    ::signal(SIGHUP, SIG_IGN); // as nohup starts a program
    std::unique_ptr<TerminationSignals> catcher = TerminationSignals::Install();
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(catcher->TakeSignal(), 0);
    // The others are caught all the same.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(catcher->TakeSignal(), SIGTERM);
    catcher.reset();
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
}
