// Around a suspend: the order of what the program does before the sleep and after it, and the
// one notice; and the probe that asks a message bus whether it answers before any bus library
// is let near it (a listener that never replies, one that is gone, a wait ended from outside).
#include "shell/bus_probe.h"
#include "shell/suspend_resume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zi::shell;

namespace {

// What the program was asked to do, in order.
struct Program {
    bool running = false;
    bool boardAnswers = true;
    std::optional<FinishedRecording> recording; // what finishing the recording keeps
    std::vector<std::string> steps;
    std::vector<std::string> notices;

    SuspendResume::Actions Actions() {
        SuspendResume::Actions actions;
        actions.streamRunning = [this] { return running; };
        actions.stopStream = [this] {
            steps.push_back("stop");
            running = false;
        };
        actions.finishRecording = [this]() -> std::optional<FinishedRecording> {
            if (!recording)
                return std::nullopt;
            steps.push_back("finish");
            return std::exchange(recording, std::nullopt);
        };
        actions.readFormatAgain = [this] {
            steps.push_back("read format");
            return boardAnswers;
        };
        actions.startStream = [this] {
            steps.push_back("start");
            running = true;
            return true;
        };
        actions.notice = [this](const std::string& text) { notices.push_back(text); };
        return actions;
    }
};

using Steps = std::vector<std::string>;

} // namespace

TEST(SuspendResume, TheStreamStopsFirstThenTheRecordingIsFinishedAndTheWakeStartsItAgain) {
    Program program;
    program.running = true;
    program.recording = FinishedRecording{"/tmp/capture/video0003.avi", 265};
    SuspendResume suspend(program.Actions());
    suspend.Sleeping();
    EXPECT_EQ(program.steps, (Steps{"stop", "finish"}));
    EXPECT_TRUE(program.notices.empty()); // said once the machine is back
    suspend.Woken();
    EXPECT_EQ(program.steps, (Steps{"stop", "finish", "read format", "start"}));
    ASSERT_EQ(program.notices.size(), 1u);
    EXPECT_EQ(program.notices[0],
              "The stream was stopped for the suspend and has started again. The recording was "
              "finished before the suspend: /tmp/capture/video0003.avi holds 265 frames.");
    // A second wake says nothing more.
    suspend.Woken();
    EXPECT_EQ(program.notices.size(), 1u);
}

TEST(SuspendResume, WhatIsSaidAfterTheWake) {
    struct Case {
        const char* name;
        bool running;
        std::optional<FinishedRecording> recording;
        bool boardAnswers;
        Steps steps;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {"nothing ran", false, std::nullopt, true, {}, {}},
        {"the stream ran",
         true,
         std::nullopt,
         true,
         {"stop", "read format", "start"},
         {"The stream was stopped for the suspend and has started again."}},
        // The board's own notice (the stream's, for a gone board) is the only one.
        {"the board is gone",
         true,
         FinishedRecording{"/r/a.raw", 4},
         false,
         {"stop", "finish", "read format", "start"},
         {}},
        {"a recording across a stop",
         false,
         FinishedRecording{"/r/a.raw", 1},
         true,
         {"finish"},
         {"The recording was finished before the suspend: /r/a.raw holds 1 frame."}},
        {"a recording without a frame",
         true,
         FinishedRecording{},
         true,
         {"stop", "finish", "read format", "start"},
         {"The stream was stopped for the suspend and has started again. The recording was "
          "finished before the suspend; it held no frame, so no file was kept."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        program.running = c.running;
        program.recording = c.recording;
        program.boardAnswers = c.boardAnswers;
        SuspendResume suspend(program.Actions());
        suspend.Sleeping();
        suspend.Woken();
        EXPECT_EQ(program.steps, c.steps);
        EXPECT_EQ(program.notices, c.notices);
    }
}

namespace {

// A socket that listens and never accepts or replies: a bus daemon that is stopped.
class SilentListener {
public:
    SilentListener() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("zi_silent_bus_" + std::to_string(::getpid())))
                    .string();
        ::unlink(path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
    }
    ~SilentListener() {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool ok() const { return bound_; }
    std::string address() const { return "unix:path=" + path_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// Two ends of a pipe, closed when done.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { [[maybe_unused]] const int made = ::pipe(fds); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

TEST(BusProbe, AListenerThatNeverRepliesDoesNotAnswer) {
    SilentListener silent;
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(ProbeMessageBus(silent.address(), std::chrono::milliseconds(200)),
              BusAnswer::NoAnswer);
    // The first unix transport of several counts; escapes in values are undone.
    EXPECT_EQ(ProbeMessageBus("tcp:host=localhost,port=1;unix:path=" + silent.path(),
                              std::chrono::milliseconds(100)),
              BusAnswer::NoAnswer);
}

TEST(BusProbe, AWaitEndedFromOutsideEndsAtOnce) {
    SilentListener silent;
    ASSERT_TRUE(silent.ok());
    Pipe cancel;
    const char byte = 1;
    ASSERT_EQ(::write(cancel.fds[1], &byte, 1), 1);
    // A bound no test waits out: only the cancel can end this wait.
    EXPECT_EQ(ProbeMessageBus(silent.address(), std::chrono::hours(1), cancel.fds[0]),
              BusAnswer::Cancelled);
}

TEST(BusProbe, NoBusWhereNothingListens) {
    for (const std::string& address :
         {std::string("unix:path=/nonexistent/zi_bus_socket"), std::string("tcp:host=x,port=1"),
          std::string(""), std::string("unix:")}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(ProbeMessageBus(address, std::chrono::milliseconds(100)), BusAnswer::NoBus);
    }
}
