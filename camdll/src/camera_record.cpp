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
                           std::shared_ptr<Clock> recordClock, uint64_t opening)
    : camera(cam), sensorKind(kind), clock(std::move(recordClock)), deviceOpening(opening) {
    if (keyText != nullptr)
        std::strncpy(key, keyText, sizeof key - 1);
    publishFormat();
}

CameraRecord::~CameraRecord() {
    // Every end of a connection lets the workers go before the record's last reference: this
    // finds none, unless the record was made and dropped around a connect that failed.
    askWorkersToLeave();
    releaseWorkers();
}

void CameraRecord::askWorkersToLeave() {
    if (captureThread)
        captureThread->askToLeave();
    if (displayThread)
        displayThread->askToLeave();
}

bool CameraRecord::waitWorkersLeft(uint32_t ms) {
    const uint32_t start = clock->tickMs();
    if (captureThread && !captureThread->waitLeft(ms))
        return false;
    const uint32_t elapsed = clock->tickMs() - start;
    const uint32_t left = elapsed < ms ? ms - elapsed : 0;
    return !displayThread || displayThread->waitLeft(left);
}

void CameraRecord::releaseWorkers() {
    // The capture thread first: until it has gone it may still hand a frame to the display.
    if (captureThread) {
        captureThread->release();
        captureThread.reset();
    }
    if (displayThread) {
        displayThread->release();
        displayThread.reset();
    }
}

bool CameraRecord::endRecordingLocked() {
    if (!recording.load())
        return false;
    recording = false;
    movieEndsOwed.push_back(movieCallback);
    return true;
}

void CameraRecord::wakeCallsInFlight() {
    operationTurn.wakeWaiters();
    if (captureThread) {
        captureThread->park.wakeRequesters();
        captureThread->wakeStreamWaiters();
    }
    if (displayThread)
        displayThread->park.wakeRequesters();
}

void CameraRecord::resetConnectionState() {
    {
        std::lock_guard lock(settingsLock);
        streaming = false;
        // The display thread made every end call owed before it left; a connect starts with
        // none.
        recording = false;
        movieEndsOwed.clear();
        streamBuffersInUse = false;
        stopRequest = false;
        streamWithBuffers = false;
        streamSlot1.reset();
        streamSlot2.reset();
    }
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
    // The pending start first: the capture thread marks a start taken only after the stream
    // runs, so a start it took meanwhile is seen running here.
    return (captureThread && captureThread->streamStartPending()) || streaming.load();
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

void CameraRecord::abandonThisWorker() {
    // The record lives: this thread's own frames hold it, and its worker objects go only once
    // their thread has left or is let go, which this makes possible.
    auto* record = const_cast<CameraRecord*>(currentWorker.record);
    if (record == nullptr)
        return;
    if (currentWorker.capture && record->captureThread)
        record->captureThread->abandon();
    else if (!currentWorker.capture && record->displayThread)
        record->displayThread->abandon();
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
