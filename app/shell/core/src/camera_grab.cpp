#include "shell/camera_grab.h"

#include <thread>

namespace zi::shell {

bool CCamera::Start(_zi_camera_t* camera, FrameExchange& exchange, const StreamFlags& flags,
                    std::recursive_mutex& cameraLock) {
    if (thread_.Alive())
        return false;
    deviceCamera_ = camera;
    frameExchange_ = &exchange;
    flags_ = &flags;
    cameraLock_ = &cameraLock;
    buffer_ = exchange.WriterBuffer();
    grabHold = false;
    rateCounter_ = 0;
    failuresInARow_ = 0;
    return thread_.Start([this] { CameraGrabThread(); });
}

void CCamera::CameraGrabThread() {
    while (flags_->running.load())
        GrabRound();
}

void CCamera::GrabRound() {
    if (grabHold.load() || flags_->paused.load() || !outputEnabled.load() || !deviceCamera_ ||
        !deviceCamera_->grabFrame) {
        std::this_thread::sleep_for(kIdleSleep);
        return;
    }
    const zi_sensor_t* sensor = deviceCamera_->sensor;
    if (!sensor) {
        std::this_thread::sleep_for(kIdleSleep);
        return;
    }
    // The sensor's size may have changed since the buffers were made (a register write while
    // paused): this thread's own buffer grows to the frame instead of being overrun.
    const uint32_t bufferSize = sensor->bufferSize;
    const imaging::FrameGeometry geometry{sensor->width, sensor->height,
                                          static_cast<uint32_t>(sensor->imageType)};
    if (!buffer_->Reserve(bufferSize)) {
        ++refusedFrames;
        errorTimer.Stamp();
        failedGrabTimer.Stamp();
        std::this_thread::sleep_for(kIdleSleep);
        return;
    }
    uint16_t result = 0;
    {
        std::lock_guard lock(*cameraLock_);
        ++grabCount;
        result = deviceCamera_->grabFrame(deviceCamera_, buffer_->bytes.get(), bufferSize);
    }
    if (result == 0 || acceptFailedFrames.load()) {
        buffer_->geometry = geometry;
        buffer_->grabResult = result;
        buffer_->sequence = ++framesHandedOver;
        frameExchange_->FrameExchangeSwap(buffer_, true);
        frameTimer.Stamp();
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
        return;
    }
    errorTimer.Stamp();
    failedGrabTimer.Stamp();
    if (++failuresInARow_ >= kRestartAfterFailedGrabs && deviceCamera_->startTransport) {
        // startTransport on a running transport opens the board again in one step, so the
        // register traffic of other threads never finds it closed.
        std::lock_guard lock(*cameraLock_);
        deviceCamera_->startTransport(deviceCamera_);
        ++transportRestarts;
        failuresInARow_ = 0;
    }
}

} // namespace zi::shell
