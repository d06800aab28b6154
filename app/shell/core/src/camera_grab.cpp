#include "shell/camera_grab.h"

#include "shell/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace zi::shell {

bool CCamera::Start(_zi_camera_t* camera, FrameExchange& exchange, const StreamFlags& flags,
                    std::mutex& cameraLock) {
    if (thread_.Alive())
        return false;
    if (camera != deviceCamera_)
        silenceTold_.clear();
    deviceCamera_ = camera;
    frameExchange_ = &exchange;
    flags_ = &flags;
    cameraLock_ = &cameraLock;
    buffer_ = exchange.WriterBuffer();
    grabHold = false;
    rateCounter_ = 0;
    failuresInARow_ = 0;
    silentFailures_ = 0;
    backOff_ = kFirstBackOff;
    boardSilent = false;
    unusableFramesInARow = 0;
    framesMisfit = false;
    return thread_.Start([this] {
        CameraGrabThread();
        if (threadEnded)
            threadEnded();
    });
}

void CCamera::CameraGrabThread() {
    while (flags_->running.load())
        GrabRound();
}

void CCamera::Sleep(std::chrono::milliseconds duration) {
    if (sleepFor)
        sleepFor(duration);
    else
        std::this_thread::sleep_for(duration);
}

void CCamera::IdleSleep() {
    if (sleepFor) {
        sleepFor(kIdleSleep);
        return;
    }
    std::unique_lock lock(idleLock_);
    if (!wakeAsked_) {
        ++idleCounts_.started;
        if (idleChanged_.wait_for(lock, std::chrono::milliseconds(idleBoundMs.load()),
                                  [this] { return wakeAsked_; }))
            ++idleCounts_.byWake;
        else
            ++idleCounts_.byTimeOut;
    }
    wakeAsked_ = false;
}

void CCamera::Wake() {
    {
        std::lock_guard lock(idleLock_);
        wakeAsked_ = true;
    }
    idleChanged_.notify_all();
}

CCamera::IdleCounts CCamera::Idle() const {
    std::lock_guard lock(idleLock_);
    return idleCounts_;
}

void CCamera::GrabRound() {
    // A hold lasts one register read of the display thread: a short look again serves.
    if (grabHold.load()) {
        Sleep(kIdleSleep);
        return;
    }
    if (flags_->paused.load() || !outputEnabled.load() || !deviceCamera_ ||
        !deviceCamera_->grabFrame || !deviceCamera_->sensor) {
        IdleSleep();
        return;
    }
    const zi_sensor_t* sensor = deviceCamera_->sensor;
    // The sensor's size may have changed since the buffers were made (a register write while
    // paused): this thread's own buffer grows to the frame instead of being overrun.
    const uint32_t bufferSize = sensor->bufferSize;
    const imaging::FrameGeometry geometry{sensor->width, sensor->height,
                                          static_cast<uint32_t>(sensor->imageType)};
    if (!buffer_->Reserve(bufferSize)) {
        ++refusedFrames;
        unusableFramesInARow = 0;
        errorTimer.Stamp();
        failedGrabTimer.Stamp();
        Sleep(kIdleSleep);
        return;
    }
    uint16_t result = 0;
    {
        std::lock_guard lock(*cameraLock_);
        ++grabCount;
        result = deviceCamera_->grabFrame(deviceCamera_, buffer_->bytes.get(), bufferSize);
    }
    if (result == 0 || acceptFailedFrames.load()) {
        const auto grabbedAt = frameClock ? frameClock() : std::chrono::steady_clock::now();
        buffer_->geometry = geometry;
        buffer_->grabbedAt = grabbedAt;
        buffer_->grabResult = result;
        buffer_->sequence = ++framesHandedOver;
        frameExchange_->FrameExchangeSwap(buffer_, true);
        frameTimer.StampAt(grabbedAt);
        failedGrabTimer.Reset();
        if (rateCounter_ == 0) {
            fps = static_cast<float>(frameTimer.Rate());
            rateCounter_ = 1;
        } else {
            rateCounter_ = (rateCounter_ + 1) % 6;
        }
    }
    if (result == 0) {
        failuresInARow_ = 0;
        silentFailures_ = 0;
        unusableFramesInARow = 0;
        backOff_ = kFirstBackOff;
        boardSilent = false;
        framesMisfit = false;
        retellMisfit_ = false;
        silenceTold_.clear();
        // The board answered before it counted as silent: what was said on the way is still told.
        LetReasonsGo();
        return;
    }
    GrabFailed(result);
}

