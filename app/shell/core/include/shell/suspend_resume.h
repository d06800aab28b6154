// What the program does around a suspend of the machine. Before it sleeps (while the login
// manager still waits for the program's lock) the stream stops and a recording in progress is
// finished, its files whole. Once it wakes, a stream that ran starts again, paused when the user
// had paused it, but only after the registers that decide the frame format were read again (the
// board may have been reset during the sleep), and one notice says why the stream stopped and
// what the recording kept. A board
// that does not answer after the sleep is the stream's to report: then nothing more is said.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zi::shell {

// A recording finished for the suspend: the file it kept and its frames; no file when it kept
// no frame.
struct FinishedRecording {
    std::string file;
    uint32_t frames = 0;
};

class SuspendResume {
public:
    struct Actions {
        std::function<bool()> streamRunning;
        std::function<bool()> streamPaused;
        std::function<void()> stopStream;
        // Ends a recording in progress as the user's Record video does; nothing when none ran.
        std::function<std::optional<FinishedRecording>()> finishRecording;
        // Reads the registers that decide the format again; false when the board did not answer.
        std::function<bool()> readFormatAgain;
        std::function<bool()> startStream;
        // Pauses the stream just started, as it was before the sleep.
        std::function<void()> pauseStream;
        std::function<void(const std::string&)> notice;
    };

    explicit SuspendResume(Actions actions) : actions_(std::move(actions)) {}

    // The machine is about to sleep: on return the stream is stopped and any recording finished.
    void Sleeping();
    // The machine woke up.
    void Woken();

private:
    Actions actions_;
    bool asleep_ = false;
    bool streamRan_ = false;
    bool streamWasPaused_ = false;
    std::optional<FinishedRecording> recording_;
};

} // namespace zi::shell
