#include "camera_record.h"

#include "capture_thread.h"
#include "display_thread.h"
#include "raw_format.h"
#include "xwindow/xwindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ravicam {

StreamBufferSlot::~StreamBufferSlot() {
    if (event_ >= 0)
        close(event_);
}

void RateBlock::reset(uint32_t now) {
    std::lock_guard guard(lock);
    frames = 0;
    framesAtLast = 0;
    lastTick = now;
}

void RateBlock::countFrame(uint32_t now) {
    std::lock_guard guard(lock);
    ++frames;
    const uint32_t elapsed = now - lastTick;
    if (elapsed > 1000) {
        fps = static_cast<float>(frames - framesAtLast) / static_cast<float>(elapsed) * 1000.0f;
        lastTick = now;
        framesAtLast = frames;
    }
}

CameraRecord::CameraRecord(const char* keyText, _zi_camera_t* cam, int kind,
                           std::shared_ptr<Clock> recordClock)
    : camera(cam), sensorKind(kind), clock(std::move(recordClock)) {
    if (keyText != nullptr)
        std::strncpy(key, keyText, sizeof key - 1);
}

CameraRecord::~CameraRecord() {
    endWorkers();
}

void CameraRecord::endWorkers() {
    if (captureThread) {
        captureThread->end();
        captureThread.reset();
    }
    if (displayThread) {
        displayThread->end();
        displayThread.reset();
    }
}

bool CameraRecord::streamStarted() const {
    return streaming.load() || (captureThread && captureThread->streamStartPending());
}

bool CameraRecord::onWorkerThread() const {
    return (captureThread && captureThread->onThisThread()) ||
           (displayThread && displayThread->onThisThread());
}

ColourSettings CameraRecord::colourSettings() const {
    std::lock_guard lock(settingsLock);
    return colour;
}

FrameCallbackSettings CameraRecord::frameCallbackSettings() const {
    std::lock_guard lock(settingsLock);
    return frameCallback;
}

MovieCallbackSettings CameraRecord::movieCallbackSettings() const {
    std::lock_guard lock(settingsLock);
    return movieCallback;
}

void CameraRecord::frameSize(int& width, int& height) {
    std::lock_guard lock(cameraLock);
    const zi_sensor_t* sensor = camera != nullptr ? camera->sensor : nullptr;
    width = sensor != nullptr ? static_cast<int>(sensor->width) : 0;
    height = sensor != nullptr ? static_cast<int>(sensor->height) : 0;
}

uint16_t CameraRecord::grabInto(FrameCell& cell) {
    std::lock_guard lock(cameraLock);
    const zi_sensor_t* sensor = camera != nullptr ? camera->sensor : nullptr;
    if (sensor == nullptr || !cell.buffer || sensor->bufferSize == 0 ||
        sensor->bufferSize > cell.capacity)
        return ZI_CAMERA_ERROR;
    const uint16_t result = camera->grabFrame(camera, cell.buffer.get(), sensor->bufferSize);
    if (result != ZI_CAMERA_SUCCESS)
        return result;
    FrameFormat& format = cell.format;
    format.width = static_cast<int>(sensor->width);
    format.height = static_cast<int>(sensor->height);
    format.imageType = sensor->imageType;
    format.bytes = std::min<uint64_t>(
        frameByteSize(format.imageType, format.width, format.height, sensor->bufferSize),
        cell.capacity);
    return result;
}

int CameraRecord::SwapLatestFrame(FrameCell*& cell, int mode) {
    std::lock_guard lock(frameLock);
    if (mode == 1) {
        std::swap(cell, latestCell);
        newFrame = true;
        return 1;
    }
    if (mode == 2 && newFrame) {
        std::swap(cell, latestCell);
        newFrame = false;
        return 1;
    }
    return 0;
}

} // namespace ravicam
