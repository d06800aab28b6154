#include "camera_lifecycle.h"

#include "camera_dll_app.h"
#include "camera_record.h"
#include "capture_thread.h"
#include "display_output.h"
#include "display_thread.h"
#include "sensor_registers.h"

namespace ravicam {
namespace {

constexpr size_t kCellSlack = 2048;
constexpr uint32_t kCloseSettleMs = 500;

bool allocateCell(FrameCell& cell, size_t bytes) {
    cell.buffer = allocateBuffer(bytes);
    cell.capacity = cell.buffer ? bytes : 0;
    return static_cast<bool>(cell.buffer);
}

} // namespace

size_t frameCellBytes(int width, int height) {
    if (width < 1 || height < 1)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 2 + kCellSlack;
}

bool allocateFrameBuffers(CameraRecord& record, bool withDisplay) {
    const SensorFormat format = record.format();
    const int width = format.width, height = format.height;
    if (width < 1 || height < 1)
        return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t cellBytes = frameCellBytes(width, height);
    {
        std::lock_guard lock(record.frameLock);
        record.captureCell = &record.cells[0];
        record.latestCell = &record.cells[1];
        record.displayCell = &record.cells[2];
        record.newFrame = false;
    }
    if (!allocateCell(record.cells[0], cellBytes)) {
        freeFrameBuffers(record);
        return false;
    }
    if (!withDisplay)
        return true;
    if (!allocateCell(record.cells[1], cellBytes) || !allocateCell(record.cells[2], cellBytes)) {
        freeFrameBuffers(record);
        return false;
    }
    record.rgbBuffer = allocateBuffer(pixels * 4);
    record.rgbCapacity = record.rgbBuffer ? pixels * 4 : 0;
    if (!record.rgbBuffer) {
        freeFrameBuffers(record);
        return false;
    }
    return true;
}

void freeFrameBuffers(CameraRecord& record) {
    record.rgbBuffer.reset();
    record.rgbCapacity = 0;
    for (int i = 2; i >= 0; --i) {
        record.cells[i].buffer.reset();
        record.cells[i].capacity = 0;
    }
}

bool startWorkers(CCameraDllApp& app, CameraRecord& record) {
    auto capture = std::make_unique<CaptureThread>(record, app);
    if (!capture->start())
        return false;
    record.captureThread = std::move(capture);
    auto display = std::make_unique<DisplayThread>(record, app);
    if (!display->start(app.displaySuspended.load())) {
        record.endWorkers();
        return false;
    }
    record.displayThread = std::move(display);
    return true;
}

void endConnection(CameraRecord& record) {
    if (!record.connected.load())
        return;
    record.stopRequest = true;
    record.endWorkers();
    record.resetConnectionState();

    _zi_camera_t* camera = record.camera;
    if (camera != nullptr && camera->sensor != nullptr) {
        leaveSnapshotMode(record);
        std::lock_guard lock(record.cameraLock);
        zi_sensor_t* sensor = camera->sensor;
        const uint8_t shipAddr = sensor->shipAddr;
        camera->writeRegister(camera, shipAddr, kColumnWindowSizeRegister,
                              static_cast<uint16_t>(sensor->fullWidth - 1));
        camera->writeRegister(camera, shipAddr, kRowWindowSizeRegister,
                              static_cast<uint16_t>(sensor->fullHeight - 1));
        camera->updateFrameSize(camera, sensor->fullWidth, sensor->fullHeight, 0, 0);
        record.publishFormat();
        camera->stopTransport(camera);
    }

    ReleaseDisplay(record);
    {
        std::lock_guard lock(record.surfaceLock);
        record.window = 0;
    }
    freeFrameBuffers(record);
    record.connected = false;
}

void disconnectCamera(CameraRecord& record) {
    if (record.onWorkerThread())
        return;
    LifeChange change(record, false);
    if (change.owns())
        endConnection(record);
}

void CCameraDllApp::disconnectAllCameras() {
    if (onAnyWorkerThread())
        return;
    const TurnHold turn(lifeTurn_,
                        lifeTurn_.take(*clock(), kModuleChangeWaitMs, [] { return false; }));
    if (turn.owns())
        disconnectAllLocked();
}

void CCameraDllApp::disconnectAllLocked() {
    // Each record is retired first: its calls in flight end before its connection and its
    // device-library camera go, and no call starts on it again.
    bool allEnded = true;
    for (const auto& record : allCameras()) {
        LifeChange change(*record, true);
        if (change.owns())
            endConnection(*record);
        else
            allEnded = false;
    }
    dropAllCameras(); // retired: no call could use them any more
    if (!deviceLibraryOpen.exchange(false))
        return;
    // A call still in flight on a camera keeps the device library's cameras open; the library
    // keeps them valid until it is unloaded when a later search opens the boards again.
    if (!allEnded)
        return;
    zi_CloseCameras();
    clock()->sleepMs(kCloseSettleMs);
}

} // namespace ravicam
