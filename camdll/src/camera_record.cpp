#include "camera_record.h"

#include "capture_thread.h"
#include "display_thread.h"
#include "raw_format.h"
#include "xwindow/xwindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ravicam {
namespace {

// The camera whose worker thread this is, and which of its two; none on other threads.
struct WorkerIdentity {
    const CameraRecord* record = nullptr;
    bool capture = false;
};
thread_local WorkerIdentity currentWorker;

} // namespace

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
    publishFormat();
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

void CameraRecord::wakeCallsInFlight() {
    operationTurn.wakeWaiters();
}

void CameraRecord::resetConnectionState() {
    {
        std::lock_guard lock(settingsLock);
        streaming = false;
        recording = false;
        streamBuffersInUse = false;
        stopRequest = false;
        streamWithBuffers = false;
        streamSlot1.reset();
        streamSlot2.reset();
    }
    movieEndPending = false;
    {
        std::lock_guard lock(captureRate.lock);
        captureRate.fps = 0.0f;
    }
    {
        std::lock_guard lock(displayRate.lock);
        displayRate.fps = 0.0f;
    }
}

bool CameraRecord::streamStarted() const {
    return streaming.load() || (captureThread && captureThread->streamStartPending());
}

bool CameraRecord::onWorkerThread() const {
    return currentWorker.record == this;
}

bool CameraRecord::onCaptureThread() const {
    return currentWorker.record == this && currentWorker.capture;
}

bool CameraRecord::onAnyWorkerThread() {
    return currentWorker.record != nullptr;
}

void CameraRecord::markWorkerThread(bool capture) const {
    currentWorker = {this, capture};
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

SensorFormat CameraRecord::format() const {
    std::lock_guard lock(formatLock_);
    return format_;
}

void CameraRecord::publishFormat() {
    // Stored before cameraLock goes, so that publications land in the order of the changes.
    std::lock_guard lock(cameraLock);
    SensorFormat now;
    const zi_sensor_t* sensor = camera != nullptr ? camera->sensor : nullptr;
    if (sensor != nullptr) {
        now.width = static_cast<int>(sensor->width);
        now.height = static_cast<int>(sensor->height);
        now.imageType = sensor->imageType;
        now.bufferSize = sensor->bufferSize;
    }
    std::lock_guard published(formatLock_);
    format_ = now;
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