void CCamera::GrabFailed(uint16_t result) {
    if (result == ZI_GRAB_SHORT_FRAME || result == ZI_GRAB_CHECK_ERROR)
        ++unusableFramesInARow;
    else
        unusableFramesInARow = 0;
    const bool silent = boardSilent.load();
    if (!silent) {
        // A silent board's tries are not frames it dropped: the counts stand still.
        errorTimer.Stamp();
        failedGrabTimer.Stamp();
    }
    if (++failuresInARow_ >= kRestartAfterFailedGrabs && deviceCamera_->startTransport) {
        // startTransport on a running transport opens the board again in one step, so the
        // register traffic of other threads never finds it closed.
        // Until the board counts as silent, what the library says while it opens the board
        // again ("the device is gone") is kept for the notice that says so; afterwards it is
        // news of its own (a board that answers again, but cannot be opened) and goes on.
        std::optional<zi::report::ThreadCapture> capture;
        if (!silent)
            capture.emplace();
        {
            std::lock_guard lock(*cameraLock_);
            deviceCamera_->startTransport(deviceCamera_);
        }
        if (capture) {
            for (zi::report::ThreadCapture::Line& line : capture->takeAll())
                restartReasons_.push_back(std::move(line));
        }
        ++transportRestarts;
        failuresInARow_ = 0;
    }
    // Frames that still do not fit, where the window could not ask about them before.
    if (silent && framesMisfit.load() && FrameMisfit(result) && reportMisfit &&
        retellMisfit_.exchange(false))
        reportMisfit(SilenceText(result), result);
    if (!silent && ++silentFailures_ >= kSilentAfterFailedGrabs) {
        const bool misfit = FrameMisfit(result) && deviceCamera_->sensor != nullptr;
        framesMisfit = misfit;
        boardSilent = true;
        fps = 0.0f;
        std::string text = SilenceText(result);
        // Frames that do not fit are one silence whatever each grab said of them, until the
        // frame expected changes.
        const zi_sensor_t* sensor = deviceCamera_->sensor;
        const std::string silence =
            misfit ? FormatString("misfit %u x %u type %d", sensor->width, sensor->height,
                                  static_cast<int>(sensor->imageType))
                   : text;
        const bool retell = misfit && reportMisfit && retellMisfit_.exchange(false);
        const bool toldAlready = silence == silenceTold_ && !retell;
        silenceTold_ = silence;
        for (const zi::report::ThreadCapture::Line& line : restartReasons_)
            text += "\n" + line.source + ": " + line.text;
        // Told with the notice, or (nobody to tell) said as they would have been; a silence
        // told since the last good frame is not told again, nor what was said on its way.
        if (toldAlready) {
            restartReasons_.clear();
        } else if (misfit && reportMisfit) {
            restartReasons_.clear();
            reportMisfit(text, result);
        } else if (reportSilence) {
            restartReasons_.clear();
            reportSilence(text);
        } else {
            LetReasonsGo();
        }
    }
    if (boardSilent.load()) {
        // A board that is gone answers at once: without a wait the thread would spin.
        Sleep(backOff_);
        backOff_ = std::min(backOff_ * 2, kLongestBackOff);
    }
}

CCamera::~CCamera() {
    // The reasons belong to the grab thread: one that never ended keeps them.
    if (!thread_.Alive())
        LetReasonsGo();
}

void CCamera::LetReasonsGo() {
    for (const zi::report::ThreadCapture::Line& line : std::exchange(restartReasons_, {}))
        zi::report::say(line.source, line.text);
}

std::string CCamera::SilenceText(uint16_t result) const {
    const std::string board(deviceCamera_->productName,
                            strnlen(deviceCamera_->productName, sizeof deviceCamera_->productName));
    const zi_sensor_t* sensor = deviceCamera_->sensor;
    // Frames that arrive but do not fit say the size is wrong; anything else, that nothing
    // usable arrives at all.
    if (!FrameMisfit(result) || sensor == nullptr) {
        return FormatString("The board %s delivers no frames (the last %u grabs failed): it may "
                            "have been unplugged. The picture stays as it was; streaming goes on "
                            "and shows the board's frames again once it answers.",
                            board.c_str(), kSilentAfterFailedGrabs);
    }
    // What the program knows is what it expects, not what the sensor was set to.
    return FormatString("The frames from the board %s do not fit the %u x %u frame the program "
                        "expects (the last %u grabs failed, result %u). Streaming goes on.",
                        board.c_str(), sensor->width, sensor->height, kSilentAfterFailedGrabs,
                        static_cast<unsigned>(result));
}

bool CCamera::FrameMisfit(uint16_t result) {
    return result == ZI_GRAB_SHORT_FRAME || result == ZI_GRAB_CHECK_ERROR ||
           result == ZI_GRAB_BUFFER_TOO_SMALL;
}
} // namespace zi::shell
