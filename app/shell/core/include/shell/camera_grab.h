// CCamera: the grab thread. While streaming runs it pulls raw frames from the camera, one grab
// at a time under the camera's lock, and parks each in the frame exchange. It never changes the
// run flag: it only reports (counters, timers), and the user-interface thread stops and joins.
#pragma once

#include "report/report.h"
#include "shell/frame_exchange.h"
#include "shell/frame_timer.h"
#include "shell/worker_thread.h"

#include "zidlib.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zi::shell {

// The view's streaming flags, shared with both workers.
struct StreamFlags {
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
};

class CCamera {
public:
    // How long one round sleeps while grabbing is held for a moment (the display thread reads a
    // register, a frame buffer cannot be made).
    static constexpr std::chrono::milliseconds kIdleSleep{30};
    // While paused, without sensor output or without a sensor the thread has nothing to do: it
    // sleeps until Wake. Every change that gives it work wakes it (the stream's owner), so the
    // bound only makes good a wake that was lost; nothing waits for it.
    static constexpr std::chrono::milliseconds kIdleBound{60'000};
    // Failed grabs in a row after which the thread opens the board's transport again: the
    // device library realigns the stream after each failure, and a transport that still
    // delivers nothing usable gets a fresh start instead of a frozen picture.
    static constexpr unsigned kRestartAfterFailedGrabs = 3;
    // Failed grabs in a row after which the board counts as silent (gone, or sending frames of
    // another size than the host expects). The view's dropped-frame question counts on its own
    // (unusableFramesInARow), silent or not.
    static constexpr unsigned kSilentAfterFailedGrabs = 30;
    // While silent, the thread waits between tries: the first wait, doubled after each failed
    // try up to the last.
    static constexpr std::chrono::milliseconds kFirstBackOff{20};
    static constexpr std::chrono::milliseconds kLongestBackOff{1000};

    CCamera() = default;
    // Says what the library gave as a reason for failures the thread never reported.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    std::atomic<bool> acceptFailedFrames{false};
    // The longest an idle sleep lasts without a wake (kIdleBound); tests raise it to see that
    // only a wake ends the sleep, however long the machine keeps them from waking it.
    std::atomic<int64_t> idleBoundMs{kIdleBound.count()};
    std::atomic<bool> outputEnabled{true};
    std::atomic<bool> grabHold{false};
    std::atomic<float> fps{0.0f};
    CFrameTimer frameTimer;
    CFrameTimer errorTimer;
    CFrameTimer failedGrabTimer;

    // Grabs handed to the camera and frames handed over, for the info bar and the tests.
    std::atomic<uint64_t> grabCount{0};
    std::atomic<uint64_t> framesHandedOver{0};
    // Frames the thread could not make room for (a frame larger than memory allows).
    std::atomic<uint64_t> refusedFrames{0};
    // Times the thread restarted the transport after kRestartAfterFailedGrabs failures.
    std::atomic<uint64_t> transportRestarts{0};
    // The board has not delivered a frame for kSilentAfterFailedGrabs grabs: tries are no
    // longer counted as dropped frames, and the rate shown is not the last one measured.
    std::atomic<bool> boardSilent{false};
    // Frames that came whole in length but not usable (ended early, or with a trailer that is
    // not the board's), in a row since the last good frame: what a transfer too slow for the
    // frame's data loses. A grab that got no frame at all (a board gone, a stream that stalls)
    // starts the count again, so a silent board never adds to it.
    std::atomic<unsigned> unusableFramesInARow{0};

    // How the thread waits (idle rounds and back-off); set before Start. Tests put in their own
    // clock. Unset: std::this_thread::sleep_for.
    std::function<void(std::chrono::milliseconds)> sleepFor;
    // When a frame came, read once its grab returned: the time it carries to the display (and
    // a recording's rate) and the grab rate's stamp. Unset: the steady clock; set before Start.
    FrameClock frameClock;
    // Called on the grab thread once each time the board falls silent, with the text for the
    // user (ending with what the library said while it opened the board again); set before
    // Start.
    std::function<void(const std::string&)> reportSilence;
    // Called on the thread as its last act (after its work, before it counts as ended).
    std::function<void()> threadEnded;
    // Called on the grab thread instead, when set, once each time frames keep coming that do
    // not fit the frame the program expects (their size is wrong, not their arrival), with the
    // text reportSilence would get and the last grab's result: a question to the sensor rather
    // than news for the user; set before Start.
    std::function<void(const std::string& text, uint16_t result)> reportMisfit;
    // The board counts as silent because its frames do not fit (see reportMisfit).
    std::atomic<bool> framesMisfit{false};

    // Whether a grab's result says a frame came but did not fit the frame expected.
    static bool FrameMisfit(uint16_t result);
    // The misfit was not asked about (the stream was stopped or held meanwhile): it is reported
    // again at the next failed grab of frames that still do not fit, also when it was reported
    // before. Any thread.
    void AskMisfitAgain() { retellMisfit_ = true; }

    // Starts CameraGrabThread; false while a thread of an earlier start still lives.
    bool Start(_zi_camera_t* camera, FrameExchange& exchange, const StreamFlags& flags,
               std::mutex& cameraLock);
    // Waits up to `bound` for the thread to end (the caller cleared the run flag first).
    bool Join(std::chrono::milliseconds bound) { return thread_.Join(bound); }
    bool ThreadAlive() { return thread_.Alive(); }

    // One round of the thread, for the tests: grabs or sleeps as the flags say.
    void GrabRound();
    // Ends the thread's idle sleep: the stream's owner calls it after every change of the run,
    // pause or output flags. A Wake while the thread is busy ends its next idle sleep at once,
    // so none is lost.
    void Wake();

    // How the idle sleeps ended, for the tests that check the thread sleeps instead of polling.
    struct IdleCounts {
        uint64_t started = 0; // idle sleeps that went to sleep
        uint64_t byWake = 0;
        uint64_t byTimeOut = 0;
    };
    IdleCounts Idle() const;

private:
    void CameraGrabThread();
    void Sleep(std::chrono::milliseconds duration);
    // Sleeps until Wake or idleBoundMs (through sleepFor when a test set it).
    void IdleSleep();
    // After a failed grab: counts it, restarts the transport now and then, falls silent.
    void GrabFailed(uint16_t result);
    std::string SilenceText(uint16_t result) const;
    // Says the kept reasons through the reporting channel, as they would have been said.
    void LetReasonsGo();

    _zi_camera_t* deviceCamera_ = nullptr;
    FrameExchange* frameExchange_ = nullptr;
    const StreamFlags* flags_ = nullptr;
    std::mutex* cameraLock_ = nullptr;
    RawFrame* buffer_ = nullptr;  // the buffer this thread fills
    unsigned rateCounter_ = 0;    // fps is recomputed on every 6th handed-over frame
    unsigned failuresInARow_ = 0; // failed grabs since the last good one or restart
    unsigned silentFailures_ = 0; // failed grabs since the last good one
    // The silence last told, until a good frame comes: a restart of the stream on a board that
    // still fails the same way (a zoom, a page's stop bracket, Stop and Play) tells it once.
    std::string silenceTold_;
    std::atomic<bool> retellMisfit_{false}; // AskMisfitAgain
    std::chrono::milliseconds backOff_{kFirstBackOff};
    // What the library said while restarting the transport of a board not yet counted silent:
    // the reason belongs in the notice that the board is silent, not in a notice of its own.
    std::vector<zi::report::ThreadCapture::Line> restartReasons_;
    mutable std::mutex idleLock_;        // guards wakeAsked_ and idleCounts_
    std::condition_variable idleChanged_; // a wake was asked for
    bool wakeAsked_ = false;
    IdleCounts idleCounts_;
    WorkerThread thread_;
};

} // namespace zi::shell
